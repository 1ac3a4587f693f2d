#include "controls/register_controls.h"

#include "controls/device_key_button.h"
#include "controls/select_panel.h"
#include "ui/control_factory.h"

namespace nurak::controls {

void RegisterSystemControls() {
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    factory->RegistControl("CSelectPanelUI", [] { return new CSelectPanelUI; });
    factory->RegistControl("CDeviceKeyButtonUI", [] { return new CDeviceKeyButtonUI; });
}

}  // namespace nurak::controls
