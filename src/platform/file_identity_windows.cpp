/*
 * Opens the path just long enough to read the volume's serial number and the file's index, which
 * together form the identity.
 */
#include "platform/file_identity.h"

#include <windows.h>

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  // No access asked for: only the file's information is read.
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!read) return std::nullopt;
  // Widened before the shift, which would otherwise overflow 32 bits: high 1 and low 5 give
  // 0x100000005.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
