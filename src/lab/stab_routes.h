#pragma once
// "/api/st/start", "/api/st/stop" and "/api/st/state".
#include "lab/lab_stops.h"
#include "lab/stab_engine.h"
#include "shell/router.h"

void registerStabRoutes(Router& router, StabEngine& engine, const LabStops& stops);
