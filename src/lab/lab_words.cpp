#include "lab/lab_words.h"

namespace {

struct StateWord {
  ServerState state;
  const char* word;
};

constexpr StateWord stateWords[] = {
    {ServerState::queued, "queued"}, {ServerState::testing, "testing"}, {ServerState::done, "done"},
    {ServerState::fail, "fail"},     {ServerState::stopped, "stopped"},
};

struct MethodWords {
  ProbeMethod method;
  const char* catalogue;  // the region's method
  const char* page;       // the probe it stands for
};

constexpr MethodWords methodWords[] = {
    {ProbeMethod::icmp, "icmp", "ICMP"},
    {ProbeMethod::tcp, "tcp", "TCP"},
    {ProbeMethod::automatic, "auto", "ICMP"},
};

}  // namespace

const char* stateWord(ServerState state) {
  for (const StateWord& each : stateWords) {
    if (each.state == state) return each.word;
  }
  return "";
}

ProbeMethod probeMethod(const std::string& word) {
  for (const MethodWords& each : methodWords) {
    if (word == each.catalogue) return each.method;
  }
  return ProbeMethod::icmp;
}

const char* probeWord(ProbeMethod method) {
  for (const MethodWords& each : methodWords) {
    if (each.method == method) return each.page;
  }
  return "";
}
