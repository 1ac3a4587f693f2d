/*
 * Holds one fixed page description per model and finds it by the model's number. Every model
 * shares the selector layout, option group and power container and differs only in its page
 * layout; Mouse3389 uses the mouse page.
 */
#include "devices/model_pages.h"

#include <array>

namespace nurak::devices {

namespace {

constexpr const char* kSelectorLayout = "XML\\CustomControlXML\\DeviceOption.xml";
constexpr const char* kOptionGroup = "tab_header_device";
constexpr const char* kPowerContainer = "device_power_switch";

constexpr std::array<ModelPage, kModelCount> kPages = {{
    {ModelId::Mouse, kSelectorLayout, kOptionGroup, kPowerContainer, "XML\\DeviceXml\\mousedevice.xml"},
    {ModelId::Keyboard, kSelectorLayout, kOptionGroup, kPowerContainer, "XML\\DeviceXml\\keyboarddevice.xml"},
    {ModelId::MousePad, kSelectorLayout, kOptionGroup, kPowerContainer, "XML\\DeviceXml\\mousepaddevice.xml"},
    {ModelId::Headset, kSelectorLayout, kOptionGroup, kPowerContainer, "XML\\DeviceXml\\hs6533device.xml"},
    {ModelId::Mouse3389, kSelectorLayout, kOptionGroup, kPowerContainer, "XML\\DeviceXml\\mousedevice.xml"},
}};

// Fails the build unless each entry sits at the index of its own model, which PageOf relies on to
// index without searching.
static_assert([] {
    for (size_t i = 0; i < kPages.size(); ++i)
        if (static_cast<size_t>(kPages[i].model) != i) return false;
    return true;
}());

}  // namespace

// The model must be one of the kModelCount models in the table; there is no range check at run
// time.
const ModelPage& PageOf(ModelId model) {
    return kPages[static_cast<size_t>(model)];
}

}  // namespace nurak::devices
