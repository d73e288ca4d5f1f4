/*
 * Turns one lab run into a line of English or Persian text. runHeadline parses the run's stored
 * JSON state and, for the two kinds it knows, builds the line from the counts in it; when that
 * gives an empty line, the stored summary is translated word by word instead. precheckLine and
 * summaryLine share one word table, and a code missing from it is shown unchanged.
 */
#include "report/run_headline.h"

#include "report/calendar_text.h"

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <vector>

namespace {

using nlohmann::json;

struct Word {
  const char* en;
  const char* fa;
};

// Every word a stored summary or a verdict is made of, with what a reader
// is shown for it.
const std::map<std::string, Word>& words() {
  // Keys are single tokens, since summaryLine looks words up one at a time, and the Persian is
  // chosen so that phrases still read right: "nothing" and "measured" give "چیزی سنجیده نشد", the
  // second word carrying the negation. "unreached" is the token summaryLine puts in place of "not
  // reached".
  static const std::map<std::string, Word> table = {
      {"ready", {"ready", "آماده"}},
      {"ok_noudp", {"OK (no UDP)", "خوب (بدون UDP)"}},
      {"udp_unstable", {"UDP unstable", "UDP ناپایدار"}},
      {"unstable", {"unstable", "ناپایدار"}},
      {"udp_blocked", {"UDP down", "UDP قطع"}},
      {"rejected", {"actively rejected", "فعالانه رد شده"}},
      {"unreachable", {"unreachable", "در دسترس نیست"}},
      {"udp_unknown", {"UDP unknown", "UDP نامعلوم"}},
      {"no_icmp", {"no ICMP", "بدون ICMP"}},
      {"excellent", {"excellent", "عالی"}},
      {"good", {"good", "خوب"}},
      {"playable", {"playable", "قابل بازی"}},
      {"bad", {"poor", "ضعیف"}},
      {"stable", {"stable", "پایدار"}},
      {"ok", {"OK", "قابل قبول"}},
      {"broken", {"broken", "از کار افتاده"}},
      {"ungraded", {"ungraded", "بدون رتبه"}},
      {"no", {"no", "بدون"}},
      {"answer", {"answer", "پاسخ"}},
      {"nothing", {"nothing", "چیزی"}},
      {"measured", {"measured", "سنجیده نشد"}},
      {"verdict", {"verdict", "نتیجه"}},
      {"incident", {"incident", "رخداد"}},
      {"incidents", {"incidents", "رخداد"}},
      {"own", {"own connection", "اتصال خود بازیکن"}},
      {"access", {"provider's access", "دسترسی ارائه‌دهنده"}},
      {"provider", {"provider", "ارائه‌دهنده"}},
      {"international", {"international link", "ارتباط بین‌الملل"}},
      {"server", {"game server", "سرور بازی"}},
      {"unknown", {"unknown", "نامعلوم"}},
      {"error", {"error", "خطا"}},
      {"hops", {"hops", "گام"}},
      {"to", {"to", "تا"}},
      {"reached", {"reached", "رسید"}},
      {"unreached", {"not reached", "نرسید"}},
      {"up", {"up", "آپلود"}},
      {"grade", {"grade", "رتبه"}},
  };
  return table;
}

std::string word(const std::string& code, bool persian) {
  const auto it = words().find(code);
  if (it == words().end()) return code;
  return persian ? it->second.fa : it->second.en;
}

std::string figure(int64_t value, bool persian) {
  return persian ? persianDigits(std::to_string(value)) : std::to_string(value);
}

// Verdicts by how many regions have each, the commonest first.
std::string precheckLine(const json& state, bool persian) {
  // A vector searched in order, not a map, keeps the verdicts as they first appear, which settles
  // ties in the stable sort below.
  std::vector<std::pair<std::string, int>> counts;
  for (const json& server : state.value("servers", json::array())) {
    const std::string verdict = server.is_object() ? server.value("verdict", "") : "";
    if (verdict.empty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == verdict; });
    if (it == counts.end()) {
      counts.emplace_back(verdict, 1);
    } else {
      it->second += 1;
    }
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line;
  // Servers with ready, rejected and rejected come out as "2 regions actively rejected, 1 region
  // ready".
  for (const auto& [verdict, count] : counts) {
    if (!line.empty()) line += persian ? "، " : ", ";
    line += figure(count, persian) + " " + (persian ? "منطقه " : (count == 1 ? "region " : "regions ")) +
            word(verdict, persian);
  }
  return line;
}

std::string routeLine(const json& state, bool persian) {
  // The contains check comes first because operator[] on a const json must not be given a missing
  // key. The conditional makes a temporary, which the reference keeps alive to the end of the
  // function.
  const json& final = state.contains("final") && state["final"].is_object() ? state["final"] : json::object();
  const int64_t sent = final.value("sent", int64_t{0});
  const int64_t recv = final.value("recv", int64_t{0});
  int64_t routers = 0;
  int64_t silent = 0;
  if (state.contains("hops") && state["hops"].is_array()) {
    for (const json& hop : state["hops"]) {
      // The destination is the server itself, so it is not counted as a router.
      if (!hop.is_object() || hop.value("dest", false)) continue;
      routers += 1;
      // A hop with no recv figure counts as silent too.
      if (hop.value("recv", int64_t{0}) == 0) silent += 1;
    }
  }
  // The empty line sends runHeadline back to the stored summary.
  if (sent == 0 && routers == 0) return "";
  std::string name = state.value("name", "");
  if (name.empty()) name = state.value("code", "");
  const std::string lead = name.empty() ? "" : name + ": ";
  if (persian) {
    return lead + "سرور به " + figure(recv, true) + " از " + figure(sent, true) + " کاوش پاسخ داد؛ " +
           figure(routers, true) + " مسیریاب در راه، " + figure(silent, true) + " بی‌پاسخ";
  }
  // With 8 of 10 probes answered and one of two routers silent: "the server answered 8 of 10; 2
  // routers on the way, 1 silent".
  return lead + "the server answered " + std::to_string(recv) + " of " + std::to_string(sent) + "; " +
         std::to_string(routers) + (routers == 1 ? " router" : " routers") + " on the way, " + std::to_string(silent) +
         " silent";
}

// A number as a reader counts it, not an address or a name that holds digits.
bool isFigure(const std::string& token) {
  if (token.empty()) return false;
  int points = 0;
  for (const char c : token) {
    if (c == '.') {
      points += 1;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return points <= 1;
}

// The stored summary word by word: figures, names and units stay as they are.
std::string summaryLine(std::string summary, bool persian) {
  // The one phrase of two words, made one token.
  if (const size_t at = summary.find("not reached"); at != std::string::npos) summary.replace(at, 11, "unreached");
  std::string out;
  std::string token;
  const auto flush = [&] {
    if (token.empty()) return;
    std::string bare = token;
    std::string tail;
    // Trailing punctuation is set aside so that "ready," finds "ready"; inserting at the front
    // keeps its order, as the loop takes it from the back.
    while (!bare.empty() && (bare.back() == ':' || bare.back() == ',')) {
      tail.insert(tail.begin(), bare.back());
      bare.pop_back();
    }
    std::string shown = bare;
    if (words().count(bare)) {
      shown = word(bare, persian);
    } else if (persian && isFigure(bare)) {
      shown = persianDigits(bare);
    }
    out += shown;
    for (const char c : tail) out += persian && c == ',' ? std::string("،") : std::string(1, c);
    token.clear();
  };
  for (const char c : summary) {
    if (c == ' ') {
      flush();
      out += c;
    } else {
      token += c;
    }
  }
  // The last word has no space after it, so without this call it would be lost.
  flush();
  return out;
}

}  // namespace

std::string runHeadline(const ReportRun& run, bool persian) {
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object and
  // so leads to the summary.
  const json state = json::parse(run.state, nullptr, false);
  const bool usable = state.is_object() && !state.contains("error");
  std::string line;
  if (usable && run.kind == "precheck") line = precheckLine(state, persian);
  if (usable && run.kind == "route") line = routeLine(state, persian);
  return line.empty() ? summaryLine(run.summary, persian) : line;
}
