#pragma once
// "/api/st/start", "/api/st/stop" and "/api/st/state".
#include "http/router.h"
#include "lab/lab_stops.h"
#include "lab/stab_engine.h"

void registerStabRoutes(Router& router, StabEngine& engine, const LabStops& stops);
