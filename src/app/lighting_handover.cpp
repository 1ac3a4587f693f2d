/*
 * Relays the lighting hand-over between this program and others over the session bus. The
 * constructor subscribes to RequestLightingControl signals from any sender, and each signal
 * received becomes a message to the main window. Announce broadcasts LightingControl with this
 * program's state. Without a connected bus the object neither listens nor sends.
 */
#include "app/lighting_handover.h"

#include <QDBusMessage>

#include "app/bus_link.h"
#include "platform/trace.h"

namespace nurak::app {

uint32_t LightingRequestMessage() {
    // Registered on first use and kept for the life of the process, so each call returns the same
    // number.
    static const uint32_t message = ui::RegisterWindowMessage(kLightingRequestName);
    return message;
}

LightingHandOver::LightingHandOver(ui::WindowHandle window)
    : window_(window), bus_(std::make_unique<BusLink>(SessionBusAddress(), "lighting")) {
    if (!bus_->Connected()) {
        trace::Write("lighting hand-over: no session bus (" + bus_->Error().toStdString() + ")");
        return;
    }
    // Any sender: the peers own no name.
    listening_ = bus_->Connection().connect(QString(), QLatin1String(kLightingPath), QLatin1String(kLightingInterface),
                                            QStringLiteral("RequestLightingControl"), this, SLOT(OnRequest(bool)));
    if (!listening_)
        trace::Write("lighting hand-over: cannot listen: " + bus_->Connection().lastError().message().toStdString());
}

LightingHandOver::~LightingHandOver() {
    // Only a subscription that was actually made is removed.
    if (listening_)
        bus_->Connection().disconnect(QString(), QLatin1String(kLightingPath), QLatin1String(kLightingInterface),
                                      QStringLiteral("RequestLightingControl"), this, SLOT(OnRequest(bool)));
}

bool LightingHandOver::Announce(bool taken) {
    if (!bus_->Connected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kLightingPath), QLatin1String(kLightingInterface),
                                                     QStringLiteral("LightingControl"));
    signal << taken;
    return bus_->Connection().send(signal);
}

void LightingHandOver::OnRequest(bool take) {
    trace::Write(take ? "lighting hand-over: asked to take the lighting back"
                      : "lighting hand-over: asked to leave the lighting");
    // wParam is always 1; lParam carries the request, 1 to take the lighting back and 0 to give it
    // up.
    ui::SendMessage(window_, LightingRequestMessage(), 1, take ? 1 : 0);
}

}  // namespace nurak::app
