// The power panel: built from the skin as the main window builds it, and
// what it shows of a device's 6-byte power status.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/controls_harness.h"
#include "controls/mp_device_power.h"
#include "ui/dialog_builder.h"
#include "ui/image_string.h"
#include "ui/progress.h"
#include "ui/resource_manager.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using ui::CControlUI;

// Panels are built into "device_power_switch". "bare" is declared directly, without the item
// layout, so it has no parts.
const char* kWindow = R"(<VerticalLayout>
    <HorizontalLayout name="device_power_switch" height="40"/>
    <MpDevicePower name="bare"/>
  </VerticalLayout>)";

class PowerPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<LayoutWindow>(testing::ControlsWindow(kWindow, 400, 120));
        ASSERT_TRUE(window_->Open()) << window_->GetSkinError();
        host_ = window_->Find<ui::CContainerUI>("device_power_switch");
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        if (window_) window_->DestroyWindow();
        // Queued events from the destroyed window run before the next test opens its own.
        LayoutWindow::Settle();
    }

    // A panel built into the host as the main window builds it, replacing
    // the last one.
    CMpDevicePowerUI* NewPanel(int kind) {
        // The host is emptied first, so a test uses only the pointer from its latest NewPanel.
        host_->RemoveAll();
        ui::CDialogBuilder builder;
        // The panel is built from the item layout with the host as its parent and the window's
        // paint manager. If the root is not an MpDevicePower, the cast yields null and SetKind is
        // skipped.
        CControlUI* built =
            builder.Create(CMpDevicePowerUI::kItemLayout, nullptr, &window_->GetPaintManager(), host_);
        EXPECT_NE(built, nullptr) << builder.GetLastErrorMessage();
        auto* panel = dynamic_cast<CMpDevicePowerUI*>(built);
        // The second argument of SetKind is what GetSecond later reports.
        if (panel != nullptr) panel->SetKind(kind, 0);
        LayoutWindow::Settle();
        return panel;
    }

    std::unique_ptr<LayoutWindow> window_;
    ui::CContainerUI* host_ = nullptr;
};

// The skin file an image string names.
std::filesystem::path FileOf(const std::string& image) {
    const std::optional<ui::ImageSpec> parsed = ui::ParseImageString(image);
    // The result is empty when the string does not parse, so the exists checks then fail instead
    // of passing by accident.
    return parsed ? ui::CPaintManagerUI::ResolveSkinFile(parsed->file) : std::string();
}

TEST_F(PowerPanel, BuildsFromTheSkinWithEveryPart) {
    CMpDevicePowerUI* panel = NewPanel(2);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetClass(), "MpDevicePower");
    const std::pair<const char*, CControlUI*> parts[] = {
        {"device_power_value", panel->GetValueLabel()},  {"device_wuxian_logo", panel->GetWirelessLogo()},
        {"device_Power_progress", panel->GetProgress()}, {"device_power_status", panel->GetStatusImage()},
        {"device_phone_type", panel->GetPhoneType()},    {"device_power_Layout", panel->GetStatusLayout()},
    };
    for (const auto& [name, part] : parts) {
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(part->GetName(), name);
        bool inside = false;
        // The walk up the parents proves that each part sits somewhere inside this panel.
        for (const CControlUI* c = part; c != nullptr; c = c->GetParent()) inside |= c == panel;
        EXPECT_TRUE(inside) << name;
    }
    EXPECT_FALSE(panel->GetWirelessLogo()->IsVisible()) << "until the link is wireless";
    EXPECT_TRUE(std::filesystem::exists(FileOf(panel->GetWirelessLogo()->GetBkImage())))
        << panel->GetWirelessLogo()->GetBkImage();
    EXPECT_GT(panel->GetHeight(), 0);
}

