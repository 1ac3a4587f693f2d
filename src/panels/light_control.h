#pragma once

// The lighting panel of a device page: the light mode, brightness, speed,
// direction, and a fixed colour or the seven-colour cycle. Its content is
// the skin's XML/CustomControlXML/LightControl.xml.
//
// The panel shows a device's light record and, per mode, enables the groups
// of controls the mode uses on the device kind (light_groups.h). It converts
// nothing into device bytes: the main window reads single values from it
// when the user changes a control, puts them into the device's light record
// and has the device control send it.
//
// Nothing the program sets here sends a notification. Showing a record,
// filling the modes or selecting one never reaches the main window's
// routing as a user's change (which would write the device while its own
// record is being shown); the seven-colour option included, whose host does
// its own write. One thing the panel cannot keep quiet: a mode that
// disables the control the user is in the middle of using ends that use,
// and the control reports it ("killfocus" of a colour field that has the
// keyboard, "valuechanged" of a slider being dragged). Those arrive while
// IsShowing() is true, with the control already showing the record's
// value; the main window should not route them as the user's.
//
// Values from files and devices are shown within the controls' limits:
// brightness and speed within the sliders' range, a mode that the combo
// does not offer (beyond its items, or hidden) as no selection.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_tables.h"
#include "panels/light_groups.h"
#include "ui/linear_layout.h"

namespace nurak::ui {
class CColorPaletteUI;
class CComboUI;
class CEditUI;
class COptionUI;
class CSliderUI;
}  // namespace nurak::ui

namespace nurak::panels {

class CLightControlUI : public ui::CHorizontalLayoutUI {
  public:
    static constexpr const char* kClassName = "LightControl";
    static constexpr const char* kLayout = "XML\\CustomControlXML\\LightControl.xml";
    // The container of a device page that holds the panel.
    static constexpr const char* kHolderName = "LightControlItem";
    // The root of the layout.
    static constexpr const char* kContentName = "LightSetControlUI";

    static constexpr const char* kModeComboName = "light_combo_modeSelect";
    static constexpr const char* kCustomModeComboName = "light_combo_custommodeSelect";
    static constexpr const char* kBrightnessSliderName = "deng_light_slider";
    static constexpr const char* kSpeedSliderName = "deng_speed_slider";
    static constexpr const char* kLeftOptionName = "deng_FXL_check";
    static constexpr const char* kRightOptionName = "deng_FXR_check";
    static constexpr const char* kSevenColourName = "deng_7color_check";
    static constexpr const char* kRedEditName = "deng_edit_R";
    static constexpr const char* kGreenEditName = "deng_edit_G";
    static constexpr const char* kBlueEditName = "deng_edit_B";
    static constexpr const char* kPaletteName = "deng_Color_Pallet";
    static constexpr const char* kColourButtonName = "deng_colordp_btn";
    static constexpr const char* kColourOptionPrefix = "color_option_";
    static constexpr const char* kRgbEditLayoutName = "Deng-RGB_Edit";
    static constexpr const char* kSameModeName = "deng_same_mode";
    static constexpr const char* kCustomLitName = "custom_bright_color_btn";
    static constexpr const char* kCustomUnlitName = "custom_off_color_btn";

    static constexpr const char* kEffectLayoutName = "lighteffect_layout";
    static constexpr const char* kColourLayoutName = "deng_color_layout";
    static constexpr const char* kPaletteLayoutName = "colorpallet_layout";
    static constexpr const char* kBrightnessLayoutName = "deng_light_layout";
    static constexpr const char* kSpeedLayoutName = "deng_speed_layout";
    static constexpr const char* kDirectionLayoutName = "deng_fx_layout";
    static constexpr const char* kCustomLayoutName = "lightcustom_layout";

    static constexpr int kItemHeight = 30;
    // Swatches are looked for from "color_option_0" up to the first missing.
    static constexpr int kMaxColourOptions = 32;

    CLightControlUI();
    ~CLightControlUI() override;

    // Makes a panel and adds it to `holder` (the page's "LightControlItem");
    // nullptr, nothing made, when `holder` is no container.
    static CLightControlUI* CreateIn(ui::CControlUI* holder);

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    void DoInit() override;
    void ReloadText() override;

    // The program is filling the panel: a notification from one of its
    // controls now is no change of the user's (see above).
    bool IsShowing() const { return showing_ > 0; }

    // All controls the panel names were found in the layout.
    bool ControlsFound() const { return controlsFound_; }
    // Why the layout could not be built; empty when it was.
    const std::string& GetLayoutError() const { return layoutError_; }

