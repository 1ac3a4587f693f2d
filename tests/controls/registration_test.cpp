// The factory knows every control of the system by class name and by tag.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/register_controls.h"
#include "ui/control.h"
#include "ui/control_factory.h"

namespace nurak::controls {
namespace {

TEST(RegisterSystemControls, EveryControlIsFoundByClassNameAndTag) {
    struct Case {
        const char* tag;
        const char* className;
    };
    // Each row pairs a tag with its class name; both names must give the same kind of control.
    const Case cases[] = {
        {"CircleProgress", "CCircleProgressUI"},
        {"ChartView", "CChartViewUI"},
        {"Wnd", "CWndUI"},
        {"SelectPanel", "CSelectPanelUI"},
        {"DeviceKeyButton", "CDeviceKeyButtonUI"},
        {"DeviceOption", "CDeviceOptionUI"},
        {"MpDevicePower", "CMpDevicePowerUI"},
        {"ComboEditContainerElement", "CComboEditContainerElementUI"},
        {"HandImgButton", "CHandImgButtonUI"},
        {"HandImgSelectButton", "CHandImgSelectButtonUI"},
        {"RedioMacroButton", "CRedioMacroButtonUI"},
    };
    // Registering twice checks that a repeated call still leaves every name resolvable.
    RegisterSystemControls();
    RegisterSystemControls();
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    for (const Case& c : cases) {
        // Each lookup, by tag or by class name, must give a control whose GetClass is the tag.
        for (const char* name : {c.tag, c.className}) {
            std::unique_ptr<ui::CControlUI> control(factory->CreateControl(name));
            ASSERT_NE(control, nullptr) << name;
            EXPECT_EQ(control->GetClass(), c.tag) << name;
            // GetInterface with the tag must return the control itself.
            EXPECT_EQ(control->GetInterface(c.tag), control.get()) << name;
        }
    }
}

}  // namespace
}  // namespace nurak::controls
