// The circle progress ring and the chart, read from their painted pixels.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>
#include <vector>

#include "controls/chart_view.h"
#include "controls/circle_progress.h"
#include "controls/controls_harness.h"
#include "support/temp_dir.h"
#include "ui/default_look.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;

// The ring's background colour (bkcolor), its progress colour (forecolor), and the white the
// control paints inside the ring.
const QColor kBack(255, 0, 0);
const QColor kFore(0, 0, 255);
const QColor kWhite(255, 255, 255);

// A point of the ring (between the radii 40 and 50 of a 100 x 100 control)
// at a clock position: 12 is the top, 3 the right.
QPoint OnRing(double hour, int size = 100, int radius = 45) {
    const double angle = (hour / 12.0) * 2 * M_PI;
    const double c = size / 2.0;
    return QPoint(static_cast<int>(std::lround(c + radius * std::sin(angle))),
                  static_cast<int>(std::lround(c - radius * std::cos(angle))));
}

// The arc starts at the bottom (6 o'clock) and runs clockwise. A quarter covers 6 to 9, so 7:30 is
// foreground and 9:30 is background. The filled fraction is value / (max - min): 50 / (150 - 50)
// is a half, 100 / 100 is full, and 150 / 100 is still drawn as a full ring.
TEST(CircleProgress, TheArcGrowsClockwiseFromTheBottomWithTheValue) {
    struct Case {
        const char* what;
        int min;
        int max;
        int value;
        // Ring colours at 7:30, 9:30, 10:30, 12:30, 1:30, 3:30, 4:30 o'clock.
        std::vector<QColor> ring;
    };
    const auto all = [](const QColor& c) { return std::vector<QColor>(7, c); };
    const Case cases[] = {
        {"nothing at 0", 0, 100, 0, all(kBack)},
        {"a quarter stops at nine o'clock", 0, 100, 25, {kFore, kBack, kBack, kBack, kBack, kBack, kBack}},
        {"a half reaches the top", 0, 100, 50, {kFore, kFore, kFore, kBack, kBack, kBack, kBack}},
        {"three quarters stop at three o'clock",
         0,
         100,
         75,
         {kFore, kFore, kFore, kFore, kFore, kBack, kBack}},
        {"the whole range is a full ring", 0, 100, 100, all(kFore)},
        {"another range, full", 0, 40, 40, all(kFore)},
        // The value itself counts, not its distance from the minimum.
        {"a raised range's minimum is value over width: half",
         50,
         150,
         50,
         {kFore, kFore, kFore, kBack, kBack, kBack, kBack}},
        {"a value of max - min is a full ring", 50, 150, 100, all(kFore)},
        {"beyond a full turn it stays a full ring", 50, 150, 150, all(kFore)},
    };
    // Same order as each case's ring colours.
    const double hours[] = {7.5, 9.5, 10.5, 12.5, 1.5, 3.5, 4.5};
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout><CircleProgress name="ring" width="100"
        height="100" bkcolor="#FFFF0000" forecolor="#FF0000FF"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* ring = window.Find<CCircleProgressUI>("ring");
    for (const Case& c : cases) {
        // The minimum is lowered first so the maximum set next is never below whatever minimum the
        // previous case left.
        ring->SetMinValue(-1000);
        ring->SetMaxValue(c.max);
        ring->SetMinValue(c.min);
        ring->SetValue(c.value);
        ASSERT_EQ(ring->GetValue(), c.value) << c.what;
        const QImage image = testing::Painted(ring);
        for (size_t i = 0; i < c.ring.size(); ++i) {
            const QPoint p = OnRing(hours[i]);
            EXPECT_EQ(image.pixelColor(p), c.ring[i]) << c.what << " at " << hours[i] << " o'clock";
        }
        // (50, 15) is 35 pixels from the centre, inside the inner radius of 40, so it is white.
        EXPECT_EQ(image.pixelColor(50, 50), kWhite) << c.what << ": the inside is white";
        EXPECT_EQ(image.pixelColor(50, 15), kWhite) << c.what << ": 10 pixels inside the edge";
        // (2, 2) is about 68 pixels from the centre, past the outer radius of 50, so neither ring
        // colour may reach it.
        EXPECT_NE(image.pixelColor(2, 2), kBack) << c.what << ": the corners stay clear";
        EXPECT_NE(image.pixelColor(2, 2), kFore) << c.what << ": the corners stay clear";
    }
    window.DestroyWindow();
}

