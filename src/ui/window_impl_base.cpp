/*
 * Gives every program window the common behaviour on top of CWindowWnd. On WM_CREATE it builds the
 * control tree from GetSkinFile through CDialogBuilder into the paint manager pm_, registers
 * itself as notifier and message filter, and queues the "windowinit" notification; OnDestroy
 * undoes the registration. HandleMessage routes each message through its own handlers, then
 * HandleCustomMessage, then pm_, then CWindowWnd, stopping at the first that leaves bHandled true.
 * Caption-button clicks become close or system commands, and SyncZoomButtons keeps the maximize
 * and restore buttons in step with the window state.
 */
#include "ui/window_impl_base.h"

#include <QTimer>

#include <cstdio>

#include "platform/trace.h"
#include "ui/control.h"
#include "ui/dialog_builder.h"

namespace nurak::ui {

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI& msg) {
    NotifyPump(msg);
}

// Only "click" is taken here and passed to OnClick; any other type returns false.
bool WindowImplBase::HandleNotify(TNotifyUI& msg) {
    if (msg.sType == "click") {
        OnClick(msg);
        return true;
    }
    return false;
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    if (msg.pSender == nullptr) return;
    const std::string& name = msg.pSender->GetName();
    // Minimize, maximize and restore go through SendMessage rather than the widget, so they pass
    // OnSysCommand and the zoom buttons get synced; "closebtn" posts WM_CLOSE with result 0.
    if (name == "closebtn")
        Close(0);
    else if (name == "minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == "maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == "restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

CControlUI* WindowImplBase::CreateControl(const std::string&) {
    return nullptr;
}

intptr_t WindowImplBase::MessageHandler(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) {
    // Starts true so each case handler counts as handling the message unless it clears the flag;
    // OnClose, OnDestroy and OnSize clear it, so WM_CLOSE, for example, goes on down to
    // CWindowWnd::HandleMessage, which destroys the window.
    bool bHandled = true;
    intptr_t result = 0;
    switch (uMsg) {
        case WM_CREATE:
            result = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            result = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            result = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            result = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            result = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = false;
            break;
    }
    if (bHandled) return result;
    result = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return result;
    result = pm_.MessageHandler(uMsg, wParam, lParam, bHandled);
    if (bHandled) return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

intptr_t WindowImplBase::HandleCustomMessage(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::OnCreate(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    pm_.Init(this, GetWindowClassName());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetSkinFile(), this, &pm_);
    if (root == nullptr) {
        // A window without its layout cannot work; say why on stderr, where
        // a user starting the program from a terminal sees it.
        skinError_ = builder.GetLastErrorMessage();
        std::fprintf(stderr, "nurak: cannot build window %s: %s\n", GetWindowClassName().c_str(), skinError_.c_str());
        bHandled = true;
        // -1 makes CWindowWnd::Create destroy the window and return 0.
        return -1;
    }
    const UiSize size = pm_.GetInitSize();
    if (size.cx > 0 && size.cy > 0)
        ResizeClient(pm_.GetDPIObj()->Scale(size.cx), pm_.GetDPIObj()->Scale(size.cy));
    pm_.AttachDialog(root);
    pm_.AddNotifier(this);
    pm_.AddMessageFilter(this);
    InitWindow();
    // "windowinit" comes once the window exists and its creator has run on;
    // size notifications only after it.
    const WindowHandle self = GetHWND();
    // Runs after the current event; the handle check keeps the lambda from touching `this` once
    // the window was unregistered, since handles are never reused.
    QTimer::singleShot(0, [this, self] {
        if (CWindowWnd::FromHandle(self) != this || pm_.GetRoot() == nullptr) return;
        initialised_ = true;
        pm_.SendNotify(pm_.GetRoot(), "windowinit");
    });
    bHandled = true;
    return 0;
}

intptr_t WindowImplBase::OnClose(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::OnDestroy(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    // Undoes the registration of OnCreate while the window is still registered; bHandled stays
    // false so WM_DESTROY also reaches pm_ and CWindowWnd.
    pm_.RemoveNotifier(this);
    pm_.RemoveMessageFilter(this);
    pm_.AttachDialog(nullptr);
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::OnSize(uint32_t, uintptr_t, intptr_t, bool& bHandled) {
    pm_.UpdateLayout(true);
    if (CControlUI* root = pm_.GetRoot(); root != nullptr && initialised_) pm_.SendNotify(root, "windowsize");
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // The base changes the widget state first, so SyncZoomButtons reads the new state; bHandled
    // true keeps the message from reaching CWindowWnd a second time.
    const intptr_t result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    SyncZoomButtons();
    bHandled = true;
    return result;
}

void WindowImplBase::SyncZoomButtons() {
    CControlUI* maxButton = pm_.FindControl("maxbtn");
    CControlUI* restoreButton = pm_.FindControl("restorebtn");
    const bool zoomed = IsMaximized();
    if (maxButton) maxButton->SetVisible(!zoomed);
    if (restoreButton) restoreButton->SetVisible(zoomed);
}

}  // namespace nurak::ui
