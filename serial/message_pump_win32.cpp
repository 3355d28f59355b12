#include <windows.h>

#include "serial/exchange.h"

namespace halvex {

void PumpMessage() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  // Clicks that reach the worker's queue during a run are dropped, not acted on.
  switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return;
    default:
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
  }
}

}  // namespace halvex
