#include "net/icmp_reply_linux.h"

#include "net/icmp_backend.h"

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

uint32_t read32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// True when an echo request header (as sent, or as quoted in an error) is ours.
bool isOurRequest(std::span<const uint8_t> header, const EchoTag& tag) {
  if (header.size() < 8 || header[0] != ICMP_ECHO) return false;
  return read16(&header[4]) == tag.id && read16(&header[6]) == tag.sequence;
}

// Length of an IPv4 header as its first byte gives it; 0 when too short to be one.
size_t ipHeaderLength(std::span<const uint8_t> packet) {
  if (packet.size() < 20) return 0;
  const size_t length = (packet[0] & 0x0f) * 4u;
  return length < 20 || packet.size() < length ? 0 : length;
}

}  // namespace

// How ICMP answers become the status codes of the reply record:
//   echo reply                                           0      success
//   unreachable 0 net, 6 net unknown, 9 net prohibited,
//               11 net for type of service                11002  net unreachable
//   unreachable 1 host, 7 host unknown, 8 source isolated,
//               10 host prohibited, 12 host for type of
//               service, 13 communication prohibited,
//               14 precedence violation, 15 precedence cut 11003  host unreachable
//   unreachable 2 protocol                               11004  protocol unreachable
//   unreachable 3 port                                   11005  port unreachable
//   unreachable 4 fragmentation needed                   11009  packet too big
//   unreachable 5 source route failed                    11012  bad route
//   time exceeded 0 in transit                           11013  TTL expired in transit
//   time exceeded 1 during reassembly                    11014  TTL expired during reassembly
//   parameter problem                                    11015
//   source quench                                        11016
//   anything else                                        11050  general failure
uint32_t icmpStatusOf(uint8_t type, uint8_t code) {
  switch (type) {
    case ICMP_ECHOREPLY:
      return icmp_status::success;
    case ICMP_DEST_UNREACH:
      switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS:
          return icmp_status::destNetUnreachable;
        case ICMP_PROT_UNREACH:
          return icmp_status::destProtocolUnreachable;
        case ICMP_PORT_UNREACH:
          return icmp_status::destPortUnreachable;
        case ICMP_FRAG_NEEDED:
          return icmp_status::packetTooBig;
        case ICMP_SR_FAILED:
          return icmp_status::badRoute;
        default:
          return icmp_status::destHostUnreachable;
      }
    case ICMP_TIME_EXCEEDED:
      return code == ICMP_EXC_FRAGTIME ? icmp_status::ttlExpiredReassembly : icmp_status::ttlExpiredTransit;
    case ICMP_PARAMETERPROB:
      return icmp_status::parameterProblem;
    case ICMP_SOURCE_QUENCH:
      return icmp_status::sourceQuench;
    default:
      return icmp_status::generalFailure;
  }
}

std::optional<EchoAnswer> datagramAnswer(std::span<const uint8_t> message, uint32_t peer, const EchoTag& tag) {
  if (message.size() < 8 || message[0] != ICMP_ECHOREPLY) return std::nullopt;
  if (read16(&message[4]) != tag.id || read16(&message[6]) != tag.sequence) return std::nullopt;
  return EchoAnswer{peer, icmp_status::success};
}

std::optional<EchoAnswer> rawAnswer(std::span<const uint8_t> packet, const EchoTag& tag) {
  const size_t headerLength = ipHeaderLength(packet);
  if (headerLength == 0 || packet.size() < headerLength + 8) return std::nullopt;
  const uint32_t source = read32(&packet[12]);
  const auto icmp = packet.subspan(headerLength);
  const uint8_t type = icmp[0];
  if (type == ICMP_ECHOREPLY) {
    if (read16(&icmp[4]) != tag.id || read16(&icmp[6]) != tag.sequence) return std::nullopt;
    return EchoAnswer{source, icmp_status::success};
  }
  // An error answer quotes the IP header and the first 8 bytes of our request.
  const auto quoted = icmp.subspan(8);
  const size_t quotedHeader = ipHeaderLength(quoted);
  if (quotedHeader == 0 || quoted.size() < quotedHeader + 8) return std::nullopt;
  if (quoted[9] != IPPROTO_ICMP || read32(&quoted[16]) != tag.destination) return std::nullopt;
  if (!isOurRequest(quoted.subspan(quotedHeader), tag)) return std::nullopt;
  return EchoAnswer{source, icmpStatusOf(type, icmp[1])};
}

std::vector<QueuedError> queuedErrors(std::span<const uint8_t> control) {
  // Walked by hand rather than with CMSG_NXTHDR, so that no length in the
  // data can lead a read past its end.
  std::vector<QueuedError> found;
  size_t at = 0;
  while (control.size() - at >= sizeof(cmsghdr)) {
    cmsghdr header;
    std::memcpy(&header, &control[at], sizeof header);
    if (header.cmsg_len < CMSG_LEN(0) || header.cmsg_len > control.size() - at) break;
    const auto data = control.subspan(at + CMSG_LEN(0), header.cmsg_len - CMSG_LEN(0));
    if (header.cmsg_level == IPPROTO_IP && header.cmsg_type == IP_RECVERR && data.size() >= sizeof(sock_extended_err)) {
      sock_extended_err extended;
      std::memcpy(&extended, data.data(), sizeof extended);
      QueuedError error{extended.ee_errno, extended.ee_origin == SO_EE_ORIGIN_ICMP, extended.ee_type,
                        extended.ee_code, std::nullopt};
      // The sender's address follows the record (SO_EE_OFFENDER).
      sockaddr_in offender;
      if (data.size() >= sizeof extended + sizeof offender) {
        std::memcpy(&offender, data.data() + sizeof extended, sizeof offender);
        if (offender.sin_family == AF_INET) error.offender = offender.sin_addr.s_addr;
      }
      found.push_back(error);
    }
    const size_t step = CMSG_ALIGN(header.cmsg_len);
    if (step > control.size() - at) break;
    at += step;
  }
  return found;
}

std::optional<EchoAnswer> queuedAnswer(std::span<const uint8_t> request, std::span<const uint8_t> control,
                                       const EchoTag& tag) {
  if (request.size() >= 8 && !isOurRequest(request, tag)) return std::nullopt;
  for (const QueuedError& error : queuedErrors(control)) {
    if (!error.fromIcmp) continue;
    return EchoAnswer{error.offender.value_or(0), icmpStatusOf(error.type, error.code)};
  }
  return std::nullopt;
}
