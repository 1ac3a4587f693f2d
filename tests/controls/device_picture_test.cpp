// The device picture: key buttons with their overlays and marks, and the
// selection panel's rubber band, driven with the mouse.

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <string>
#include <vector>

#include "controls/controls_harness.h"
#include "controls/device_key_button.h"
#include "controls/select_panel.h"
#include "support/temp_dir.h"
#include "ui/default_look.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using ui::UiPoint;

// Four keys, a plain button, a key nested in a layout and a hidden key on a
// panel that fills the window. Gaps between them are the panel's own.
const char* kPanel = R"(<SelectPanel name="panel">
    <DeviceKeyButton name="k1" float="true" pos="10,10,50,50"/>
    <DeviceKeyButton name="k2" float="true" pos="60,10,100,50"/>
    <DeviceKeyButton name="k3" float="true" pos="10,60,50,100"/>
    <DeviceKeyButton name="k4" float="true" pos="110,110,150,150"/>
    <Button name="plain" float="true" pos="60,60,100,100"/>
    <HorizontalLayout float="true" pos="160,10,260,60"><DeviceKeyButton name="nested"/></HorizontalLayout>
    <DeviceKeyButton name="hidden" float="true" pos="200,120,240,160" visible="false"/>
  </SelectPanel>)";

// The device key names whose marks are read. The nested and hidden keys are included so that a
// band over them shows they stay unmarked. The plain button is left out, since it has no mark.
const std::vector<std::string> kKeys = {"k1", "k2", "k3", "k4", "nested", "hidden"};

// Reads the current selected mark of each key in kKeys, by name, from the open window.
std::map<std::string, int> Marks(LayoutWindow& window) {
    std::map<std::string, int> marks;
    for (const std::string& name : kKeys)
        marks[name] = window.Find<CDeviceKeyButtonUI>(name)->GetSelectedMark();
    return marks;
}

// Builds the expected marks: every key in kKeys gets 0, then each listed name gets 1. Marked({})
// expects no key marked.
std::map<std::string, int> Marked(std::initializer_list<const char*> names) {
    std::map<std::string, int> marks;
    for (const std::string& name : kKeys) marks[name] = 0;
    for (const char* name : names) marks[name] = 1;
    return marks;
}

