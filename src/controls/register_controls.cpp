/*
 * Registers the program's own controls with the control factory's single instance, pairing each
 * class-name string with a lambda that builds that control. Only the registration happens here;
 * building a control from its name is left to the factory when a layout asks for one.
 */
#include "controls/register_controls.h"

#include "controls/chart_view.h"
#include "controls/circle_progress.h"
#include "controls/combo_edit_container_element.h"
#include "controls/device_key_button.h"
#include "controls/device_option.h"
#include "controls/hand_img_button.h"
#include "controls/hand_img_select_button.h"
#include "controls/mp_device_power.h"
#include "controls/redio_macro_button.h"
#include "controls/select_panel.h"
#include "controls/wnd_ui.h"
#include "ui/control_factory.h"

namespace nurak::controls {

void RegisterSystemControls() {
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    // Each lambda allocates a fresh control on every call, so two elements of the same class never
    // share an instance; the name strings must match how the factory is later asked for them.
    factory->RegistControl("CCircleProgressUI", [] { return new CCircleProgressUI; });
    factory->RegistControl("CChartViewUI", [] { return new CChartViewUI; });
    factory->RegistControl("CWndUI", [] { return new CWndUI; });
    factory->RegistControl("CSelectPanelUI", [] { return new CSelectPanelUI; });
    factory->RegistControl("CDeviceKeyButtonUI", [] { return new CDeviceKeyButtonUI; });
    factory->RegistControl("CDeviceOptionUI", [] { return new CDeviceOptionUI; });
    factory->RegistControl("CMpDevicePowerUI", [] { return new CMpDevicePowerUI; });
    factory->RegistControl("CComboEditContainerElementUI", [] { return new CComboEditContainerElementUI; });
    factory->RegistControl("CHandImgButtonUI", [] { return new CHandImgButtonUI; });
    factory->RegistControl("CHandImgSelectButtonUI", [] { return new CHandImgSelectButtonUI; });
    factory->RegistControl("CRedioMacroButtonUI", [] { return new CRedioMacroButtonUI; });
}

}  // namespace nurak::controls
