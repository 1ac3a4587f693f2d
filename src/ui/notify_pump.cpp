/*
 * Routes notifications through a map from names to other pumps: a message naming a registered pump
 * is passed on to it, and any other message goes to this pump's HandleNotify. The map holds raw
 * pointers it does not own, so removing an entry deletes nothing.
 */
#include "ui/notify_pump.h"

namespace nurak::ui {

bool CNotifyPump::AddVirtualWnd(const std::string& name, CNotifyPump* pump) {
    if (name.empty() || pump == nullptr) return false;
    // An empty name or null pump is refused. A duplicate name keeps the first registration and
    // returns false.
    return virtualWnds_.try_emplace(name, pump).second;
}

bool CNotifyPump::RemoveVirtualWnd(const std::string& name) {
    return virtualWnds_.erase(name) != 0;
}

CNotifyPump* CNotifyPump::GetVirtualWnd(const std::string& name) const {
    const auto it = virtualWnds_.find(name);
    return it == virtualWnds_.end() ? nullptr : it->second;
}

void CNotifyPump::NotifyPump(TNotifyUI& msg) {
    if (!msg.sVirtualWnd.empty()) {
        // An unregistered name falls through to this pump's own handlers. A forwarded message is
        // looked up again in the target pump's own map.
        if (CNotifyPump* pump = GetVirtualWnd(msg.sVirtualWnd)) {
            pump->NotifyPump(msg);
            return;
        }
    }
    HandleNotify(msg);
}

bool CNotifyPump::HandleNotify(TNotifyUI&) {
    return false;
}

}  // namespace nurak::ui
