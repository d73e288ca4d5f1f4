#include "base/fine_timer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The system is asked for fine ticks once while any hold lasts, and released
// after the last, however the holds overlap.
TEST(FineTickCount, AsksOnceWhileAnyHoldLasts) {
  std::string calls;
  FineTickCount count([&] { calls += "ask "; }, [&] { calls += "release "; });
  count.hold();
  count.hold();
  count.letGo();
  EXPECT_EQ(calls, "ask ");
  count.letGo();
  EXPECT_EQ(calls, "ask release ");
  count.hold();
  count.letGo();
  EXPECT_EQ(calls, "ask release ask release ");
}

}  // namespace
