#pragma once
// The system timer's tick, one implementation per platform
// (timer_ticks_linux.cpp, timer_ticks_windows.cpp). Windows rounds every sleep
// and time limit up to its tick, about 15.6 ms, unless a process asks for a
// finer one; Linux timers are fine already.

// Asks for 1 ms ticks; each call is matched by one releaseFineTicks().
void askFineTicks();
void releaseFineTicks();
