#include "platform/stop_signal.h"

#include <windows.h>

#include <mutex>

namespace {

std::function<void()>& stopHandler() {
  static std::function<void()> handler;
  return handler;
}

BOOL WINAPI consoleEvent(DWORD) {
  static std::once_flag once;
  std::call_once(once, [] { stopHandler()(); });
  // The system ends the process when this returns; the handler's exit comes first.
  Sleep(5000);
  return TRUE;
}

}  // namespace

std::jthread watchStopSignals(std::function<void()> onStop) {
  stopHandler() = std::move(onStop);
  SetConsoleCtrlHandler(consoleEvent, TRUE);
  return {};
}