// At 192 DPI, twice 96, the 100-pixel control becomes 200 wide and the ring 20 pixels thick. Down
// the top centre column, y 5 and 16 lie on the ring and y 24 lies inside it.
TEST(CircleProgress, TheRingWidthFollowsTheDpi) {
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout><CircleProgress name="ring" width="100"
        height="100" bkcolor="#FFFF0000" forecolor="#FF0000FF" value="100"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    window.SetDPI(192);
    LayoutWindow::Settle();
    auto* ring = window.Find<CCircleProgressUI>("ring");
    ASSERT_EQ(ring->GetWidth(), 200);
    const QImage image = testing::Painted(ring);
    EXPECT_EQ(image.pixelColor(100, 5), kFore);
    EXPECT_EQ(image.pixelColor(100, 16), kFore) << "20 pixels wide at 192 DPI";
    EXPECT_EQ(image.pixelColor(100, 24), kWhite);
    window.DestroyWindow();
}

// With no colours in the skin, the arc is painted in the look's accent colour and the rest of the
// ring in its panel colour. At value 50, 9 o'clock is on the arc and 3 o'clock is off it.
TEST(CircleProgress, WithoutColoursUsesTheDefaultLook) {
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout><CircleProgress name="ring" width="100"
        height="100" value="50"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    const QImage image = testing::Painted(window.Find("ring"));
    EXPECT_EQ(image.pixelColor(OnRing(9)), QColor::fromRgba(ui::look::kAccent));
    EXPECT_EQ(image.pixelColor(OnRing(3)), QColor::fromRgba(ui::look::kPanel));
    window.DestroyWindow();
}

// A chart and a plain control with the same look side by side.
class Chart : public ::testing::Test {
  protected:
    // A 400 x 100 window holds the two 200-wide controls with the same background and border, so
    // an empty chart can be compared with the plain control pixel for pixel.
    void SetUp() override {
        window_ = std::make_unique<LayoutWindow>(testing::ControlsWindow(
            R"(<HorizontalLayout>
                 <ChartView name="chart" width="200" bkcolor="#FF202228" bordercolor="#FF3C404B" bordersize="1"/>
                 <Control name="plain" width="200" bkcolor="#FF202228" bordercolor="#FF3C404B" bordersize="1"/>
               </HorizontalLayout>)",
            400, 100));
        ASSERT_TRUE(window_->Open());
        chart_ = window_->Find<CChartViewUI>("chart");
        plain_ = window_->Find("plain");
    }
    void TearDown() override { window_->DestroyWindow(); }

    std::unique_ptr<LayoutWindow> window_;
    CChartViewUI* chart_ = nullptr;
    ui::CControlUI* plain_ = nullptr;
};

// Adding an item changes the painting in either view, and RemoveAll brings back exactly the plain
// control's pixels.
TEST_F(Chart, WithoutItemsPaintsLikeAPlainControl) {
    EXPECT_EQ(testing::Painted(chart_), testing::Painted(plain_));
    ASSERT_TRUE(chart_->AddItem("Left", 3));
    EXPECT_NE(testing::Painted(chart_), testing::Painted(plain_));
    chart_->SetView(ChartKind::Histogram);
    EXPECT_NE(testing::Painted(chart_), testing::Painted(plain_));
    chart_->RemoveAll();
    EXPECT_EQ(testing::Painted(chart_), testing::Painted(plain_));
}

