// The real program in a network namespace whose resolver takes every query
// and answers none, as a filtered resolver does: the monitor shows "DNS
// error" with nothing sent, and the history keeps each failed lookup, makes
// an outage of three in a row and lists the host in its exports and report.
#include "history/store/sqlite_db.h"
#include "process/isolated_app.h"
#include "support/temp_folder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// The name servers this machine's resolver asks, as the program will.
std::vector<std::string> nameServers() {
  std::ifstream conf("/etc/resolv.conf");
  std::vector<std::string> servers;
  for (std::string line; std::getline(conf, line);) {
    std::istringstream words(line);
    std::string word, address;
    if (words >> word >> address && word == "nameserver") servers.push_back(address);
  }
  if (servers.empty()) servers.push_back("127.0.0.1");  // the resolver's own default
  return servers;
}

// UDP sockets on port 53 of each name server's address, inside the namespace,
// that take every query and never read it. Nothing else listens there.
class SilentResolver {
 public:
  explicit SilentResolver(const IsolatedApp& app) {
    app.inside([this] {
      for (const std::string& server : nameServers()) {
        const bool v6 = server.find(':') != std::string::npos;
        // The address is the namespace's own, on its loopback interface.
        TestNetwork::command(std::string("ip ") + (v6 ? "-6 addr add " + server + "/128 dev lo nodad"
                                                       : "addr add " + server + "/32 dev lo"));
        const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockets_.push_back(fd);
        sockaddr_storage at{};
        socklen_t size;
        if (v6) {
          auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
          in6->sin6_family = AF_INET6;
          in6->sin6_port = htons(53);
          inet_pton(AF_INET6, server.c_str(), &in6->sin6_addr);
          size = sizeof *in6;
        } else {
          auto* in4 = reinterpret_cast<sockaddr_in*>(&at);
          in4->sin_family = AF_INET;
          in4->sin_port = htons(53);
          inet_pton(AF_INET, server.c_str(), &in4->sin_addr);
          size = sizeof *in4;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), size) == 0) ++listening_;
      }
    });
  }
  ~SilentResolver() {
    for (const int fd : sockets_) close(fd);
  }
  int listening() const { return listening_; }
  // Whether any query came in, unread as all of them are.
  bool asked() const {
    char byte;
    for (const int fd : sockets_) {
      if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return true;
    }
    return false;
  }

 private:
  std::vector<int> sockets_;
  int listening_ = 0;
};

json answerOf(httplib::Client& client, const std::string& path) {
  const auto answer = client.Get(path);
  return answer && answer->status == 200 ? json::parse(answer->body, nullptr, false) : json();
}

TEST(LookupHistory, AResolverThatAnswersNothingIsKeptAsFailedLookupsAndAnOutage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and port 53";
  TempFolder folder;
  const fs::path exe = folder.path() / "linkweft";
  fs::copy_file(LINKWEFT_EXE, exe);
  std::string why;
  auto app = IsolatedApp::start(why, exe.string());
  if (!app) GTEST_SKIP() << why;
  SilentResolver resolver(*app);
  ASSERT_GT(resolver.listening(), 0) << "no name server address could be taken";

  // Each lookup runs into its time limit (4 s) and is tried again 5 s later:
  // the third fails about 22 s after the start.
  app->inside([&] {
    auto client = app->client();
    client.Post("/api/add", R"({"name":"Aparat","host":"aparat.example"})", "application/json");
    client.Get("/api/start");
    std::this_thread::sleep_for(27s);
    const json stat = answerOf(client, "/api/state")["stats"][0];
    EXPECT_EQ(stat["status"], "dns-fail");
    EXPECT_EQ(stat["sent"], 0) << "the live counters leave lookups out";
    client.Get("/api/quit");
  });
  EXPECT_TRUE(resolver.asked()) << "the program's lookups went to the silent resolver";
  for (int i = 0; i < 100 && app->running(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(app->running());
  app.reset();

  int64_t lookups = 0;
  {
    DbError error;
    auto db = Database::open(folder.path() / "history.db", false, 1000, error);
    ASSERT_TRUE(db) << error.text;
    lookups = db->scalar("SELECT sum(dns) FROM minutes").value_or(0);
    EXPECT_EQ(db->scalar("SELECT sum(sent) - sum(received) FROM minutes"), lookups);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM outages"), 1);
  }
  EXPECT_GE(lookups, 3);

  // Read back by the program, started again.
  app = IsolatedApp::start(why, exe.string());
  ASSERT_TRUE(app) << why;
  app->inside([&] {
    auto client = app->client();
    // The file opens on the history's own thread, a moment after the port.
    bool on = false;
    for (int i = 0; i < 500 && !on; ++i) {
      const json status = answerOf(client, "/api/history/status");
      on = status.is_object() && status.value("on", false);
      if (!on) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(on) << "the history file opened";
    const std::string range = "from=0&to=" + std::to_string(int64_t{1} << 40);
    const json targets = answerOf(client, "/api/history/targets?" + range);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]["target"], "aparat.example:443");
    EXPECT_EQ(targets[0]["name"], "Aparat");
    EXPECT_EQ(targets[0]["group"], "custom");
    EXPECT_GT(targets[0]["first"], 0);
    EXPECT_GE(targets[0]["last"], targets[0]["first"]);
    EXPECT_EQ(targets[0]["answered"], 0) << "no lookup ever answered";
    const json events = answerOf(client, "/api/history/events?" + range);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["target"], "aparat.example:443");
    const json exported = answerOf(client, "/api/history/export?format=json&" + range);
    int64_t exportedLookups = 0;
    for (const json& minute : exported["minutes"]) exportedLookups += minute["dns"].get<int64_t>();
    EXPECT_EQ(exportedLookups, lookups);
    EXPECT_EQ(exported["outages"].size(), 1u);
    const auto csv = client.Get("/api/history/export?format=csv&" + range);
    ASSERT_TRUE(csv);
    EXPECT_NE(csv->body.find(",aparat.example:443,Aparat,custom,"), std::string::npos) << csv->body;
    const auto report = client.Get("/api/history/report?lang=en&" + range);
    ASSERT_TRUE(report);
    EXPECT_NE(report->body.find("<td class=\"n\">" + std::to_string(lookups) + "</td><td class=\"n\">100%</td>"),
              std::string::npos)
        << "its failed lookups, all its attempts lost";
    EXPECT_EQ(report->body.find("No outage in this period."), std::string::npos);
  });
}

}  // namespace
