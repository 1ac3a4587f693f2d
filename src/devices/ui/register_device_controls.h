#pragma once

// Makes the device controls known to the control factory under the element
// names of their page layouts ("TavrinoxMousePadDevice", …). The main window
// creates the mouse and keyboard controls itself. Calling again does no harm.

namespace nurak::devices {

void RegisterDeviceControls();

}  // namespace nurak::devices