// Two equal items split the pie in half, and the zero item gets no slice. Going clockwise from the
// top, the first item takes the right half and the second the left. The radius is (100 - 2 * 8) /
// 2 = 42, so x 130 and x 70 lie 30 pixels either side of the centre inside the pie, and x 20 lies
// 80 away, outside it.
TEST_F(Chart, APieSharesTheCircleClockwiseFromTheTop) {
    chart_->SetShowText(false);
    chart_->AddItem("first", 1);
    chart_->AddItem("second", 1);
    chart_->AddItem("none", 0);
    // The pie fills the height less an 8 pixel margin: centre (100, 50).
    const QImage image = testing::Painted(chart_);
    EXPECT_EQ(image.pixelColor(130, 50), QColor::fromRgba(CChartViewUI::ItemColor(0)));
    EXPECT_EQ(image.pixelColor(70, 50), QColor::fromRgba(CChartViewUI::ItemColor(1)));
    EXPECT_EQ(image.pixelColor(20, 50), QColor(0x20, 0x22, 0x28)) << "outside the pie";
}

// The inner width is 200 - 2 * 8 = 184, split into two slots: 8 to 100 (centre 54) and 100 to 192
// (centre 146). The bars rise from y 92, and the largest item gets the full 84 pixels. The value 5
// gets 42 pixels, reaching up only to y 50, so y 20 is background above it and y 70 is on it.
TEST_F(Chart, AHistogramsBarsStandInProportion) {
    chart_->SetAttribute("view", "histpgram");
    chart_->SetShowText(false);
    chart_->AddItem("big", 10);
    chart_->AddItem("half", 5);
    // Two slots of 92 pixels from x = 8; bars from y = 8 down to 92.
    const QImage image = testing::Painted(chart_);
    const QColor back(0x20, 0x22, 0x28);
    EXPECT_EQ(image.pixelColor(54, 20), QColor::fromRgba(CChartViewUI::ItemColor(0)));
    EXPECT_EQ(image.pixelColor(146, 20), back) << "half as tall";
    EXPECT_EQ(image.pixelColor(146, 70), QColor::fromRgba(CChartViewUI::ItemColor(1)));
    EXPECT_EQ(image.pixelColor(10, 70), back) << "between the bars";
}

