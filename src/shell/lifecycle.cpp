#include "shell/lifecycle.h"

#include "http/answers.h"
#include "shell/watchdog_rule.h"

namespace {

// The page's name for itself, a short random word; anything else names no page.
std::string pageOf(const httplib::Request& request) {
  std::string page = request.get_param_value("page");
  const bool plain = page.size() <= 32 && page.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
  return plain ? page : "";
}

}  // namespace

Lifecycle::Lifecycle(ExitFunction exitProcess)
    : exitProcess_(std::move(exitProcess)), startTime_(SteadyClock::now()) {}

Lifecycle::~Lifecycle() = default;

void Lifecycle::registerRoutes(Router& router, bool watchPage) {
  router.add("/api/hb", [this](const httplib::Request& request, httplib::Response& response) {
    heartbeat(pageOf(request));
    response.status = 204;
  });
  router.add("/api/bye", [this](const httplib::Request& request, httplib::Response& response) {
    goodbye(pageOf(request));
    response.status = 204;
  });
  router.add("/api/quit", [this](const httplib::Request&, httplib::Response& response) {
    writeJSON(response, "bye");
    quitSoon();
  });
  if (watchPage) watchdog_ = std::jthread([this](std::stop_token token) { watch(token); });
}

void Lifecycle::heartbeat(const std::string& page) {
  {
    std::lock_guard lock(byeMutex_);
    if (!page.empty() && page == byePage_) return;
  }
  lastHeartbeat_ = unixMillis();
}

void Lifecycle::goodbye(const std::string& page) {
  {
    std::lock_guard lock(byeMutex_);
    byePage_ = page;
  }
  lastBye_ = unixMillis();
}

void Lifecycle::quitSoon() {
  // The delay lets the answer reach the page first; a second quit changes nothing.
  std::call_once(quitOnce_, [this] {
    quitter_ = std::jthread([this](std::stop_token token) {
      if (sleepFor(token, std::chrono::milliseconds(300))) exitProcess_(0);
    });
  });
}

void Lifecycle::watch(std::stop_token token) {
  using namespace std::chrono;
  auto next = SteadyClock::now();
  for (;;) {
    next += seconds(1);
    if (!sleepFor(token, next - SteadyClock::now())) return;
    const auto sinceStart = duration_cast<milliseconds>(SteadyClock::now() - startTime_);
    if (watchdogVerdict(unixMillis(), lastHeartbeat_, lastBye_, sinceStart) != WatchdogVerdict::keepWaiting) {
      exitProcess_(0);
      return;
    }
  }
}
