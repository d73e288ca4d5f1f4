#pragma once
// The echo facility behind icmpPing and icmpHop. It answers like the Windows
// ICMP helper: one reply record with the responder, a status code and a
// whole-millisecond round trip, so the rules applied to it are shared by
// every platform.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Status codes of the reply record.
namespace icmp_status {
constexpr uint32_t success = 0;
constexpr uint32_t destNetUnreachable = 11002;
constexpr uint32_t destHostUnreachable = 11003;
constexpr uint32_t destProtocolUnreachable = 11004;
constexpr uint32_t destPortUnreachable = 11005;
constexpr uint32_t noResources = 11006;
constexpr uint32_t packetTooBig = 11009;
constexpr uint32_t timedOut = 11010;
constexpr uint32_t badRoute = 11012;
constexpr uint32_t ttlExpiredTransit = 11013;
constexpr uint32_t ttlExpiredReassembly = 11014;
constexpr uint32_t parameterProblem = 11015;
constexpr uint32_t sourceQuench = 11016;
constexpr uint32_t badDestination = 11018;
constexpr uint32_t generalFailure = 11050;
}  // namespace icmp_status

struct IcmpReply {
  uint32_t address = 0;  // responder, IPv4 in network byte order; 0 when nobody answered
  uint32_t status = 0;
  uint32_t roundTripMs = 0;
};

struct IcmpEcho {
  int replies = 0;  // 0: no reply record was written
  IcmpReply reply;
};

// One open echo handle; closed when destroyed.
class IcmpHandle {
 public:
  virtual ~IcmpHandle() = default;
  // Sends one echo request carrying data to destination (network byte order)
  // and waits up to timeoutMs for the answer to it. ttl limits the hops;
  // none means the system default.
  virtual IcmpEcho sendEcho(uint32_t destination, std::string_view data, std::optional<uint8_t> ttl,
                            uint32_t timeoutMs) = 0;
};

class IcmpBackend {
 public:
  virtual ~IcmpBackend() = default;
  virtual bool supported() const = 0;
  // A handle of its own for one call; null when none can be opened.
  virtual std::unique_ptr<IcmpHandle> open() = 0;
};

// The process's backend, made on first use. Linux: ICMP datagram sockets where
// allowed, else raw sockets, else one that is not supported. Windows: the ICMP
// helper of iphlpapi.dll, loaded on first use.
IcmpBackend& systemIcmpBackend();
