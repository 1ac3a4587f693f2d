#pragma once

// What the main window builds for each model: the layout files and container
// names of its page and selector item. Kept apart from the model table, which
// the CLI and the drivers read, because only the user interface needs it.

#include "devices/device_models.h"

namespace nurak::devices {

struct ModelPage {
    ModelId model;
    const char* selectorLayout;  // the selector item's layout
    const char* optionGroup;     // option group of the selector items
    const char* powerContainer;  // tab container of the power panels
    const char* pageLayout;      // the device page's layout
};

const ModelPage& PageOf(ModelId model);

}  // namespace nurak::devices
