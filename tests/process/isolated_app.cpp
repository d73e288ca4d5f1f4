#include "process/isolated_app.h"

#include "support/process_figures.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <regex>

using namespace std::chrono_literals;

std::string percentEncoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

std::unique_ptr<IsolatedApp> IsolatedApp::start(std::string& why, const std::string& exe) {
  auto space = LoopbackNamespace::create(why);
  if (!space) return nullptr;
  auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/sbin/ip", "netns", "exec", space->name(), "/usr/bin/env", "LINKWEFT_DEMO=1", exe});
  const auto banner = process->readLine(10s).value_or("");
  std::smatch match;
  if (!std::regex_match(banner, match, std::regex(R"(OSPRELL LinkWeft running at http://127\.0\.0\.1:(\d+)\n)"))) {
    why = "the program did not start: " + banner;
    return nullptr;
  }
  std::unique_ptr<IsolatedApp> app(new IsolatedApp(std::move(space), std::move(process), std::stoi(match[1])));
  size_t left = 1;
  app->inside([&] {
    auto client = app->client();
    const auto state = client.Get("/api/state");
    if (!state) {
      why = "no answer from the program: " + httplib::to_string(state.error());
      return;
    }
    const auto stats = nlohmann::json::parse(state->body)["stats"];
    for (const auto& target : stats) {
      client.Get("/api/remove?id=" + percentEncoded(target["id"].get<std::string>()));
    }
    if (const auto after = client.Get("/api/state")) left = nlohmann::json::parse(after->body)["stats"].size();
  });
  if (left != 0) {
    if (why.empty()) why = "the monitor's default targets could not be removed";
    return nullptr;
  }
  return app;
}

void IsolatedApp::inside(const std::function<void()>& work) const { runInNamespace(space_->name(), work); }

httplib::Client IsolatedApp::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5s);
  client.set_read_timeout(30s);
  return client;
}

int IsolatedApp::threads() const { return threadsOf(process_->pid()); }

int IsolatedApp::descriptors() const { return descriptorsOf(process_->pid()); }

long IsolatedApp::residentKiB() const { return residentKiBOf(process_->pid()); }
