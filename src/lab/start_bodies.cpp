#include "lab/start_bodies.h"

#include "base/request_body.h"

namespace {

int64_t within(int64_t value, int64_t low, int64_t high, int64_t fallback) {
  return value < low || value > high ? fallback : value;
}

}  // namespace

GameStart decodeGameStart(std::string_view bodyText) {
  const RequestBody body(bodyText);
  return {body.text("game"), static_cast<int>(within(body.integer("pings"), 3, 50, 10)), body.texts("codes")};
}

PreStart decodePreStart(std::string_view bodyText) {
  const RequestBody body(bodyText);
  return {body.text("game"), within(body.integer("secs"), 10, 120, 25), body.texts("codes")};
}

RouteStart decodeRouteStart(std::string_view bodyText) {
  const RequestBody body(bodyText);
  return {body.text("game"), body.text("code"), within(body.integer("rounds"), 5, 200, 30)};
}

StabStart decodeStabStart(std::string_view bodyText) {
  const RequestBody body(bodyText);
  return {body.text("game"), within(body.integer("secs"), 30, 900, 180), body.texts("codes")};
}

WatchStart decodeWatchStart(std::string_view bodyText) {
  const RequestBody body(bodyText);
  return {body.text("game"), body.text("region"), within(body.integer("hours"), 1, 6, 3), body.flag("sound", true),
          body.flag("notify", true)};
}
