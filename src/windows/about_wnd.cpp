/*
 * Handles the about window's buttons, system commands and language changes. InitWindow keeps the
 * button controls that OnClick compares senders against. SetVersionText stores the version so the
 * label can be rebuilt after kLanguageChangedMessage.
 */
#include "windows/about_wnd.h"

#include "ui/control.h"

namespace nurak::ui {

// This has to run before OnClick, because unset pointers stay nullptr and match no sender.
void CAboutWnd::InitWindow() {
    closeButton_ = FindControl("closebtn");
    maxButton_ = FindControl("maxbtn");
    restoreButton_ = FindControl("restorebtn");
    minButton_ = FindControl("minbtn");
    menuButton_ = FindControl("menubtn");
    skin_.Attach();
}

void CAboutWnd::SetVersionText(const std::string& version) {
    version_ = version;
    CControlUI* probe = FindControl("text_test");
    CControlUI* label = FindControl("software_ver_label");
    if (probe == nullptr || label == nullptr) return;
    // The hidden label turns the language key into its text.
    probe->SetResourceText(true);
    probe->SetText("software_rev_text");
    label->SetText(probe->GetText() + version);
}

void CAboutWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (sender == nullptr) return;
    // Close(0) makes 0 the result that ShowModal returns.
    if (sender == closeButton_)
        Close(0);
    else if (sender == minButton_)
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (sender == maxButton_)
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (sender == restoreButton_)
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    // "menubtn" and "homepage_btn" do nothing.
}

intptr_t CAboutWnd::OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // The low four bits of a system command's wParam are masked off before it is compared with
    // SC_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        // Closing the about window ends only the about window.
        Close(0);
        bHandled = true;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

intptr_t CAboutWnd::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t, bool& bHandled) {
    // If SetVersionText was never called, the version stays empty and the label is left as the
    // skin set it.
    if (uMsg == kLanguageChangedMessage) {
        // The label was put together from a language text.
        if (!version_.empty()) SetVersionText(version_);
        pm_.Invalidate();
        bHandled = true;
        return 0;
    }
    // Timer 1 is stopped on its first tick, so it fires at most once.
    if (uMsg == WM_TIMER && wParam == 1) {
        KillTimer(GetHWND(), 1);
        bHandled = true;
        return 0;
    }
    // Unhandled messages are marked unhandled so that further handling can take them.
    bHandled = false;
    return 0;
}

}  // namespace nurak::ui
