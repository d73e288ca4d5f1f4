// How the bytes read from Linux ICMP and UDP sockets become echo answers.
#include "net/icmp_reply_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t me = inet_addr("10.0.0.2");
const uint32_t router = inet_addr("10.0.0.1");
const uint32_t host = inet_addr("10.9.9.9");
const EchoTag tag{host, 0x1234, 0x0042};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes ipHeader(uint32_t source, uint32_t destination, uint8_t protocol = IPPROTO_ICMP, size_t options = 0) {
  Bytes header(20 + options);
  header[0] = static_cast<uint8_t>(0x40 | (20 + options) / 4);
  header[9] = protocol;
  std::memcpy(&header[12], &source, 4);
  std::memcpy(&header[16], &destination, 4);
  return header;
}

Bytes icmp(uint8_t type, uint8_t code, uint16_t id = 0, uint16_t sequence = 0) {
  return {type, code, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(sequence >> 8), uint8_t(sequence)};
}

const Bytes ourRequest = icmp(8, 0, tag.id, tag.sequence);

// One control message as the kernel lays it out.
Bytes controlMessage(int level, int type, const Bytes& data, size_t claimed = 0) {
  Bytes message(CMSG_SPACE(data.size()));
  cmsghdr header{};
  header.cmsg_len = claimed ? claimed : CMSG_LEN(data.size());
  header.cmsg_level = level;
  header.cmsg_type = type;
  std::memcpy(message.data(), &header, sizeof header);
  std::copy(data.begin(), data.end(), message.begin() + CMSG_LEN(0));
  return message;
}

Bytes extendedError(uint8_t origin, uint32_t error, uint8_t type, uint8_t code, uint32_t offender,
                    sa_family_t family = AF_INET) {
  sock_extended_err extended{};
  extended.ee_errno = error;
  extended.ee_origin = origin;
  extended.ee_type = type;
  extended.ee_code = code;
  sockaddr_in from{};
  from.sin_family = family;
  from.sin_addr.s_addr = offender;
  Bytes data(sizeof extended + sizeof from);
  std::memcpy(data.data(), &extended, sizeof extended);
  std::memcpy(data.data() + sizeof extended, &from, sizeof from);
  return data;
}

const Bytes ttlExceeded = extendedError(SO_EE_ORIGIN_ICMP, EHOSTUNREACH, 11, 0, router);
const Bytes localError = extendedError(SO_EE_ORIGIN_LOCAL, EMSGSIZE, 0, 0, 0, AF_UNSPEC);

TEST(IcmpReply, RawReadsAnswerOnlyOurEcho) {
  struct Case {
    const char* name;
    Bytes packet;
    std::optional<uint32_t> status;  // from the packet's source
  };
  const Case cases[] = {
      {"echo reply", ipHeader(host, me) + icmp(0, 0, tag.id, tag.sequence), 0},
      {"reply to another id", ipHeader(host, me) + icmp(0, 0, 0x9999, tag.sequence), std::nullopt},
      {"reply to another sequence", ipHeader(host, me) + icmp(0, 0, tag.id, 7), std::nullopt},
      {"ttl exceeded", ipHeader(router, me) + icmp(11, 0) + ipHeader(me, host) + ourRequest, 11013},
      {"unreachable, headers with options",
       ipHeader(router, me, IPPROTO_ICMP, 8) + icmp(3, 1) + ipHeader(me, host, IPPROTO_ICMP, 4) + ourRequest, 11003},
      {"error about another destination", ipHeader(router, me) + icmp(11, 0) + ipHeader(me, router) + ourRequest,
       std::nullopt},
      {"error about a udp datagram", ipHeader(router, me) + icmp(3, 3) + ipHeader(me, host, IPPROTO_UDP) + ourRequest,
       std::nullopt},
      {"error about another echo",
       ipHeader(router, me) + icmp(11, 0) + ipHeader(me, host) + icmp(8, 0, tag.id, 1), std::nullopt},
      {"error quoting a reply", ipHeader(router, me) + icmp(11, 0) + ipHeader(me, host) + icmp(0, 0, tag.id, tag.sequence),
       std::nullopt},
      {"quoted request cut short",
       ipHeader(router, me) + icmp(11, 0) + ipHeader(me, host) + Bytes(ourRequest.begin(), ourRequest.end() - 1),
       std::nullopt},
      {"quoted header longer than the rest", ipHeader(router, me) + icmp(11, 0) + ipHeader(me, host, 1, 40),
       std::nullopt},
      {"header length beyond the packet", ipHeader(host, me, IPPROTO_ICMP, 40) , std::nullopt},
      {"header length under 20", Bytes{0x44} + Bytes(27), std::nullopt},
      {"too short for a header", Bytes(19), std::nullopt},
      {"nothing", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto answer = rawAnswer(c.packet, tag);
    ASSERT_EQ(answer.has_value(), c.status.has_value()) << c.name;
    if (!answer) continue;
    EXPECT_EQ(answer->status, *c.status) << c.name;
    EXPECT_EQ(answer->from, c.status == 0u ? host : router) << c.name;
  }
}

TEST(IcmpReply, DatagramReadsAnswerOnlyOurEchoReply) {
  const auto answer = datagramAnswer(icmp(0, 0, tag.id, tag.sequence), host, tag);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->from, host);
  EXPECT_EQ(answer->status, 0u);
  const Bytes reply = icmp(0, 0, tag.id, tag.sequence);
  for (const Bytes& other : {Bytes(reply.begin(), reply.end() - 1), icmp(8, 0, tag.id, tag.sequence),
                             icmp(0, 0, tag.id + 1, tag.sequence), icmp(11, 0, tag.id, tag.sequence), Bytes{}}) {
    EXPECT_FALSE(datagramAnswer(other, host, tag));
  }
}

