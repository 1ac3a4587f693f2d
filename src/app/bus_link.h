#pragma once

// Connections to the D-Bus system and session buses, each private to its
// user, so that a watcher can be set up and taken down on its own and
// always reads the bus address at the time it starts.

#include <QDBusConnection>
#include <QString>

namespace nurak::app {

// DBUS_SYSTEM_BUS_ADDRESS, else the system bus's usual socket.
QString SystemBusAddress();
// DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in XDG_RUNTIME_DIR;
// empty when there is neither. A session bus is never launched for us.
QString SessionBusAddress();

class BusLink {
  public:
    // Connects to the bus at `address` under a connection name made from
    // `purpose`; Connected() tells whether that worked, Error() why not.
    BusLink(const QString& address, const char* purpose);
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    bool Connected() const { return connection_.isConnected(); }
    const QString& Error() const { return error_; }
    QDBusConnection& Connection() { return connection_; }

  private:
    QString name_;
    QDBusConnection connection_;
    QString error_;
};

}  // namespace nurak::app
