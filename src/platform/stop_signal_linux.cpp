#include "platform/stop_signal.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

std::jthread watchStopSignals(std::function<void()> onStop) {
  // Blocked before other threads exist, so that every thread inherits the
  // mask and only the waiting one takes them.
  sigset_t stopSet;
  sigemptyset(&stopSet);
  sigaddset(&stopSet, SIGTERM);
  sigaddset(&stopSet, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
  return std::jthread([stopSet, onStop = std::move(onStop)](std::stop_token token) {
    const timespec pause{0, 200'000'000};
    while (!token.stop_requested()) {
      if (sigtimedwait(&stopSet, nullptr, &pause) > 0) {
        onStop();
        return;
      }
    }
  });
}
