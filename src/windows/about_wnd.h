#pragma once

// The about window: the program's name and version.

#include <string>

#include "ui/window_impl_base.h"
#include "windows/skin_change.h"

namespace nurak::ui {

// Sent to the window when the interface language changed.
inline constexpr uint32_t kLanguageChangedMessage = 3089;

class CAboutWnd : public WindowImplBase {
  public:
    // "software_ver_label" shows the translated "software_rev_text"
    // followed by `version`, also after a language change.
    void SetVersionText(const std::string& version);

  protected:
    std::string GetWindowClassName() const override { return "AboutWnd"; }
    std::string GetSkinFile() override { return "AboutWnd.xml"; }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    intptr_t OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  private:
    std::string version_;
    CSkinFollower skin_{pm_};
    CControlUI* closeButton_ = nullptr;
    CControlUI* maxButton_ = nullptr;
    CControlUI* restoreButton_ = nullptr;
    CControlUI* minButton_ = nullptr;
    CControlUI* menuButton_ = nullptr;
};

}  // namespace nurak::ui
