#pragma once
// Whether the game lab runs on synthetic probes: LINKWEFT_DEMO set to any
// non-empty value. Read once at start-up.
bool demoModeFromEnvironment();
