#include "base/whole_file.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>
#include <random>

namespace fs = std::filesystem;

std::optional<std::string> readWholeFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

bool writeFileReplacing(const fs::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  static const unsigned processTag = std::random_device{}();
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  // Unique per writer: two downloads of the same file, even by two running
  // instances, may finish together.
  fs::path temporary = path;
  temporary += ".tmp" + std::to_string(processTag) + "-" + std::to_string(counter++);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return false;
    }
  }
  using fs::perms;
  fs::permissions(temporary, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, error);
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}
