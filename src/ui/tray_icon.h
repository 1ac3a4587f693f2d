#pragma once

// The program's icon in the system tray. Clicks on it reach the owner window
// as `message` (kTrayIconMessage unless given) with wParam = the icon id and
// lParam = the mouse message: WM_LBUTTONUP (514) for a click,
// WM_RBUTTONUP (517) for the context click, WM_LBUTTONDBLCLK (515) and
// WM_MBUTTONUP (520). Where the desktop has no tray the object still works
// and IsVisible() is false.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/window_messages.h"

class QSystemTrayIcon;

namespace nurak::ui {

class CTrayIcon {
  public:
    CTrayIcon();
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Shows the icon of `iconId` (res.xml) with the tooltip; replaces an
    // icon made before. Without that icon the program's window icon is
    // used. False when the owner window does not exist.
    bool CreateTrayIcon(WindowHandle owner, unsigned iconId, const std::string& tooltip,
                        uint32_t message = kTrayIconMessage);
    // Takes the icon out of the tray.
    void DeleteTrayIcon();
    bool IsCreated() const;

    void SetTooltipText(const std::string& text);
    std::string GetTooltipText() const;
    // Shows or hides the icon without forgetting it.
    void SetShowIcon(bool show);
    // Shown in a tray that exists.
    bool IsVisible() const;

    // The Qt tray icon (UI layer and tests); nullptr before CreateTrayIcon.
    QSystemTrayIcon* GetSystemTrayIcon() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nurak::ui
