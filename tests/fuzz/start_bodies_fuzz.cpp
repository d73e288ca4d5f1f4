// libFuzzer target: any request body goes through the start routes' body
// readers without a crash, and what they read stays in its range.
#include "base/json_writer.h"
#include "base/request_body.h"
#include "lab/start_bodies.h"
#include "monitor/add_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const GameStart game = decodeGameStart(body);
  check(within(game.pings, 3, 50));
  const PreStart pre = decodePreStart(body);
  check(within(pre.secs, 10, 120));
  const RouteStart route = decodeRouteStart(body);
  check(within(route.rounds, 5, 200));
  const StabStart stab = decodeStabStart(body);
  check(within(stab.secs, 30, 900));
  const WatchStart watch = decodeWatchStart(body);
  check(within(watch.hours, 1, 6));
  // The same fields read the same by every reader.
  check(game.game == pre.game && pre.game == route.game && route.game == stab.game && stab.game == watch.game);
  check(game.codes == pre.codes && pre.codes == stab.codes);

  // "/api/config" reads its two numbers straight from the body.
  const RequestBody fields(body);
  (void)fields.integer("Interval");
  (void)fields.integer("Timeout");
  (void)fields.number("Interval");
  (void)fields.boolean("Timeout");

  if (const auto target = customTarget(body, "c1")) {
    check(within(target->Port, 1, 65535) && target->Group == "custom" && target->ID == "c1");
    check(!target->Host.empty() && target->Host.size() <= 253);
    check(!target->Name.empty() || target->Host.empty());
    check(encodeJSON(toJson(*target)).has_value());
  } else {
    // A plain name (letters, digits, '-', '.', '_'; at most 253) with a port
    // field in range is never refused.
    const std::string host = fields.text("host");
    const char* space = " \t\n\r\f\v";
    const auto first = host.find_first_not_of(space);
    const std::string bare =
        first == std::string::npos ? std::string() : host.substr(first, host.find_last_not_of(space) - first + 1);
    const bool plainName = !bare.empty() && bare.size() <= 253 &&
                           bare.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") ==
                               std::string::npos;
    check(!plainName || !within(fields.integer("port"), 0, 65535));
  }
  return 0;
}
