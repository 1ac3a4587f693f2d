#pragma once

// Hosts a window of the program inside the layout: the window is kept on the
// control's rectangle and shown exactly while the control is visible.
//
// The hosted window becomes a child widget of the control's widget. Qt then
// moves, clips and stacks it with the control, so it follows the main window
// when that is moved, resized, scrolled or switched to another tab page,
// without tracking screen coordinates — which a program cannot even set for
// its top-level windows on Wayland. Detach (or the control's end) gives the
// window back as the hidden top-level window it was.

#include <memory>

#include "ui/control.h"
#include "ui/window_messages.h"

namespace nurak::controls {

class CWndUI : public ui::CControlUI {
  public:
    static constexpr const char* kClassName = "Wnd";

    CWndUI();
    ~CWndUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // Hosts the window (a CWindowWnd's handle), giving back one hosted
    // before. False, hosting nothing, for a handle that is no window.
    bool Attach(ui::WindowHandle window);
    // Gives the hosted window back, hidden; its handle (0 when none).
    ui::WindowHandle Detach();
    ui::WindowHandle GetHostedWindow() const { return hosted_; }

    ui::AccessibleInfo Accessible() const override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetPos(ui::UiRect rc, bool needInvalidate = true) override;

  private:
    struct Hosting;
    // Puts the hosted window on the control's rectangle and shows or hides
    // it with the control.
    void Reposition();

    ui::WindowHandle hosted_ = 0;
    std::unique_ptr<Hosting> hosting_;
};

}  // namespace nurak::controls
