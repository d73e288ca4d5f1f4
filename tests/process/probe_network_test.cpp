// Real probes against loopback and against network namespaces made here.
#include "base/clock.h"
#include "net/icmp_probe.h"
#include "net/icmp_socket.h"
#include "net/tcp_ping.h"
#include "support/fake_http_server.h"
#include "support/loopback_ports.h"
#include "support/test_network.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

int openDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

bool wholeMicroseconds(double ms) {
  return std::fabs(ms * 1000 - std::round(ms * 1000)) < 1e-6;
}

TEST(TcpPingLoopback, OpenClosedSilentAndIpv6) {
  OpenPort open;
  OpenPort open6(true);
  SilentPort silent;
  const int closed = closedPort();

  for (const std::string host : {"127.0.0.1", "::1", "localhost"}) {
    const int port = host == "::1" ? open6.port() : open.port();
    const auto ok = tcpPing(host, port, 1500ms);
    EXPECT_FALSE(ok.error) << host << ": " << ok.error.message();
    EXPECT_GT(ok.ms, 0) << host;
    EXPECT_LT(ok.ms, 1500) << host;
    EXPECT_TRUE(wholeMicroseconds(ok.ms)) << ok.ms;
  }

  const auto refused = tcpPing("127.0.0.1", closed, 1500ms);
  EXPECT_EQ(refused.ms, 0);
  EXPECT_EQ(refused.error.osCode(), std::optional<int>(ECONNREFUSED));
  EXPECT_EQ(refused.error.message().rfind("dial tcp 127.0.0.1:" + std::to_string(closed) + ": ", 0), 0u)
      << refused.error.message();
  EXPECT_EQ(classify(refused.error), "refused");

  const auto refused6 = tcpPing("::1", closed, 1500ms);
  EXPECT_EQ(refused6.error.message().rfind("dial tcp [::1]:" + std::to_string(closed) + ": ", 0), 0u)
      << refused6.error.message();

  const auto start = SteadyClock::now();
  const auto quiet = tcpPing("127.0.0.1", silent.port(), 300ms);
  EXPECT_EQ(quiet.error, errTimeout);
  EXPECT_EQ(quiet.ms, 0);
  EXPECT_GE(SteadyClock::now() - start, 300ms);

  // Rejected inside the local resolver: no query leaves the machine.
  const auto unresolved = tcpPing("bad..name", open.port(), 1500ms);
  EXPECT_TRUE(unresolved.error);
  EXPECT_EQ(classify(unresolved.error), "other");
}

TEST(IcmpLoopback, EchoOnThisMachine) {
  if (!icmpSupported()) {
    // Unavailable ICMP is an error value, never a fault.
    EXPECT_EQ(icmpPing("127.0.0.1", 100ms).error.message(), "icmp handle");
    EXPECT_EQ(icmpHop("127.0.0.1", 1, 100ms).error.message(), "icmp handle");
    GTEST_SKIP() << "this process may open neither ICMP datagram nor raw sockets";
  }
  const auto echo = icmpPing("127.0.0.1", 1500ms);
  EXPECT_FALSE(echo.error) << echo.error.message();
  EXPECT_GT(echo.ms, 0);
  EXPECT_TRUE(wholeMicroseconds(echo.ms));
  const auto mapped = icmpPing("::ffff:127.0.0.1", 1500ms);
  EXPECT_FALSE(mapped.error) << mapped.error.message();
  const auto hop = icmpHop("127.0.0.1", 1, 1500ms);
  EXPECT_EQ(hop.from, "127.0.0.1");
  EXPECT_TRUE(hop.reached);
  EXPECT_FALSE(hop.error);

  // Every call closes its own socket, whichever way it ends.
  const int before = openDescriptors();
  for (int i = 0; i < 20; ++i) {
    icmpPing("127.0.0.1", 1500ms);
    icmpHop("127.0.0.1", 1, 1500ms);
    icmpPing("not an address", 1500ms);
    icmpPing("127.0.0.1", 0ms);
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(IcmpLoopback, NamesAndIpv6AreRefusedAtOnce) {
  for (const char* host : {"localhost", "::1", "2001:db8::1", "bad..name"}) {
    EXPECT_EQ(icmpPing(host, 1500ms).error.message(), "not ipv4") << host;
    const auto hop = icmpHop(host, 1, 1500ms);
    EXPECT_EQ(hop.error.message(), "not ipv4");
    EXPECT_EQ(hop.from, "");
  }
}

// Each test gets a network of its own, so the router's limit on
// "unreachable" answers starts afresh.
class NamespaceProbes : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    network_ = TestNetwork::create(why);
    if (!network_) {
      // CI runs as root, where the network must be made: a failure there is a fault.
      if (geteuid() == 0) FAIL() << why;
      GTEST_SKIP() << why;
    }
    // Lets the datagram backend work for root's group inside the host namespace.
    TestNetwork::command("ip netns exec " + network_->host() + " sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    runInNamespace(network_->destination(), [this] {
      listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      bind(listener_, reinterpret_cast<sockaddr*>(&any), sizeof any);
      listen(listener_, 64);
    });
  }

  void TearDown() override {
    if (listener_ >= 0) close(listener_);
  }

  int listenerPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
  }

  // Runs work in the host namespace; the test fails if it cannot get there,
  // so nothing is ever sent from this machine's own namespace.
  void inHost(const std::function<void()>& work) const {
    ASSERT_TRUE(runInNamespace(network_->host(), work)) << "could not enter " << network_->host();
  }

  static std::unique_ptr<IcmpBackend> backend(const std::string& name) {
    return name == "raw" ? makeRawIcmpBackend() : makeDatagramIcmpBackend();
  }

  std::unique_ptr<TestNetwork> network_;
  int listener_ = -1;
};

