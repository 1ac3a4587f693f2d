/*
 * Gives the control factory one creator per feature panel, keyed by the panel's class name, each
 * returning a newly made control of that class, so layouts naming these classes can build the
 * panels.
 */
#include "panels/register_panels.h"

#include "panels/device_profile.h"
#include "panels/key_set_control.h"
#include "panels/light_control.h"
#include "panels/macro_control.h"
#include "panels/shoot_control.h"
#include "ui/control_factory.h"

namespace nurak::panels {

void RegisterPanelControls() {
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    factory->RegistControl("CDeviceProfileUI", [] { return new CDeviceProfileUI; });
    factory->RegistControl("CShootControlUI", [] { return new CShootControlUI; });
    factory->RegistControl("CKeySetControlUI", [] { return new CKeySetControlUI; });
    factory->RegistControl("CLightControlUI", [] { return new CLightControlUI; });
    factory->RegistControl("CMacroControlUI", [] { return new CMacroControlUI; });
}

}  // namespace nurak::panels
