#pragma once

// Makes the system's own controls known to the control factory, under their
// class names ("CCircleProgressUI", …) and so also under their layout tags
// ("CircleProgress", …). Call once before building layouts; calling again
// does no harm.

namespace nurak::controls {

void RegisterSystemControls();

}  // namespace nurak::controls
