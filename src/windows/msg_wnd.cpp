/*
 * Shows the program's modal message box. ShowMessage creates a CMsgWnd on the heap, fills its
 * title and text, sets its DPI and buttons, then centres it and runs it modally. OnClick closes it
 * with 1 for confirm or 0 for cancel and close, and that code becomes the result. OnFinalMessage
 * deletes the object. An installed Answerer skips the window altogether.
 */
#include "windows/msg_wnd.h"

#include "platform/trace.h"
#include "ui/control.h"

namespace nurak::ui {

// The accepted DPIs run in steps of 24, from 48 up to 192.
bool CMsgWnd::IsSupportedDpi(int dpi) {
    switch (dpi) {
        case 48:
        case 72:
        case 96:
        case 120:
        case 144:
        case 168:
        case 192:
            return true;
        default:
            return false;
    }
}

void CMsgWnd::ApplyDpi(int dpi) {
    if (!IsSupportedDpi(dpi)) {
        trace::Write("MSG_WND DPI SET ERROR");
        // SetAllDPI changes every window, not only this box.
        CPaintManagerUI::SetAllDPI(96);
        return;
    }
    SetDPI(dpi);
}

namespace {
// A function-local static, so it exists before the first SetAnswerer or ShowMessage.
CMsgWnd::Answerer& InstalledAnswerer() {
    static CMsgWnd::Answerer answerer;
    return answerer;
}
}  // namespace

void CMsgWnd::SetAnswerer(Answerer answerer) {
    InstalledAnswerer() = std::move(answerer);
}

int CMsgWnd::ShowMessage(WindowHandle parent, const std::string& title, const std::string& text, int dpi,
                         bool textIsLanguageKey, int buttons) {
    // The answerer sees only the text; title, DPI and buttons are not passed to it.
    if (InstalledAnswerer()) return InstalledAnswerer()(text);
    // Deletes itself when its window is gone.
    auto* box = new CMsgWnd;
    // When creation fails there is no window, so OnFinalMessage never runs and the box is deleted
    // here.
    if (box->Create(parent, "msgwnd", WS_POPUP, WS_EX_TOOLWINDOW) == 0) {
        delete box;
        return 0;
    }
    CPaintManagerUI& pm = box->GetPaintManager();
    if (!title.empty())
        if (CControlUI* label = pm.FindControl("MessageTitle")) label->SetText(title);
    if (!text.empty())
        if (CControlUI* label = pm.FindControl("MessageText")) {
            // This is set before SetText so the label reads the text either as a language key or
            // as a literal.
            label->SetResourceText(textIsLanguageKey);
            label->SetText(text);
        }
    box->ApplyDpi(dpi);
    CControlUI* confirm = pm.FindControl("confirm_btn");
    CControlUI* cancel = pm.FindControl("cancel_btn");
    if (buttons == 0 || buttons == 1) {
        if (confirm) confirm->SetVisible(true);
        if (cancel) cancel->SetVisible(buttons == 1);
    }
    box->CenterWindow();
    // Every close other than confirm's (cancel, the close button or any other) gives 0.
    return box->ShowModal() == 1 ? 1 : 0;
}

void CMsgWnd::InitWindow() {
    closeButton_ = FindControl("closebtn");
    skin_.Attach();
}

void CMsgWnd::OnClick(TNotifyUI& msg) {
    if (msg.pSender == nullptr) return;
    const std::string& name = msg.pSender->GetName();
    // The close button is recognised by the pointer found in InitWindow.
    if (name == "confirm_btn")
        Close(1);
    else if (name == "cancel_btn" || msg.pSender == closeButton_)
        Close(0);
}

void CMsgWnd::OnFinalMessage(WindowHandle) {
    delete this;
}

intptr_t CMsgWnd::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    if (uMsg == WM_DPICHANGED) {
        // For WM_DPICHANGED, the low word of wParam is the new DPI and lParam points to the
        // suggested window rectangle.
        ApplyDpi(static_cast<int>(wParam & 0xFFFF));
        // The assets are reset after the new DPI is set, so they are rebuilt at that DPI.
        pm_.ResetDPIAssets();
        if (const auto* suggested = reinterpret_cast<const UiRect*>(lParam)) MoveWindow(*suggested);
        bHandled = true;
        return 0;
    }
    bHandled = false;
    return 0;
}

}  // namespace nurak::ui
