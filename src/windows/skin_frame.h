#pragma once

// The skin frame: a small pop-up under the title bar's skin button in which
// the user picks the windows' background (a picture of the skin, one of
// their own, or a colour). It closes itself when it loses the focus, except
// while its file dialog is open.

#include <memory>
#include <string>

#include "ui/window_impl_base.h"
#include "windows/skin_change.h"

namespace nurak::ui {

class CSkinFrame : public WindowImplBase {
  public:
    // Creates and shows the frame under `anchor`, a control of the window
    // `owner`: right edges lined up, the frame's top at the anchor's bottom.
    // The frame deletes itself once closed; the handle is 0 when it could
    // not be made.
    static WindowHandle Show(WindowHandle owner, CControlUI* anchor);

  protected:
    std::string GetWindowClassName() const override { return "UISkinFrame"; }
    std::string GetSkinFile() override { return "skin.xml"; }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    void OnFinalMessage(WindowHandle hWnd) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    // Held back while the file dialog is open: the dialog belongs to the
    // frame, and the click that opened it is still being handled.
    intptr_t OnClose(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  private:
    CSkinFrame() = default;
    void PlaceUnder(WindowHandle owner, const CControlUI* anchor);
    void ShowPage(int page);
    // Announces a choice and keeps it for the next start.
    void Choose(const SkinChangedParam& param, bool store);
    void ChooseImage(const std::string& image);
    void ChooseCustomImage();
    // A language key shown in the frame; empty hides the line.
    void ShowStatus(const std::string& key);

    bool dialogOpen_ = false;
    bool closeRequested_ = false;
    // Cleared when the object goes: whoever waited on a dialog looks first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nurak::ui
