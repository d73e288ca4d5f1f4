#pragma once
// The program's own probes (TCP connects, ICMP echoes and TTL-limited echoes)
// as a lab probe set, for tests that run them inside namespaces they made.
#include "lab/lab_probes.h"
#include "lab/network_probes.h"

// Names looked up with resolver; reverse lookups go to reverseLookup.
LabProbes systemProbes(Resolver& resolver, decltype(NetworkProbes::reverseLookup) reverseLookup);
