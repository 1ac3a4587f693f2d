// The device selector item: built from the skin as the main window builds
// it, its icons by device kind, the synchronised-lighting box, selection
// and tab binding, what screen readers hear, and the timers that drive the
// device control it stands for.

#include <gtest/gtest.h>

#include <QAccessible>

#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "controls/controls_harness.h"
#include "controls/device_option.h"
#include "support/temp_dir.h"
#include "ui/dialog_builder.h"
#include "ui/label.h"
#include "ui/option.h"
#include "ui/resource_manager.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::PaintCounter;
using nurak::testing::UiDriver;
using ui::CControlUI;

// A device control as the item sees it, counting what the item asks.
class FakeDevice : public IDeviceOptionTarget {
  public:
    // The last item passed to AttachOption; `attached` counts how many times the item called it.
    CDeviceOptionUI* option = nullptr;
    int attached = 0;
    // Returned by DevicePage; SetUp points it at the "page" control so repaints of the device's
    // page can be counted.
    CControlUI* page = nullptr;
    bool connected = true;
    bool polling = false;
    // Set by a test to mean "a new picture waits"; TakeRepaintRequest consumes it.
    bool pictureChanged = false;
    int connectSteps = 0;
    int parameterSteps = 0;
    int steps1003 = 0;
    int steps1004 = 0;
    int statusSteps = 0;
    int repaintsTaken = 0;

    void AttachOption(CDeviceOptionUI* o) override {
        option = o;
        ++attached;
    }
    CControlUI* DevicePage() override { return page; }
    bool IsDeviceConnected() const override { return connected; }
    void OnConnectTimer() override { ++connectSteps; }
    void OnParametersTimer() override { ++parameterSteps; }
    void OnTimer1003() override { ++steps1003; }
    void OnTimer1004() override { ++steps1004; }
    bool WantsStatusPolling() const override { return polling; }
    void OnStatusTimer() override { ++statusSteps; }
    // Yields true once for each time pictureChanged was set, counting in repaintsTaken how many
    // requests the item actually took.
    bool TakeRepaintRequest() override {
        if (!pictureChanged) return false;
        pictureChanged = false;
        ++repaintsTaken;
        return true;
    }
};

// The selector strip, the device's page, a picture probe the size of the
// icon, and an item without parts.
const char* kWindow = R"(<VerticalLayout>
    <HorizontalLayout name="device_select_layout" height="90"/>
    <HorizontalLayout height="60">
      <Control name="probe" width="44" height="44" borderround="14,14"/>
      <DeviceOption name="bare"/>
    </HorizontalLayout>
    <Control name="page" bkcolor="#FF202228"/>
  </VerticalLayout>)";

// Delivers a timer as the window does when it fires.
void Fire(CDeviceOptionUI* item, uintptr_t id) {
    // Sends the timer event straight to the item's Event, so the timer step runs at once, even if
    // no real timer is armed.
    ui::TEventUI event;
    event.Type = ui::UiEventType::Timer;
    event.pSender = item;
    event.wParam = id;
    item->Event(event);
}

// Processes events until `done` holds or 5000 ms pass, and returns false only on timeout.
bool WaitFor(const std::function<bool()>& done) {
    // Generous: only catches a timer that never fires.
    return QTest::qWaitFor(done, 5000);
}

