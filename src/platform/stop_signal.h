#pragma once
// The system's request to stop an unattended run: SIGTERM or SIGINT on Linux,
// a console's Ctrl+C, close, log-off or shut-down event on Windows.
#include <functional>
#include <thread>

// Call before any other thread starts; onStop runs once, on the returned
// thread (Linux) or the system's (Windows). The caller keeps the thread, so
// that it ends before what onStop touches.
std::jthread watchStopSignals(std::function<void()> onStop);
