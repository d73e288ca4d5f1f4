#pragma once
// What an echo's sockets hand back, read from the bytes as they come off the
// socket: echo replies, ICMP errors quoting our request, and the extended
// errors of the error queue. Pure, so that any bytes can be tried on them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One echo request of ours: its destination (network byte order) and the
// identifier and sequence it carries.
struct EchoTag {
  uint32_t destination = 0;
  uint16_t id = 0;
  uint16_t sequence = 0;
};

// An answer to our echo: its sender (network byte order) and reply status.
struct EchoAnswer {
  uint32_t from = 0;
  uint32_t status = 0;
};

// A 16-bit field of a packet, stored in network byte order.
inline uint16_t read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The reply status for an ICMP answer of the given type and code.
uint32_t icmpStatusOf(uint8_t type, uint8_t code);

// A read from an ICMP datagram socket (an ICMP message without IP header)
// sent by peer: an answer when it is the echo reply to tag.
std::optional<EchoAnswer> datagramAnswer(std::span<const uint8_t> message, uint32_t peer, const EchoTag& tag);

// A read from a raw ICMP socket (IP header, then ICMP): an answer when it is
// the echo reply to tag or an ICMP error quoting that request.
std::optional<EchoAnswer> rawAnswer(std::span<const uint8_t> packet, const EchoTag& tag);

// One IP_RECVERR control message of an error-queue read.
struct QueuedError {
  uint32_t error = 0;      // the errno it stands for
  bool fromIcmp = false;   // an ICMP answer, not a local error
  uint8_t type = 0;        // ICMP type and code
  uint8_t code = 0;
  std::optional<uint32_t> offender;  // the IPv4 sender, network byte order
};

// The IP_RECVERR messages in the control data of an error-queue read, in order.
std::vector<QueuedError> queuedErrors(std::span<const uint8_t> control);

// An error-queue read on an ICMP datagram socket: the request it gives back
// and the control data. An answer when it is an ICMP error about tag's request.
std::optional<EchoAnswer> queuedAnswer(std::span<const uint8_t> request, std::span<const uint8_t> control,
                                       const EchoTag& tag);
