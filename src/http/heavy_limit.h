#pragma once
// Requests that take seconds of the disk and the processor (a report, an
// export, a long series): only a few run at once, and the next is refused at
// once rather than queued, so that they never hold the workers that the
// heartbeat and the page's polls need.
#include <memory>
#include <mutex>

class HeavyLimit {
 public:
  explicit HeavyLimit(int slots) : free_(slots) {}
  HeavyLimit(const HeavyLimit&) = delete;
  HeavyLimit& operator=(const HeavyLimit&) = delete;

  // Held while the last copy lives (an answer written later keeps one); empty
  // when every slot is taken. No slot may outlive the limit.
  using Slot = std::shared_ptr<void>;
  Slot take();

 private:
  void give();

  std::mutex mu_;
  int free_;
};
