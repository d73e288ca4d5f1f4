/*
 * Reduces dotted and IPv4-mapped IPv6 text to one binary IPv4 form.
 */
#include "net/address_text.h"

#include <algorithm>
#include <cstring>

std::optional<uint32_t> parseIpv4(const std::string& text) {
  if (const auto v4 = ipv4FromText(text)) return v4;
  const auto v6 = ipv6FromText(text);
  if (!v6) return std::nullopt;
  // ::ffff:a.b.c.d
  const bool mapped = std::all_of(v6->begin(), v6->begin() + 10, [](uint8_t byte) { return byte == 0; }) &&
                      (*v6)[10] == 0xff && (*v6)[11] == 0xff;
  if (!mapped) return std::nullopt;
  uint32_t address = 0;
  std::memcpy(&address, v6->data() + 12, sizeof address);
  return address;
}