// Press, one move to the integer midpoint, a move to the end, then release at the end. For
// example, (5,5) to (105,30) passes through (55,17).
void DragOn(ui::CControlUI* control, UiPoint from, UiPoint to) {
    UiDriver::Press(control, from);
    UiDriver::Drag(control, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    UiDriver::Drag(control, to);
    UiDriver::Release(control, to);
}

TEST(SelectPanel, ADragMarksTheKeysItsBandMeetsAndSaysSo) {
    struct Case {
        const char* what;
        UiPoint from;
        UiPoint to;
        std::map<std::string, int> marks;
    };
    // One after another on the same panel: each drag sets every mark anew.
    const Case cases[] = {
        {"down and right over the top row", {5, 5}, {105, 30}, Marked({"k1", "k2"})},
        {"up and left over the same band", {105, 30}, {5, 5}, Marked({"k1", "k2"})},
        {"up and right", {5, 105}, {55, 55}, Marked({"k3"})},
        {"a straight line down crosses the first column", {30, 5}, {30, 105}, Marked({"k1", "k3"})},
        {"over the plain button, the nested key and the hidden one", {55, 55}, {290, 190}, Marked({"k4"})},
        {"over nothing clears every mark", {160, 160}, {190, 190}, Marked({})},
    };
    LayoutWindow window(testing::ControlsWindow(kPanel));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* panel = window.Find<CSelectPanelUI>("panel");
    ASSERT_NE(panel, nullptr);
    // Traced on the panel: the band from (5,5) to (105,30) meets k1 (x 10..50) and k2 (x 60..100)
    // but not k3, which starts at y 60. The band from (5,105) to (55,55) spans x 5..55 and y
    // 55..105, so it meets k3 but misses the plain button at x 60. The zero-width line at x 30
    // meets k1 and k3. The last band, 160..190, lies in a gap. Each case starts from the marks the
    // previous one left, so a drag that clears k4 proves marks are reset.
    for (const Case& c : cases) {
        // Notifications are cleared per case, so exactly one click_select_end from the panel
        // belongs to this drag.
        window.notifications.clear();
        DragOn(panel, c.from, c.to);
        EXPECT_EQ(Marks(window), c.marks) << c.what;
        EXPECT_EQ(window.Senders("click_select_end"), std::vector<std::string>{"panel"}) << c.what;
        EXPECT_FALSE(panel->IsDragging()) << c.what;
    }
    // The plain button stays a plain ButtonUI, which is why the band passing over it marks
    // nothing.
    EXPECT_EQ(window.Find<ui::CButtonUI>("plain")->GetClass(), "ButtonUI");
    window.DestroyWindow();
}

TEST(SelectPanel, AClickWithoutMovementKeepsTheMarksAndSendsNothing) {
    LayoutWindow window(testing::ControlsWindow(kPanel));
    ASSERT_TRUE(window.Open());
    auto* panel = window.Find<CSelectPanelUI>("panel");
    // k1 is marked beforehand, so a press without movement can be seen to leave the existing marks
    // alone.
    window.Find<CDeviceKeyButtonUI>("k1")->SetSelectedMark(1);
    window.notifications.clear();
    // A press and release at one point, and then a click elsewhere, never move the mouse while
    // pressed, so no band forms.
    UiDriver::Press(panel, {5, 5});
    UiDriver::Release(panel, {5, 5});
    UiDriver::Click(panel, {105, 30});
    EXPECT_EQ(window.Count("click_select_end"), 0u);
    EXPECT_EQ(Marks(window), Marked({"k1"}));

    // A press on a key is the key's: no band starts there.
    UiDriver::Press(window.Find("k2"), {80, 30});
    UiDriver::Release(window.Find("k2"), {80, 30});
    // The press at (80,30) lies inside k2 (60..100, 10..50). The panel itself must not end up
    // pressed, and no band end is sent.
    EXPECT_FALSE(panel->IsPressed());
    EXPECT_EQ(window.Count("click_select_end"), 0u);
    window.DestroyWindow();
}

TEST(DeviceKeyButton, ADoubleClickOnAnEnabledKeySendsDbclick) {
    struct Case {
        const char* what;
        const char* enabled;
        size_t sent;
    };
    // The enabled key must send one dbclick named "key"; the disabled one sends none. `sent` is
    // the number of copies of "key" expected.
    const Case cases[] = {
        {"enabled", "true", 1},
        {"disabled", "false", 0},
    };
    for (const Case& c : cases) {
        LayoutWindow window(testing::ControlsWindow(
            std::string(
                R"(<SelectPanel><DeviceKeyButton name="key" float="true" pos="10,10,50,50" enabled=")") +
            c.enabled + R"("/></SelectPanel>)"));
        ASSERT_TRUE(window.Open());
        auto* key = window.Find<CDeviceKeyButtonUI>("key");
        UiDriver::DoubleClick(key);
        // The second press of a double click ends with a release too.
        UiDriver::Release(key, UiDriver::Centre(key));
        // The double click and the release that follows must not produce a band end from the panel
        // holding the key.
        EXPECT_EQ(window.Senders("dbclick"), std::vector<std::string>(c.sent, "key")) << c.what;
        EXPECT_EQ(window.Count("click_select_end"), 0u) << c.what;
        window.DestroyWindow();
    }
}

// Each colour channel may differ by up to `tolerance` (2 by default), which absorbs rounding in
// blending. Alpha is not compared.
bool Near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(DeviceKeyButton, OverlaysAreDrawnOverTheKeyAsSet) {
    testing::TempDir dir;
    // The light image is a solid red 40×40 square, the same size as the key.
    const std::string light = testing::SolidSvg(dir.path(), "light.svg", 40, 40, "#FF0000");
    // Only the right half: the left half shows what lies under it.
    const std::string keySet = testing::SolidSvg(dir.path(), "keyset.svg", 40, 40, "none", "#0000FF");
    const QColor key(0x40, 0x40, 0x40);
    const auto blend = [&](int fade) {
        // Expected colour of the red light at alpha `fade` over the #404040 key, rounded by adding
        // 127 before dividing by 255. At fade 128, red is (255·128 + 64·127 + 127) / 255 = 160 and
        // green and blue are (64·127 + 127) / 255 = 32, giving (160,32,32).
        const auto mix = [&](int over, int under) {
            return (over * fade + under * (255 - fade) + 127) / 255;
        };
        return QColor(mix(255, key.red()), mix(0, key.green()), mix(0, key.blue()));
    };
    struct Case {
        const char* what;
        bool lightOn;
        uint32_t fade;
        int brightness;
        int keySetHidden;
        QColor left;
        QColor right;
    };
    // Brightness 128 darkens the full red to 128. A light switched off shows the bare key whatever
    // its brightness. With the key set shown, the right half turns blue and the left half keeps
    // what lies beneath.
    const Case cases[] = {
        {"no overlay", false, 255, 255, 1, key, key},
        {"the light at full strength", true, 255, 255, 1, QColor(255, 0, 0), QColor(255, 0, 0)},
        {"the light darkened by its brightness", true, 255, 128, 1, QColor(128, 0, 0), QColor(128, 0, 0)},
        {"the light faded over the key", true, 128, 255, 1, blend(128), blend(128)},
        {"a light switched off", false, 255, 128, 1, key, key},
        {"the key set over the light", true, 255, 255, 0, QColor(255, 0, 0), QColor(0, 0, 255)},
        {"the key set alone", false, 255, 255, 0, key, QColor(0, 0, 255)},
    };
    LayoutWindow window(
        testing::ControlsWindow(R"(<HorizontalLayout><DeviceKeyButton name="key" width="40" height="40"
        bkcolor="#FF404040" lightimage=")" +
                                light + R"(" keysetimage=")" + keySet + R"("/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* button = window.Find<CDeviceKeyButtonUI>("key");
    for (const Case& c : cases) {
        // SetLightOverlay takes fade, brightness and on, in that order.
        button->SetLightOverlay(c.fade, c.brightness, c.lightOn);
        button->SetKeySetOverlayHidden(c.keySetHidden);
        // Pixels at x 10 and x 30, both at y 20, sample the left and right halves of the 40-pixel
        // key.
        const QImage image = testing::Painted(button);
        EXPECT_TRUE(Near(image.pixelColor(10, 20), c.left))
            << c.what << ": " << image.pixelColor(10, 20).name().toStdString();
        EXPECT_TRUE(Near(image.pixelColor(30, 20), c.right))
            << c.what << ": " << image.pixelColor(30, 20).name().toStdString();
    }
    window.DestroyWindow();
}

TEST(DeviceKeyButton, ChangesAreKeptAndRepainted) {
    struct Case {
        const char* what;
        std::function<void(CDeviceKeyButtonUI&)> change;
        std::function<bool(const CDeviceKeyButtonUI&)> kept;
    };
    // The cases run in order on one key, so later ones see earlier changes. After "lighton" turns
    // the overlay off, the fade of 90 is kept. A lightfade of 300 reads back as 255. A
    // keysethidden of "true" reads back as 1.
    const Case cases[] = {
        {"lightimage", [](auto& k) { k.SetAttribute("lightimage", "images/key_light.svg"); },
         [](const auto& k) { return k.GetLightImage() == "images/key_light.svg"; }},
        {"keysetimage", [](auto& k) { k.SetAttribute("keysetimage", "images/key_set.svg"); },
         [](const auto& k) { return k.GetKeySetImage() == "images/key_set.svg"; }},
        {"light overlay", [](auto& k) { k.SetLightOverlay(90, 40, true); },
         [](const auto& k) {
             // The light overlay must keep all three values passed in.
             return k.IsLightOverlayOn() && k.GetLightFade() == 90 && k.GetLightBrightness() == 40;
         }},
        {"lighton", [](auto& k) { k.SetAttribute("lighton", "false"); },
         [](const auto& k) { return !k.IsLightOverlayOn() && k.GetLightFade() == 90; }},
        {"lightfade", [](auto& k) { k.SetAttribute("lightfade", "300"); },
         [](const auto& k) { return k.GetLightFade() == 255; }},
        {"lightbrightness", [](auto& k) { k.SetAttribute("lightbrightness", "10"); },
         [](const auto& k) { return k.GetLightBrightness() == 10; }},
        {"key set shown", [](auto& k) { k.SetKeySetOverlayHidden(0); },
         [](const auto& k) { return k.GetKeySetOverlayHidden() == 0; }},
        {"keysethidden", [](auto& k) { k.SetAttribute("keysethidden", "true"); },
         [](const auto& k) { return k.GetKeySetOverlayHidden() == 1; }},
        {"selected mark", [](auto& k) { k.SetSelectedMark(1); },
         [](const auto& k) { return k.GetSelectedMark() == 1; }},
    };
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout><DeviceKeyButton name="key" width="40"/>
        </HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* key = window.Find<CDeviceKeyButtonUI>("key");
    // A fresh key has fade 255, brightness 200, the light overlay off, the key set hidden (1) and
    // no mark.
    EXPECT_EQ(key->GetLightFade(), 255u);
    EXPECT_EQ(key->GetLightBrightness(), 200);
    EXPECT_FALSE(key->IsLightOverlayOn());
    EXPECT_EQ(key->GetKeySetOverlayHidden(), 1);
    EXPECT_EQ(key->GetSelectedMark(), 0);
    // The paint counter watches the key's widget. Each change must cause at least one paint after
    // Settle lets pending repaints run.
    testing::PaintCounter paints(key->widget());
    for (const Case& c : cases) {
        const int before = paints.count;
        c.change(*key);
        LayoutWindow::Settle();
        EXPECT_TRUE(c.kept(*key)) << c.what;
        EXPECT_GT(paints.count, before) << c.what;
    }
    window.DestroyWindow();
}

TEST(DeviceKeyButton, AMarkedKeyIsOutlinedInTheDefaultLook) {
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout>
        <DeviceKeyButton name="plain" width="40" height="40"/>
        <DeviceKeyButton name="skinned" width="40" height="40" bkcolor="#FF00FF00"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* plain = window.Find<CDeviceKeyButtonUI>("plain");
    auto* skinned = window.Find<CDeviceKeyButtonUI>("skinned");
    // The sample at x 1 is on the key's left edge. Before any mark, the default-look key does not
    // show the accent colour there.
    EXPECT_NE(testing::PixelAt(plain, 1, 20), QColor::fromRgba(ui::look::kAccent));
    plain->SetSelectedMark(1);
    skinned->SetSelectedMark(1);
    EXPECT_EQ(testing::PixelAt(plain, 1, 20), QColor::fromRgba(ui::look::kAccent));
    // With a bkcolor set, the same edge pixel stays the skin's green after marking, while the
    // default-look key shows the accent colour.
    EXPECT_EQ(testing::PixelAt(skinned, 1, 20), QColor(0, 255, 0)) << "a skinned key shows marks its own way";
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::controls
