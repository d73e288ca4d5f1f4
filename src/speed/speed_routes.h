#pragma once
// "/api/speed", "/api/speedsources" and "/api/speed/start", "/stop", "/state".
#include "http/router.h"
#include "speed/speed_test.h"

void registerSpeedRoutes(Router& router, SpeedTest& test);
