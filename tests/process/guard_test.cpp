// The real executable against clients that hold its connections or send more
// than any request needs: the page's heartbeat is still answered, and threads,
// descriptors and memory stay bounded and come back to rest.
#include "process/isolated_app.h"
#include "support/hostile_clients.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Descriptors beyond those at rest while connections are held: the workers'
// and those waiting for one, and a few being opened and closed.
constexpr int heldDescriptors = 2 * 32 + 8;

struct Rest {
  int threads;
  int descriptors;
};

Rest atRest(IsolatedApp& app) {
  app.inside([&] { app.client().Get("/api/hb"); });
  return {app.threads(), app.descriptors()};
}

// Threads and descriptors back where they were once the clients have gone.
void expectBackAtRest(IsolatedApp& app, const Rest& rest) {
  for (int i = 0; i < 200 && (app.threads() > rest.threads || app.descriptors() > rest.descriptors); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(app.threads(), rest.threads);
  EXPECT_LE(app.descriptors(), rest.descriptors);
}

TEST(Guard, SilentAndTricklingConnectionsLeaveTheHeartbeatAnswered) {
  std::string why;
  auto app = IsolatedApp::start(why);
  if (!app) GTEST_SKIP() << why;
  const Rest rest = atRest(*app);
  struct Case {
    const char* name;
    int silent;
    int trickling;
  };
  // The first two held every worker of the earlier listener for good.
  const Case cases[] = {
      {"64 silent", 64, 0},
      {"32 trickling a byte every 3 s", 0, 32},
      {"200 of each", 200, 200},
  };
  for (const auto& c : cases) {
    int answered = 0;
    int sent = 0;
    int mostThreads = 0;
    int mostDescriptors = 0;
    long closed = 0;
    app->inside([&] {
      HostileClients hostile(app->port(), c.silent, c.trickling, c.trickling == 32 ? 3000ms : 200ms);
      std::this_thread::sleep_for(500ms);
      for (; sent < 30; ++sent) {
        auto client = app->client();
        client.set_connection_timeout(10s);
        client.set_read_timeout(10s);
        const auto beat = client.Get("/api/hb");
        if (beat && beat->status == 204) ++answered;
        mostThreads = std::max(mostThreads, app->threads());
        mostDescriptors = std::max(mostDescriptors, app->descriptors());
        std::this_thread::sleep_for(200ms);
      }
      closed = hostile.closedByServer();
    });
    EXPECT_EQ(answered, sent) << c.name;
    EXPECT_LE(mostThreads, rest.threads) << c.name;
    EXPECT_LE(mostDescriptors, rest.descriptors + heldDescriptors) << c.name;
    EXPECT_GT(closed, 0) << c.name;
    EXPECT_TRUE(app->running()) << c.name;
    expectBackAtRest(*app, rest);
  }
}

// A gigabyte sent in chunks, a million headers: each refused once past its
// bound, and the memory it took is not kept.
TEST(Guard, OversizedRequestsAreRefusedAndLeaveNoMemoryBehind) {
  std::string why;
  auto app = IsolatedApp::start(why);
  if (!app) GTEST_SKIP() << why;
  const Rest rest = atRest(*app);
  const long restKiB = app->residentKiB();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app->port()) + "\r\n";
  std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  std::string headers;
  for (int i = 0; i < 4000; ++i) headers += "X-H" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string head;
    std::string filler;
    size_t limit;
    int status;
  };
  const Case cases[] = {
      {"a gigabyte in chunks", "POST /api/add HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", chunk,
       size_t{1} << 30, 413},
      {"a million headers", "GET /api/state HTTP/1.1\r\n" + host, headers, size_t{1} << 30, 400},
      {"a header line of 100 MB", "GET /api/state HTTP/1.1\r\n" + host + "X-Long: ", std::string(1 << 16, 'v'),
       size_t{100} << 20, 400},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      int status = -1;
      app->inside([&] { status = sendUntilRefused(app->port(), c.head, c.filler, c.limit); });
      EXPECT_EQ(status, c.status) << c.name;
    }
  }
  EXPECT_LT(app->residentKiB() - restKiB, 32 * 1024);
  int beat = 0;
  app->inside([&] {
    const auto answer = app->client().Get("/api/hb");
    beat = answer ? answer->status : -1;
  });
  EXPECT_EQ(beat, 204);
  expectBackAtRest(*app, rest);
}

}  // namespace
