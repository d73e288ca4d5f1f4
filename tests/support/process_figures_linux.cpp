#include "support/process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

int entriesIn(const std::filesystem::path& folder) {
  std::error_code error;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
}

std::filesystem::path procOf(int pid) { return "/proc/" + std::to_string(pid); }

}  // namespace

int threadsOf(int pid) { return entriesIn(procOf(pid) / "task"); }

int descriptorsOf(int pid) { return entriesIn(procOf(pid) / "fd"); }

long residentKiBOf(int pid) {
  std::ifstream status(procOf(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
