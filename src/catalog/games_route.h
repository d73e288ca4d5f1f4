#pragma once
// "/api/games": the catalogue for the page's game grid.
#include "http/router.h"

#include <functional>

// icmpSupported tells the page whether ICMP probes work on this machine.
void registerGamesRoutes(Router& router, std::function<bool()> icmpSupported);
