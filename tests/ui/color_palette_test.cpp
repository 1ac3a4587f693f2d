// The colour picker: colours set from code come back exactly and place the
// markers; presses and drags in the plane and the hue bar pick colours and
// report them.

#include <gtest/gtest.h>

#include <QColor>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/color_palette.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;

// One colorchanged notification: wParam carries the colour and lParam is non-zero only on the last
// report of a gesture.
struct Change {
    UiColor color;
    intptr_t final;
    bool operator==(const Change&) const = default;
};

// Lets gtest print a Change as a hex colour with a "(final)" mark when an EXPECT_EQ on these
// vectors fails.
void PrintTo(const Change& c, std::ostream* os) {
    *os << std::hex << c.color << (c.final ? " (final)" : "");
}

// A 181 px wide palette: 180 px of travel, so x = 60 is hue 1/3 (green) and
// x = 90 is saturation 0.5. The plane is 141 px high above a 12 px bar.
class ColorPaletteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 181 px wide gives x from 0 to 180. The plane is 141 px high, so y runs from 0 to 140 and
        // y = 70 is brightness 0.5. The bar is 12 px high at the bottom, from 149 to 161, which
        // leaves an 8 px gap above it.
        window_ = std::make_unique<LayoutWindow>(R"(<Window size="181,161"><VerticalLayout>
            <ColorPalette name="c" width="181" height="161" barheight="12"/></VerticalLayout></Window>)");
        ASSERT_TRUE(window_->Open()) << window_->GetSkinError();
        palette_ = window_->Find<CColorPaletteUI>("c");
        ASSERT_NE(palette_, nullptr);
        // Checks the geometry that every pixel coordinate in these tests relies on; if the layout
        // changes, the tests stop here instead of failing with wrong colours.
        ASSERT_EQ(palette_->GetPlaneRect(), (UiRect{0, 0, 181, 141}));
        ASSERT_EQ(palette_->GetBarRect(), (UiRect{0, 149, 181, 161}));
    }
    void TearDown() override { window_->DestroyWindow(); }

    // Keeps only colorchanged notifications from the window's log, in the order they arrived.
    std::vector<Change> Changes() const {
        std::vector<Change> out;
        for (const auto& n : window_->notifications)
            if (n.type == "colorchanged") out.push_back({static_cast<UiColor>(n.wParam), n.lParam});
        return out;
    }
    // y = 155 lies inside the bar's rows 149 to 161, so a click here hits the bar at hue x / 180.
    static UiPoint Bar(int x) { return {x, 155}; }

    std::unique_ptr<LayoutWindow> window_;
    CColorPaletteUI* palette_ = nullptr;
};

TEST_F(ColorPaletteTest, SelectedColoursComeBackExactly) {
    // Primaries, greys, near-black, near-white and a value one step away from a primary, each put
    // through the HSV round trip inside the picker.
    const UiColor table[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                             0xFF123456, 0xFFE4572E, 0xFF010203, 0xFFFEFDFC, 0xFF7F007F, 0xFF00FFFE};
    for (UiColor color : table) {
        palette_->SelectColor(color);
        EXPECT_EQ(palette_->GetSelectColor(), color) << std::hex << color;
    }
    // A sweep over the whole cube in odd steps, ends included.
    int wrong = 0;
    // Steps of 7 reach 252 (36 × 7); the step there is 3, so 255 is tested as well, and the next
    // step goes past 255 and ends the loop. That makes 38 values per channel and 54,872 colours in
    // all.
    for (int r = 0; r <= 255; r += r == 252 ? 3 : 7)
        for (int g = 0; g <= 255; g += g == 252 ? 3 : 7)
            for (int b = 0; b <= 255; b += b == 252 ? 3 : 7) {
                // Alpha is forced to FF because the picker only returns opaque colours; the lines
                // below check that separately.
                const UiColor color = 0xFF000000U | (r << 16) | (g << 8) | b;
                palette_->SelectColor(color);
                wrong += palette_->GetSelectColor() != color ? 1 : 0;
            }
    EXPECT_EQ(wrong, 0);
    // The alpha of 00 is dropped and the RGB part is kept.
    palette_->SelectColor(0x00123456);
    EXPECT_EQ(palette_->GetSelectColor(), 0xFF123456U) << "the picker's colours are opaque";
    EXPECT_EQ(window_->Count("colorchanged"), 0u) << "colours set from code are not reported";
}

TEST_F(ColorPaletteTest, MarkersFollowTheSelectedColour) {
    struct Case {
        UiColor color;
        UiPoint plane;
        int barX;
    };
    // Markers are read back after SelectColor. The plane's x is saturation × 180 and its y is (1 −
    // brightness) × 140; the bar's x is hue × 180, so blue at 2/3 gives 120. The checks allow 1 px
    // of rounding on the plane but need the bar to match exactly.
    const Case cases[] = {
        {0xFF00FF00, {180, 0}, 60},   // green: full saturation and brightness, hue 1/3
        {0xFF008000, {180, 70}, 60},  // darker: brightness about a half
        {0xFF80FF80, {90, 0}, 60},    // paler: saturation about a half
        {0xFFFFFFFF, {0, 0}, 60},     // white has no hue: the bar keeps green
        {0xFF000000, {0, 140}, 60},   // black neither
        {0xFF0000FF, {180, 0}, 120},  // blue: hue 2/3
    };
    for (const Case& c : cases) {
        palette_->SelectColor(c.color);
        const UiPoint plane = palette_->GetPlaneMarker();
        EXPECT_NEAR(plane.x, c.plane.x, 1) << std::hex << c.color;
        EXPECT_NEAR(plane.y, c.plane.y, 1) << std::hex << c.color;
        EXPECT_EQ(palette_->GetBarMarker().x, c.barX) << std::hex << c.color;
    }
}

