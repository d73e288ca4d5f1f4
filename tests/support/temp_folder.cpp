/*
 * Claims a randomly named folder in the constructor, writes files beneath it on request and
 * deletes the whole tree in the destructor.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

TempFolder::TempFolder() {
  // A fresh random name; create_directory tells whether it was ours to make.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("linkweft-test-" + std::to_string(random()));
    std::error_code error;
    // False for a name already taken as well as for an error; either way another name is tried.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  std::abort();
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, error);
}

void TempFolder::write(const std::filesystem::path& relative, std::string_view bytes) const {
  const auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