// Loads a language file of the skin for the test's life; the texts are
// emptied afterwards, as the other tests expect.
class ScopedLanguage {
  public:
    // `loaded` holds whether LoadLanguage succeeded, and tests assert on it before relying on any
    // texts.
    explicit ScopedLanguage(const char* file) {
        loaded = ui::CResourceManager::GetInstance()->LoadLanguage(file);
    }
    // Loads a language file that has no texts, then reloads the texts of the controls. folder_ is
    // destroyed only after this body has run, so the file still exists while it is loaded.
    ~ScopedLanguage() {
        const std::filesystem::path none = folder_.path() / "none.xml";
        testing::WriteFileText(none, "<Language name=\"none\"/>");
        ui::CResourceManager::GetInstance()->LoadLanguage(none.string());
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    bool loaded = false;

  private:
    // Temporary folder for the empty language file written on destruction.
    testing::TempDir folder_;
};

class DeviceOption : public ::testing::Test {
  protected:
    // The pointer goes away before the window opens, so no control is entered without being told.
    // The strip must exist because AddItem builds into it, and the fake device gets the real page
    // control.
    void SetUp() override {
        testing::MovePointerAway();
        window_ = std::make_unique<LayoutWindow>(testing::ControlsWindow(kWindow, 600, 300));
        ASSERT_TRUE(window_->Open()) << window_->GetSkinError();
        strip_ = window_->Find<ui::CContainerUI>("device_select_layout");
        ASSERT_NE(strip_, nullptr);
        device_.page = window_->Find("page");
    }
    // Settling after the window is destroyed lets deletions and pending events finish before the
    // next test opens its window.
    void TearDown() override {
        if (window_) window_->DestroyWindow();
        LayoutWindow::Settle();
    }

    // One item, built into the strip as the main window builds it.
    CDeviceOptionUI* AddItem(const std::string& name) {
        // Builds kItemLayout with the window's paint manager and the strip as parent, as the main
        // window does. The name is set afterwards so that several items can be told apart.
        ui::CDialogBuilder builder;
        CControlUI* built =
            builder.Create(CDeviceOptionUI::kItemLayout, nullptr, &window_->GetPaintManager(), strip_);
        EXPECT_NE(built, nullptr) << builder.GetLastErrorMessage();
        // The cast gives null if the layout's root is not a DeviceOption; the EXPECT above reports
        // it, and callers assert on the result.
        auto* item = dynamic_cast<CDeviceOptionUI*>(built);
        if (item != nullptr) item->SetName(name);
        LayoutWindow::Settle();
        return item;
    }

    // The item's icon as painted now, next to `image` painted by a plain
    // control of the same size.
    void ExpectIcon(CDeviceOptionUI* item, const std::string& image, const std::string& what) {
        // The probe has the icon's size and rounding. It is first painted blank so that an image
        // failing to draw cannot pass by matching an equally blank icon. Then the item's icon is
        // compared with the probe's picture, image to image.
        LayoutWindow::Settle();
        auto* probe = window_->Find("probe");
        probe->SetBkImage("");
        LayoutWindow::Settle();
        const QImage blank = testing::Painted(probe);
        probe->SetBkImage(image);
        LayoutWindow::Settle();
        const QImage expected = testing::Painted(probe);
        // Stops here if the image draws nothing, since the comparison below would prove nothing.
        ASSERT_NE(expected, blank) << what << ": " << image << " shows nothing";
        EXPECT_EQ(testing::Painted(item->GetSelectOption()), expected) << what << ": " << image;
    }

