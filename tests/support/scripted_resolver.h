#pragma once
// A resolver that answers from a table; a host it does not know has no
// address. "block" waits until the lookup is cancelled.
#include "net/resolver.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

class ScriptedResolver : public Resolver {
 public:
  Resolution lookup(const std::string& host, std::chrono::milliseconds, std::stop_token token) override {
    ++calls;
    if (host == "block") {
      while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return {{}, "cancelled"};
    }
    const auto found = answers.find(host);
    if (found == answers.end()) return {{}, "no such host"};
    return {found->second, ""};
  }
  std::map<std::string, std::vector<std::string>> answers;  // filled before any lookup
  std::atomic<int> calls{0};
};
