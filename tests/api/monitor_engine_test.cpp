// The monitor engine against loopback ports and a scripted resolver.
#include "monitor/monitor_engine.h"
#include "support/fake_http_server.h"
#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

class ScriptedResolver : public Resolver {
 public:
  explicit ScriptedResolver(std::map<std::string, std::vector<std::string>> answers) : answers_(std::move(answers)) {}
  Resolution lookup(const std::string& host, std::chrono::milliseconds, std::stop_token) override {
    ++calls;
    Resolution result;
    if (auto it = answers_.find(host); it != answers_.end()) {
      result.addresses = it->second;
    } else {
      result.error = "lookup " + host + ": no such host";
    }
    return result;
  }
  std::atomic<int> calls{0};

 private:
  std::map<std::string, std::vector<std::string>> answers_;
};

const MonitorEngine::Options fast{4000ms, 100ms};

nlohmann::json stateOf(MonitorEngine& engine) { return nlohmann::json::parse(engine.state().text()); }

nlohmann::json statOf(MonitorEngine& engine, const std::string& id) {
  const nlohmann::json state = stateOf(engine);
  for (const auto& stat : state["stats"]) {
    if (stat["id"] == id) return stat;
  }
  return nullptr;
}

TEST(MonitorEngine, ProbesOpenRefusedAndSilentPorts) {
  OpenPort open;
  OpenPort open6(true);
  SilentPort silent;
  ScriptedResolver resolver({});
  MonitorEngine engine({{"open", "Open", "127.0.0.1", open.port(), "custom"},
                 {"v6", "V6", "::1", open6.port(), "custom"},
                 {"closed", "Closed", "127.0.0.1", closedPort(), "custom"},
                 {"silent", "Silent", "127.0.0.1", silent.port(), "custom"},
                 {"badport", "Bad", "127.0.0.1", 70000, "custom"}},
                resolver, fast);
  engine.configure(200, 300);
  engine.start();
  std::this_thread::sleep_for(1100ms);
  engine.stop();
  std::this_thread::sleep_for(400ms);  // in-flight probes land

  for (const char* id : {"open", "v6"}) {
    const nlohmann::json stat = statOf(engine, id);
    EXPECT_GE(stat["recv"].get<int>(), 4) << id;
    EXPECT_EQ(stat["recv"], stat["sent"]) << id;
    EXPECT_EQ(stat["status"], "great") << id;
    EXPECT_EQ(stat["dns"], 0) << id;
    EXPECT_EQ(stat["ip"], stat["host"]) << id;
  }
  for (const char* id : {"closed", "badport"}) {
    const nlohmann::json stat = statOf(engine, id);
    EXPECT_GE(stat["errors"].get<int>(), 4) << id;
    EXPECT_EQ(stat["timeouts"], 0) << id;
    EXPECT_EQ(stat["loss"], 100) << id;
    EXPECT_EQ(stat["status"], "down") << id;
    EXPECT_EQ(stat["min"], 0) << id;
  }
  const nlohmann::json silentStat = statOf(engine, "silent");
  EXPECT_GE(silentStat["timeouts"].get<int>(), 2);
  EXPECT_EQ(silentStat["errors"], 0);
  EXPECT_EQ(silentStat["history"][0], -1);
  EXPECT_FALSE(stateOf(engine)["running"].get<bool>());
}

TEST(MonitorEngine, ResolvesNamesPreferringIpv4) {
  OpenPort open;
  OpenPort open6(true);
  ScriptedResolver resolver({{"dual.test", {"::1", "127.0.0.1"}}, {"v6only.test", {"::1", "::2"}}});
  SystemResolver system;
  MonitorEngine scripted({{"dual", "Dual", "dual.test", open.port(), "custom"},
                   {"v6", "V6", "v6only.test", open6.port(), "custom"}},
                  resolver, fast);
  MonitorEngine real({{"local", "Local", "localhost", open.port(), "custom"}}, system, fast);
  scripted.start();
  real.start();
  std::this_thread::sleep_for(300ms);
  scripted.stop();
  real.stop();
  EXPECT_EQ(statOf(scripted, "dual")["ip"], "127.0.0.1");
  EXPECT_EQ(statOf(scripted, "v6")["ip"], "::1");
  EXPECT_EQ(statOf(scripted, "v6")["status"], "great");
  EXPECT_EQ(statOf(real, "local")["ip"], "127.0.0.1");
  EXPECT_EQ(statOf(real, "local")["status"], "great");
}

