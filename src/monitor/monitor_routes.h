#pragma once
#include "http/router.h"
#include "monitor/engine.h"

// "/api/state", "/api/start", "/api/stop", "/api/config", "/api/add", "/api/remove".
void registerMonitorRoutes(Router& router, Engine& engine);