TEST_F(ColorPaletteTest, PressInThePlanePicksAndReports) {
    palette_->SelectColor(0xFFFF0000);
    // A click sends two reports with the same colour, first non-final and then final.
    UiDriver::Click(palette_, {0, 0});
    // The bar still holds red, but at zero saturation the hue does not matter.
    EXPECT_EQ(palette_->GetSelectColor(), 0xFFFFFFFFU) << "top left: no saturation, full brightness";
    EXPECT_EQ(Changes(), (std::vector<Change>{{0xFFFFFFFF, 0}, {0xFFFFFFFF, 1}}));
    EXPECT_EQ(palette_->GetPlaneMarker(), (UiPoint{0, 0}));

    window_->notifications.clear();
    // The press at (180, 0) gives full saturation and brightness with the red hue the bar kept, so
    // it reports red.
    UiDriver::Press(palette_, {180, 0});
    // Rows past the plane are clamped to row 140, brightness 0, so black is reported.
    UiDriver::Drag(palette_, {180, 300});  // below the plane: clamped to its bottom
    UiDriver::Drag(palette_, {400, -9});   // past the top right corner
    UiDriver::Release(palette_, {180, 0});
    // One report for each press and drag, plus a final one on release even though the colour is
    // the same as the last drag.
    EXPECT_EQ(Changes(), (std::vector<Change>{{0xFFFF0000, 0}, {0xFF000000, 0}, {0xFFFF0000, 0}, {0xFFFF0000, 1}}));
    EXPECT_EQ(palette_->GetSelectColor(), 0xFFFF0000U);
}

TEST_F(ColorPaletteTest, HueBarChangesTheHueAndKeepsTheRest) {
    palette_->SelectColor(0xFFFF0000);
    UiDriver::Click(palette_, Bar(60));
    EXPECT_EQ(palette_->GetSelectColor(), 0xFF00FF00U);
    EXPECT_EQ(palette_->GetBarMarker().x, 60);
    // x = 90 is saturation 0.5 at row 0, full brightness.
    UiDriver::Click(palette_, {90, 0});  // half the saturation
    const UiColor paleGreen = palette_->GetSelectColor();
    // Compared with Qt's own HSV conversion, so the picker and QColor must round the same way.
    EXPECT_EQ(paleGreen, QColor::fromHsvF(1.0f / 3, 0.5f, 1.0f).rgb());
    UiDriver::Press(palette_, Bar(60));
    UiDriver::Drag(palette_, Bar(120));
    UiDriver::Release(palette_, Bar(120));
    EXPECT_EQ(palette_->GetSelectColor(), QColor::fromHsvF(2.0f / 3, 0.5f, 1.0f).rgb()) << "pale blue";
    // Dragging the hue keeps saturation and brightness, so the plane marker does not move.
    EXPECT_EQ(palette_->GetPlaneMarker(), (UiPoint{90, 0}));
    // A bar drag also ends with a final report of the colour it leaves.
    EXPECT_EQ(Changes().back(), (Change{palette_->GetSelectColor(), 1}));
}

TEST_F(ColorPaletteTest, ChangingTheHueOfBlackReportsNothing) {
    palette_->SelectColor(0xFF000000);
    // Black has no hue to change, so the colour stays black and nothing is reported.
    UiDriver::Click(palette_, Bar(120));
    EXPECT_EQ(palette_->GetSelectColor(), 0xFF000000U);
    EXPECT_EQ(palette_->GetBarMarker().x, 120) << "the hue is kept for the next pick";
    EXPECT_TRUE(Changes().empty());
    // The top right of the plane is full saturation and brightness in the hue stored by the click
    // above, 120 / 180 = 2/3, which is blue.
    UiDriver::Click(palette_, {180, 0});
    EXPECT_EQ(palette_->GetSelectColor(), 0xFF0000FFU);
}

TEST_F(ColorPaletteTest, DisabledPaletteIgnoresTheMouse) {
    palette_->SelectColor(0xFF123456);
    palette_->SetEnabled(false);
    UiDriver::Click(palette_, {0, 0});
    // Neither the plane nor the bar reacts while disabled, and no report is sent.
    UiDriver::Click(palette_, Bar(100));
    EXPECT_EQ(palette_->GetSelectColor(), 0xFF123456U);
    EXPECT_TRUE(Changes().empty());
}

TEST(ColorPaletteLayout, PlaneHeightFromTheLayout) {
    // palletheight sets the plane to 100 rows no matter how tall the control is, and the bar sits
    // in the last 20 rows, 180 to 200.
    LayoutWindow window(R"(<Window size="200,200"><VerticalLayout>
        <ColorPalette name="c" height="200" palletheight="100" barheight="20"/></VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* palette = window.Find<CColorPaletteUI>("c");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GetPlaneRect(), (UiRect{0, 0, 200, 100}));
    EXPECT_EQ(palette->GetBarRect(), (UiRect{0, 180, 200, 200}));
    // The plane shows the hue at full saturation in its top right corner.
    palette->SelectColor(0xFF0000FF);
    // Settle lets the widget repaint before grab, so the image shows the newly selected hue.
    LayoutWindow::Settle();
    const QImage image = palette->widget()->grab().toImage();
    // Pixel (199, 0) is the plane's top right, full saturation and brightness of blue; the checks
    // leave room for the gradient's rounding.
    EXPECT_GE(QColor(image.pixel(199, 0)).blue(), 250);
    EXPECT_LT(QColor(image.pixel(199, 0)).red(), 10);
    EXPECT_LT(QColor(image.pixel(0, 99)).value(), 10) << "black at the bottom";
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
