#pragma once

// The keyboard, mousepad and headset controls. Their settings are not
// handled yet: each shows its page and reads its device's information
// record through the base control.

#include "devices/ui/tavrinox_usb_device.h"

namespace nurak::devices {

class CTavrinoxKeyboardDevice : public CTavrinoxUSBDevice {
  public:
    static constexpr const char* kClassName = "TavrinoxKeyboardDevice";
    std::string GetClass() const override { return kClassName; }
    void* GetInterface(std::string_view name) override;
};

class CTavrinoxMousePadDevice : public CTavrinoxUSBDevice {
  public:
    static constexpr const char* kClassName = "TavrinoxMousePadDevice";
    std::string GetClass() const override { return kClassName; }
    void* GetInterface(std::string_view name) override;
};

class CTavrinoxHS6533Device : public CTavrinoxUSBDevice {
  public:
    static constexpr const char* kClassName = "TavrinoxHS6533Device";
    std::string GetClass() const override { return kClassName; }
    void* GetInterface(std::string_view name) override;
};

}  // namespace nurak::devices
