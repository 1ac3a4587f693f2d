#pragma once

// The power panel of a device with a battery or charger, built from
// XML/CustomControlXML/MpDevicePower.xml: the battery level
// ("device_Power_progress" shows the used part, "device_power_value" the
// level in percent), the charging state picture ("device_power_status"),
// the wireless charging logo ("device_wuxian_logo", panel kind 2) and the
// phone on the charger ("device_phone_type", panel kind 3), all inside
// "device_power_Layout". The device control feeds it the 6 status bytes it
// polls:
//
//   0  battery level in percent
//   1  charging state: 0 powered.png, 1 powering.png (wuxian_powering.png,
//      without the bar, while charging wirelessly), 2 power.png
//   3  1 while the link is wireless
//   5  phone type: 1 iPhone, 2 Samsung, 3 other, anything else none
//
// The parts are found when the panel joins a window; a part the skin lacks
// is left out.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/linear_layout.h"

namespace nurak::ui {
class CProgressUI;
}

namespace nurak::controls {

class CMpDevicePowerUI : public ui::CHorizontalLayoutUI {
  public:
    static constexpr const char* kClassName = "MpDevicePower";
    static constexpr const char* kItemLayout = "XML\\CustomControlXML\\MpDevicePower.xml";
    // ShowStatus reads at most this many bytes; missing ones read as 0.
    static constexpr size_t kStatusBufferSize = 64;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // Kind 2 shows the wireless logo, kind 3 the phone type; the second
    // value is kept for the program and not used by the panel.
    void SetKind(int kind, int second);
    int GetKind() const { return kind_; }
    int GetSecond() const { return second_; }

    // Shows or hides "device_power_Layout".
    void ShowStatusLayout(bool show);
    // Shows a status report; `length` bytes from `bytes` (nullptr reads as
    // none). A level over 100 shows as 100.
    void ShowStatus(const uint8_t* bytes, size_t length);
    // Set by the last status whose byte 3 said the link is wireless.
    bool IsWirelessCharging() const { return wirelessCharging_; }

    ui::CControlUI* GetValueLabel() const { return value_; }
    ui::CControlUI* GetWirelessLogo() const { return wirelessLogo_; }
    ui::CProgressUI* GetProgress() const { return progress_; }
    ui::CControlUI* GetStatusImage() const { return status_; }
    ui::CControlUI* GetPhoneType() const { return phoneType_; }
    ui::CControlUI* GetStatusLayout() const { return layout_; }

    // The framework's activation, then "selectchanged" from the panel.
    bool Activate() override;
    void DoInit() override;

  private:
    int kind_ = 0;
    int second_ = 0;
    bool wirelessCharging_ = false;
    ui::CControlUI* value_ = nullptr;
    ui::CControlUI* wirelessLogo_ = nullptr;
    ui::CProgressUI* progress_ = nullptr;
    ui::CControlUI* status_ = nullptr;
    ui::CControlUI* phoneType_ = nullptr;
    ui::CControlUI* layout_ = nullptr;
};

}  // namespace nurak::controls
