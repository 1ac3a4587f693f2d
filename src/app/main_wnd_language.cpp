// The main window's interface language and background: the language the
// settings window chose (message 3089) with everything re-texted at once,
// and the skin frame under the title bar's skin button.

#include <vector>

#include "app/main_wnd.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "platform/trace.h"
#include "ui/control.h"
#include "windows/about_wnd.h"
#include "windows/language_switch.h"
#include "windows/skin_change.h"
#include "windows/skin_frame.h"

namespace nurak::app {

void CMainWnd::InitLanguageAndSkin() {
    if (language_ == nullptr) language_ = std::make_unique<language::LanguageSwitcher>();
    skinButton_ = FindControl("skinbtn");
    skinFollower_ = std::make_unique<ui::CSkinFollower>(pm_);
    skinFollower_->Attach();
    // The background chosen in an earlier run; windows opened later take it too.
    ui::ObserverImpl::Instance().Broadcast(ui::LoadStoredSkin());
}

void CMainWnd::ApplyStartupLanguage() {
    // Only a choice of the user is stored: without one the program keeps
    // following the desktop's language.
    ApplyLanguage(language::GetStoredLanguageIndex(), false);
}

int CMainWnd::LanguageIndex() const {
    return language_ != nullptr ? language_->Current() : -1;
}

bool CMainWnd::ApplyLanguage(int index, bool store) {
    if (language_ == nullptr) language_ = std::make_unique<language::LanguageSwitcher>();
    if (!language_->Apply(index, store)) return false;
    RetextBuiltTexts();
    pm_.Invalidate();
    // The other open windows (settings, about, message boxes) re-text what
    // they put together themselves. Handles first: a window may close
    // while it handles the news.
    std::vector<ui::WindowHandle> others;
    for (ui::CPaintManagerUI* manager : ui::CPaintManagerUI::GetPaintManagers()) {
        ui::CWindowWnd* window = manager->GetWindow();
        if (window != nullptr && window != this && window->GetHWND() != 0) others.push_back(window->GetHWND());
    }
    for (ui::WindowHandle handle : others)
        if (ui::CWindowWnd* window = ui::CWindowWnd::FromHandle(handle))
            window->SendMessage(ui::kLanguageChangedMessage, 0, 0);
    pm_.NeedUpdate();
    return true;
}

void CMainWnd::RetextBuiltTexts() {
    // The key lists of mice and keyboards show translated key and function names.
    for (auto* device : devices_)
        if (device != nullptr) device->RebuildKeyList();
    ShowDeviceProblem();
}

void CMainWnd::OpenSkinFrame() {
    if (SkinFrame() != 0) return;
    skinFrame_ = ui::CSkinFrame::Show(GetHWND(), skinButton_);
    if (skinFrame_ == 0) trace::Write("cannot open the skin frame");
}

ui::WindowHandle CMainWnd::SkinFrame() const {
    return skinFrame_ != 0 && ui::CWindowWnd::FromHandle(skinFrame_) != nullptr ? skinFrame_ : 0;
}

void CMainWnd::CloseSkinFrame() {
    // The frame's window lives inside this one's: it goes first.
    if (ui::CWindowWnd* frame = ui::CWindowWnd::FromHandle(skinFrame_)) frame->DestroyWindow();
    skinFrame_ = 0;
}

}  // namespace nurak::app
