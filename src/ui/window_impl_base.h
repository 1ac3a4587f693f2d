#pragma once

// The base of the program's windows: builds the window from its skin file,
// hands notifications to Notify (clicks of "closebtn", "minbtn", "maxbtn"
// and "restorebtn" work by default), sends "windowinit" once the window
// exists, and passes window messages through HandleCustomMessage and the
// message filters.

#include <string>

#include "ui/notify_pump.h"
#include "ui/paint_manager.h"
#include "ui/window_wnd.h"

namespace nurak::ui {

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
  public:
    WindowImplBase();
    ~WindowImplBase() override;

    CPaintManagerUI& GetPaintManager() { return pm_; }
    // A control of this window by name.
    CControlUI* FindControl(const std::string& name) const { return pm_.FindControl(name); }
    void SetDPI(int dpi) { pm_.SetDPI(dpi); }
    // Why the skin could not be built (empty when it was).
    const std::string& GetSkinError() const { return skinError_; }

    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(const std::string& className) override;
    intptr_t MessageHandler(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  protected:
    // A resource id of res.xml or a skin-relative layout file.
    virtual std::string GetSkinFile() = 0;
    virtual void InitWindow() {}
    virtual void OnClick(TNotifyUI& msg);
    bool HandleNotify(TNotifyUI& msg) override;

    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    virtual intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    virtual intptr_t OnCreate(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    virtual intptr_t OnClose(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    virtual intptr_t OnDestroy(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    virtual intptr_t OnSize(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    virtual intptr_t OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);

    CPaintManagerUI pm_;

  private:
    void SyncZoomButtons();
    std::string skinError_;
    bool initialised_ = false;  // "windowinit" was sent
};

}  // namespace nurak::ui
