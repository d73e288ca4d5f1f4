#pragma once
// "/api/pre/start", "/api/pre/stop" and "/api/pre/state".
#include "http/router.h"
#include "lab/lab_stops.h"
#include "lab/pre_engine.h"

#include <string_view>

// Starts a pre-check as a start request's body asks: seconds outside 10..120 become 25.
void startFromBody(PreEngine& engine, std::string_view body);
void registerPreRoutes(Router& router, PreEngine& engine, const LabStops& stops);
