/*
 * Lets the keyboard, mouse pad and HS6533 device classes answer an interface lookup by their own
 * class name, compared without case, returning themselves, and passes any other name to the USB
 * device base.
 */
#include "devices/ui/tavrinox_other_devices.h"

#include "ui/attribute_text.h"

namespace nurak::devices {

void* CTavrinoxKeyboardDevice::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CTavrinoxUSBDevice::GetInterface(name);
}

void* CTavrinoxMousePadDevice::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CTavrinoxUSBDevice::GetInterface(name);
}

void* CTavrinoxHS6533Device::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CTavrinoxUSBDevice::GetInterface(name);
}

}  // namespace nurak::devices
