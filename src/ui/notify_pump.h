#pragma once

// Routes notifications: a control with `virtualwnd="name"` (or inside one)
// sends its notifications to the pump registered under that name; the rest
// go to the pump's own HandleNotify.

#include <map>
#include <string>

#include "ui/ui_types.h"

namespace nurak::ui {

class CNotifyPump {
  public:
    virtual ~CNotifyPump() = default;

    bool AddVirtualWnd(const std::string& name, CNotifyPump* pump);
    bool RemoveVirtualWnd(const std::string& name);
    CNotifyPump* GetVirtualWnd(const std::string& name) const;
    void NotifyPump(TNotifyUI& msg);

  protected:
    // The pump's own handlers; true when one took the notification.
    virtual bool HandleNotify(TNotifyUI& msg);

  private:
    std::map<std::string, CNotifyPump*> virtualWnds_;
};

}  // namespace nurak::ui
