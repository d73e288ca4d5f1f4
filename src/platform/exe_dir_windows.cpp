#include "platform/exe_dir.h"

#include <windows.h>

#include <string>

std::filesystem::path exeDir() {
  // The module path may be longer than MAX_PATH; grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return ".";
    path.resize(path.size() * 2);
  }
  const std::filesystem::path exe(path);
  if (!exe.has_parent_path()) return ".";
  return exe.parent_path();
}