    // ---- set up by the device control
    // The device kind chooses the group table. A kind other than the
    // keyboard hides the keyboard's custom lighting controls.
    void SetLightVariant(DeviceKind kind);
    DeviceKind GetLightVariant() const { return kind_; }
    // Empties the mode combo and adds one item per name (a language key,
    // also the item's user data), hidden where its flag is false (a missing
    // flag shows it): a hidden mode keeps its index. Sets the sliders'
    // maxima (negative ones count as 0). The mode shown last is selected
    // again when the combo offers it.
    void SetModes(const std::vector<std::string>& names, const std::vector<bool>& visible, int brightnessMax,
                  int speedMax);
    // Shows the light record's first eight bytes (two words, least
    // significant byte first): mode, brightness, speed, direction; seven-
    // colour flag, red, green, blue. Applies the mode's groups.
    void ShowLightRecord(uint32_t first, uint32_t second);

    // ---- accessors; each does nothing, or gives the fallback, without its control
    // Selects item `mode` and applies the groups of mode `mode`. A mode the
    // combo does not offer (negative, beyond the items, or hidden) leaves
    // the combo without selection; the groups are still those of the mode.
    void SelectMode(int mode);
    // -1 without the combo or selection.
    int GetSelectedMode() const;
    // The same for the keyboard's custom lighting slot.
    void SelectCustomMode(int mode);
    int GetSelectedCustomMode() const;
    // Clamped to the slider's range; 0 without the slider.
    void SetBrightness(int level);
    int GetBrightness() const;
    void SetSpeed(int level);
    int GetSpeed() const;
    // The colour fields' texts; empty without the field.
    void SetRText(const std::string& text);
    std::string GetRText() const;
    void SetGText(const std::string& text);
    std::string GetGText() const;
    void SetBText(const std::string& text);
    std::string GetBText() const;
    // The palette's colour (0xFFRRGGBB; the alpha byte given is ignored),
    // also shown on the colour button. 0xFF000000 without the palette.
    void SetPaletteColour(uint32_t colour);
    uint32_t GetPaletteColour() const;
    // The background colour of swatch "color_option_" n; 0 without it.
    uint32_t GetOptionColour(int n) const;
    int GetColourOptionCount() const { return static_cast<int>(swatches_.size()); }
    // Opaque: a colour's alpha byte is ignored, so black stays visible.
    void SetColourButton(uint32_t colour);
    // Without a notification: the main window writes the record itself.
    // The option is selected by a click and cleared by choosing a colour.
    void SetSevenColour(bool on);
    bool GetSevenColour() const;
    // Left: "deng_FXL_check" selected, "deng_FXR_check" not; else the reverse.
    void SetDirection(bool left);
    // More than one device is connected: the same-mode button may be
    // offered. The groups of the selected mode are applied again.
    void SetSameModePermission(bool permitted);
    bool GetSameModePermission() const { return sameModePermitted_; }
    // "deng_same_mode" is shown when permitted and `show`.
    void ShowSameModeButton(bool show);
    // Enables the groups mode `mode` uses on the panel's device kind.
    void ApplyModeGroups(int mode);

    // A part of the layout by name; nullptr when it lacks it.
    ui::CControlUI* GetPart(std::string_view name) const;

  private:
    // Marks the panel as filled by the program for its life.
    class Showing {
      public:
        explicit Showing(CLightControlUI* panel) : panel_(panel) { ++panel_->showing_; }
        ~Showing() { --panel_->showing_; }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

      private:
        CLightControlUI* panel_;
    };

    void EnsureContent();
    void TranslateFieldTips();
    // The mode whose groups are shown: the combo's, else the one given last.
    int ShownMode() const;

    DeviceKind kind_ = DeviceKind::Mouse;
    bool sameModePermitted_ = false;
    int mode_ = -1;
    int showing_ = 0;

    bool built_ = false;
    bool controlsFound_ = false;
    std::string layoutError_;
    ui::CControlUI* content_ = nullptr;
    ui::CComboUI* modeCombo_ = nullptr;
    ui::CComboUI* customCombo_ = nullptr;
    ui::CSliderUI* brightness_ = nullptr;
    ui::CSliderUI* speed_ = nullptr;
    ui::COptionUI* left_ = nullptr;
    ui::COptionUI* right_ = nullptr;
    ui::COptionUI* sevenColour_ = nullptr;
    ui::CEditUI* red_ = nullptr;
    ui::CEditUI* green_ = nullptr;
    ui::CEditUI* blue_ = nullptr;
    ui::CColorPaletteUI* palette_ = nullptr;
    ui::CControlUI* colourButton_ = nullptr;
    ui::CControlUI* sameMode_ = nullptr;
    std::vector<ui::CControlUI*> swatches_;
    // Tooltip and hint keys of the colour fields: their text is a number,
    // so they are no resource texts and are translated here.
    std::vector<std::pair<ui::CEditUI*, std::pair<std::string, std::string>>> fieldTips_;
};

}  // namespace nurak::panels
