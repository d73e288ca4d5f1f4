/*
 * Uses stat, so a symbolic link yields the identity of the file it leads to.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}
