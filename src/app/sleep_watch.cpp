/*
 * Watches logind's PrepareForSleep signal on a system bus link and forwards each edge to the
 * window as WM_POWERBROADCAST, holding a delay inhibitor lock between sleeps. The constructor
 * connects, subscribes, and only then asks for the lock asynchronously. OnInhibitReply keeps the
 * returned descriptor unless sleep has already started. When sleep starts, the suspend message is
 * sent first and the lock is dropped after that. When the machine wakes, the resume message is
 * sent and a new lock is requested. The flags sleeping_ and inhibitPending_ keep at most one
 * Inhibit call in flight.
 */
#include "app/sleep_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "app/bus_link.h"
#include "platform/trace.h"

namespace nurak::app {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepWatch::SleepWatch(ui::WindowHandle window)
    : window_(window), bus_(std::make_unique<BusLink>(SystemBusAddress(), "sleep")) {
    if (!bus_->Connected()) {
        trace::Write("sleep watch: no system bus (" + bus_->Error().toStdString() + "), suspends go unnoticed");
        return;
    }
    // watching_ is true only when the subscription succeeded, so the destructor disconnects only a
    // subscription that exists.
    watching_ = bus_->Connection().connect(kLogindService, kLogindPath, kManagerInterface,
                                           QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    if (!watching_) {
        trace::Write("sleep watch: cannot subscribe to PrepareForSleep: " +
                     bus_->Connection().lastError().message().toStdString());
        return;
    }
    TakeInhibitor();
}

SleepWatch::~SleepWatch() {
    if (watching_)
        bus_->Connection().disconnect(kLogindService, kLogindPath, kManagerInterface,
                                      QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
}

void SleepWatch::TakeInhibitor() {
    // A reply still on its way or a lock already held makes this call a no-op, so a wake-up that
    // races an earlier request never opens a second lock.
    if (inhibitPending_ || lock_.isValid()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("nurak")
         << QStringLiteral("Stopping the device lighting before sleep") << QStringLiteral("delay");
    // Asynchronous: the window does not wait for logind, and logind may
    // live in this very process (tests).
    inhibitPending_ = true;
    auto* pending = new QDBusPendingCallWatcher(bus_->Connection().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &SleepWatch::OnInhibitReply);
}

void SleepWatch::OnInhibitReply(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    // This is cleared before the error check, so a failed request does not block the next
    // TakeInhibitor after a wake-up.
    inhibitPending_ = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    if (reply.isError()) {
        trace::Write("sleep watch: no delay lock: " + reply.error().message().toStdString());
        return;
    }
    // A lock granted while sleep already began would only hold the
    // machine up; it is taken again after the wake-up.
    if (sleeping_) return;
    lock_ = reply.value();
}

void SleepWatch::OnPrepareForSleep(bool start) {
    trace::Write(start ? "sleep watch: going to sleep" : "sleep watch: woke up");
    if (start) {
        sleeping_ = true;
        ui::SendMessage(window_, ui::WM_POWERBROADCAST, kPowerSuspend, 0);
        // Handled: the machine may sleep now.
        lock_ = QDBusUnixFileDescriptor();
        return;
    }
    sleeping_ = false;
    ui::SendMessage(window_, ui::WM_POWERBROADCAST, kPowerResumed, 0);
    TakeInhibitor();
}

}  // namespace nurak::app
