// Stands in for a browser in the Wine tests: writes the command line it was
// started with to launched.txt beside itself, then ends.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int main() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
  std::ofstream(std::filesystem::path(self).parent_path() / "launched.txt", std::ios::binary) << text;
  return 0;
}
