/*
 * Builds the lighting panel's content from its layout file once, keeps pointers to the controls it
 * names, and shows values in them without notifications. Every setter first calls EnsureContent,
 * so any call may come first. Each setter also holds a Showing guard, so IsShowing() is true while
 * it runs and nested calls only raise the counter. ShowLightRecord splits the record words through
 * ReadLightRecord into the single setters. SelectMode and SetSameModePermission end in
 * ApplyModeGroups, which asks LightModeGroups for the device kind's changes and applies them to
 * layout parts and swatches.
 */
#include "panels/light_control.h"

#include <algorithm>

#include "panels/panel_parts.h"
#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/color_palette.h"
#include "ui/combo.h"
#include "ui/edit.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/slider.h"

namespace nurak::panels {

namespace {

using P = CLightControlUI;

// The layout part each group stands for. The colour choices are also every
// swatch, which the panel finds by number.
struct GroupPart {
    LightGroup group;
    const char* name;
};
// Only the colour choices' change is also applied swatch by swatch; every other group is reached
// through its one layout part.
constexpr GroupPart kGroupParts[] = {
    {LightGroup::Effect, P::kEffectLayoutName},         {LightGroup::SevenColour, P::kSevenColourName},
    {LightGroup::Colour, P::kColourLayoutName},         {LightGroup::Palette, P::kPaletteLayoutName},
    {LightGroup::Brightness, P::kBrightnessLayoutName}, {LightGroup::Speed, P::kSpeedLayoutName},
    {LightGroup::Direction, P::kDirectionLayoutName},   {LightGroup::ColourChoices, P::kRgbEditLayoutName},
};

// What the panel needs of its layout.
constexpr const char* kRequiredParts[] = {
    P::kModeComboName,     P::kCustomModeComboName,  P::kBrightnessSliderName, P::kSpeedSliderName,
    P::kLeftOptionName,    P::kRightOptionName,      P::kSevenColourName,      P::kRedEditName,
    P::kGreenEditName,     P::kBlueEditName,         P::kPaletteName,          P::kColourButtonName,
    P::kRgbEditLayoutName, P::kSameModeName,         P::kEffectLayoutName,     P::kColourLayoutName,
    P::kPaletteLayoutName, P::kBrightnessLayoutName, P::kSpeedLayoutName,      P::kDirectionLayoutName,
    P::kCustomLayoutName,
};

// A layout does not pass its state on by itself: a group is enabled or
// disabled with everything in it, so none of its controls stays usable.
// A combo's items are its own business (a disabled combo opens no list).
void SetTreeEnabled(ui::CControlUI* control, bool enabled) {
    if (control == nullptr) return;
    control->SetEnabled(enabled);
    // Stopping here leaves the combo's list items in whatever state they had; the combo itself was
    // already set above.
    if (control->GetInterface("Combo") != nullptr) return;
    // Recurses depth first, so nested layouts and every control under them end in the same state;
    // a control that is no container is a leaf.
    if (ui::CContainerUI* container = AsContainer(control))
        for (int i = 0; i < container->GetCount(); ++i) SetTreeEnabled(container->GetItemAt(i), enabled);
}

void Apply(ui::CControlUI* control, GroupChange change) {
    // Leave keeps the whole subtree as it was: for example, kind 5's mode 0 ("11111-") leaves the
    // direction group untouched.
    if (change != GroupChange::Leave) SetTreeEnabled(control, change == GroupChange::Enable);
}

// Sets a field's text only when it differs, so the caret of a focused
// field stays where it is. SetText sends no notification.
void ShowText(ui::CEditUI* edit, const std::string& text) {
    if (edit != nullptr && edit->GetText() != text) edit->SetText(text);
}

std::string TextOf(const ui::CEditUI* edit) {
    return edit != nullptr ? edit->GetText() : std::string();
}

// Selects `index` without "itemselect"; an index the combo does not offer
// selects nothing rather than leaving the previous item shown.
void SelectQuietly(ui::CComboUI* combo, int index) {
    if (combo == nullptr) return;
    // A false result from SelectItem also falls through, so an index in range that the combo
    // refuses clears the selection too; with 5 items, index 7 fails the bounds check and clears
    // it.
    if (index >= 0 && index < combo->GetCount() && combo->SelectItem(index, false, false)) return;
    combo->SelectItem(-1, false, false);
}

}  // namespace

CLightControlUI::CLightControlUI() = default;

CLightControlUI::~CLightControlUI() = default;

CLightControlUI* CLightControlUI::CreateIn(ui::CControlUI* holder) {
    return AddPanelTo<CLightControlUI>(holder);
}

std::string CLightControlUI::GetClass() const {
    return kClassName;
}

void* CLightControlUI::GetInterface(std::string_view name) {
    // Matches its own class name without regard to case and passes any other name to the base
    // layout, so GetInterface(kClassName) identifies the panel.
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// ---- content ---------------------------------------------------------------

void CLightControlUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    // EnsureContent returns at once when a setter called before DoInit has already built the
    // content.
    EnsureContent();
}

void CLightControlUI::EnsureContent() {
    if (built_) return;
    // Set before the build, so a failed build is not retried by each later setter; layoutError_
    // keeps the reason and every pointer stays null.
    built_ = true;
    ui::CControlUI* content = BuildPanelContent(kLayout, manager_, "lighting panel", layoutError_);
    // With no content, content_ stays null, GetPart gives nullptr for every name, and every
    // accessor falls back to its default.
    if (content == nullptr) return;
    content_ = content;

    // dynamic_cast gives null when a part exists but has another type, and controlsFound_ then
    // reports it like a missing part.
    modeCombo_ = dynamic_cast<ui::CComboUI*>(GetPart(kModeComboName));
    customCombo_ = dynamic_cast<ui::CComboUI*>(GetPart(kCustomModeComboName));
    brightness_ = dynamic_cast<ui::CSliderUI*>(GetPart(kBrightnessSliderName));
    speed_ = dynamic_cast<ui::CSliderUI*>(GetPart(kSpeedSliderName));
    left_ = AsOption(GetPart(kLeftOptionName));
    right_ = AsOption(GetPart(kRightOptionName));
    sevenColour_ = AsOption(GetPart(kSevenColourName));
    red_ = dynamic_cast<ui::CEditUI*>(GetPart(kRedEditName));
    green_ = dynamic_cast<ui::CEditUI*>(GetPart(kGreenEditName));
    blue_ = dynamic_cast<ui::CEditUI*>(GetPart(kBlueEditName));
    palette_ = dynamic_cast<ui::CColorPaletteUI*>(GetPart(kPaletteName));
    colourButton_ = GetPart(kColourButtonName);
    sameMode_ = GetPart(kSameModeName);
    // Swatches must be numbered without gaps: with color_option_0 to _4 present and _5 missing,
    // five are kept even if _7 exists.
    for (int n = 0; n < kMaxColourOptions; ++n) {
        ui::CControlUI* swatch = GetPart(kColourOptionPrefix + std::to_string(n));
        if (swatch == nullptr) break;
        swatches_.push_back(swatch);
    }

    const std::string groupSuffix = NextGroupSuffix();
    // Appends the suffix from NextGroupSuffix to each option group named in the layout, so panels
    // with different suffixes do not share a radio group; an option without a group stays without
    // one.
    for (ui::COptionUI* option : {left_, right_, sevenColour_})
        if (option != nullptr && !option->GetGroup().empty())
            option->SetGroup(option->GetGroup() + groupSuffix);

    // The colour fields show numbers, never keys.
    for (ui::CEditUI* edit : {red_, green_, blue_}) {
        if (edit == nullptr) continue;
        edit->SetResourceText(false);
        // The tooltip and hint are kept as read from the layout, so TranslateFieldTips can
        // translate them again after a language change.
        fieldTips_.push_back({edit, {edit->GetToolTip(), edit->GetTipValue()}});
    }
    TranslateFieldTips();

    // The typed pointers are checked as well as the names, because a part found by name may not be
    // of the expected type.
    controlsFound_ = std::all_of(std::begin(kRequiredParts), std::end(kRequiredParts),
                                 [this](const char* name) { return GetPart(name) != nullptr; }) &&
                     modeCombo_ != nullptr && customCombo_ != nullptr && brightness_ != nullptr &&
                     speed_ != nullptr && left_ != nullptr && right_ != nullptr && sevenColour_ != nullptr &&
                     red_ != nullptr && green_ != nullptr && blue_ != nullptr && palette_ != nullptr;
    if (!controlsFound_ && trace::Enabled())
        trace::Write("lighting panel: the layout lacks some of its controls");
    // The built content replaces the panel's children and becomes its only child.
    RemoveAll();
    Add(content);
}

void CLightControlUI::TranslateFieldTips() {
    // fieldTips_ is only filled in EnsureContent, so before the content is built this does
    // nothing.
    for (const auto& [edit, keys] : fieldTips_) {
        edit->SetToolTip(Translated(keys.first));
        edit->SetTipValue(Translated(keys.second));
    }
}

void CLightControlUI::ReloadText() {
    // The colour fields opted out of resource texts, so their tips are not reloaded by the base
    // and are translated here.
    CHorizontalLayoutUI::ReloadText();
    TranslateFieldTips();
}

ui::CControlUI* CLightControlUI::GetPart(std::string_view name) const {
    if (content_ == nullptr) return nullptr;
    // The root counts as a part and is matched without regard to case; any other name is searched
    // for under it.
    if (ui::EqualsNoCase(content_->GetName(), name)) return content_;
    return ui::FindDescendant(content_, name);
}

// ---- set-up ----------------------------------------------------------------

void CLightControlUI::SetLightVariant(DeviceKind kind) {
    EnsureContent();
    const Showing showing(this);
    // The kind is only stored: the new table takes effect at the next ApplyModeGroups, not here.
    kind_ = kind;
    // Only a keyboard's table shows or hides the custom lighting controls.
    if (kind_ != DeviceKind::Keyboard)
        if (ui::CControlUI* custom = GetPart(kCustomLayoutName)) custom->SetVisible(false);
}

void CLightControlUI::SetModes(const std::vector<std::string>& names, const std::vector<bool>& visible,
                               int brightnessMax, int speedMax) {
    EnsureContent();
    const Showing showing(this);
    if (modeCombo_ != nullptr) {
        // The selection is cleared before the items go, so no removed item stays selected.
        modeCombo_->SelectItem(-1, false, false);
        modeCombo_->RemoveAll();
        for (size_t i = 0; i < names.size(); ++i) {
            auto* item = new ui::CListLabelElementUI;
            // The item's text is a language key translated as a resource text, while its user data
            // keeps the key itself.
            item->SetResourceText(true);
            item->SetText(names[i]);
            item->SetUserData(names[i]);
            item->SetFixedHeight(kItemHeight);
            modeCombo_->Add(item);
            // A name without a flag is shown: with 5 names and 3 flags, items 3 and 4 are visible.
            item->SetVisible(i >= visible.size() || visible[i]);
        }
        // mode_ is -1 until a mode has been selected, so a first fill leaves the combo without
        // selection and a later fill reselects the last mode when the combo still offers it.
        if (mode_ >= 0) SelectQuietly(modeCombo_, mode_);
    }
    // A negative maximum becomes 0: a maximum of -3 gives a slider of range 0 to 0.
    for (auto [slider, max] : {std::pair{brightness_, brightnessMax}, std::pair{speed_, speedMax}}) {
        if (slider == nullptr) continue;
        slider->SetMinValue(0);
        slider->SetMaxValue(std::max(0, max));
    }
}

void CLightControlUI::ShowLightRecord(uint32_t first, uint32_t second) {
    EnsureContent();
    const Showing showing(this);
    // Bytes are read least significant first: first = 0x01080302 gives mode 2, brightness 3, speed
    // 8 and, as the direction byte is non-zero, left.
    const LightRecordView record = ReadLightRecord(first, second);
    SetBrightness(record.brightness);
    SetSpeed(record.speed);
    SetRText(std::to_string(record.red));
    SetGText(std::to_string(record.green));
    SetBText(std::to_string(record.blue));
    SetPaletteColour(record.Colour());
    SetSevenColour(record.sevenColour);
    SetDirection(record.left);
    // Last, so the groups are those of the shown mode.
    SelectMode(record.mode);
}

// ---- accessors ---------------------------------------------------------------

void CLightControlUI::SelectMode(int mode) {
    EnsureContent();
    const Showing showing(this);
    // Kept even when the combo cannot show the mode, so ShownMode and SetModes can fall back on
    // it.
    mode_ = mode;
    SelectQuietly(modeCombo_, mode);
    // The groups follow the requested mode, not the combo's selection, so a hidden mode still gets
    // its controls enabled.
    ApplyModeGroups(mode);
}

int CLightControlUI::GetSelectedMode() const {
    return modeCombo_ != nullptr ? modeCombo_->GetCurSel() : -1;
}

int CLightControlUI::ShownMode() const {
    const int selected = GetSelectedMode();
    // With mode 7 requested but hidden, the combo gives -1 and 7 is returned; before any
    // SelectMode both are -1.
    return selected >= 0 ? selected : mode_;
}

void CLightControlUI::SelectCustomMode(int mode) {
    EnsureContent();
    const Showing showing(this);
    SelectQuietly(customCombo_, mode);
}

int CLightControlUI::GetSelectedCustomMode() const {
    return customCombo_ != nullptr ? customCombo_->GetCurSel() : -1;
}

void CLightControlUI::SetBrightness(int level) {
    EnsureContent();
    const Showing showing(this);
    if (brightness_ != nullptr) brightness_->SetValue(level);
}

int CLightControlUI::GetBrightness() const {
    return brightness_ != nullptr ? brightness_->GetValue() : 0;
}

void CLightControlUI::SetSpeed(int level) {
    EnsureContent();
    const Showing showing(this);
    if (speed_ != nullptr) speed_->SetValue(level);
}

int CLightControlUI::GetSpeed() const {
    return speed_ != nullptr ? speed_->GetValue() : 0;
}

void CLightControlUI::SetRText(const std::string& text) {
    EnsureContent();
    const Showing showing(this);
    ShowText(red_, text);
}

std::string CLightControlUI::GetRText() const {
    return TextOf(red_);
}

void CLightControlUI::SetGText(const std::string& text) {
    EnsureContent();
    const Showing showing(this);
    ShowText(green_, text);
}

std::string CLightControlUI::GetGText() const {
    return TextOf(green_);
}

void CLightControlUI::SetBText(const std::string& text) {
    EnsureContent();
    const Showing showing(this);
    ShowText(blue_, text);
}

std::string CLightControlUI::GetBText() const {
    return TextOf(blue_);
}

void CLightControlUI::SetPaletteColour(uint32_t colour) {
    EnsureContent();
    const Showing showing(this);
    if (palette_ != nullptr) palette_->SelectColor(colour);
    SetColourButton(colour);
}

uint32_t CLightControlUI::GetPaletteColour() const {
    return palette_ != nullptr ? palette_->GetSelectColor() : 0xFF000000U;
}

uint32_t CLightControlUI::GetOptionColour(int n) const {
    // An n outside the swatches, such as -1 or the count itself, gives 0 instead of indexing
    // swatches_.
    return n >= 0 && n < GetColourOptionCount() ? swatches_[static_cast<size_t>(n)]->GetBkColor() : 0;
}

// Or-ing in the alpha byte turns 0x00123456 into 0xFF123456 and black 0 into 0xFF000000.
void CLightControlUI::SetColourButton(uint32_t colour) {
    EnsureContent();
    const Showing showing(this);
    // A background colour of 0 means none: black must stay visible.
    if (colourButton_ != nullptr) colourButton_->SetBkColor(colour | 0xFF000000U);
}

void CLightControlUI::SetSevenColour(bool on) {
    EnsureContent();
    const Showing showing(this);
    if (sevenColour_ != nullptr) sevenColour_->Selected(on, false);
}

bool CLightControlUI::GetSevenColour() const {
    return sevenColour_ != nullptr && sevenColour_->IsSelected();
}

void CLightControlUI::SetDirection(bool left) {
    EnsureContent();
    const Showing showing(this);
    // Both set: outside a window the group does not deselect the other.
    if (left_ != nullptr) left_->Selected(left, false);
    if (right_ != nullptr) right_->Selected(!left, false);
}

void CLightControlUI::SetSameModePermission(bool permitted) {
    EnsureContent();
    const Showing showing(this);
    sameModePermitted_ = permitted;
    // Revoking hides the button at once; granting shows nothing by itself, as showing waits for
    // the mode's groups or ShowSameModeButton.
    if (!permitted && sameMode_ != nullptr) sameMode_->SetVisible(false);
    // Before any mode was shown there are no groups to apply.
    if (const int mode = ShownMode(); mode >= 0) ApplyModeGroups(mode);
}

void CLightControlUI::ShowSameModeButton(bool show) {
    EnsureContent();
    const Showing showing(this);
    // The permission gates every request to show, including those from ApplyModeGroups.
    if (sameMode_ != nullptr) sameMode_->SetVisible(sameModePermitted_ && show);
}

void CLightControlUI::ApplyModeGroups(int mode) {
    EnsureContent();
    const Showing showing(this);
    // LightModeGroups looks the kind up by this number; a number it has no table for yields a
    // result that has Leave for every group and both buttons.
    const LightGroups groups = LightModeGroups(static_cast<int>(kind_), mode);
    for (const GroupPart& part : kGroupParts) Apply(GetPart(part.name), groups.Of(part.group));
    // Each swatch gets the colour choices' change separately from the RGB edit layout that
    // kGroupParts names.
    for (ui::CControlUI* swatch : swatches_) Apply(swatch, groups.Of(LightGroup::ColourChoices));
    // Leave keeps the custom layout's visibility; only the keyboard table sets this field.
    if (groups.customLayout != ShowChange::Leave)
        if (ui::CControlUI* custom = GetPart(kCustomLayoutName))
            custom->SetVisible(groups.customLayout == ShowChange::Show);
    // Goes through ShowSameModeButton, so a Show is still refused without permission.
    if (groups.sameModeButton != ShowChange::Leave)
        ShowSameModeButton(groups.sameModeButton == ShowChange::Show);
}

}  // namespace nurak::panels
