/*
 * Works out the system and session bus addresses from the environment. Each BusLink opens a
 * separately named D-Bus connection and closes it by that name when the link is destroyed.
 */
#include "app/bus_link.h"

#include <QDBusError>
#include <QFileInfo>

#include <atomic>
#include <cstdlib>

namespace nurak::app {

namespace {

QString Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? QString::fromLocal8Bit(value) : QString();
}

}  // namespace

QString SystemBusAddress() {
    const QString address = Environment("DBUS_SYSTEM_BUS_ADDRESS");
    // An empty variable counts as unset, the same as a missing one.
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

QString SessionBusAddress() {
    const QString address = Environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QString runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QString socket = runtime + QStringLiteral("/bus");
    // The socket must already exist; otherwise the result is empty and a link made with it reports
    // no bus address.
    return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

// A process-wide counter makes each name unique, e.g. "nurak-lighting-1" then "nurak-lighting-2",
// so destroying one link never disconnects another. connection_ is built from name_, which works
// because name_ is declared before it.
BusLink::BusLink(const QString& address, const char* purpose)
    : name_([purpose] {
          static std::atomic<unsigned> serial{0};
          return QStringLiteral("nurak-%1-%2").arg(QLatin1String(purpose)).arg(++serial);
      }()),
      connection_(address.isEmpty() ? QDBusConnection(name_) : QDBusConnection::connectToBus(address, name_)) {
    if (address.isEmpty())
        error_ = QStringLiteral("no bus address");
    else if (!connection_.isConnected())
        error_ = connection_.lastError().message();
}

BusLink::~BusLink() {
    QDBusConnection::disconnectFromBus(name_);
}

}  // namespace nurak::app
