#include "net/resolver.h"
#include "net/tcp_connect.h"
#include "net/udp_socket.h"
#include "support/fake_http_server.h"
#include "support/loopback_ports.h"
#include "support/socket_codes.h"
#include "support/udp_echo.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ConnectTcp, OpenRefusedSilentAndInvalid) {
  OpenPort open;
  OpenPort open6(true);
  SilentPort silent;
  const int closed = closedPort();

  EXPECT_TRUE(connectTcp("127.0.0.1", open.port(), 1s).connected);
  EXPECT_TRUE(connectTcp("::1", open6.port(), 1s).connected);

  const auto refused = connectTcp("127.0.0.1", closed, 1s);
  EXPECT_FALSE(refused.connected);
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.osError, connectionRefusedCode);

  const auto start = std::chrono::steady_clock::now();
  const auto quiet = connectTcp("127.0.0.1", silent.port(), 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(quiet.connected);
  EXPECT_TRUE(quiet.timedOut);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1s);

  for (int port : {0, -1, 65536}) {
    const auto bad = connectTcp("127.0.0.1", port, 1s);
    EXPECT_FALSE(bad.connected);
    EXPECT_FALSE(bad.timedOut);
    EXPECT_FALSE(bad.error.empty());
  }
  EXPECT_FALSE(connectTcp("not an address", open.port(), 1s).connected);
}

// A wait that did not signal the socket still ends the attempt when the
// socket holds an error: a refusal on a system whose waits never report one.
TEST(ConnectTcp, EveryWaitReadsTheSocketsError) {
  struct Case {
    const char* name;
    bool signalled;
    bool writable;
    int socketError;
    bool ended;
    bool connected;
    bool timedOut;
  };
  const Case cases[] = {
      {"nothing yet", false, false, 0, false, false, false},
      {"refused, not signalled", false, false, connectionRefusedCode, true, false, false},
      {"refused, signalled", true, false, connectionRefusedCode, true, false, false},
      {"connected", true, true, 0, true, true, false},
      {"hang-up without an error", true, false, 0, true, false, false},
      {"the system's own time-out", false, false, socketTimedOut, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = connectWaitOutcome(c.signalled, c.writable, c.socketError);
    ASSERT_EQ(seen.has_value(), c.ended);
    if (!seen) continue;
    EXPECT_EQ(seen->connected, c.connected);
    EXPECT_EQ(seen->timedOut, c.timedOut);
    EXPECT_EQ(seen->osError, c.socketError);
    EXPECT_EQ(seen->error.empty(), c.connected);
  }
}

// A drain takes every datagram that has already arrived, and only those: the
// next read finds nothing left of them.
TEST(UdpSocket, DrainTakesWhatHasArrived) {
  UdpEcho echo("127.0.0.1", 0, UdpEcho::Mode::answer);
  ProbeError error;
  const auto socket = UdpSocket::connectTo("127.0.0.1", echo.port(), error);
  ASSERT_TRUE(socket) << error.message();
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(socket->send("x"));
  for (int i = 0; i < 200 && echo.received() < 3; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);  // the echoes are on their way back
  socket->drain();
  EXPECT_EQ(classify(socket->receive(100ms)), "timeout");
  socket->drain();  // nothing there: returns at once
  ASSERT_FALSE(socket->send("y"));
  EXPECT_FALSE(socket->receive(1s));
}

TEST(Resolver, LiteralsAndPreference) {
  const std::pair<const char*, bool> literals[] = {
      {"192.0.2.1", true}, {"::1", true}, {"2001:db8::1", true}, {"example.com", false}, {"", false}, {"1.2.3", false},
  };
  for (const auto& [host, literal] : literals) EXPECT_EQ(isIpLiteral(host), literal) << host;
  EXPECT_EQ(preferIpv4({"2001:db8::1", "192.0.2.1", "192.0.2.2"}), "192.0.2.1");
  EXPECT_EQ(preferIpv4({"2001:db8::1", "2001:db8::2"}), "2001:db8::1");
  EXPECT_EQ(preferIpv4({"2001:db8::1", "::ffff:192.0.2.7"}), "192.0.2.7");
  EXPECT_EQ(preferIpv4({}), "");
}

TEST(Resolver, SystemLookupSucceedsFailsAndCancels) {
  SystemResolver resolver;
  const auto local = resolver.lookup("localhost", 4000ms, {});
  EXPECT_TRUE(local.error.empty()) << local.error;
  EXPECT_FALSE(local.addresses.empty());

  // Malformed names fail inside the resolver: no query leaves the machine.
  const auto missing = resolver.lookup("bad..name", 4000ms, {});
  EXPECT_FALSE(missing.error.empty());
  EXPECT_TRUE(missing.addresses.empty());

  std::stop_source stopped;
  stopped.request_stop();
  const auto cancelled = resolver.lookup("bad..name", 4000ms, stopped.get_token());
  EXPECT_TRUE(cancelled.addresses.empty());
  EXPECT_FALSE(cancelled.error.empty());
}

}  // namespace
