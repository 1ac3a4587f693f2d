#pragma once

// "msenter" when the pointer enters an enabled control and "msleave" when it
// leaves again: always in pairs, none for a disabled control.

#include "ui/control.h"
#include "ui/paint_manager.h"

namespace nurak::controls {

class HoverNotices {
  public:
    void Entered(ui::CControlUI& control) {
        if (!control.IsEnabled() || entered_) return;
        entered_ = true;
        if (control.GetManager()) control.GetManager()->SendNotify(&control, "msenter");
    }
    void Left(ui::CControlUI& control) {
        if (!entered_) return;
        entered_ = false;
        if (control.GetManager()) control.GetManager()->SendNotify(&control, "msleave");
    }

  private:
    bool entered_ = false;
};

}  // namespace nurak::controls
