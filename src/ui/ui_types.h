#pragma once

// Plain types of the UI layer that the rest of the program sees: rectangles,
// colours, notifications and control events. No Qt type appears here.

#include <cstdint>
#include <string>

namespace nurak::ui {

class CControlUI;

struct UiPoint {
    int x = 0;
    int y = 0;
    bool operator==(const UiPoint&) const = default;
};

struct UiSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const UiSize&) const = default;
};

// Left, top, right, bottom; right and bottom are exclusive.
struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(UiPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool intersects(const UiRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    UiRect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Shrinks by the four values of `inset` (left, top, right, bottom).
    UiRect deflate(const UiRect& inset) const {
        return {left + inset.left, top + inset.top, right - inset.right, bottom - inset.bottom};
    }
    bool operator==(const UiRect&) const = default;
};

// 0xAARRGGBB; 0 means "not set" for background colours.
using UiColor = uint32_t;

// A notification: what happened ("click", "itemselect", ...) and who sent it.
struct TNotifyUI {
    std::string sType;
    std::string sVirtualWnd;
    CControlUI* pSender = nullptr;
    uint64_t dwTimestamp = 0;
    UiPoint ptMouse;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees a window's messages before the window handles them.
class IMessageFilterUI {
  public:
    virtual ~IMessageFilterUI() = default;
    virtual intptr_t MessageHandler(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) = 0;
};

// Creates the program's own controls for layout tags the framework does not
// know.
class IDialogBuilderCallback {
  public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(const std::string& className) = 0;
};

// Asked for a resource text before the language table.
class IQueryControlText {
  public:
    virtual ~IQueryControlText() = default;
    virtual std::string QueryControlText(const std::string& key, const std::string& className) = 0;
};

// Events a control receives from the window.
enum class UiEventType {
    MouseMove,
    MouseEnter,
    MouseLeave,
    MouseHover,
    ButtonDown,
    ButtonUp,
    DblClick,
    RButtonDown,
    RButtonUp,
    ScrollWheel,
    KeyDown,
    KeyUp,
    SetFocus,
    KillFocus,
    Timer,
    ContextMenu,
};

// Key state bits of TEventUI::wKeyState.
inline constexpr uint16_t kKeyShift = 0x04;
inline constexpr uint16_t kKeyControl = 0x08;
inline constexpr uint16_t kMouseLeft = 0x01;
inline constexpr uint16_t kMouseRight = 0x02;

struct TEventUI {
    UiEventType Type = UiEventType::MouseMove;
    CControlUI* pSender = nullptr;
    uint64_t dwTimestamp = 0;
    UiPoint ptMouse;  // window coordinates
    int chKey = 0;    // key code for key events
    uint16_t wKeyState = 0;
    uintptr_t wParam = 0;  // timer id for Timer; wheel: 0 up, 1 down
    intptr_t lParam = 0;
};

}  // namespace nurak::ui