TEST_F(PowerPanel, ShowsLevelChargingStateAndWirelessLink) {
    struct Case {
        const char* what;
        int kind;
        std::vector<uint8_t> status;
        int progress;
        bool progressShown;
        const char* text;
        bool logoShown;
        const char* image;
        bool wireless;
    };
    // The bar is 100 minus the level, with the level capped at 100: 55 gives 45, and 200 shows
    // "100%" with 0. Byte 1 picks the picture (0 powered, 1 powering, 2 power), and byte 3 set
    // means a wireless link. Charging over the air switches to the wuxian picture and hides the
    // bar. Kind 1 reports the same wireless charging but keeps the logo hidden.
    const Case cases[] = {
        {"charged, wired", 2, {50, 0, 0, 0, 0, 0}, 50, true, "50%", false, "powered.png", false},
        {"charging, wired", 2, {55, 1, 9, 0, 7, 0}, 45, true, "55%", false, "powering.png", false},
        {"charging over the air",
         2,
         {55, 1, 9, 1, 7, 0},
         45,
         false,
         "55%",
         true,
         "wuxian_powering.png",
         true},
        {"state 2 over the air", 2, {100, 2, 0, 1, 0, 0}, 0, true, "100%", true, "power.png", true},
        {"state 0 over the air", 2, {20, 0, 0, 1, 0, 0}, 80, true, "20%", true, "powered.png", true},
        {"empty", 2, {0, 2, 0, 0, 0, 0}, 100, true, "0%", false, "power.png", false},
        {"a level past 100 shows full",
         2,
         {200, 0, 0, 0, 0, 0},
         0,
         true,
         "100%",
         false,
         "powered.png",
         false},
        {"other kinds keep the logo hidden",
         1,
         {55, 1, 0, 1, 0, 0},
         45,
         false,
         "55%",
         false,
         "wuxian_powering.png",
         true},
    };
    for (const Case& c : cases) {
        CMpDevicePowerUI* panel = NewPanel(c.kind);
        ASSERT_NE(panel, nullptr) << c.what;
        panel->ShowStatus(c.status.data(), c.status.size());
        EXPECT_EQ(panel->GetProgress()->GetValue(), c.progress) << c.what;
        EXPECT_EQ(panel->GetProgress()->IsVisible(), c.progressShown) << c.what;
        EXPECT_EQ(panel->GetValueLabel()->GetText(), c.text) << c.what;
        EXPECT_EQ(panel->GetWirelessLogo()->IsVisible(), c.logoShown) << c.what;
        EXPECT_EQ(panel->GetStatusImage()->GetBkImage(), std::string("file='power/") + c.image + "'")
            << c.what;
        EXPECT_TRUE(std::filesystem::exists(FileOf(panel->GetStatusImage()->GetBkImage()))) << c.what;
        EXPECT_EQ(panel->IsWirelessCharging(), c.wireless) << c.what;
        // Only kind 3 sets a phone picture.
        EXPECT_EQ(panel->GetPhoneType()->GetBkImage(), "") << c.what << ": only kind 3 shows the phone";
    }
}

TEST_F(PowerPanel, TheWirelessLogoFollowsTheLink) {
    CMpDevicePowerUI* panel = NewPanel(2);
    ASSERT_NE(panel, nullptr);
    const uint8_t overTheAir[] = {40, 1, 0, 1, 0, 0};
    const uint8_t wired[] = {40, 1, 0, 0, 0, 0};
    panel->ShowStatus(overTheAir, sizeof overTheAir);
    EXPECT_TRUE(panel->GetWirelessLogo()->IsVisible());
    EXPECT_FALSE(panel->GetProgress()->IsVisible());
    // Going back to wired brings back the bar and the plain charging picture, and it hides the
    // logo.
    panel->ShowStatus(wired, sizeof wired);
    EXPECT_FALSE(panel->GetWirelessLogo()->IsVisible());
    EXPECT_TRUE(panel->GetProgress()->IsVisible()) << "the bar comes back";
    EXPECT_FALSE(panel->IsWirelessCharging());
    EXPECT_EQ(panel->GetStatusImage()->GetBkImage(), "file='power/powering.png'");

    // An unknown charging state leaves the picture and the bar.
    panel->ShowStatus(overTheAir, sizeof overTheAir);
    const uint8_t unknown[] = {30, 5, 0, 1, 0, 0};
    // State 5 has no picture, so the wireless picture and the hidden bar from the previous call
    // remain, while the label still updates.
    panel->ShowStatus(unknown, sizeof unknown);
    EXPECT_EQ(panel->GetStatusImage()->GetBkImage(), "file='power/wuxian_powering.png'");
    EXPECT_FALSE(panel->GetProgress()->IsVisible());
    EXPECT_EQ(panel->GetValueLabel()->GetText(), "30%") << "the level still shows";
}

