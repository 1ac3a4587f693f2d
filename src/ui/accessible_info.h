#pragma once

// What a control tells assistive technologies about itself (screen readers,
// scripts driving the program over AT-SPI): its role, name, value, states
// and the actions it offers. Each control kind fills this in its own
// CControlUI::Accessible(); the UI layer hands it to Qt's accessibility.
// Enabled, visible and focused come from the control itself, the
// description is always the control's name.

#include <cstdint>
#include <optional>
#include <string>

namespace nurak::ui {

enum class AccessibleRole {
    Filler,      // nothing to read (a spacer, an empty control)
    Pane,        // a plain container
    Grouping,    // a container with a name of its own
    Graphic,     // a picture without text
    StaticText,  // a label or text
    Button,      // a push button (checkable for an option without group)
    CheckBox,
    RadioButton,  // an option in a group
    PageTabList,  // a tab layout
    PageTab,      // a page of a tab layout
    Slider,
    ProgressBar,
    ComboBox,
    EditableText,
    List,
    ListItem,
    ScrollBar,
    ColorChooser,
    Chart,
};

// What the default action of a control can be. Several may be offered;
// the first one in this order is the default.
enum AccessibleAction : uint32_t {
    kAccessiblePress = 0x01,     // what a click does
    kAccessibleToggle = 0x02,    // what a click does on a check box
    kAccessibleIncrease = 0x04,  // one step up (sliders)
    kAccessibleDecrease = 0x08,  // one step down
    kAccessibleFocus = 0x10,     // takes the keyboard (text fields)
};

// A numeric value in [min, max]; step 0 for "no step".
struct AccessibleRange {
    int value = 0;
    int min = 0;
    int max = 0;
    int step = 0;
};

struct AccessibleInfo {
    AccessibleRole role = AccessibleRole::Filler;
    // The shown text in the user's language, else the tooltip; empty when
    // the control has neither.
    std::string name;
    // A text value: an edit's text, a combo's selected item, a colour.
    std::string value;
    std::optional<AccessibleRange> range;
    // The user may set the range's value (SetAccessibleValue).
    bool rangeSettable = false;

    bool focusable = false;
    bool checkable = false;
    bool checked = false;
    bool selectable = false;
    bool selected = false;
    bool readOnly = false;
    bool editable = false;
    bool multiLine = false;
    bool password = false;
    bool hasPopup = false;
    bool expanded = false;
    // Shown nowhere the user can see at the moment (the items of a closed
    // drop-down).
    bool offscreen = false;

    // AccessibleAction flags.
    uint32_t actions = 0;
};

// What changed, for the notifications to assistive technologies.
enum class AccessibleChange {
    Name,         // the shown text or tooltip
    Description,  // the control's name
    Value,        // the value or a text value
    Checked,
    Selected,
    Enabled,
    Expanded,
};

}  // namespace nurak::ui
