#pragma once
// The pre-check's UDP ping beacon on the network: one connected socket per
// region, numbered datagrams "OSPRELL-LINKWEFT n" and their echoes.
#include "lab/lab_probes.h"
#include "net/resolver.h"

// Looks the beacon's name up within limit and connects to its first IPv4 address.
BeaconOpening openUdpBeacon(Resolver& resolver, const BeaconTarget& target, std::chrono::milliseconds limit,
                            std::stop_token token);
