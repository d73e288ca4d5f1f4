#pragma once
// The records a lab engine hands to its end hook, for a test to wait on and
// compare with the engine's state.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

template <typename Record>
class EndedRuns {
 public:
  void add(const Record& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }

  // The records once count of them have come (within five seconds).
  std::vector<Record> waitFor(size_t count) {
    for (int i = 0; i < 500 && size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(mutex_);
    EXPECT_GE(records_.size(), count) << "runs that never reported their end";
    return records_;
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Record> records_;
};

// A record as the engine's state writes it.
template <typename Record>
nlohmann::json asJson(const Record& record) {
  JsonOut out;
  writeJson(out, record);
  return nlohmann::json::parse(out.text());
}
