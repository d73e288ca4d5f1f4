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
  // The same fields read the same by every reader.
  check(game.game == pre.game && pre.game == route.game && route.game == stab.game);
  check(game.codes == pre.codes && pre.codes == stab.codes);

  // "/api/config" reads its two numbers straight from the body.
  const RequestBody fields(body);
  (void)fields.integer("Interval");
  (void)fields.integer("Timeout");
  (void)fields.number("Interval");
  (void)fields.boolean("Timeout");

  if (const auto target = customTarget(body, "c1")) {
    check(target->Port != 0 && target->Group == "custom" && target->ID == "c1");
    check(!target->Name.empty() || target->Host.empty());
    check(encodeJSON(toJson(*target)).has_value());
  } else {
    // Refused only when no host is left to probe: blank, or only a port (":80", "[]:80").
    const std::string host = fields.text("host");
    const char* space = " \t\n\r\f\v";
    const auto first = host.find_first_not_of(space);
    if (first != std::string::npos) {
      const std::string bare = host.substr(first, host.find_last_not_of(space) - first + 1);
      const bool onlyPort = bare.front() == ':' && bare.find(':', 1) == std::string::npos;
      const bool emptyBrackets = bare.starts_with("[]:") && bare.find(':', 3) == std::string::npos;
      check(onlyPort || emptyBrackets);
    }
  }
  return 0;
}
