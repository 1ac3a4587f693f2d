#pragma once

// Window messages keep the numbers the rest of the program was written
// with. Messages are delivered to a window's HandleMessage on the UI thread;
// SendMessage from another thread waits until the message was handled or the
// caller's stop event is raised.

#include <cstdint>
#include <string>
#include <string_view>

namespace nurak {
class Event;
}

namespace nurak::ui {

// A window as other threads name it. Handles are never reused, so a message
// to a window that is gone is dropped (SendMessage then gives 0).
using WindowHandle = uintptr_t;

inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t WM_MOUSEHOVER = 0x02A1;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr uintptr_t SC_MAXIMIZE = 0xF030;
inline constexpr uintptr_t SC_CLOSE = 0xF060;
inline constexpr uintptr_t SC_RESTORE = 0xF120;

// WM_DPICHANGED: wParam holds the new DPI in both halves, lParam points to
// the suggested window rectangle (UiRect, screen coordinates) while handled.

// Tray icon callback message; lParam is the mouse message.
inline constexpr uint32_t kTrayIconMessage = 1025;
// A menu's chosen item; wParam points to a std::string with the item's name,
// valid while the message is handled.
inline constexpr uint32_t kMenuCommandMessage = 1145;

// Window styles the framework honours.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;

// The same name gives the same number (0xC000-0xFFFF) for the whole process;
// names are compared without regard to case. Thread-safe.
uint32_t RegisterWindowMessage(std::string_view name);

// Delivers the message on the UI thread. From the UI thread it is handled at
// once; from another thread the caller waits until it was handled, or until
// `stop` is raised (then 0). 0 for a window that does not exist.
intptr_t SendMessage(WindowHandle window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0,
                     Event* stop = nullptr);

// Queues the message for the UI thread and returns at once; false for a
// window that does not exist. `text`, when given, travels with the message
// and wParam points to it while the message is handled.
bool PostMessage(WindowHandle window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
bool PostMessageWithText(WindowHandle window, uint32_t msg, std::string text, intptr_t lParam = 0);

// Ends the message loop with `code` once the current message was handled.
void PostQuitMessage(int code);

// Window timers: WM_TIMER with wParam = id every `elapseMs` until killed.
// Setting an id again restarts it. UI thread only.
bool SetTimer(WindowHandle window, uintptr_t id, uint32_t elapseMs);
bool KillTimer(WindowHandle window, uintptr_t id);

}  // namespace nurak::ui