    // Held by pointer so that TearDown can destroy the window and so that SetUp can stop, through
    // its asserts, before anything is built.
    std::unique_ptr<LayoutWindow> window_;
    ui::CContainerUI* strip_ = nullptr;
    FakeDevice device_;
};

// Two items are built, so the check covers parts owned by each item rather than parts shared
// between them.
TEST_F(DeviceOption, BuildsFromTheSkinWithItsOwnParts) {
    CDeviceOptionUI* first = AddItem("item_0");
    CDeviceOptionUI* second = AddItem("item_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (CDeviceOptionUI* item : {first, second}) {
        const std::string name = item->GetName();
        EXPECT_EQ(item->GetClass(), "DeviceOption");
        const CControlUI* parts[] = {item->GetSelectOption(), item->GetSyncOption(), item->GetNameLabel()};
        for (const CControlUI* part : parts) {
            ASSERT_NE(part, nullptr) << name;
            EXPECT_EQ(part->GetParent(), item) << name << ": " << part->GetName() << " is the item's own";
        }
        // The sync box starts hidden.
        EXPECT_FALSE(item->IsSyncVisible()) << name << ": the box waits for a second device";
        EXPECT_EQ(item->GetSelectOption()->GetNormalImage(), "common/device_ico/unknow_device_normal.png")
            << name;
        EXPECT_EQ(item->GetTipKey(), "unknow_device_name_text") << name;
        EXPECT_GT(item->GetWidth(), 0) << name;
        EXPECT_GT(item->GetHeight(), 0) << name;
        // The parts lie inside the item.
        item->SetSyncVisible(true);
        LayoutWindow::Settle();
        const ui::UiRect& box = item->GetPos();
        for (const CControlUI* part : parts) {
            const ui::UiRect& r = part->GetPos();
            EXPECT_TRUE(r.left >= box.left && r.top >= box.top && r.right <= box.right &&
                        r.bottom <= box.bottom)
                << name << ": " << part->GetName();
        }
    }
    // Defaults for a new item: no tab bound, no device name, and -1 for both the name index and
    // the power index.
    EXPECT_EQ(first->GetBindTabIndex(), -1);
    EXPECT_EQ(first->GetBindTabLayoutName(), "");
    EXPECT_EQ(first->GetDeviceName(), "");
    EXPECT_EQ(first->GetNameIndex(), -1);
    EXPECT_EQ(first->GetPowerIndex(), -1);
    EXPECT_TRUE(first->GetVisibleFlag());
}

TEST_F(DeviceOption, TheDeviceKindChoosesTheIconsAndTheTooltip) {
    struct Case {
        const char* what;
        int type;
        int subtype;
        const char* prefix;
    };
    // Only type 3 looks at the subtype: 0 is hard and 1 is cloth. Subtype 2 sets nothing, so it
    // keeps soft_mp from the case before; the order of cases matters. Types 4 and 7 are both
    // headsets, while 6 and 9 fall back to unknow.
    const Case cases[] = {
        {"keyboard", 1, 0, "kb"},
        {"mouse", 2, 0, "ms"},
        {"hard mouse pad", 3, 0, "hard_mp"},
        {"cloth mouse pad", 3, 1, "soft_mp"},
        {"mouse pad of another role keeps the last set", 3, 2, "soft_mp"},
        {"headset", 4, 0, "hd"},
        {"headset (kind 7)", 7, 0, "hd"},
        {"hub", 5, 0, "hub"},
        {"mouse on a slow link is no known kind", 6, 0, "unknow"},
        {"unknown", 9, 0, "unknow"},
    };
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    ui::COptionUI* option = item->GetSelectOption();
    for (const Case& c : cases) {
        item->SetDeviceType(c.type, c.subtype);
        const std::string base = std::string("common/device_ico/") + c.prefix;
        EXPECT_EQ(item->GetDeviceType(), c.type) << c.what;
        EXPECT_EQ(item->GetDeviceSubtype(), c.subtype) << c.what;
        EXPECT_EQ(item->GetNormalIcon(), base + "_device_normal.png") << c.what;
        EXPECT_EQ(item->GetSelectedIcon(), base + "_device_selected.png") << c.what;
        EXPECT_EQ(item->GetSyncNormalIcon(), base + "_device_synchro_normal.png") << c.what;
        EXPECT_EQ(item->GetSyncSelectedIcon(), base + "_device_synchro_selected.png") << c.what;
        EXPECT_EQ(item->GetTipKey(), std::string(c.prefix) + "_device_name_text") << c.what;
        EXPECT_EQ(option->GetNormalImage(), base + "_device_normal.png") << c.what;
        // The tooltip is compared with whatever text the key maps to in the loaded language, so
        // the check holds whether or not texts are loaded.
        EXPECT_EQ(option->GetToolTip(),
                  ui::CResourceManager::GetInstance()->GetText(std::string(c.prefix) + "_device_name_text"))
            << c.what;
        // The icon shown follows selection, and a disabled option shows the normal icon.
        item->Select(false);
        ExpectIcon(item, base + "_device_normal.png", c.what);
        item->Select(true);
        ExpectIcon(item, base + "_device_selected.png", c.what);
        item->Select(false);
        option->SetEnabled(false);
        ExpectIcon(item, base + "_device_normal.png", std::string(c.what) + " (disabled)");
        option->SetEnabled(true);
    }
}

TEST_F(DeviceOption, TheTooltipNamesTheKindInTheUsersLanguage) {
    // The English texts make the tooltip a readable name; ScopedLanguage empties them again when
    // the test ends.
    ScopedLanguage english("lang/en.xml");
    ASSERT_TRUE(english.loaded);
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDeviceType(3, 1);
    EXPECT_EQ(item->GetSelectOption()->GetToolTip(), "Mouse pad (cloth)");
}

// A ticked sync box swaps the item's icon pair to the synchro icons, whether or not the box is
// visible.
TEST_F(DeviceOption, TheSyncBoxSwitchesTheIconPair) {
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDeviceType(2, 0);
    item->Select(true);
    const std::string base = "common/device_ico/ms";

    item->SetSyncVisible(true);
    EXPECT_TRUE(item->IsSyncVisible());
    EXPECT_FALSE(item->IsSyncSelected());
    ExpectIcon(item, base + "_device_selected.png", "box shown, not ticked");

    // Cleared so that only the notification caused by ticking is seen; its sender is the box,
    // "synchro_device_select".
    window_->notifications.clear();
    item->SetSyncSelected(true);
    EXPECT_TRUE(item->IsSyncSelected());
    EXPECT_EQ(window_->Senders("selectchanged"), std::vector<std::string>{"synchro_device_select"});
    EXPECT_EQ(item->GetSelectOption()->GetNormalImage(), base + "_device_synchro_normal.png");
    ExpectIcon(item, base + "_device_synchro_selected.png", "ticked, selected");
    item->Select(false);
    ExpectIcon(item, base + "_device_synchro_normal.png", "ticked, not selected");

    // Hiding the box keeps its state and so the pair.
    item->SetSyncVisible(false);
    EXPECT_FALSE(item->IsSyncVisible());
    ExpectIcon(item, base + "_device_synchro_normal.png", "ticked box hidden");

    // The user unticking the box changes the icon too.
    item->SetSyncVisible(true);
    // Settled so that the box has a position on screen before the click.
    LayoutWindow::Settle();
    UiDriver::Click(item->GetSyncOption());
    EXPECT_FALSE(item->IsSyncSelected());
    ExpectIcon(item, base + "_device_normal.png", "unticked by the user");

    window_->notifications.clear();
    // Setting the state the box already has sends no notification.
    item->SetSyncSelected(false);
    EXPECT_EQ(window_->Count("selectchanged"), 0u) << "no change, no notification";
}

TEST_F(DeviceOption, SelectionGroupAndTabBinding) {
    CDeviceOptionUI* first = AddItem("item_0");
    CDeviceOptionUI* second = AddItem("item_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Sharing a group makes the items act like radio buttons: selecting one deselects the other.
    for (CDeviceOptionUI* item : {first, second}) item->SetGroup("tab_header_device");
    first->BindTab("device_switch", 0);
    second->BindTab("device_switch", 3);
    EXPECT_EQ(second->GetBindTabLayoutName(), "device_switch");
    EXPECT_EQ(second->GetBindTabIndex(), 3);
    EXPECT_EQ(first->GetBindTabIndex(), 0);

    window_->notifications.clear();
    first->Select(true);
    EXPECT_TRUE(first->IsSelected());
    // Selecting through the item is reported with the icon option's name, "device_select", as
    // sender.
    EXPECT_EQ(window_->Senders("selectchanged"), std::vector<std::string>{"device_select"});
    second->Select(true);
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected()) << "one device at a time";

    // A click on the icon selects its item.
    UiDriver::Click(first->GetSelectOption());
    EXPECT_TRUE(first->IsSelected());
    EXPECT_FALSE(second->IsSelected());

    window_->notifications.clear();
    // Activate reports with the item's own name as sender and returns false while the item is
    // hidden.
    EXPECT_TRUE(second->Activate());
    EXPECT_EQ(window_->Senders("selectchanged"), std::vector<std::string>{"item_1"});
    second->SetVisible(false);
    EXPECT_FALSE(second->GetVisibleFlag());
    window_->notifications.clear();
    EXPECT_FALSE(second->Activate()) << "a hidden item is not activated";
    EXPECT_EQ(window_->Count("selectchanged"), 0u);
    second->SetVisible(true);
    EXPECT_TRUE(second->GetVisibleFlag());

    // The flag is the item's own: hiding the strip leaves it.
    strip_->SetVisible(false);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(first->GetVisibleFlag());
    strip_->SetVisible(true);
}

TEST_F(DeviceOption, AnItemWithoutPartsIgnoresWhatNeedsThem) {
    // "bare" is declared directly in kWindow without kItemLayout, so it has no parts; calls that
    // need them are expected to do nothing and not crash.
    auto* bare = window_->Find<CDeviceOptionUI>("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSelectOption(), nullptr);
    bare->BindTab("device_switch", 2);
    EXPECT_EQ(bare->GetBindTabIndex(), -1);
    EXPECT_EQ(bare->GetBindTabLayoutName(), "");
    bare->Select(true);
    EXPECT_FALSE(bare->IsSelected());
    bare->SetSyncVisible(true);
    bare->SetSyncSelected(true);
    EXPECT_FALSE(bare->IsSyncVisible());
    EXPECT_FALSE(bare->IsSyncSelected());
    bare->SetNameText("mouse");
    bare->SetGroup("tab_header_device");
    bare->SetDeviceType(2, 0);
    // The icon names are still worked out and stored even though no option exists to show them.
    EXPECT_EQ(bare->GetNormalIcon(), "common/device_ico/ms_device_normal.png") << "kept for when parts come";
    // What is the item's own still works.
    bare->SetPowerContainer("device_power_switch", 4);
    EXPECT_EQ(bare->GetPowerContainer(), "device_power_switch");
    EXPECT_EQ(bare->GetPowerIndex(), 4);
}

TEST_F(DeviceOption, NamesAndWhatScreenReadersHear) {
    ScopedLanguage english("lang/en.xml");
    ASSERT_TRUE(english.loaded);
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);

    // A null name is ignored entirely, index included. A negative index changes the name but keeps
    // the last index.
    item->SetDeviceName("mouse3389", 4);
    item->SetDeviceName(nullptr, 2);
    EXPECT_EQ(item->GetDeviceName(), "mouse3389") << "a null name is ignored";
    EXPECT_EQ(item->GetNameIndex(), 4);
    item->SetDeviceName("mouse", -1);
    EXPECT_EQ(item->GetDeviceName(), "mouse");
    EXPECT_EQ(item->GetNameIndex(), 4) << "a negative index keeps the last";
    EXPECT_EQ(item->GetName(), "item_0") << "the control's own name is another";

    item->SetDeviceType(3, 1);
    item->SetGroup("tab_header_device");
    item->SetNameText("MousePad");
    // SetNameText takes a language key, here "MousePad", and the label shows its text.
    EXPECT_EQ(item->GetNameLabel()->GetText(), "Mouse pad") << "the kind name is a language key";

    // The icon is exposed to screen readers as a radio button. Its name is the label's text, and
    // its description is the option's name.
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(item->GetSelectOption()->widget());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->role(), QAccessible::RadioButton);
    EXPECT_EQ(icon->text(QAccessible::Name).toStdString(), "Mouse pad") << "the name shown, not the tooltip";
    EXPECT_EQ(icon->text(QAccessible::Description).toStdString(), "device_select");
    item->Select(true);
    EXPECT_TRUE(icon->state().checked);

