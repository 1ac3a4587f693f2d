/*
 * Registers the three device controls with the control factory, each under its kClassName,
 * together with a lambda that creates a new instance of that control.
 */
#include "devices/ui/register_device_controls.h"

#include "devices/ui/tavrinox_other_devices.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "ui/control_factory.h"

namespace nurak::devices {

void RegisterDeviceControls() {
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    factory->RegistControl(CTavrinoxUSBDevice::kClassName, [] { return new CTavrinoxUSBDevice; });
    factory->RegistControl(CTavrinoxMousePadDevice::kClassName, [] { return new CTavrinoxMousePadDevice; });
    factory->RegistControl(CTavrinoxHS6533Device::kClassName, [] { return new CTavrinoxHS6533Device; });
}

}  // namespace nurak::devices
