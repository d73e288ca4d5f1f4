#pragma once
#include "http/router.h"
#include "monitor/monitor_engine.h"

// "/api/state", "/api/start", "/api/stop", "/api/config", "/api/add", "/api/remove".
void registerMonitorRoutes(Router& router, MonitorEngine& engine);
