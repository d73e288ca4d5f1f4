#include "platform/browser.h"

#include "platform/wide_text_windows.h"

#include <windows.h>

#include <string>

namespace {

struct Candidate {
  const wchar_t* variable;
  const wchar_t* suffix;
};

const Candidate candidates[] = {
    {L"ProgramFiles(x86)", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
    {L"ProgramFiles", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
    {L"ProgramFiles", L"\\Google\\Chrome\\Application\\chrome.exe"},
    {L"ProgramFiles(x86)", L"\\Google\\Chrome\\Application\\chrome.exe"},
    {L"LocalAppData", L"\\Google\\Chrome\\Application\\chrome.exe"},
};

// An unset variable reads as empty, so the path then starts with the backslash.
std::wstring environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Starts the program and lets it go: its handles are closed at once and
// nothing waits for it.
bool startDetached(const std::wstring& program, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace

void openBrowser(const std::string& url) {
  const std::wstring address = widen(url);
  for (const Candidate& candidate : candidates) {
    const std::wstring path = environmentValue(candidate.variable) + candidate.suffix;
    if (!isFile(path)) continue;
    // The program's own name first, then exactly two arguments.
    const std::wstring commandLine = L"\"" + path + L"\" --app=" + address + L" --window-size=1400,900";
    if (startDetached(path, commandLine)) return;
  }
  startDetached(L"", L"rundll32 url.dll,FileProtocolHandler " + address);
}
