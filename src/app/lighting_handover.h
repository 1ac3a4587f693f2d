#pragma once

// The lighting hand-over between programs that drive the same devices'
// lights, as signals on the D-Bus session bus (no service name is owned):
//
//   path      /org/nurak/Lighting
//   interface org.nurak.Lighting
//   signal    LightingControl(b taken)
//             sent by this program: true when it drives the device
//             lighting (at start and when the user takes it back), false
//             when the user left the lighting to other programs
//   signal    RequestLightingControl(b take)
//             sent by another program: false asks this program to stop
//             sending light frames, true to take them up again
//
// A request reaches the window as the registered message
// kLightingRequestName with wParam 1 and lParam 0 (give up) or 1 (take
// back). Without a session bus nothing is sent or heard; the program then
// keeps the lighting unless the user releases it.

#include <QObject>

#include <cstdint>
#include <memory>

#include "ui/window_messages.h"

namespace nurak::app {

class BusLink;

// The registered window message of a request from another program.
const char* const kLightingRequestName = "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";
uint32_t LightingRequestMessage();

inline constexpr const char* kLightingPath = "/org/nurak/Lighting";
inline constexpr const char* kLightingInterface = "org.nurak.Lighting";

class LightingHandOver : public QObject {
    Q_OBJECT

  public:
    explicit LightingHandOver(ui::WindowHandle window);
    ~LightingHandOver() override;

    // On a session bus and listening for requests.
    bool Listening() const { return listening_; }
    // Tells the other programs whether this one drives the lighting; false
    // when there is no bus to tell it on.
    bool Announce(bool taken);

  private Q_SLOTS:
    void OnRequest(bool take);

  private:
    ui::WindowHandle window_;
    std::unique_ptr<BusLink> bus_;
    bool listening_ = false;
};

}  // namespace nurak::app
