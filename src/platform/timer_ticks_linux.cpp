#include "platform/timer_ticks.h"

// Sleeps and time limits already keep to the microsecond here.
void askFineTicks() {}
void releaseFineTicks() {}
