#pragma once
#include "monitor/monitor_engine.h"
#include "shell/router.h"

// "/api/state", "/api/start", "/api/stop", "/api/config", "/api/add", "/api/remove".
void registerMonitorRoutes(Router& router, MonitorEngine& engine);
