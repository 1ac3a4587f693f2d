#pragma once

// Makes the feature panels known to the control factory under their class
// names ("CDeviceProfileUI", …) and so also under their layout tags
// ("DeviceProfile", …). Call once before building layouts; calling again
// does no harm.

namespace nurak::panels {

void RegisterPanelControls();

}  // namespace nurak::panels
