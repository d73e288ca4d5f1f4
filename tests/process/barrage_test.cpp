// Thousands of random and malformed requests against the real executable: it
// must answer or close each one, never fail with a 5xx, keep serving, and keep
// its memory within bounds.
#include "process/isolated_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every route but the two that end the program on purpose.
const std::vector<std::string> routes = {
    "/",           "/api/games",    "/api/gt/regions", "/api/gt/start",     "/api/gt/stop", "/api/gt/state",
    "/api/st/start", "/api/st/stop", "/api/st/state",   "/api/rt/start",     "/api/rt/stop", "/api/rt/state",
    "/api/pre/start", "/api/pre/stop", "/api/pre/state", "/api/state",       "/api/start",   "/api/stop",
    "/api/config",  "/api/add",      "/api/remove",     "/api/speedsources", "/api/speed",   "/api/info",
    "/api/hb",      "/art/valorant", "/art/cs2",        "/art/",             "/api/nothing", "/api/gt/start/x",
};

const std::vector<std::string> methods = {"GET",     "POST",  "PUT",     "PATCH", "DELETE", "OPTIONS",
                                          "HEAD",    "TRACE", "CONNECT", "PROPFIND", "get", "G\x01T"};

const std::vector<std::string> keys = {"game", "codes", "secs", "rounds", "pings", "code", "Interval", "Timeout",
                                       "host", "port",  "name", "id",     "group", "GAME", "src",  ""};

const std::vector<std::string> values = {
    "1e400", "-1e400", "1e-400", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
    "18446744073709551616", "1.5", "-0", "0", "-5", "30", "900", "1000000000000", "true", "null", "[]", "{}",
    "\"valorant\"", "\"cs2\"", "\"pubg\"", "\"\"", "\"\\u0000\"", "\"\\ud800\"", "\"\xff\xfe\"", "\"DE\"",
    "[\"valorant\",1,null]", "[\"EU-WEST\",\"BR\",\"zz\"]", "{\"game\":\"valorant\"}", "\"127.0.0.1\"", "\"ICMP\""};

const std::vector<std::string> brokenHeads = {
    "GET\r\n\r\n",
    "GET /\r\n\r\n",
    " / HTTP/1.1\r\n\r\n",
    "GET / HTTP/9.9\r\n\r\n",
    "GET / HTTP/1.1",
    "\r\n\r\n\r\n",
    "GET /api/state HTTP/1.1\r\nHost\r\n\r\n",
    "GET /api/state HTTP/1.1\r\n continued: line\r\n\r\n",
    "GET /%zz%00%ff HTTP/1.1\r\n\r\n",
    "GET /api/state?%%%=%%% HTTP/1.1\r\n\r\n",
    "GET http://127.0.0.1/api/state HTTP/1.1\r\n\r\n",
    "GET * HTTP/1.1\r\n\r\n",
    "POST /api/gt/start HTTP/1.1\r\nContent-Length: -1\r\n\r\n{}",
    "POST /api/gt/start HTTP/1.1\r\nContent-Length: abc\r\n\r\n{}",
    "POST /api/gt/start HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
    "POST /api/gt/start HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}",
    "POST /api/gt/start HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
    std::string("GET /api/\0state HTTP/1.1\r\n\r\n", 29),
};

const std::vector<std::string> badChunks = {
    "zz\r\nabc\r\n0\r\n\r\n",      "ffffffffffffffffffff\r\nabc\r\n", "-5\r\nabc\r\n0\r\n\r\n",
    "5\r\nab\r\n0\r\n\r\n",        "3\r\nabcXYZ\r\n0\r\n\r\n",        "100000000\r\nabc",
    "2\r\n{}\r\n",                 "2;ext=\"x\r\n{}\r\n0\r\n\r\n",    "0\r\nTrailer: x\r\n",
    "2\r\n{}\r\n0\r\n\r\n",
};

