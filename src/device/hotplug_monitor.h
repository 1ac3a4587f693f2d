#pragma once

// Tells the device scan that HID nodes may have come or gone, so that it can
// look at once instead of polling blind.
//
// On the system's root it listens to udev's own broadcasts (not the kernel's):
// udev sends them after its rules ran, so a node announced there already has
// the permissions the rules give it. In a private root (virtual devices behind
// socket nodes) nothing goes through udev; there the folders that change are
// watched with inotify: <sys>/class/hidraw for nodes that come and go, <dev>
// for nodes created, removed or given other permissions, and the folders
// above the class folder so that its removal or late creation is noticed.

#include <string>
#include <vector>

#include "device/hid_root.h"

struct udev;
struct udev_monitor;

namespace nurak {

class HotplugMonitor {
  public:
    enum class Mode {
        None,     // no monitor could be set up: the owner polls on its timer alone
        Udev,     // udev broadcasts for the hidraw subsystem
        Inotify,  // folder watches in a private root
    };

    explicit HotplugMonitor(const HidRoot& root);
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    Mode mode() const { return mode_; }
    static const char* ModeName(Mode mode);
    // Readable when something happened; -1 when there is no monitor (any
    // more: a monitor whose descriptor fails is given up, never spun on).
    int fd() const;
    // Why there is no monitor, or what made it give up; empty otherwise.
    const std::string& error() const { return error_; }

    // Reads everything pending without blocking. True when something that
    // may concern HID nodes happened. Watches lost since (a watched folder
    // removed or replaced) are set up again.
    bool Drain();

  private:
    struct Watch {
        std::string path;
        unsigned mask = 0;
        int wd = -1;
    };

    bool SetUpUdev();
    bool SetUpInotify(const HidRoot& root);
    bool DrainUdev();
    bool DrainInotify();
    void AddMissingWatches();
    void GiveUp(std::string why);

    Mode mode_ = Mode::None;
    std::string error_;
    struct ::udev* udev_ = nullptr;
    struct ::udev_monitor* monitor_ = nullptr;
    int inotifyFd_ = -1;
    std::vector<Watch> watches_;
};

}  // namespace nurak
