/*
 * Runs the background picker pop-up. Show puts the frame on the heap, places it under the owner's
 * control and leaves it to delete itself in OnFinalMessage. OnClick either switches pages or
 * passes a choice to Choose, which hands it to ObserverImpl for every following window and stores
 * it through StoreSkin. While the file dialog is up, dialogOpen_ stops focus loss from closing the
 * frame and turns a close into closeRequested_, which ChooseCustomImage carries out afterwards.
 * alive_ lets ChooseCustomImage see that the frame was destroyed meanwhile.
 */
#include "windows/skin_frame.h"

#include <algorithm>

#include "platform/trace.h"
#include "ui/control.h"
#include "ui/file_dialogs.h"
#include "ui/resource_manager.h"
#include "ui/attribute_text.h"
#include "ui/tab_layout.h"

namespace nurak::ui {

namespace {

constexpr unsigned kIconId = 107;

std::string Translated(const std::string& key) {
    return CResourceManager::GetInstance()->GetText(key);
}

// TooLarge has its own message; Missing, Unreadable and NotPortable share the general one.
const char* StatusKeyFor(BackgroundCheck check) {
    return check == BackgroundCheck::TooLarge ? "skin_image_too_large_text" : "skin_image_error_text";
}

}  // namespace

WindowHandle CSkinFrame::Show(WindowHandle owner, CControlUI* anchor) {
    // Deletes itself when its window is gone.
    auto* frame = new CSkinFrame;
    const WindowHandle handle = frame->Create(owner, "skinframe", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    if (handle == 0) {
        // No window exists, so OnFinalMessage will never run and the frame must be freed here.
        delete frame;
        return 0;
    }
    // The owner's DPI is copied only when the owner is a WindowImplBase; otherwise the frame keeps
    // its own scale.
    if (auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(owner)))
        frame->SetDPI(window->GetPaintManager().GetDPIObj()->GetDPI());
    frame->PlaceUnder(owner, anchor);
    frame->ShowWindow(true, true);
    return handle;
}

void CSkinFrame::InitWindow() {
    SetIcon(kIconId);
    ShowPage(0);
    ShowStatus({});
}

void CSkinFrame::PlaceUnder(WindowHandle owner, const CControlUI* anchor) {
    CWindowWnd* window = CWindowWnd::FromHandle(owner);
    if (window == nullptr || anchor == nullptr) {
        CenterWindow();
        return;
    }
    const UiRect ownerRect = window->GetWindowRect();
    const UiRect at = anchor->GetPos();
    const UiRect mine = GetWindowRect();
    // The anchor's position is added to the owner's window rectangle. Example: owner left 100,
    // anchor right 600, frame width 200 gives x = 500, so both right edges sit at 700.
    int x = ownerRect.left + at.right - mine.width();
    int y = ownerRect.top + at.bottom;
    // Kept on the screen when the owner sits at its edge.
    const UiRect screen = GetScreenWorkArea();
    if (!screen.empty()) {
        // std::max keeps the upper bound from falling below the lower one when the frame is wider
        // or taller than the work area; the frame is then pinned to the left or top edge. Example:
        // work area 0..1920, width 200, x 1800 gives 1720.
        x = std::clamp(x, screen.left, std::max(screen.left, screen.right - mine.width()));
        y = std::clamp(y, screen.top, std::max(screen.top, screen.bottom - mine.height()));
    }
    MoveWindow({x, y, x + mine.width(), y + mine.height()});
}

void CSkinFrame::ShowPage(int page) {
    // Page 0 holds the pictures and page 1 the colours; a layout without skin_tab is ignored.
    if (auto* tabs = dynamic_cast<CTabLayoutUI*>(FindControl("skin_tab"))) tabs->SelectItem(page);
}

void CSkinFrame::ShowStatus(const std::string& key) {
    CControlUI* status = FindControl("skin_status");
    if (status == nullptr) return;
    status->SetText(key);
    status->SetVisible(!key.empty());
}

void CSkinFrame::Choose(const SkinChangedParam& param, bool store) {
    // Any earlier error line is hidden before the new choice takes effect.
    ShowStatus({});
    ObserverImpl::Instance().Broadcast(param);
    if (store && !StoreSkin(param)) trace::Write("cannot store the background in the user settings");
}

void CSkinFrame::ChooseImage(const std::string& image) {
    // A failing picture is reported, and nothing is broadcast or stored, so the current background
    // stays.
    const BackgroundCheck check = CheckBackgroundImage(image);
    if (check != BackgroundCheck::Usable) {
        trace::Write("background picture " + image + ": " + BackgroundCheckText(check));
        ShowStatus(StatusKeyFor(check));
        return;
    }
    SkinChangedParam param;
    param.image = image;
    Choose(param, true);
}

void CSkinFrame::ChooseCustomImage() {
    // The weak copy is taken before the dialog runs because the frame itself may be deleted while
    // the dialog is open.
    const std::weak_ptr<bool> alive = alive_;
    const std::vector<FileFilter> filters = {
        {Translated("skin_image_files"), "*.png *.jpg *.jpeg *.bmp *.gif *.webp *.svg"},
        {Translated("skin_all_files"), "*"},
    };
    // Set before the dialog opens, so the deactivation it causes does not close the frame and a
    // close is only recorded.
    dialogOpen_ = true;
    const std::optional<std::string> chosen = OpenFileDialog(GetHWND(), Translated("skin_custom_title"), filters);
    // Destroyed outright meanwhile (its owner went): nothing here is left to touch.
    if (alive.expired()) return;
    dialogOpen_ = false;
    if (chosen) {
        const ImportedBackground imported = ImportBackgroundImage(*chosen);
        if (imported.path) {
            SkinChangedParam param;
            // The copy in the user's data folder is announced and stored, not the file the user
            // picked.
            param.image = *imported.path;
            Choose(param, true);
        } else {
            trace::Write("background picture " + *chosen + ": " + BackgroundCheckText(imported.check));
            ShowStatus(StatusKeyFor(imported.check));
        }
    }
    if (closeRequested_) {
        Close(0);
        return;
    }
    // The focus comes back, so that leaving the frame closes it again.
    ShowWindow(true, true);
}

void CSkinFrame::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (sender == nullptr) return;
    const std::string& name = sender->GetName();
    if (EqualsNoCase(name, "skin_image_btn")) {
        ChooseImage(sender->GetUserData());
    } else if (EqualsNoCase(name, "skin_color_btn")) {
        SkinChangedParam param;
        param.colourFlag = 1;
        param.colour = sender->GetBkColor();
        Choose(param, true);
    } else if (EqualsNoCase(name, "skin_image")) {
        ShowPage(0);
    } else if (EqualsNoCase(name, "skin_color")) {
        ShowPage(1);
    } else if (EqualsNoCase(name, "skin_reset")) {
        // Resetting is stored too, so the next start shows the window's own background.
        Choose(DefaultSkin(), true);
    } else if (EqualsNoCase(name, "skin_Custom")) {
        ChooseCustomImage();
    }
}

intptr_t CSkinFrame::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t, bool& bHandled) {
    bHandled = false;
    // Another window took the focus; the frame's own dialog does not count.
    if (uMsg == WM_ACTIVATE && wParam == 0 && !dialogOpen_) Close(0);
    return 0;
}

intptr_t CSkinFrame::OnClose(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    if (dialogOpen_) {
        closeRequested_ = true;
        bHandled = true;
        return 0;
    }
    return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void CSkinFrame::OnFinalMessage(WindowHandle) {
    delete this;
}

}  // namespace nurak::ui