const std::vector<std::string> ranges = {"bytes=0-1",   "bytes=x",   "bytes=99999999999999999999-", "bytes=5-1",
                                         "bytes=-0",    "bytes=0-0,1-1,2-2", "items=0-1", "bytes=-99999999999"};

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
}

int below(std::mt19937& random, int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

std::string randomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(below(random, 256));
  return bytes;
}

std::string randomBody(std::mt19937& random) {
  switch (below(random, 6)) {
    case 0:
      return randomBytes(random, below(random, 2000));
    case 1:
      return pick(random, {"not json", "{", "}", "[", "nul", "\"text\"", "123", "[]", "null", "{\"game\":", "{}"});
    case 2: {
      const size_t depth = std::vector<size_t>{100, 10000, 400000}[below(random, 3)];
      return below(random, 2) ? std::string(depth, '[') + std::string(depth, ']')
                              : [&] {
                                  std::string nested;
                                  for (size_t i = 0; i < depth / 8; ++i) nested += "{\"game\":";
                                  return nested + "1" + std::string(depth / 8, '}');
                                }();
    }
    case 3:
      return "\"" + std::string(100000 + below(random, 500000), 'x') + "\"";
    default: {
      std::string object = "{";
      const int fields = 1 + below(random, 5);
      for (int i = 0; i < fields; ++i) {
        if (i) object += ",";
        object += "\"" + pick(random, keys) + "\":" + pick(random, values);
      }
      return object + "}";
    }
  }
}

// Builds a whole request with the right Host header and a body when there is
// one; the server closes the connection after its answer.
std::string request(const std::string& method, const std::string& target, int port, const std::string& headers,
                    const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n" + headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::string withHost(std::string head, int port) {
  const auto end = head.find("\r\n");
  if (end == std::string::npos) return head;
  return head.insert(end + 2, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n");
}

// Raw bytes, broken heads and bad chunks are followed by the end of the
// sending side, so that the server does not wait for the rest.
bool endsEarly(int index) { return index % 9 <= 1 || index % 9 == 7; }

// One request of the barrage; the kind cycles so that every kind is sent often.
std::string randomRequest(std::mt19937& random, int index, int port) {
  switch (index % 9) {
    case 0:
      return randomBytes(random, 1 + below(random, 4096));
    case 1:
      return below(random, 2) ? withHost(pick(random, brokenHeads), port) : pick(random, brokenHeads);
    case 2:
      switch (below(random, 4)) {
        case 0:
          return request("GET", "/api/state", port, "X-Big: " + std::string(64 << 10, 'h') + "\r\n", "");
        case 1: {
          std::string many;
          for (int i = 0; i < 2000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
          return request("GET", "/api/games", port, many, "");
        }
        case 2:
          return request("GET", "/" + std::string(100 << 10, 'p'), port, "", "");
        default:
          return request("GET", "/api/gt/regions?game=" + std::string(100 << 10, 'q'), port, "", "");
      }
    case 3:
    case 4:
      return request(below(random, 4) ? "POST" : pick(random, methods), pick(random, routes), port, "",
                     randomBody(random));
    case 5:
      return request(pick(random, methods), pick(random, routes), port, "", "");
    case 6:
      return request(pick(random, methods), pick(random, routes), port, "Range: " + pick(random, ranges) + "\r\n", "");
    case 7:
      return request("POST", pick(random, routes), port, "Transfer-Encoding: chunked\r\n", "") + pick(random, badChunks);
    default: {
      const std::string escaped = percentEncoded(randomBytes(random, below(random, 40)));
      return request("GET",
                     pick(random, {"/api/remove?id=", "/api/speed?src=", "/art/", "/api/gt/regions?game=", "/art/..%2F"}) +
                         escaped,
                     port, "", "");
    }
  }
}

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends bytes on a new connection and ends the sending side, at once if asked
// or else once the answer begins or 300 ms have passed (the server may wait for
// a body that never comes, or for the next request after an error), then reads
// until the server closes. The status of the first
// answer; 0 when there was none, -1 when no connection could be made or the
// server kept it open for 30 s.
int exchange(int port, const std::string& bytes, bool endSending) {
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before taking it all
    sent += static_cast<size_t>(n);
  }
  pollfd answer{fd, POLLIN, 0};
  if (!endSending) poll(&answer, 1, 300);
  shutdown(fd, SHUT_WR);
  std::string head;
  char buffer[16384];
  ssize_t n = 0;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    if (head.size() < 32) head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 32)));
  }
  const bool stalled = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  close(fd);
  if (stalled) return -1;
  int status = 0;
  if (std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) return 0;
  return status;
}

