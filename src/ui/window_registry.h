#pragma once

// The process-wide table of live windows by handle, and the message
// dispatcher on the UI thread. Internal to the UI layer.

#include <cstdint>

#include "ui/window_messages.h"

namespace nurak::ui {

class CWindowWnd;

WindowHandle RegisterWindow(CWindowWnd* window);
void UnregisterWindow(WindowHandle handle);
bool WindowExists(WindowHandle handle);
CWindowWnd* LookupWindow(WindowHandle handle);

// Made on the UI thread when the first window is created.
void EnsureMessageDispatcher();
// Hands a message to a live window on the UI thread; 0 when it is gone.
intptr_t DeliverMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

}  // namespace nurak::ui
