#pragma once
// The system's request to stop an unattended run: SIGTERM or SIGINT on Linux;
// on Windows WM_CLOSE (taskkill without /F, "End task") and the end of the
// session, heard by a window that is never shown.
#include <functional>
#include <thread>

// Call before any other thread starts; onStop runs once, on the returned
// thread. The caller keeps the thread, so that it ends before what onStop
// touches.
std::jthread watchStopSignals(std::function<void()> onStop);