    // Without a shown name the tooltip names it.
    item->SetNameText("");
    // With no shown name, the screen reader's name falls back to the tooltip and follows changes
    // of kind.
    EXPECT_EQ(icon->text(QAccessible::Name).toStdString(), "Mouse pad (cloth)");
    item->SetDeviceType(1, 0);
    EXPECT_EQ(icon->text(QAccessible::Name).toStdString(), "Keyboard");

    // The sync box has its own description and a name that is not empty.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(item->GetSyncOption()->widget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Description).toStdString(), "synchro_device_select");
    EXPECT_FALSE(box->text(QAccessible::Name).isEmpty()) << "the box says what it does";
}

// ---- timers ------------------------------------------------------------------

TEST_F(DeviceOption, SetDeviceLinksBothWays) {
    // SetDevice calls AttachOption on the new device. Passing null only drops the link.
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    EXPECT_EQ(item->GetDevice(), &device_);
    EXPECT_EQ(device_.option, item);
    EXPECT_EQ(device_.attached, 1);
    item->SetDevice(nullptr);
    EXPECT_EQ(item->GetDevice(), nullptr);
    EXPECT_EQ(device_.attached, 1) << "unlinking does not call the device";
    // Timers of an item without device do nothing.
    item->StartDeviceTimer(CDeviceOptionUI::kParametersTimer, 1);
    Fire(item, CDeviceOptionUI::kParametersTimer);
    EXPECT_EQ(device_.parameterSteps, 0);
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kParametersTimer));
}

