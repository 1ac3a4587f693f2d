/*
 * Fills a power panel's parts from a device status report. DoInit finds the parts once the panel
 * is in a window, SetKind chooses whether the wireless logo and the phone type are updated, and
 * each ShowStatus call rewrites the level, the charging picture and those kind-specific parts from
 * its bytes.
 */
#include "controls/mp_device_power.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"
#include "ui/progress.h"

namespace nurak::controls {

namespace {

struct PhoneType {
    const char* tip;
    const char* image;
};

// Codes 1 to 3 pick a tip key and a picture; every other code, 0 included, shows no phone.
PhoneType PhoneTypeOf(uint8_t code) {
    switch (code) {
        case 1:
            return {"Phone_type_iphone", "file='power/Phone_type_iphone.png'"};
        case 2:
            return {"Phone_type_samsung", "file='power/Phone_type_samsung.png'"};
        case 3:
            return {"Phone_type_other", "file='power/Phone_type_other.png'"};
        default:
            return {"Phone_type_no_device", "file='power/Phone_type_no_device.png'"};
    }
}

}  // namespace

std::string CMpDevicePowerUI::GetClass() const {
    return kClassName;
}

void* CMpDevicePowerUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CMpDevicePowerUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    // Each part is looked up by name below this panel; a part the skin lacks stays nullptr, and
    // every later use checks it first.
    value_ = manager_->FindSubControlByName(this, "device_power_value");
    wirelessLogo_ = manager_->FindSubControlByName(this, "device_wuxian_logo");
    ui::CControlUI* progress = manager_->FindSubControlByName(this, "device_Power_progress");
    // GetInterface yields nullptr when the found control is not a progress bar, so such a part
    // counts as missing.
    progress_ = progress ? static_cast<ui::CProgressUI*>(progress->GetInterface("Progress")) : nullptr;
    status_ = manager_->FindSubControlByName(this, "device_power_status");
    phoneType_ = manager_->FindSubControlByName(this, "device_phone_type");
    layout_ = manager_->FindSubControlByName(this, "device_power_Layout");
}

void CMpDevicePowerUI::SetKind(int kind, int second) {
    kind_ = kind;
    second_ = second;
}

void CMpDevicePowerUI::ShowStatusLayout(bool show) {
    if (layout_ != nullptr) layout_->SetVisible(show);
}

void CMpDevicePowerUI::ShowStatus(const uint8_t* bytes, size_t length) {
    // A short report reads as zeros past its end.
    std::array<uint8_t, kStatusBufferSize> status{};
    // At most 64 bytes are copied. Example: a 4-byte report leaves bytes 4 to 63 at zero, so byte
    // 5 reads 0 and a kind 3 panel shows no phone.
    if (bytes != nullptr) std::memcpy(status.data(), bytes, std::min(length, status.size()));

    // The bar shows the used part of the battery.
    const int level = std::min<int>(status[0], 100);
    if (progress_ != nullptr) progress_->SetValue(100 - level);
    if (value_ != nullptr) value_->SetText(std::to_string(level) + "%");

    wirelessCharging_ = status[3] != 0;
    // Other kinds record the flag but leave the logo as it was.
    if (kind_ == 2 && wirelessLogo_ != nullptr) wirelessLogo_->SetVisible(wirelessCharging_);

    const char* image = nullptr;
    bool showBar = true;
    switch (status[1]) {
        case 0:
            image = "file='power/powered.png'";
            break;
        case 1:
            if (wirelessCharging_) {
                image = "file='power/wuxian_powering.png'";
                showBar = false;
            } else {
                image = "file='power/powering.png'";
            }
            break;
        case 2:
            image = "file='power/power.png'";
            break;
        default:
            break;
    }
    // An unknown charging state (3 and above) leaves the bar's visibility and the picture as the
    // last report set them.
    if (image != nullptr) {
        if (progress_ != nullptr) progress_->SetVisible(showBar);
        if (status_ != nullptr) status_->SetBkImage(image);
    }

    if (kind_ == 3 && phoneType_ != nullptr) {
        const PhoneType phone = PhoneTypeOf(status[5]);
        // The tooltip is a language key.
        phoneType_->SetResourceText(true);
        phoneType_->SetToolTip(phone.tip);
        phoneType_->SetBkImage(phone.image);
    }
}

bool CMpDevicePowerUI::Activate() {
    // When the base activation refuses, no notice is sent.
    if (!CHorizontalLayoutUI::Activate()) return false;
    if (manager_ != nullptr) manager_->SendNotify(this, "selectchanged");
    return true;
}

}  // namespace nurak::controls
