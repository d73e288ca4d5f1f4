#pragma once
// The states of a probed server and the probe methods of a region, each with
// its one table of the words the page and the catalogue use for them.
#include <string>

enum class ServerState { queued, testing, done, fail, stopped };

const char* stateWord(ServerState state);

enum class ProbeMethod { icmp, tcp, automatic };

// A region's method word: "tcp", "auto", anything else ICMP.
ProbeMethod probeMethod(const std::string& word);
// The probe a method stands for, as the page names it: "TCP" or "ICMP"
// ("auto" probes by ICMP until it falls back to TCP).
const char* probeWord(ProbeMethod method);
