/*
 * Lets layouts find and configure the macro button: its class name answers case-insensitive
 * interface lookups, and the redioimage attribute is kept on it while other attributes go to the
 * plain button.
 */
#include "controls/redio_macro_button.h"

#include "ui/attribute_text.h"

namespace nurak::controls {

std::string CRedioMacroButtonUI::GetClass() const {
    return kClassName;
}

void* CRedioMacroButtonUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CButtonUI::GetInterface(name);
}

void CRedioMacroButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (ui::EqualsNoCase(name, "redioimage"))
        SetRedioImage(std::string(value));
    else
        CButtonUI::SetAttribute(name, value);
}

}  // namespace nurak::controls