// Zero is accepted, while negative, NaN and infinite values are refused. Indexes past the end give
// null from GetItem and false from RemoveItem.
TEST(ChartItems, AreKeptAsGivenAndRefuseBadValues) {
    CChartViewUI chart;
    EXPECT_TRUE(chart.AddItem("zero", 0));
    EXPECT_FALSE(chart.AddItem("negative", -1));
    EXPECT_FALSE(chart.AddItem("nan", std::nan("")));
    EXPECT_FALSE(chart.AddItem("infinite", INFINITY));
    ASSERT_EQ(chart.GetCount(), 1);
    EXPECT_EQ(*chart.GetItem(0), (ChartItem{"zero", 0}));
    EXPECT_EQ(chart.GetItem(1), nullptr);
    EXPECT_FALSE(chart.RemoveItem(3));
    EXPECT_TRUE(chart.RemoveItem(0));
    EXPECT_EQ(chart.GetCount(), 0);

    struct Case {
        const char* items;
        std::vector<ChartItem> expected;
    };
    // Each case first adds "replaced", and the "items" attribute must drop it and set exactly the
    // expected list. Entries are split at ';' and name from value at the last ':' (so "Time:
    // 10:30:7" gives "Time: 10:30" and 7), with spaces trimmed. Entries with no value, an
    // unreadable value or a negative value are skipped, and an empty string leaves no items.
    const Case cases[] = {
        {"Left:48;Right:22.5", {{"Left", 48}, {"Right", 22.5}}},
        {" Spaced : 3 ; Out : 4 ", {{"Spaced", 3}, {"Out", 4}}},
        {"Time: 10:30:7", {{"Time: 10:30", 7}}},
        {"no value;Bad:x;Negative:-2;Good:1;", {{"Good", 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        chart.AddItem("replaced", 1);
        chart.SetAttribute("items", c.items);
        std::vector<ChartItem> items;
        for (int i = 0; i < chart.GetCount(); ++i) items.push_back(*chart.GetItem(i));
        EXPECT_EQ(items, c.expected) << c.items;
    }
}

// The defaults are a pie, text shown, no markup and font -1.
TEST(ChartAttributes, SetTheLook) {
    CChartViewUI chart;
    EXPECT_EQ(chart.GetView(), ChartKind::Pie);
    EXPECT_TRUE(chart.IsShowText());
    EXPECT_FALSE(chart.IsShowHtml());
    EXPECT_EQ(chart.GetFont(), -1);
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(const CChartViewUI&)> holds;
    };
    // The cases apply in order to one chart. "radar" leaves the Histogram that the case before
    // set, and "yes" turns showhtml off after "true" turned it on.
    const Case cases[] = {
        {"view", "histpgram", [](const auto& c) { return c.GetView() == ChartKind::Histogram; }},
        {"view", "pie", [](const auto& c) { return c.GetView() == ChartKind::Pie; }},
        {"view", "histogram", [](const auto& c) { return c.GetView() == ChartKind::Histogram; }},
        {"view", "radar", [](const auto& c) { return c.GetView() == ChartKind::Histogram; }},
        {"shadowimage", "s.png", [](const auto& c) { return c.GetShadowImage() == "s.png"; }},
        {"shadowimageheight", "12", [](const auto& c) { return c.GetShadowImageHeight() == 12; }},
        {"pillarimage", "p.png", [](const auto& c) { return c.GetPillarImage() == "p.png"; }},
        {"pillarimagewidth", "20", [](const auto& c) { return c.GetPillarImageWidth() == 20; }},
        {"showhtml", "true", [](const auto& c) { return c.IsShowHtml(); }},
        {"showhtml", "yes", [](const auto& c) { return !c.IsShowHtml(); }},
        {"showtext", "false", [](const auto& c) { return !c.IsShowText(); }},
        {"font", "2", [](const auto& c) { return c.GetFont() == 2; }},
        {"bkcolor", "#FF112233", [](const auto& c) { return c.GetBkColor() == 0xFF112233U; }},
    };
    for (const Case& c : cases) {
        chart.SetAttribute(c.name, c.value);
        EXPECT_TRUE(c.holds(chart)) << c.name << "=" << c.value;
    }
}

// The pillar SVG is solid green and the shadow SVG solid magenta.
TEST_F(Chart, PicturesAndRichTextLabelsAreDrawn) {
    testing::TempDir dir;
    const std::string pillar = testing::SolidSvg(dir.path(), "pillar.svg", 10, 10, "#00FF00");
    const std::string shadow = testing::SolidSvg(dir.path(), "shadow.svg", 10, 10, "#FF00FF");
    chart_->SetAttribute("view", "histpgram");
    chart_->SetAttribute("showtext", "false");
    chart_->SetAttribute("pillarimage", pillar);
    chart_->SetAttribute("pillarimagewidth", "20");
    chart_->SetAttribute("shadowimage", shadow);
    chart_->SetAttribute("shadowimageheight", "10");
    // The single slot spans x 8 to 192, so the 20-wide bar covers x 90 to 110 and x 85 is
    // background. The shadow sits on the bottom 10 pixels of the inner area, y 82 to 92, so y 87
    // is magenta.
    chart_->AddItem("only", 4);
    // One slot over the inner width: the bar is centred, 20 wide, above the
    // shadow's 10 pixels at the bottom.
    const QImage image = testing::Painted(chart_);
    EXPECT_EQ(image.pixelColor(100, 40), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(85, 40), QColor(0x20, 0x22, 0x28)) << "the bar is 20 wide";
    EXPECT_EQ(image.pixelColor(100, 87), QColor(255, 0, 255));

    chart_->SetAttribute("showtext", "true");
    chart_->SetAttribute("showhtml", "true");
    chart_->RemoveAll();
    chart_->AddItem("<b>bold</b>", 4);
    const QImage rich = testing::Painted(chart_);
    chart_->SetAttribute("showhtml", "false");
    // The same label painted with markup on and then off must differ.
    EXPECT_NE(rich, testing::Painted(chart_)) << "the markup is read, not shown";
}

}  // namespace
}  // namespace nurak::controls
