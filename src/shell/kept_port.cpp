/*
 * Reads a port back from a small text file through a strict parser and writes it in a form that
 * parser accepts.
 */
#include "shell/kept_port.h"

#include "base/whole_file.h"

#include <charconv>
#include <string>

namespace {

constexpr const char* fileName = "port";

}  // namespace

std::optional<int> portFromText(std::string_view text) {
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  // At most five digits means at most 99999, so from_chars below cannot fail or overflow an int
  // and its result goes unchecked.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int port = 0;
  std::from_chars(text.data(), text.data() + text.size(), port);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

int keptPort(const std::filesystem::path& folder) {
  const auto text = readWholeFile(folder / fileName);
  if (!text) return 0;
  return portFromText(*text).value_or(0);
}

bool keepPort(const std::filesystem::path& folder, int port) {
  return writeFileReplacing(folder / fileName, std::to_string(port) + "\n");
}