TEST_F(DeviceOption, TheStartUpStepThenOneRepaintAndTheStatusPoll) {
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    item->Select(true);
    device_.polling = true;
    device_.pictureChanged = true;
    LayoutWindow::Settle();
    // The counter is attached after settling, so it counts only the repaints that the timers
    // cause.
    PaintCounter pagePaints(device_.page->widget());

    // StartDeviceTimers arms the start-up timer at 500 ms. After its single step, the status poll
    // is armed at 5000 ms and one repaint is taken.
    item->StartDeviceTimers();
    EXPECT_EQ(item->GetDeviceTimerElapse(CDeviceOptionUI::kConnectTimer), 500u);
    ASSERT_TRUE(WaitFor([&] { return device_.connectSteps == 1; }));
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kConnectTimer)) << "1001 runs once";
    EXPECT_EQ(item->GetDeviceTimerElapse(CDeviceOptionUI::kStatusTimer), 5000u);

    // The first picture is shown once; nothing polls for more.
    ASSERT_TRUE(WaitFor([&] { return device_.repaintsTaken == 1; }));
    LayoutWindow::Settle();
    EXPECT_GT(pagePaints.count, 0) << "the page was invalidated";
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer));
    LayoutWindow::Settle(50);
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer))
        << "1000 is not re-armed by itself";
    EXPECT_EQ(device_.connectSteps, 1);

    // The status poll goes on while wanted and connected.
    Fire(item, CDeviceOptionUI::kStatusTimer);
    EXPECT_EQ(device_.statusSteps, 1);
    EXPECT_EQ(item->GetDeviceTimerElapse(CDeviceOptionUI::kStatusTimer), 5000u);
    device_.polling = false;
    // The step still runs when polling is no longer wanted; only the re-arming stops.
    Fire(item, CDeviceOptionUI::kStatusTimer);
    EXPECT_EQ(device_.statusSteps, 2);
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kStatusTimer)) << "no longer wanted";
    device_.polling = true;
    // Re-armed by hand so that the disconnected case starts from an armed timer.
    item->StartDeviceTimer(CDeviceOptionUI::kStatusTimer, 5000);
    device_.connected = false;
    Fire(item, CDeviceOptionUI::kStatusTimer);
    EXPECT_EQ(device_.statusSteps, 3);
    EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kStatusTimer)) << "the device is gone";
}

