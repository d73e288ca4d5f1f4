// The Windows probes through a real router: run under Wine, inside the host
// namespace of a test network that the wine tests make (tests/wine), which
// also passes the ports of a TCP listener and a UDP echo on the destination.
#include "net/connect_reactor.h"
#include "net/icmp_probe.h"
#include "net/local_address.h"
#include "net/tcp_ping.h"
#include "net/udp_socket.h"
#include "support/socket_codes.h"
#include "support/test_network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace {

using namespace std::chrono_literals;

// Fixture for probes that need a real routed network. SetUp reads the two ports from the
// environment and checks the local address before a test body may run; a skip or a failed ASSERT
// there keeps the body from running at all. The tests then send ICMP, TCP and UDP probes to a
// destination behind one router, to an unreachable address and to one that stays silent, and
// compare the outcomes.
class WindowsProbes : public testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("LINKWEFT_TEST_PORT");
    // The TCP port doubles as the switch for the whole suite: without it the tests skip, but once
    // it is set, any other missing piece is a failure.
    if (!port) GTEST_SKIP() << "runs only inside the test network of the wine tests";
    port_ = std::atoi(port);
    const char* udpPort = std::getenv("LINKWEFT_TEST_UDP_PORT");
    // Must come before atoi, which has undefined behaviour on a null pointer.
    ASSERT_NE(udpPort, nullptr);
    udpPort_ = std::atoi(udpPort);
    // Nothing is sent unless this process really sits in the host namespace.
    ASSERT_EQ(localAddressToward(TestNetwork::destinationAddress, 80), std::optional<std::string>(TestNetwork::hostAddress));
  }
  int port_ = 0;
  int udpPort_ = 0;
};

TEST_F(WindowsProbes, IcmpEchoHopsUnreachableAndBlackhole) {
  ASSERT_TRUE(icmpSupported());

  const auto echo = icmpPing(TestNetwork::destinationAddress, 1500ms);
  EXPECT_FALSE(echo.error) << echo.error.message();
  EXPECT_GT(echo.ms, 0);

  // With a hop limit of 1 the packet expires at the router, which answers in place of the
  // destination. That is a normal hop result, so reached is false yet no error is set.
  const auto first = icmpHop(TestNetwork::destinationAddress, 1, 1500ms);
  EXPECT_EQ(first.from, TestNetwork::routerAddress);
  EXPECT_FALSE(first.reached);
  EXPECT_FALSE(first.error) << first.error.message();

  const auto second = icmpHop(TestNetwork::destinationAddress, 2, 1500ms);
  EXPECT_EQ(second.from, TestNetwork::destinationAddress);
  EXPECT_TRUE(second.reached);
  EXPECT_FALSE(second.error) << second.error.message();

  const auto unreachable = icmpPing(TestNetwork::unreachableAddress, 1500ms);
  EXPECT_EQ(classify(unreachable.error), "unreach") << unreachable.error.message();
  // Fatal on purpose, since the next line dereferences the pointer.
  ASSERT_NE(unreachable.error.probeErr(), nullptr);
  EXPECT_EQ(unreachable.error.probeErr()->From, TestNetwork::routerAddress);

  // The limit of 8 exceeds the two hops this network needs, so the router answers about the route
  // and not about an expired packet. Here from and error are both filled.
  const auto unreachableHop = icmpHop(TestNetwork::unreachableAddress, 8, 1500ms);
  EXPECT_EQ(unreachableHop.from, TestNetwork::routerAddress);
  EXPECT_FALSE(unreachableHop.reached);
  EXPECT_EQ(unreachableHop.error.message(), "icmp status 11003");

  // Silence uses up the whole limit, hence 300ms where an answer is expected within 1500ms.
  const auto dropped = icmpPing(TestNetwork::blackholeAddress, 300ms);
  EXPECT_EQ(dropped.error, errTimeout);
  const auto droppedHop = icmpHop(TestNetwork::blackholeAddress, 8, 300ms);
  EXPECT_EQ(droppedHop.error, errTimeout);
  EXPECT_EQ(droppedHop.from, "");
}

TEST_F(WindowsProbes, TcpPingAcrossTheRouter) {
  const auto ok = tcpPing(TestNetwork::destinationAddress, port_, 1500ms);
  EXPECT_FALSE(ok.error) << ok.error.message();
  EXPECT_GT(ok.ms, 0);

  // Picks a port other than the listener's: normally 9, but 10 if the listener itself got 9.
  const auto closed = tcpPing(TestNetwork::destinationAddress, port_ == 9 ? 10 : 9, 1500ms);
  EXPECT_EQ(classify(closed.error), "refused") << closed.error.message();
  EXPECT_EQ(closed.error.osCode(), std::optional<int>(connectionRefusedCode));

  const auto unreachable = tcpPing(TestNetwork::unreachableAddress, 443, 1500ms);
  EXPECT_EQ(classify(unreachable.error), "unreach") << unreachable.error.message();
  EXPECT_EQ(unreachable.error.osCode(), std::optional<int>(hostUnreachableCode));

  const auto dropped = tcpPing(TestNetwork::blackholeAddress, 443, 300ms);
  EXPECT_EQ(dropped.error, errTimeout);
}

TEST_F(WindowsProbes, ReactorAcrossTheRouter) {
  ConnectReactor reactor;
  // Turns the callback into a blocking call: get() waits until the reactor reports, so the
  // attempts run one after another.
  const auto attempt = [&](const std::string& ip, int port, std::chrono::milliseconds limit) {
    // Shared because a promise can only be moved; the pointer keeps the lambda copyable and the
    // promise alive until the callback has run.
    auto done = std::make_shared<std::promise<ConnectOutcome>>();
    auto outcome = done->get_future();
    reactor.connect(ip, port, limit, [done](const ConnectOutcome& result, double) { done->set_value(result); });
    return outcome.get();
  };
  EXPECT_TRUE(attempt(TestNetwork::destinationAddress, port_, 1500ms).connected);
  const auto unreachable = attempt(TestNetwork::unreachableAddress, 443, 1500ms);
  EXPECT_FALSE(unreachable.connected);
  EXPECT_EQ(unreachable.osError, hostUnreachableCode) << unreachable.error;
  const auto dropped = attempt(TestNetwork::blackholeAddress, 443, 300ms);
  EXPECT_TRUE(dropped.timedOut);
}

TEST_F(WindowsProbes, ConnectedUdpAcrossTheRouter) {
  // Returns the first failure of connect, send or receive. An error that tests false means that a
  // reply arrived in time.
  const auto exchange = [](const std::string& ip, int port, std::chrono::milliseconds limit) {
    ProbeError error;
    const auto socket = UdpSocket::connectTo(ip, port, error);
    if (!socket) return error;
    if (const ProbeError sent = socket->send("LINKWEFT")) return sent;
    return socket->receive(limit);
  };
  const ProbeError answered = exchange(TestNetwork::destinationAddress, udpPort_, 1500ms);
  EXPECT_FALSE(answered) << answered.message();
  EXPECT_EQ(exchange(TestNetwork::blackholeAddress, 7770, 300ms), errTimeout);
  // Wine hands no ICMP error about a datagram to the program, so a closed
  // port and an unreachable route cannot be shown here.
  for (const char* ip : {TestNetwork::destinationAddress, TestNetwork::unreachableAddress}) {
    // Any of the three failures passes, and each address may take the full 300ms.
    const ProbeError error = exchange(ip, 9, 300ms);
    EXPECT_TRUE(error == errTimeout || classify(error) == "refused" || classify(error) == "unreach") << error.message();
  }
}

}  // namespace
