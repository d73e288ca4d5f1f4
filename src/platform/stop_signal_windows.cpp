#include "platform/stop_signal.h"

#include <windows.h>

#include <mutex>

namespace {

std::function<void()>& stopHandler() {
  static std::function<void()> handler;
  return handler;
}

void stopOnce() {
  static std::once_flag once;
  std::call_once(once, [] { stopHandler()(); });
}

// The executable is a windowed program and has no console, so it hears the
// system through a window: taskkill without /F and the task manager's "End
// task" send its windows WM_CLOSE, a log-off or shut-down WM_QUERYENDSESSION
// and then WM_ENDSESSION.
LRESULT CALLBACK stopWindowEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      stopOnce();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        stopOnce();
        // The session ends the process when this returns; the handler's exit comes first.
        Sleep(5000);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The window is never shown; it lives on this thread until the stop token.
void listenForStopMessages(std::stop_token token) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = stopWindowEvent;
  type.hInstance = module;
  type.lpszClassName = L"LinkWeftStop";
  RegisterClassW(&type);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, type.lpszClassName, L"LinkWeft", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, module, nullptr);
  if (!window) return;
  const DWORD thread = GetCurrentThreadId();
  const std::stop_callback wake(token, [thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  DestroyWindow(window);
}

}  // namespace

std::jthread watchStopSignals(std::function<void()> onStop) {
  stopHandler() = std::move(onStop);
  return std::jthread(listenForStopMessages);
}