TEST_F(DeviceOption, ADisconnectedDeviceReArmsNothing) {
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    item->Select(true);
    device_.connected = false;
    device_.polling = true;
    device_.pictureChanged = true;

    // Even with the device disconnected, the start-up step runs. Afterwards no timer in the range
    // from the repaint timer to the status timer is armed.
    item->StartDeviceTimers();
    ASSERT_TRUE(WaitFor([&] { return device_.connectSteps == 1; })) << "the start-up step runs all the same";
    for (uintptr_t id = CDeviceOptionUI::kRepaintTimer; id <= CDeviceOptionUI::kStatusTimer; ++id)
        EXPECT_FALSE(item->IsDeviceTimerArmed(id)) << id;

    // A repaint asked for meanwhile fires once and is not taken.
    item->RequestRepaint();
    ASSERT_TRUE(WaitFor([&] { return !item->IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer); }));
    LayoutWindow::Settle(30);
    EXPECT_EQ(device_.repaintsTaken, 0);
    EXPECT_TRUE(device_.pictureChanged);
    for (uintptr_t id = CDeviceOptionUI::kRepaintTimer; id <= CDeviceOptionUI::kStatusTimer; ++id)
        EXPECT_FALSE(item->IsDeviceTimerArmed(id)) << id;
    EXPECT_EQ(device_.statusSteps, 0);
}