TEST(IcmpReply, ErrorQueueControlMessages) {
  const auto errors = queuedErrors(controlMessage(SOL_SOCKET, SO_TIMESTAMP, Bytes(16)) +
                                   controlMessage(IPPROTO_IP, IP_RECVERR, localError) +
                                   controlMessage(IPPROTO_IP, IP_RECVERR, ttlExceeded));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_FALSE(errors[0].fromIcmp);
  EXPECT_EQ(errors[0].error, uint32_t(EMSGSIZE));
  EXPECT_FALSE(errors[0].offender);
  EXPECT_TRUE(errors[1].fromIcmp);
  EXPECT_EQ(errors[1].error, uint32_t(EHOSTUNREACH));
  EXPECT_EQ(errors[1].type, 11);
  EXPECT_EQ(errors[1].code, 0);
  EXPECT_EQ(errors[1].offender, router);

  // Lengths that do not fit the data end the walk without reading past it.
  const Bytes whole = controlMessage(IPPROTO_IP, IP_RECVERR, ttlExceeded);
  const Bytes cut(whole.begin(), whole.end() - 8);
  EXPECT_TRUE(queuedErrors(cut).empty());
  EXPECT_TRUE(queuedErrors(controlMessage(IPPROTO_IP, IP_RECVERR, ttlExceeded, 4096)).empty());
  EXPECT_TRUE(queuedErrors(controlMessage(IPPROTO_IP, IP_RECVERR, ttlExceeded, 3)).empty());
  EXPECT_TRUE(queuedErrors(Bytes(sizeof(cmsghdr) - 1)).empty());
  // A record too short for the error is passed over; one without the sender has none.
  const Bytes shortRecord(ttlExceeded.begin(), ttlExceeded.begin() + sizeof(sock_extended_err) - 1);
  EXPECT_TRUE(queuedErrors(controlMessage(IPPROTO_IP, IP_RECVERR, shortRecord)).empty());
  const Bytes noSender(ttlExceeded.begin(), ttlExceeded.begin() + sizeof(sock_extended_err));
  const auto bare = queuedErrors(controlMessage(IPPROTO_IP, IP_RECVERR, noSender));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_FALSE(bare[0].offender);
}

TEST(IcmpReply, ErrorQueueAnswersTheRequestItGivesBack) {
  const Bytes control = controlMessage(IPPROTO_IP, IP_RECVERR, localError) +
                        controlMessage(IPPROTO_IP, IP_RECVERR, ttlExceeded);
  const auto answer = queuedAnswer(ourRequest, control, tag);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->from, router);
  EXPECT_EQ(answer->status, 11013u);
  EXPECT_TRUE(queuedAnswer(Bytes{}, control, tag));  // no request given back: the error still counts
  EXPECT_FALSE(queuedAnswer(icmp(8, 0, tag.id, 9), control, tag));
  EXPECT_FALSE(queuedAnswer(ourRequest, controlMessage(IPPROTO_IP, IP_RECVERR, localError), tag));
  const Bytes unnamed = extendedError(SO_EE_ORIGIN_ICMP, EHOSTUNREACH, 3, 1, router, AF_UNSPEC);
  const auto fromNobody = queuedAnswer(ourRequest, controlMessage(IPPROTO_IP, IP_RECVERR, unnamed), tag);
  ASSERT_TRUE(fromNobody);
  EXPECT_EQ(fromNobody->from, 0u);
  EXPECT_EQ(fromNobody->status, 11003u);
}

TEST(IcmpRules, AnswersMapToReplyStatus) {
  const struct {
    uint8_t type;
    uint8_t code;
    uint32_t status;
  } cases[] = {
      {0, 0, 0},                                                // echo reply
      {3, 0, 11002}, {3, 6, 11002}, {3, 9, 11002}, {3, 11, 11002},  // network
      {3, 1, 11003}, {3, 7, 11003}, {3, 8, 11003}, {3, 10, 11003}, {3, 12, 11003},
      {3, 13, 11003}, {3, 14, 11003}, {3, 15, 11003},           // host
      {3, 2, 11004}, {3, 3, 11005}, {3, 4, 11009}, {3, 5, 11012},
      {11, 0, 11013}, {11, 1, 11014},                            // time exceeded
      {12, 0, 11015}, {4, 0, 11016},
      {5, 0, 11050}, {8, 0, 11050}, {255, 0, 11050},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icmpStatusOf(c.type, c.code), c.status) << int(c.type) << "/" << int(c.code);
  }
}

}  // namespace
