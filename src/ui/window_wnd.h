#pragma once

// A top-level window: a frameless Qt window that receives the program's
// window messages. Windows are made on and used from the UI thread; other
// threads reach them through SendMessage/PostMessage and the handle.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ui/ui_types.h"
#include "ui/window_messages.h"

class QWidget;
class QEventLoop;
class QTimer;

namespace nurak::ui {

class WindowWidget;

class CWindowWnd {
  public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    WindowHandle GetHWND() const { return handle_; }
    operator WindowHandle() const { return handle_; }

    // Makes the window (hidden unless `style` has WS_VISIBLE) and sends it
    // WM_CREATE. `parent` owns it: an owned window stays above its owner.
    WindowHandle Create(WindowHandle parent, const std::string& name, uint32_t style, uint32_t exStyle, int x = 0,
                        int y = 0, int cx = 0, int cy = 0);
    WindowHandle Create(WindowHandle parent, const std::string& name, uint32_t style, uint32_t exStyle,
                        const UiRect& rc) {
        return Create(parent, name, style, exStyle, rc.left, rc.top, rc.width(), rc.height());
    }

    void ShowWindow(bool show = true, bool takeFocus = true);
    // Shows the window modally (its owner takes no input) and runs a nested
    // message loop until Close; gives Close's result.
    int ShowModal();
    // Asks the window to close (WM_CLOSE with wParam = result).
    void Close(int result = 1);
    void CenterWindow();
    void SetIcon(unsigned iconId);

    intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

    // Shows a hidden or minimised window, raises it and asks the desktop to
    // activate it; `activationToken` is the one a second start passed on
    // (XDG activation / startup notification), empty when none.
    void BringToFront(const std::string& activationToken = {});
    // The available area (work area) of the screen the window is on, in
    // logical pixels; the primary screen's before the window exists.
    UiRect GetScreenWorkArea() const;

    void ResizeClient(int cx, int cy);
    // Screen rectangle of the window.
    UiRect GetWindowRect() const;
    void MoveWindow(const UiRect& rc);
    bool IsWindowVisible() const;
    bool IsMinimized() const;
    bool IsMaximized() const;
    const std::string& GetWindowName() const { return name_; }

    // The Qt window, for the UI layer's own use.
    QWidget* widget() const;

    // The window behind a handle, on the UI thread; nullptr when gone.
    static CWindowWnd* FromHandle(WindowHandle handle);

    // Destroys the window now: WM_DESTROY, then OnFinalMessage. Ends a modal
    // loop with `result`.
    void DestroyWindow();

    // The mouse cursor, in screen coordinates.
    static UiPoint GetCursorPos();

  protected:
    virtual std::string GetWindowClassName() const = 0;
    virtual std::string GetSuperClassName() const { return {}; }
    // The default handles WM_CLOSE (destroys the window) and system
    // commands; everything else gives 0.
    virtual intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam);
    // After the window is gone; the object may delete itself here.
    virtual void OnFinalMessage(WindowHandle hWnd);

  private:
    friend class WindowWidget;
    friend intptr_t DeliverMessage(WindowHandle, uint32_t, uintptr_t, intptr_t);
    friend bool SetTimer(WindowHandle, uintptr_t, uint32_t);
    friend bool KillTimer(WindowHandle, uintptr_t);

    intptr_t Dispatch(uint32_t uMsg, uintptr_t wParam, intptr_t lParam);

    WindowHandle handle_ = 0;
    WindowHandle parent_ = 0;
    std::string name_;
    WindowWidget* widget_ = nullptr;
    std::map<uintptr_t, QTimer*> timers_;
    QEventLoop* modalLoop_ = nullptr;
    int modalResult_ = 0;
    bool destroying_ = false;
};

}  // namespace nurak::ui
