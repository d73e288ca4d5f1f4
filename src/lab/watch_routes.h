#pragma once
#include "http/router.h"
#include "lab/watch_engine.h"

// "/api/wt/start", "/api/wt/stop", "/api/wt/state" and the long poll "/api/wt/wait?after=N".
void registerWatchRoutes(Router& router, WatchEngine& engine);