// Three requests arm one 5 ms timer that checks once. The page is repainted only if the item is
// selected, the device is connected and a picture is waiting.
TEST_F(DeviceOption, RepaintRequestsCoalesceAndOnlyTheShownConnectedPageRepaints) {
    struct Case {
        const char* what;
        bool selected;
        bool connected;
        bool pictureChanged;
        bool repaints;
    };
    const Case cases[] = {
        {"shown, connected, changed", true, true, true, true},
        {"another device is shown", false, true, true, false},
        {"gone", true, false, true, false},
        {"nothing changed", true, true, false, false},
    };
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    for (const Case& c : cases) {
        item->Select(c.selected);
        device_.connected = c.connected;
        device_.pictureChanged = c.pictureChanged;
        device_.repaintsTaken = 0;
        LayoutWindow::Settle();
        // A fresh counter for each case, attached after settling, so paints from an earlier case
        // are not counted.
        PaintCounter pagePaints(device_.page->widget());
        for (int i = 0; i < 3; ++i) item->RequestRepaint();
        EXPECT_EQ(item->GetDeviceTimerElapse(CDeviceOptionUI::kRepaintTimer), 5u) << c.what;
        ASSERT_TRUE(WaitFor([&] { return !item->IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer); }))
            << c.what;
        LayoutWindow::Settle(20);
        EXPECT_EQ(device_.repaintsTaken, c.repaints ? 1 : 0) << c.what << ": three requests, one check";
        EXPECT_EQ(pagePaints.count > 0, c.repaints) << c.what;
        EXPECT_FALSE(item->IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer)) << c.what;
    }
}

