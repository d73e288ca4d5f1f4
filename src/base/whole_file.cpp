#include "base/whole_file.h"

#include "platform/private_file.h"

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
  // Made private before a byte is in it: the caches are the player's own.
  if (!createPrivateFile(temporary)) return false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}
