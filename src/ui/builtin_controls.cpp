/*
 * Maps each layout element name to a creator that allocates a new control of that kind with new.
 * Every call of a creator gives a separate control, and the caller receives the pointer.
 */
#include "ui/builtin_controls.h"

#include "ui/button.h"
#include "ui/color_palette.h"
#include "ui/combo.h"
#include "ui/container.h"
#include "ui/edit.h"
#include "ui/label.h"
#include "ui/linear_layout.h"
#include "ui/list.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/progress.h"
#include "ui/rich_edit.h"
#include "ui/slider.h"
#include "ui/tab_layout.h"

namespace nurak::ui {

// A new list is built on each call, in this order. The lambdas capture nothing, so the list can be
// copied or kept without tying it to any state.
std::vector<std::pair<std::string, std::function<CControlUI*()>>> BuiltinControlCreators() {
    return {
        {"Control", [] { return new CControlUI; }},
        {"Container", [] { return new CContainerUI; }},
        {"VerticalLayout", [] { return new CVerticalLayoutUI; }},
        {"HorizontalLayout", [] { return new CHorizontalLayoutUI; }},
        {"TabLayout", [] { return new CTabLayoutUI; }},
        {"Label", [] { return new CLabelUI; }},
        {"Text", [] { return new CTextUI; }},
        {"Button", [] { return new CButtonUI; }},
        {"Option", [] { return new COptionUI; }},
        {"CheckBox", [] { return new CCheckBoxUI; }},
        {"Progress", [] { return new CProgressUI; }},
        {"Slider", [] { return new CSliderUI; }},
        {"ColorPalette", [] { return new CColorPaletteUI; }},
        {"Edit", [] { return new CEditUI; }},
        {"RichEdit", [] { return new CRichEditUI; }},
        {"Combo", [] { return new CComboUI; }},
        {"List", [] { return new CListUI; }},
        {"ListLabelElement", [] { return new CListLabelElementUI; }},
        {"ListContainerElement", [] { return new CListContainerElementUI; }},
    };
}

}  // namespace nurak::ui
