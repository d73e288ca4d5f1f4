// libFuzzer target: any bytes read from an ICMP socket, and any control data
// of an error-queue read, go through the readers without a crash or a read
// past their end, and an answer is only ever one to our own echo.
#include "net/icmp_backend.h"
#include "net/icmp_reply_linux.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <linux/errqueue.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool knownStatus(uint32_t status) {
  for (uint32_t known : {icmp_status::success, icmp_status::destNetUnreachable, icmp_status::destHostUnreachable,
                         icmp_status::destProtocolUnreachable, icmp_status::destPortUnreachable,
                         icmp_status::packetTooBig, icmp_status::badRoute, icmp_status::ttlExpiredTransit,
                         icmp_status::ttlExpiredReassembly, icmp_status::parameterProblem,
                         icmp_status::sourceQuench, icmp_status::generalFailure}) {
    if (status == known) return true;
  }
  return false;
}

bool carriesTag(const std::vector<uint8_t>& header, size_t at, const EchoTag& tag) {
  return header.size() >= at + 8 && (header[at + 4] << 8 | header[at + 5]) == tag.id &&
         (header[at + 6] << 8 | header[at + 7]) == tag.sequence;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  EchoTag tag;
  tag.destination = input.ConsumeIntegral<uint32_t>();
  tag.id = input.ConsumeIntegral<uint16_t>();
  tag.sequence = input.ConsumeIntegral<uint16_t>();
  const uint32_t peer = input.ConsumeIntegral<uint32_t>();
  const int reader = input.ConsumeIntegralInRange(0, 2);
  // Each piece in a buffer of its own size, so that any read past it is caught.
  const std::vector<uint8_t> first = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 2048));
  const std::vector<uint8_t> second = input.ConsumeRemainingBytes<uint8_t>();

  switch (reader) {
    case 0:
      if (const auto answer = datagramAnswer(first, peer, tag)) {
        check(answer->from == peer && answer->status == icmp_status::success);
        check(first[0] == 0 && carriesTag(first, 0, tag));
      }
      break;
    case 1:
      if (const auto answer = rawAnswer(first, tag)) {
        uint32_t source;
        std::memcpy(&source, &first[12], sizeof source);
        check(answer->from == source && knownStatus(answer->status));
        const size_t header = (first[0] & 0x0f) * 4u;
        check(answer->status != icmp_status::success || carriesTag(first, header, tag));
      }
      break;
    default:
      // Every error found takes a whole record of the control data.
      check(queuedErrors(second).size() * CMSG_LEN(sizeof(sock_extended_err)) <= second.size());
      if (const auto answer = queuedAnswer(first, second, tag)) {
        check(knownStatus(answer->status));
        check(first.size() < 8 || carriesTag(first, 0, tag));
      }
  }
  return 0;
}
