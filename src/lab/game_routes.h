#pragma once
// "/api/gt/start", "/api/gt/stop" and "/api/gt/state".
#include "http/router.h"
#include "lab/game_engine.h"
#include "lab/lab_stops.h"

#include <string_view>

// Starts what a start request's body asks for: one known game ("single"),
// every game ("*", "all") or nothing.
void startFromBody(GameEngine& engine, std::string_view body);

void registerGameRoutes(Router& router, GameEngine& engine, const LabStops& stops);
