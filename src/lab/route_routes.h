#pragma once
// "/api/rt/start", "/api/rt/stop" and "/api/rt/state".
#include "http/router.h"
#include "lab/lab_stops.h"
#include "lab/route_engine.h"

#include <string_view>

// Starts the trace a start request's body asks for; rounds outside 5..200 become 30.
void startFromBody(RouteEngine& engine, std::string_view body);

void registerRouteRoutes(Router& router, RouteEngine& engine, const LabStops& stops);
