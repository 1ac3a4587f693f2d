#pragma once

// Tells a window when the system is about to sleep and when it woke up,
// from logind's PrepareForSleep signal on the system bus, as the power
// broadcasts WM_POWERBROADCAST with kPowerSuspend / kPowerResumed.
//
// While it watches it holds a logind "delay" inhibitor lock, so the window
// can stop the device lighting before the machine sleeps: the lock is let
// go once the window has handled the suspend and taken again after the
// wake-up. Without a system bus or without logind the window never hears
// of a suspend; that is traced, not shown.

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdint>
#include <memory>

#include "ui/window_messages.h"

class QDBusPendingCallWatcher;

namespace nurak::app {

class BusLink;

// wParam of WM_POWERBROADCAST.
inline constexpr uintptr_t kPowerSuspend = 4;   // the system is going to sleep
inline constexpr uintptr_t kPowerResumed = 18;  // it woke up

class SleepWatch : public QObject {
    Q_OBJECT

  public:
    explicit SleepWatch(ui::WindowHandle window);
    ~SleepWatch() override;

    // Subscribed to logind's signal on a system bus.
    bool Watching() const { return watching_; }
    // A delay lock is held right now.
    bool HoldsInhibitor() const { return lock_.isValid(); }

  private Q_SLOTS:
    void OnPrepareForSleep(bool start);

  private:
    void TakeInhibitor();
    void OnInhibitReply(QDBusPendingCallWatcher* call);

    ui::WindowHandle window_;
    std::unique_ptr<BusLink> bus_;
    bool watching_ = false;
    bool sleeping_ = false;
    bool inhibitPending_ = false;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace nurak::app