TEST_F(PowerPanel, KindThreeShowsThePhoneOnTheCharger) {
    struct Case {
        uint8_t code;
        const char* type;
    };
    // Byte 5 names the phone: 1, 2 and 3 have their own types, and every other code reads as
    // no_device.
    const Case cases[] = {
        {1, "iphone"}, {2, "samsung"}, {3, "other"}, {0, "no_device"}, {4, "no_device"}, {255, "no_device"},
    };
    CMpDevicePowerUI* panel = NewPanel(3);
    ASSERT_NE(panel, nullptr);
    for (const Case& c : cases) {
        const uint8_t status[] = {80, 0, 0, 1, 0, c.code};
        panel->ShowStatus(status, sizeof status);
        const std::string key = std::string("Phone_type_") + c.type;
        CControlUI* phone = panel->GetPhoneType();
        EXPECT_EQ(phone->GetBkImage(), "file='power/" + key + ".png'") << int(c.code);
        EXPECT_TRUE(std::filesystem::exists(FileOf(phone->GetBkImage()))) << int(c.code);
        // The tooltip is the resource text for the key, so the panel leaves the control's text key
        // empty.
        EXPECT_EQ(phone->GetToolTip(), ui::CResourceManager::GetInstance()->GetText(key)) << int(c.code);
        EXPECT_EQ(phone->GetTextKey(), "") << "the key is the tooltip";
        // Even with byte 3 set, kind 3 never shows the logo.
        EXPECT_FALSE(panel->GetWirelessLogo()->IsVisible()) << "kind 3 leaves the logo";
    }
}

TEST_F(PowerPanel, ShortOrMissingInputReadsAsZeros) {
    CMpDevicePowerUI* panel = NewPanel(3);
    ASSERT_NE(panel, nullptr);
    // On the heap so that reading past the end is caught.
    auto one = std::make_unique<uint8_t[]>(1);
    one[0] = 77;
    panel->ShowStatus(one.get(), 1);
    EXPECT_EQ(panel->GetProgress()->GetValue(), 23);
    EXPECT_EQ(panel->GetValueLabel()->GetText(), "77%");
    EXPECT_EQ(panel->GetStatusImage()->GetBkImage(), "file='power/powered.png'");
    EXPECT_EQ(panel->GetPhoneType()->GetBkImage(), "file='power/Phone_type_no_device.png'");
    EXPECT_FALSE(panel->IsWirelessCharging());

    // A null buffer reads as all zeros whatever the length, giving "0%" and a full bar.
    panel->ShowStatus(nullptr, 6);
    EXPECT_EQ(panel->GetValueLabel()->GetText(), "0%");
    EXPECT_EQ(panel->GetProgress()->GetValue(), 100);

    // A long report: only the first bytes count.
    std::vector<uint8_t> longReport(300, 0);
    longReport[0] = 64;
    longReport[1] = 1;
    longReport[5] = 2;
    // Level 64, state 1 and phone code 2 produce "64%", "powering" and samsung.
    panel->ShowStatus(longReport.data(), longReport.size());
    EXPECT_EQ(panel->GetValueLabel()->GetText(), "64%");
    EXPECT_EQ(panel->GetStatusImage()->GetBkImage(), "file='power/powering.png'");
    EXPECT_EQ(panel->GetPhoneType()->GetBkImage(), "file='power/Phone_type_samsung.png'");
}

TEST_F(PowerPanel, StatusLayoutAndActivation) {
    CMpDevicePowerUI* panel = NewPanel(2);
    ASSERT_NE(panel, nullptr);
    panel->SetName("power_0");
    // Hiding the status layout also hides the parts inside it, such as the bar.
    panel->ShowStatusLayout(false);
    EXPECT_FALSE(panel->GetStatusLayout()->IsVisible());
    EXPECT_FALSE(panel->GetProgress()->IsVisible()) << "the parts go with it";
    panel->ShowStatusLayout(true);
    EXPECT_TRUE(panel->GetStatusLayout()->IsVisible());

    panel->SetKind(3, 7);
    EXPECT_EQ(panel->GetKind(), 3);
    EXPECT_EQ(panel->GetSecond(), 7);

    window_->notifications.clear();
    // Activate succeeds and sends selectchanged under the panel's name.
    EXPECT_TRUE(panel->Activate());
    EXPECT_EQ(window_->Senders("selectchanged"), std::vector<std::string>{"power_0"});
}

TEST_F(PowerPanel, APanelWithoutPartsIsLeftAlone) {
    // The bare panel has no parts, so its getters return null. The calls below must cope with
    // that, yet it still works out wireless charging from state 1 over the link.
    auto* bare = window_->Find<CMpDevicePowerUI>("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetProgress(), nullptr);
    bare->SetKind(3, 0);
    const uint8_t status[] = {55, 1, 0, 1, 0, 1};
    bare->ShowStatus(status, sizeof status);
    bare->ShowStatusLayout(false);
    EXPECT_TRUE(bare->IsWirelessCharging());
}

}  // namespace
}  // namespace nurak::controls