class IcmpNamespace : public NamespaceProbes, public testing::WithParamInterface<std::string> {};

TEST_P(IcmpNamespace, EchoHopsUnreachableAndBlackhole) {
  inHost([] {
    auto icmp = backend(GetParam());
    ASSERT_TRUE(icmp->supported()) << GetParam() << " ICMP sockets cannot be opened";

    const auto echo = icmpPing(*icmp, TestNetwork::destinationAddress, 1500ms);
    EXPECT_FALSE(echo.error) << echo.error.message();
    EXPECT_GT(echo.ms, 0);

    const auto first = icmpHop(*icmp, TestNetwork::destinationAddress, 1, 1500ms);
    EXPECT_EQ(first.from, TestNetwork::routerAddress);
    EXPECT_FALSE(first.reached);
    EXPECT_FALSE(first.error) << first.error.message();
    EXPECT_GT(first.ms, 0);

    const auto second = icmpHop(*icmp, TestNetwork::destinationAddress, 2, 1500ms);
    EXPECT_EQ(second.from, TestNetwork::destinationAddress);
    EXPECT_TRUE(second.reached);
    EXPECT_FALSE(second.error) << second.error.message();

    const auto unreachable = icmpPing(*icmp, TestNetwork::unreachableAddress, 1500ms);
    EXPECT_EQ(classify(unreachable.error), "unreach") << unreachable.error.message();
    ASSERT_NE(unreachable.error.probeErr(), nullptr);
    EXPECT_EQ(unreachable.error.probeErr()->From, TestNetwork::routerAddress);
    EXPECT_EQ(unreachable.ms, 0);

    const auto unreachableHop = icmpHop(*icmp, TestNetwork::unreachableAddress, 8, 1500ms);
    EXPECT_EQ(unreachableHop.from, TestNetwork::routerAddress);
    EXPECT_FALSE(unreachableHop.reached);
    EXPECT_EQ(unreachableHop.error.message(), "icmp status 11003");

    const auto dropped = icmpPing(*icmp, TestNetwork::blackholeAddress, 300ms);
    EXPECT_EQ(dropped.error, errTimeout);
    const auto droppedHop = icmpHop(*icmp, TestNetwork::blackholeAddress, 8, 300ms);
    EXPECT_EQ(droppedHop.error, errTimeout);
    EXPECT_EQ(droppedHop.from, "");
  });
}

TEST_P(IcmpNamespace, ConcurrentCallsKeepTheirOwnReplies) {
  inHost([] {
    // Four kinds of answer from two responders, all at once.
    auto icmp = backend(GetParam());
    std::mutex mutex;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 15; ++i) {
          std::string seen;
          switch ((t + i) % 4) {
            case 0: {
              const auto echo = icmpPing(*icmp, TestNetwork::destinationAddress, 1500ms);
              if (echo.error) seen = "echo: " + echo.error.message();
              break;
            }
            case 1: {
              const auto hop = icmpHop(*icmp, TestNetwork::destinationAddress, 1, 1500ms);
              if (hop.from != TestNetwork::routerAddress || hop.reached || hop.error) seen = "ttl 1: " + hop.from;
              break;
            }
            case 2: {
              const auto hop = icmpHop(*icmp, TestNetwork::destinationAddress, 2, 1500ms);
              if (hop.from != TestNetwork::destinationAddress || !hop.reached || hop.error) seen = "ttl 2: " + hop.from;
              break;
            }
            default: {
              const auto echo = icmpPing(*icmp, TestNetwork::routerAddress, 1500ms);
              if (echo.error) seen = "router echo: " + echo.error.message();
              break;
            }
          }
          if (seen.empty()) continue;
          std::lock_guard lock(mutex);
          wrong.push_back(seen);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, first: " << wrong.front();
  });
}

INSTANTIATE_TEST_SUITE_P(Backends, IcmpNamespace, testing::Values("raw", "datagram"));

TEST_F(NamespaceProbes, TcpPingAcrossTheRouter) {
  const int port = listenerPort();
  inHost([port] {
    const auto ok = tcpPing(TestNetwork::destinationAddress, port, 1500ms);
    EXPECT_FALSE(ok.error) << ok.error.message();
    EXPECT_GT(ok.ms, 0);

    const auto closed = tcpPing(TestNetwork::destinationAddress, port == 9 ? 10 : 9, 1500ms);
    EXPECT_EQ(classify(closed.error), "refused") << closed.error.message();

    // The router answers "host unreachable"; the connect fails with it.
    const auto unreachable = tcpPing(TestNetwork::unreachableAddress, 443, 1500ms);
    EXPECT_EQ(classify(unreachable.error), "unreach") << unreachable.error.message();
    EXPECT_EQ(unreachable.error.osCode(), std::optional<int>(EHOSTUNREACH));

    const auto dropped = tcpPing(TestNetwork::blackholeAddress, 443, 300ms);
    EXPECT_EQ(dropped.error, errTimeout);
  });
}

// In a child process of its own: the system backend is chosen once per
// process, and a choice made in this namespace must not be the one that the
// later tests, in namespaces of their own, inherit.
TEST_F(NamespaceProbes, SystemBackendInsideTheNamespace) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 3;
    runInNamespace(network_->host(), [&] {
      if (!icmpSupported()) status = 1;
      else status = icmpPing(TestNetwork::destinationAddress, 1500ms).error ? 2 : 0;
    });
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no ICMP in the namespace, 2: the echo failed, 3: could not enter it";
}

}  // namespace
