#pragma once
// What tells one file from another that later took its name.
#include <cstdint>
#include <filesystem>
#include <optional>

struct FileIdentity {
  uint64_t volume = 0;  // the device, or the volume's serial number
  uint64_t index = 0;   // the inode, or the file's index on its volume
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when there is no file at path or it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
