/*
 * Follows the kernel's link to the running executable and keeps the target's parent folder.
 */
#include "platform/exe_dir.h"

#include <filesystem>
#include <system_error>

std::filesystem::path exeDir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return ".";
  return exe.parent_path();
}
