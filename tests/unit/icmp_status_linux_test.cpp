// How ICMP answers read from Linux sockets become reply statuses.
#include "net/icmp_socket.h"

#include <gtest/gtest.h>

namespace {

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
