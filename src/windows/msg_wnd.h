#pragma once

// The program's modal message box: a title, a text (usually a language key)
// and "confirm_btn" / "cancel_btn".

#include <functional>
#include <string>

#include "ui/window_impl_base.h"
#include "windows/skin_change.h"

namespace nurak::ui {

class CMsgWnd : public WindowImplBase {
  public:
    // Shows the box modally over `parent` and gives 1 when "confirm_btn"
    // closed it, 0 otherwise. An empty title keeps the layout's; buttons 0
    // shows only "confirm_btn", 1 both, any other value leaves them as the
    // layout has them.
    static int ShowMessage(WindowHandle parent, const std::string& title, const std::string& text, int dpi,
                           bool textIsLanguageKey, int buttons);

    // Answers in place of the box (tests, and anything that must not block
    // on a modal window): gets the text (the key when it is one) and gives
    // what the box would. An empty function brings the real box back.
    using Answerer = std::function<int(const std::string& text)>;
    static void SetAnswerer(Answerer answerer);

    // DPIs the box accepts; any other is reported and 96 used for every
    // window.
    static bool IsSupportedDpi(int dpi);

  protected:
    std::string GetWindowClassName() const override { return "MsgWnd"; }
    std::string GetSkinFile() override { return "XML_MSG"; }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    void OnFinalMessage(WindowHandle hWnd) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  private:
    CMsgWnd() = default;
    void ApplyDpi(int dpi);

    CControlUI* closeButton_ = nullptr;
    CSkinFollower skin_{pm_};
};

}  // namespace nurak::ui
