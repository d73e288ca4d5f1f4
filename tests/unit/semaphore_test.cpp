#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <semaphore>
#include <thread>

namespace {

// The game test shares out its probe slots with a counting semaphore. A library
// that misses a release's wake-up leaves a thread asleep for ever; passing a
// token back and forth between two threads finds such a gap within a few
// thousand hand-offs.
TEST(Semaphore, HandOffsBetweenTwoThreadsNeverLoseAWakeUp) {
  constexpr int handOffs = 50000;
  static std::binary_semaphore there{0};
  static std::binary_semaphore back{0};
  std::promise<void> finished;
  auto done = finished.get_future();
  std::thread players([finished = std::move(finished)]() mutable {
    std::thread echo([] {
      for (int i = 0; i < handOffs; ++i) {
        there.acquire();
        back.release();
      }
    });
    for (int i = 0; i < handOffs; ++i) {
      there.release();
      back.acquire();
    }
    echo.join();
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    players.detach();  // asleep for ever: the process ends with it
    FAIL() << "a hand-off was never woken";
  }
  players.join();
}

}  // namespace
