/*
 * Notices hidraw nodes appearing, leaving or changing, so a caller can wait on fd() and call Drain
 * before listing again. On the system root it listens to udev events of the hidraw subsystem. On
 * any other root it watches, with inotify, the root's sysfs folder, its class folder, class/hidraw
 * and the dev folder. If setting up fails, or reading inotify events later fails, the mode drops
 * to None: fd() then returns -1 and Drain returns false. Drain reads every pending event without
 * blocking and only reports whether there were any.
 */
#include "device/hotplug_monitor.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/trace.h"

namespace nurak {

namespace {

// Both folders must match the system root. Any other root is watched with inotify.
bool IsSystemRoot(const HidRoot& root) {
    const HidRoot system = HidRoot::System();
    return root.sys == system.sys && root.dev == system.dev;
}

// Entries created, deleted, or renamed into or out of a watched folder.
constexpr unsigned kEntriesChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// A watched folder that is moved away keeps its watch: it is dropped and set
// up again on the path.
constexpr unsigned kSelfChanged = IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

HotplugMonitor::HotplugMonitor(const HidRoot& root) {
    // The setup functions set mode_ only when they succeed. After a failure, udev_ or inotifyFd_
    // may stay allocated until the destructor frees them.
    const bool ok = IsSystemRoot(root) ? SetUpUdev() : SetUpInotify(root);
    if (!ok) mode_ = Mode::None;
    if (trace::Enabled()) {
        trace::Write(std::string("hot-plug monitor: ") + ModeName(mode_) +
                     (error_.empty() ? std::string() : " (" + error_ + ")"));
    }
}

HotplugMonitor::~HotplugMonitor() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

const char* HotplugMonitor::ModeName(Mode mode) {
    switch (mode) {
        case Mode::None:
            return "none (timed passes only)";
        case Mode::Udev:
            return "udev";
        case Mode::Inotify:
            return "inotify";
    }
    return "unknown";
}

int HotplugMonitor::fd() const {
    switch (mode_) {
        case Mode::Udev:
            return udev_monitor_get_fd(monitor_);
        case Mode::Inotify:
            return inotifyFd_;
        case Mode::None:
            break;
    }
    return -1;
}

bool HotplugMonitor::SetUpUdev() {
    udev_ = udev_new();
    if (!udev_) {
        error_ = std::string("udev_new failed: ") + std::strerror(errno);
        return false;
    }
    // The "udev" source delivers events only after udev has processed the device, rather than the
    // raw kernel events.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) {
        error_ = std::string("no udev monitor: ") + std::strerror(errno);
        return false;
    }
    int r = udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
    // Receiving is enabled only when the filter was added. Both calls return a negative errno on
    // failure, hence -r.
    if (r >= 0) r = udev_monitor_enable_receiving(monitor_);
    if (r < 0) {
        error_ = std::string("cannot listen to udev: ") + std::strerror(-r);
        return false;
    }
    mode_ = Mode::Udev;
    return true;
}

bool HotplugMonitor::SetUpInotify(const HidRoot& root) {
    // Non-blocking, so DrainInotify can read until EAGAIN without waiting.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) {
        error_ = std::string("inotify_init1 failed: ") + std::strerror(errno);
        return false;
    }
    const std::string classes = (root.sys / "class").string();
    // The root and class folders are watched so that a missing class/hidraw or dev folder is
    // noticed when it appears. IN_ATTRIB reports permission and attribute changes of entries.
    watches_ = {
        {root.sys.string(), kEntriesChanged | IN_ONLYDIR},
        {classes, kEntriesChanged | IN_ATTRIB | IN_ONLYDIR},
        {classes + "/hidraw", kEntriesChanged | IN_ATTRIB | kSelfChanged | IN_ONLYDIR},
        {root.dev.string(), kEntriesChanged | IN_ATTRIB | kSelfChanged | IN_ONLYDIR},
    };
    mode_ = Mode::Inotify;
    // A watch whose folder does not exist yet keeps a negative wd and is retried after every
    // drain.
    AddMissingWatches();
    return true;
}

void HotplugMonitor::AddMissingWatches() {
    for (Watch& w : watches_) {
        if (w.wd >= 0) continue;
        // A folder that does not exist (yet) is watched for from its parent.
        w.wd = ::inotify_add_watch(inotifyFd_, w.path.c_str(), w.mask);
    }
}

void HotplugMonitor::GiveUp(std::string why) {
    error_ = std::move(why);
    if (trace::Enabled()) trace::Write("hot-plug monitor given up: " + error_);
    // udev_ itself is kept here and is released only by the destructor.
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
    watches_.clear();
    mode_ = Mode::None;
}

bool HotplugMonitor::Drain() {
    switch (mode_) {
        case Mode::Udev:
            return DrainUdev();
        case Mode::Inotify:
            return DrainInotify();
        case Mode::None:
            break;
    }
    return false;
}

bool HotplugMonitor::DrainUdev() {
    bool any = false;
    // Returns null once nothing is left; the socket never blocks.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        if (trace::Enabled()) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            trace::Write(std::string("udev: ") + (action ? action : "?") + " " + (node ? node : "?"));
        }
        // Each device is released at once, since only the fact that an event came matters.
        udev_device_unref(device);
        any = true;
    }
    return any;
}

bool HotplugMonitor::DrainInotify() {
    bool any = false;
    // Aligned so that each event header read through the cast below sits at a proper address.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            GiveUp(std::string("reading inotify events failed: ") + std::strerror(errno));
            // Returns true so that the caller lists once more, even though monitoring has now
            // stopped.
            return true;  // one more look cannot hurt
        }
        if (n == 0) break;
        // Each event is the fixed header plus len bytes of name. The loop stops when no full
        // header is left in what was read.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            any = true;
            // Only IN_IGNORED, sent when the kernel dropped a watch such as one on a deleted
            // folder, and IN_MOVE_SELF need handling. Every other event only counts.
            if (!(event->mask & (IN_IGNORED | IN_MOVE_SELF))) continue;
            for (Watch& w : watches_) {
                if (w.wd != event->wd) continue;
                // A moved folder would keep its watch at the new place, so the watch is removed
                // here. Setting wd to -1 marks the path for re-adding.
                if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(inotifyFd_, w.wd);
                w.wd = -1;
            }
        }
    }
    // Re-adds the dropped watches on their paths, for example once class/hidraw exists again.
    if (mode_ == Mode::Inotify) AddMissingWatches();
    return any;
}

}  // namespace nurak