TEST_F(DeviceOption, TheDeviceStepsRunOnce) {
    struct Case {
        uintptr_t id;
        // A pointer to the FakeDevice counter that the timer's step increments.
        int FakeDevice::*steps;
    };
    const Case cases[] = {
        {CDeviceOptionUI::kParametersTimer, &FakeDevice::parameterSteps},
        {CDeviceOptionUI::kTimer1003, &FakeDevice::steps1003},
        {CDeviceOptionUI::kTimer1004, &FakeDevice::steps1004},
    };
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    for (const Case& c : cases) {
        // Each of these timers runs its step once and then disarms; none of them re-arms itself.
        ASSERT_TRUE(item->StartDeviceTimer(c.id, 10)) << c.id;
        ASSERT_TRUE(WaitFor([&] { return device_.*c.steps == 1; })) << c.id;
        LayoutWindow::Settle(60);
        EXPECT_EQ(device_.*c.steps, 1) << c.id << ": one-shot";
        EXPECT_FALSE(item->IsDeviceTimerArmed(c.id)) << c.id;
    }
    // The one-shot timers never run the start-up step or the status step.
    EXPECT_EQ(device_.connectSteps + device_.statusSteps, 0);
    // Timer ids outside the item's own range are refused.
    EXPECT_FALSE(item->StartDeviceTimer(999, 10));
    EXPECT_FALSE(item->StartDeviceTimer(1006, 10));

    // An item that is in no window cannot arm a timer, and a repaint request on it arms nothing.
    CDeviceOptionUI loose;
    EXPECT_FALSE(loose.StartDeviceTimer(CDeviceOptionUI::kParametersTimer, 10)) << "in no window";
    loose.RequestRepaint();
    EXPECT_FALSE(loose.IsDeviceTimerArmed(CDeviceOptionUI::kRepaintTimer));
}

// Once the item is removed from the strip, its 20 ms timer does not run, even after 80 ms of
// settling.
TEST_F(DeviceOption, TimersStopWithTheItem) {
    CDeviceOptionUI* item = AddItem("item_0");
    ASSERT_NE(item, nullptr);
    item->SetDevice(&device_);
    item->StartDeviceTimer(CDeviceOptionUI::kParametersTimer, 20);
    strip_->Remove(item);
    LayoutWindow::Settle(80);
    EXPECT_EQ(device_.parameterSteps, 0);
}

// ---- skin ----------------------------------------------------------------------

TEST(DeviceSelectorSkin, EveryTextKeyIsInBothLanguages) {
    // NURAK_SOURCE_DIR is given by the build; the skin is read from the source tree.
    const std::string skin = NURAK_SOURCE_DIR "/skin/";
    std::map<std::string, std::set<std::string>> languages;
    // Collects the text ids of each language file, keyed by the file's path.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((skin + language).c_str())) << language;
        for (const pugi::xml_node& text : doc.child("Language").children("Text"))
            languages[language].insert(text.attribute("id").as_string());
    }
    // The keys the layouts name, and those the program gives: the kinds'
    // tooltips, the kind names under the icons, the phone types.
    std::set<std::string> keys = {"Phone_type_iphone",
                                  "Phone_type_samsung",
                                  "Phone_type_other",
                                  "Phone_type_no_device",
                                  "mouse",
                                  "keyboard",
                                  "MousePad",
                                  "HD",
                                  "mouse3389"};
    // One tooltip key for each icon prefix used by SetDeviceType.
    for (const char* prefix : {"kb", "ms", "hard_mp", "soft_mp", "hd", "hub", "unknow"})
        keys.insert(std::string(prefix) + "_device_name_text");
    // Adds every text or tooltip key marked resourcetext="true" in the item's layout files.
    for (const char* file : {"DeviceOption.xml", "MpDevicePower.xml"}) {
        pugi::xml_document doc;
        const std::string path = skin + "XML/CustomControlXML/" + file;
        ASSERT_TRUE(doc.load_file(path.c_str())) << path;
        for (const pugi::xpath_node& n : doc.select_nodes("//*[@resourcetext='true']"))
            for (const char* attribute : {"text", "tooltip"})
                if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty())
                    keys.insert(key);
    }
    // Each key must exist in each language, so a key missing from either file fails and names that
    // file.
    for (const auto& [language, ids] : languages)
        for (const std::string& key : keys)
            EXPECT_TRUE(ids.count(key)) << key << " missing from " << language;
}

}  // namespace
}  // namespace nurak::controls
