// A light zone of a device picture showing its LED's colour: over its light
// image, else its pushed or hot image, else as a glow; and painted again only
// when the colour changes.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <string>

#include "controls/controls_harness.h"
#include "controls/device_key_button.h"
#include "support/temp_dir.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;

// Colours are packed with red in the low byte and blue in the third, so kRed is 0x0000FF and kBlue
// 0xFF0000; the repaint test shows that bits above the blue byte play no part in the comparison.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
// The same grey as the key's bkcolor "#FF404040" in Key(), so a pixel equal to kKey means nothing
// was drawn over the key.
const QColor kKey(0x40, 0x40, 0x40);

// Compares only red, green and blue, each within `tolerance`, and ignores alpha; the default of 3
// absorbs the rounding of blending and of SVG edges.
bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` laid over the key at opacity level / 255.
QColor Over(const QColor& over, int level) {
    // Rounded integer blend of one channel. Blue at level 128 over kKey gives (255*128 + 64*127 +
    // 127) / 255 = 160, and red and green give (64*127 + 127) / 255 = 32, so Over(blue, 128) is
    // (32, 32, 160).
    const auto mix = [&](int o, int u) { return (o * level + u * (255 - level) + 127) / 255; };
    return QColor(mix(over.red(), kKey.red()), mix(over.green(), kKey.green()), mix(over.blue(), kKey.blue()));
}

// The colour as "#rrggbb", used only to make failure messages readable.
std::string Name(const QColor& c) {
    return c.name().toStdString();
}

// A 40 x 40 key of kKey at the window's top left with the given images.
std::string Key(const std::string& images) {
    // `images` is pasted into the tag just before "/>", so it must hold whole attributes such as
    // lightimage="...". The bkcolor gives every case the same plain grey to compare against.
    return testing::ControlsWindow(R"(<HorizontalLayout><DeviceKeyButton name="key" width="40" height="40"
        bkcolor="#FF404040" )" +
                                   images + R"(/></HorizontalLayout>)");
}

TEST(DeviceKeyButtonLight, TheLedsColourIsDrawnInTheZonesShape) {
    testing::TempDir dir;
    // White on the right half only, as the skin's light pictures are white.
    const std::string rightHalf = testing::SolidSvg(dir.path(), "half.svg", 40, 40, "none", "#FFFFFF");
    // The zone picture is orange on its right half only; the cases using it still expect the LED's
    // own colour there. Only the picture's shape is taken, never its colour.
    const std::string orange = testing::SolidSvg(dir.path(), "zone.svg", 40, 40, "none", "#E4572E");
    struct Case {
        const char* what;
        std::string images;
        uint32_t rgb;
        int level;
        QColor left;
        QColor right;
    };
    // Each case checks two pixels: (8,20) in the left half, where the zone is transparent and must
    // stay kKey, and (32,20) in the right half, which must show the LED colour blended at level /
    // 255. A level of 900 is expected to look the same as 255.
    const Case cases[] = {
        {"red at full strength over the light image", "lightimage=\"" + rightHalf + "\"", kRed, 255, kKey,
         QColor(255, 0, 0)},
        {"green at full strength", "lightimage=\"" + rightHalf + "\"", kGreen, 255, kKey, QColor(0, 255, 0)},
        {"blue at half strength", "lightimage=\"" + rightHalf + "\"", kBlue, 128, kKey, Over(QColor(0, 0, 255), 128)},
        {"level 0 draws nothing", "lightimage=\"" + rightHalf + "\"", kRed, 0, kKey, kKey},
        {"a level above 255 is full strength", "lightimage=\"" + rightHalf + "\"", kRed, 900, kKey,
         QColor(255, 0, 0)},
        {"the pushed image's shape without a light image, in the LED's colour", "pushedimage=\"" + orange + "\"",
         kRed, 255, kKey, QColor(255, 0, 0)},
        {"the hot image's shape without a pushed one", "hotimage=\"" + orange + "\"", kGreen, 255, kKey,
         QColor(0, 255, 0)},
    };
    // Each case opens its own window so that neither a colour nor an image from the previous case
    // can carry over; the window is destroyed at the end of every pass.
    for (const Case& c : cases) {
        LayoutWindow window(Key(c.images));
        ASSERT_TRUE(window.Open()) << c.what;
        auto* key = window.Find<CDeviceKeyButtonUI>("key");
        key->SetLightColour(c.rgb, c.level);
        const QImage image = testing::Painted(key);
        EXPECT_TRUE(Near(image.pixelColor(8, 20), c.left)) << c.what << ": left " << Name(image.pixelColor(8, 20));
        EXPECT_TRUE(Near(image.pixelColor(32, 20), c.right))
            << c.what << ": right " << Name(image.pixelColor(32, 20));
        window.DestroyWindow();
    }
}

// A light image whose file does not exist falls back to the same glow as no images at all.
TEST(DeviceKeyButtonLight, AZoneWithoutImagesGlowsInTheMiddle) {
    struct Case {
        const char* what;
        const char* images;
    };
    const Case cases[] = {
        {"no images at all", ""},
        {"a light image that cannot be drawn", "lightimage=\"missing/none.svg\""},
    };
    for (const Case& c : cases) {
        LayoutWindow window(Key(c.images));
        ASSERT_TRUE(window.Open()) << c.what;
        auto* key = window.Find<CDeviceKeyButtonUI>("key");
        key->SetLightColour(kRed, 255);
        const QImage image = testing::Painted(key);
        // The glow is soft, so its middle is allowed a wider tolerance of 8 rather than the
        // default 3.
        EXPECT_TRUE(Near(image.pixelColor(20, 20), QColor(255, 0, 0), 8))
            << c.what << ": middle " << Name(image.pixelColor(20, 20));
        // Soft, rounded: the corners keep the key's own look.
        EXPECT_TRUE(Near(image.pixelColor(1, 1), kKey)) << c.what << ": corner " << Name(image.pixelColor(1, 1));
        // Level 0 removes the glow entirely, in both cases.
        key->SetLightColour(kRed, 0);
        EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), kKey)) << c.what << ": level 0";
        window.DestroyWindow();
    }
}

// The LED colour and the light overlay are separate states. While a colour is set it wins over the
// overlay, whether the overlay is on or off. ClearLightColour hands the zone back to whatever
// overlay state was last given.
TEST(DeviceKeyButtonLight, TheColourReplacesTheLightOverlayUntilCleared) {
    testing::TempDir dir;
    const std::string white = testing::SolidSvg(dir.path(), "white.svg", 40, 40, "#FFFFFF");
    LayoutWindow window(Key("lightimage=\"" + white + "\""));
    ASSERT_TRUE(window.Open());
    auto* key = window.Find<CDeviceKeyButtonUI>("key");
    // The arguments are colour, level and on, so this switches on a white overlay at full
    // strength.
    key->SetLightOverlay(0xFFFFFF, 255, true);
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), QColor(255, 255, 255)));

    key->SetLightColour(kBlue, 255);
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), QColor(0, 0, 255)));
    // The overlay switched off does not hide the LED's colour.
    key->SetLightOverlay(0xFFFFFF, 255, false);
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), QColor(0, 0, 255)));
    // A colour at level 0 still replaces the overlay: the key shows plain grey rather than white.
    key->SetLightColour(kBlue, 0);
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), kKey));

    // Clearing goes back to the overlay, which was switched off meanwhile, so the key stays plain
    // until the overlay is switched on again.
    key->ClearLightColour();
    EXPECT_FALSE(key->HasLightColour());
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), kKey)) << "the overlay is still off";
    key->SetLightOverlay(0xFFFFFF, 255, true);
    EXPECT_TRUE(Near(testing::PixelAt(key, 20, 20), QColor(255, 255, 255)));
    window.DestroyWindow();
}

// A new level counts as a change, and so does going dark. A colour set at level 0 does not,
// because nothing is drawn. Going back to the overlay after a clear also counts.
TEST(DeviceKeyButtonLight, OnlyAChangeOfColourIsPainted) {
    struct Step {
        const char* what;
        std::function<void(CDeviceKeyButtonUI&)> change;
        bool paints;
    };
    const Step steps[] = {
        {"a first colour", [](auto& k) { k.SetLightColour(kRed, 255); }, true},
        {"the same colour", [](auto& k) { k.SetLightColour(kRed, 255); }, false},
        {"the same colour with bits above blue", [](auto& k) { k.SetLightColour(0xAB0000FF, 255); }, false},
        {"another level", [](auto& k) { k.SetLightColour(kRed, 100); }, true},
        {"another colour", [](auto& k) { k.SetLightColour(kGreen, 100); }, true},
        {"dark", [](auto& k) { k.SetLightColour(kGreen, 0); }, true},
        {"dark in another colour", [](auto& k) { k.SetLightColour(kBlue, 0); }, false},
        {"lit again", [](auto& k) { k.SetLightColour(kBlue, 1); }, true},
        {"cleared", [](auto& k) { k.ClearLightColour(); }, true},
        {"cleared again", [](auto& k) { k.ClearLightColour(); }, false},
        {"dark after the overlay", [](auto& k) { k.SetLightColour(kBlue, 0); }, true},
    };
    LayoutWindow window(Key(""));
    ASSERT_TRUE(window.Open());
    auto* key = window.Find<CDeviceKeyButtonUI>("key");
    key->SetLightOverlay(0xFFFFFF, 255, true);
    // The counter is attached only after the overlay is set, and Settle then flushes pending
    // paints, so the first step counts only its own paint.
    testing::PaintCounter paints(key->widget());
    LayoutWindow::Settle();
    for (const Step& s : steps) {
        const int before = paints.count;
        s.change(*key);
        // Settle lets the paint that was asked for arrive before the count is compared.
        LayoutWindow::Settle();
        EXPECT_EQ(paints.count > before, s.paints) << s.what;
    }
    // A dark colour is still stored, colour and level both, even though nothing shows.
    EXPECT_EQ(key->GetLightColour(), kBlue);
    EXPECT_EQ(key->GetLightLevel(), 0);
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::controls