// Each failed lookup is handed on as it fails, the live counters leave it out.
TEST(MonitorEngine, FailingLookupsShowDnsFailAndRetry) {
  OpenPort open;
  ScriptedResolver resolver({{"found.test", std::vector<std::string>{"127.0.0.1"}}});
  MonitorEngine engine({{"x", "X", "nowhere.test", 443, "custom"}, {"y", "Y", "found.test", open.port(), "custom"}},
                       resolver, fast);
  std::mutex mu;
  std::vector<std::string> failed;
  engine.onLookupFailed([&](const Target& target) {
    std::lock_guard lock(mu);
    failed.push_back(target.ID);
  });
  engine.start();
  std::this_thread::sleep_for(350ms);
  const nlohmann::json stat = statOf(engine, "x");
  EXPECT_EQ(stat["status"], "dns-fail");
  EXPECT_EQ(stat["sent"], 0);
  EXPECT_EQ(stat["ip"], "");
  EXPECT_GE(resolver.calls, 4);
  engine.stop();
  std::this_thread::sleep_for(150ms);
  const int calls = resolver.calls;
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(resolver.calls, calls);  // the retries end with the run
  std::lock_guard lock(mu);
  EXPECT_EQ(static_cast<int>(failed.size()), calls - 1) << "every lookup of x, none of y";
  EXPECT_EQ(std::count(failed.begin(), failed.end(), "x"), static_cast<long>(failed.size()));
}

TEST(MonitorEngine, ProbesNeverOverlapAndMissedTicksAreDropped) {
  // Every attempt runs into its 300 ms limit, longer than the 200 ms interval:
  // the next starts as soon as one ends (0, 300, 600, 900 ms), never two at once.
  SilentPort silent;
  ScriptedResolver resolver({});
  MonitorEngine engine({{"s", "S", "127.0.0.1", silent.port(), "custom"}}, resolver, fast);
  engine.configure(200, 300);
  engine.start();
  std::this_thread::sleep_for(1150ms);
  engine.stop();
  std::this_thread::sleep_for(350ms);
  const auto stat = statOf(engine, "s");
  EXPECT_EQ(stat["timeouts"], 4);
  EXPECT_EQ(stat["sent"], 4);
}

TEST(MonitorEngine, StopKeepsFiguresAndAnAttemptInFlightStillLands) {
  SilentPort silent;
  ScriptedResolver resolver({});
  MonitorEngine engine({{"s", "S", "127.0.0.1", silent.port(), "custom"}}, resolver, fast);
  engine.configure(1000, 2000);
  engine.start();
  // The first attempt is under way by now and far from its time limit, even
  // on a loaded machine.
  std::this_thread::sleep_for(300ms);
  engine.stop();
  EXPECT_EQ(statOf(engine, "s")["sent"], 0);
  for (int i = 0; i < 500 && statOf(engine, "s")["sent"] == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(statOf(engine, "s")["sent"], 1);
  EXPECT_EQ(statOf(engine, "s")["timeouts"], 1);
  EXPECT_EQ(statOf(engine, "s")["status"], "down");
  EXPECT_EQ(stateOf(engine)["elapsed"], 0);
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(statOf(engine, "s")["sent"], 1);  // nothing after the stop
  engine.start();  // a new run starts over
  EXPECT_EQ(statOf(engine, "s")["sent"], 0);
  engine.stop();
}

TEST(MonitorEngine, AddAndRemoveRestartARunningMonitor) {
  OpenPort open;
  ScriptedResolver resolver({});
  MonitorEngine engine({{"a", "A", "127.0.0.1", open.port(), "custom"}}, resolver, fast);
  engine.start();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(statOf(engine, "a")["sent"], 1);

  engine.addTarget({"b", "B", "127.0.0.1", open.port(), "custom"});
  nlohmann::json state = stateOf(engine);
  EXPECT_TRUE(state["running"].get<bool>());
  ASSERT_EQ(state["stats"].size(), 2u);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(statOf(engine, "b")["status"], "great");

  engine.removeTargets("a");
  state = stateOf(engine);
  ASSERT_EQ(state["stats"].size(), 1u);
  EXPECT_EQ(state["stats"][0]["id"], "b");

  engine.stop();
  engine.addTarget({"c", "C", "127.0.0.1", open.port(), "custom"});
  const nlohmann::json idle = statOf(engine, "c");
  EXPECT_EQ(idle["status"], "idle");
  EXPECT_TRUE(idle["history"].is_null());
  EXPECT_FALSE(stateOf(engine)["running"].get<bool>());
}

}  // namespace