// Clients that ask for many pages and never read them, then go away.
void stopReading(int port, int clients) {
  std::vector<int> open;
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::string pipelined;
  for (int i = 0; i < 50; ++i) pipelined += page;
  for (int i = 0; i < clients; ++i) {
    const int fd = connectTo(port);
    if (fd < 0) continue;
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL);
    open.push_back(fd);
  }
  std::this_thread::sleep_for(1s);
  for (const int fd : open) close(fd);
}

struct Tally {
  std::mutex mutex;
  std::map<int, int> byStatus;  // 0: closed without an answer, -1: no connection or stalled
  int total = 0;
};

void barrage(const IsolatedApp& app, uint32_t seed, int requests, Tally& tally) {
  constexpr int senders = 16;
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&, s] {
      std::mt19937 random(seed + static_cast<uint32_t>(s));
      for (int i = s; i < requests; i += senders) {
        const int status = exchange(app.port(), randomRequest(random, i, app.port()), endsEarly(i));
        std::lock_guard lock(tally.mutex);
        ++tally.byStatus[status];
        ++tally.total;
      }
    });
  }
  threads.emplace_back([&] { stopReading(app.port(), 16); });
  for (auto& thread : threads) thread.join();
}

bool answersWell(const IsolatedApp& app) {
  bool good = false;
  app.inside([&] {
    auto client = app.client();
    for (const char* path : {"/api/state", "/api/gt/state", "/api/st/state", "/api/rt/state", "/api/pre/state"}) {
      const auto answer = client.Get(path);
      if (!answer || answer->status != 200 || !nlohmann::json::accept(answer->body)) return;
    }
    const auto page = client.Get("/");
    good = page && page->status == 200 && page->body.rfind("<!DOCTYPE html>", 0) == 0;
  });
  return good;
}

TEST(Barrage, RandomAndMalformedRequestsNeverBreakTheProgram) {
  std::string why;
  auto app = IsolatedApp::start(why);
  if (!app) GTEST_SKIP() << why;
  const long before = app->residentKiB();

  // Large and deeply nested bodies make the allocator hold on to memory for a
  // while; what matters is that it stays under a fixed ceiling round after round.
  const uint32_t seed = std::random_device{}();
  std::vector<long> resident;
  Tally tally;
  for (int round = 0; round < 2; ++round) {
    app->inside([&] { barrage(*app, seed + 100 * round, 1500, tally); });
    ASSERT_TRUE(app->running()) << "seed " << seed;
    EXPECT_TRUE(answersWell(*app)) << "seed " << seed;
    resident.push_back(app->residentKiB());
  }

  std::printf("seed %u, %d requests; resident %ld KiB before, %ld after round 1, %ld after round 2\n", seed,
              tally.total, before, resident[0], resident[1]);
  for (const auto& [status, count] : tally.byStatus) std::printf("  status %d: %d\n", status, count);
  for (const auto& [status, count] : tally.byStatus) {
    EXPECT_LT(status, 500) << count << " answers with status " << status << ", seed " << seed;
    EXPECT_NE(status, -1) << count << " requests found no server or a stalled one, seed " << seed;
  }
  for (const long kib : resident) EXPECT_LT(kib, 256 * 1024) << "seed " << seed;
}

}  // namespace
