/*
 * Hands both requests to the Windows multimedia timer, counted in milliseconds.
 */
#include "platform/timer_ticks.h"

#include <windows.h>

#include <timeapi.h>

void askFineTicks() { timeBeginPeriod(1); }
void releaseFineTicks() { timeEndPeriod(1); }
