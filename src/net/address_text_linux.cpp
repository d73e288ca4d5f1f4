/*
 * Converts addresses between text and network-order bytes through inet_pton and inet_ntop.
 */
#include "net/address_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

std::optional<uint32_t> ipv4FromText(const std::string& text) {
  in_addr v4{};
  // Malformed text gives 0 and an unsupported family -1, so only 1 counts as success.
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1) return std::nullopt;
  return v4.s_addr;
}

std::optional<Ipv6Bytes> ipv6FromText(const std::string& text) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), v6.s6_addr, bytes.size());
  return bytes;
}

std::string ipv4Text(uint32_t address) {
  // INET_ADDRSTRLEN leaves room for the terminator.
  char text[INET_ADDRSTRLEN] = {};
  in_addr value{};
  value.s_addr = address;
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}
