// Progress bars and sliders: values kept in range, painting of the filled
// part, and sliders driven with the mouse and the wheel.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/default_look.h"
#include "ui/progress.h"
#include "ui/slider.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::TempDir;
using nurak::testing::UiDriver;

// Builds a cx x cy window whose vertical layout holds the given controls. The default 220 matches
// the slider tests' width.
std::string Window(const std::string& content, int cx = 220, int cy = 220) {
    return "<Window size=\"" + std::to_string(cx) + "," + std::to_string(cy) + "\"><VerticalLayout>" + content +
           "</VerticalLayout></Window>";
}

// The values sent with every notification of one type, in order.
std::vector<intptr_t> Values(const LayoutWindow& window, const std::string& type) {
    std::vector<intptr_t> out;
    for (const auto& n : window.notifications)
        if (n.type == type) out.push_back(n.lParam);
    return out;
}

// Notifications the control sent, of any type.
size_t SentBy(const LayoutWindow& window, const std::string& name) {
    size_t count = 0;
    for (const auto& n : window.notifications) count += n.sender == name ? 1 : 0;
    return count;
}

// ---- values ----------------------------------------------------------------

TEST(ProgressValue, StaysInsideTheRange) {
    CProgressUI progress;
    EXPECT_EQ(progress.GetMinValue(), 0);
    EXPECT_EQ(progress.GetMaxValue(), 100);
    // Values are clamped into [min, max], so 150 becomes 100 and -5 becomes 0.
    progress.SetValue(150);
    EXPECT_EQ(progress.GetValue(), 100);
    progress.SetValue(-5);
    EXPECT_EQ(progress.GetValue(), 0);
    progress.SetValue(40);
    // Raising the minimum above the value 40 pulls the value up to 50.
    progress.SetMinValue(50);
    EXPECT_EQ(progress.GetValue(), 50) << "a higher minimum takes the value along";
    // A maximum below the minimum of 50 drags the minimum down with it, so all three end at 20.
    progress.SetMaxValue(20);
    EXPECT_EQ(progress.GetMinValue(), 20) << "the range never turns over";
    EXPECT_EQ(progress.GetMaxValue(), 20);
    EXPECT_EQ(progress.GetValue(), 20);
}

TEST(ProgressValue, LayoutAttributesWorkInAnyOrder) {
    // a keeps 150 although max follows value in the tag, so value is not clamped against the
    // default maximum of 100. c's 99 is clamped to its max of 20.
    LayoutWindow window(Window(R"(<Progress name="a" value="150" max="200" height="10"/>
                                  <Progress name="b" value="-20" min="-50" max="0" height="10"/>
                                  <Progress name="c" min="10" max="20" value="99" hor="false" height="10"/>)"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    EXPECT_EQ(window.Find<CProgressUI>("a")->GetValue(), 150);
    EXPECT_EQ(window.Find<CProgressUI>("b")->GetValue(), -20);
    auto* c = window.Find<CProgressUI>("c");
    EXPECT_EQ(c->GetValue(), 20);
    EXPECT_FALSE(c->IsHorizontal());
    EXPECT_NE(c->GetInterface("Progress"), nullptr);
    EXPECT_EQ(c->GetClass(), "ProgressUI");
    window.DestroyWindow();
}

// ---- painting --------------------------------------------------------------

struct FillCase {
    // what labels the case in failure output, and attributes are appended to a 200x40 Progress
    // tag.
    const char* what;
    const char* attributes;
    // Pixels (control coordinates) and whether each shows the fill.
    std::vector<std::pair<QPoint, bool>> filled;
};

// Lets gtest print a case by its label rather than its bytes.
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.what;
}

class ProgressFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ProgressFill, PaintsTheFilledProportion) {
    const FillCase& c = GetParam();
    LayoutWindow window(Window(std::string("<Progress name=\"p\" width=\"200\" height=\"40\" ") + c.attributes + "/>"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* progress = window.Find<CProgressUI>("p");
    // The sampled pixel positions assume the bar sits at the control's origin at exactly 200x40.
    ASSERT_EQ(progress->GetPos(), (UiRect{0, 0, 200, 40}));
    // Grabbing the control's widget gives its pixels in control coordinates.
    const QImage image = progress->widget()->grab().toImage();
    for (const auto& [point, filled] : c.filled) {
        const QRgb expected = filled ? look::kAccent : look::kPanel;
        EXPECT_EQ(image.pixel(point), expected) << c.what << " at " << point.x() << "," << point.y();
    }
    window.DestroyWindow();
}

// On 200 px, 50 of 0..100 fills x 0 to 100, so 90 is filled and 110 is not. 250 in 100..300 is 75
// %, or 150 px, so 140 is in and 160 is out. Vertical 25 % of 40 px fills the bottom 10 rows, 30
// to 39, so y 35 is in and 25 is out.
const FillCase kFillCases[] = {
    {"0 % paints no fill", "value=\"0\"", {{{2, 20}, false}, {{100, 20}, false}, {{197, 20}, false}}},
    {"100 % fills the track", "value=\"100\"", {{{2, 20}, true}, {{100, 20}, true}, {{197, 20}, true}}},
    {"half fills the left half", "value=\"50\"", {{{90, 20}, true}, {{110, 20}, false}}},
    {"the proportion of another range", "min=\"100\" max=\"300\" value=\"250\"",
     {{{140, 20}, true}, {{160, 20}, false}}},
    {"vertical fills from the bottom", "hor=\"false\" value=\"25\"",
     {{{100, 35}, true}, {{100, 25}, false}, {{100, 2}, false}}},
};

INSTANTIATE_TEST_SUITE_P(Progress, ProgressFill, ::testing::ValuesIn(kFillCases));

TEST(ProgressForeImage, IsClippedToTheFillUnlessStretched) {
    // Left half red, right half blue.
    TempDir dir;
    const std::string file = (dir.path() / "fore.png").string();
    QImage picture(200, 40, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // The temporary QPainter ends painting when it is destroyed at the end of this statement,
    // before the picture is saved.
    QPainter(&picture).fillRect(0, 0, 100, 40, Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));

    LayoutWindow window(Window("<Progress name=\"clip\" width=\"200\" height=\"40\" value=\"50\" foreimage=\"" + file +
                               "\"/><Progress name=\"stretch\" width=\"200\" height=\"40\" value=\"50\" "
                               "isstretchfore=\"true\" foreimage=\"" +
                               file + "\"/><Progress name=\"color\" width=\"200\" height=\"40\" value=\"50\" "
                                      "forecolor=\"#FF00FF00\"/>"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    const QImage clip = window.Find("clip")->widget()->grab().toImage();
    // At 50 % the fill is 100 px, and "clip" draws only that part of the picture.
    EXPECT_EQ(clip.pixel(30, 20), qRgb(255, 0, 0));
    EXPECT_EQ(clip.pixel(70, 20), qRgb(255, 0, 0)) << "the left half of the picture, unscaled";
    EXPECT_EQ(clip.pixel(150, 20), look::kPanel) << "the rest stays empty";
    // "stretch" scales the whole 200 px picture into the 100 px fill, so red covers x 0 to 50 and
    // blue covers 50 to 100.
    const QImage stretch = window.Find("stretch")->widget()->grab().toImage();
    EXPECT_EQ(stretch.pixel(30, 20), qRgb(255, 0, 0));
    EXPECT_EQ(stretch.pixel(70, 20), qRgb(0, 0, 255)) << "the whole picture squeezed into the fill";
    EXPECT_EQ(stretch.pixel(150, 20), look::kPanel);
    const QImage color = window.Find("color")->widget()->grab().toImage();
    // forecolor is ARGB, so #FF00FF00 paints opaque green over the fill.
    EXPECT_EQ(color.pixel(50, 20), qRgb(0, 255, 0));
    EXPECT_EQ(color.pixel(150, 20), look::kPanel);
    window.DestroyWindow();
}

// ---- sliders ---------------------------------------------------------------

// A 220 x 20 slider with a 20 px thumb: 200 px of travel, 2 px per unit, so
// the thumb's centre for value v is at x = 10 + 2 v.
class SliderTest : public ::testing::Test {
  protected:
    // Each test opens its own window so attributes can vary, with step 10 by default. The position
    // check guards the 2 px-per-unit arithmetic the tests rely on.
    void Open(const std::string& attributes = "step=\"10\"") {
        window_ = std::make_unique<LayoutWindow>(
            Window("<Slider name=\"s\" height=\"20\" thumbsize=\"20,20\" " + attributes + "/><Control/>"));
        ASSERT_TRUE(window_->Open()) << window_->GetSkinError();
        slider_ = window_->Find<CSliderUI>("s");
        ASSERT_NE(slider_, nullptr);
        ASSERT_EQ(slider_->GetPos(), (UiRect{0, 0, 220, 20}));
    }
    void TearDown() override {
        // window_ stays empty if a test never calls Open.
        if (window_) window_->DestroyWindow();
    }
    // y 10 is the slider's middle row, inside the 20 px thumb.
    static UiPoint At(int x) { return {x, 10}; }

    std::unique_ptr<LayoutWindow> window_;
    CSliderUI* slider_ = nullptr;
};

TEST_F(SliderTest, DragSendsEveryChangeAndTheValueOnceOnRelease) {
    Open();
    // The press lands on the thumb's centre, so it starts a drag.
    UiDriver::Press(slider_, At(10));  // the thumb at 0
    EXPECT_TRUE(slider_->IsDragging());
    UiDriver::Drag(slider_, At(30));   // 10
    UiDriver::Drag(slider_, At(34));   // 12: still 10 in steps of 10
    UiDriver::Drag(slider_, At(41));   // 15.5: 20
    UiDriver::Drag(slider_, At(500));  // past the end: the maximum
    UiDriver::Drag(slider_, At(-50));  // before the start: the minimum
    // A move that leaves the value unchanged reports nothing, which gives four reports for five
    // moves.
    EXPECT_EQ(Values(*window_, "movevaluechanged"), (std::vector<intptr_t>{10, 20, 100, 0}));
    EXPECT_EQ(window_->Count("valuechanged"), 0u) << "nothing final while the button is held";
    // Release at 110 gives (110 - 10) / 2 = 50. It is reported once as valuechanged and adds no
    // movevaluechanged.
    UiDriver::Release(slider_, At(110));
    EXPECT_FALSE(slider_->IsDragging());
    EXPECT_EQ(slider_->GetValue(), 50);
    EXPECT_EQ(Values(*window_, "valuechanged"), (std::vector<intptr_t>{50}));
    EXPECT_EQ(window_->Count("movevaluechanged"), 4u);
}

TEST_F(SliderTest, PressOnTheTrackMovesThereAndReportsOnRelease) {
    Open();
    // The thumb spans x 0 to 20 at value 0, so x 110 is on the track. The click jumps the value to
    // 50, with one move report and one final report.
    UiDriver::Click(slider_, At(110));
    EXPECT_EQ(slider_->GetValue(), 50);
    EXPECT_EQ(Values(*window_, "movevaluechanged"), (std::vector<intptr_t>{50}));
    EXPECT_EQ(Values(*window_, "valuechanged"), (std::vector<intptr_t>{50}));
    // x 219 gives 104.5, clamped to 100. x 0 gives -5, clamped to 0.
    UiDriver::Click(slider_, At(220 - 1));
    EXPECT_EQ(slider_->GetValue(), 100);
    UiDriver::Click(slider_, At(0));
    EXPECT_EQ(slider_->GetValue(), 0);
    EXPECT_EQ(Values(*window_, "valuechanged"), (std::vector<intptr_t>{50, 100, 0}));
}

TEST_F(SliderTest, ClickOnTheThumbChangesNothing) {
    Open("step=\"1\" value=\"50\"");
    // Off the thumb's centre: the thumb must not jump to the mouse.
    UiDriver::Click(slider_, At(115));
    // At value 50 the thumb spans x 100 to 120, so 115 hits it.
    EXPECT_EQ(slider_->GetValue(), 50);
    EXPECT_EQ(SentBy(*window_, "s"), 0u);
    UiDriver::Press(slider_, At(115));
    UiDriver::Drag(slider_, At(125));
    UiDriver::Release(slider_, At(125));
    // The drag is 10 px, which is 5 units at step 1, giving 55. Had the thumb jumped to the mouse,
    // x 125 would give 57.5.
    EXPECT_EQ(slider_->GetValue(), 55) << "moved by the distance dragged";
}

TEST_F(SliderTest, StepsSnapToTheRangeAndItsEnd) {
    Open("min=\"0\" max=\"10\" step=\"3\"");  // 20 px per unit
    struct Case {
        int x;
        int value;
    };
    // Stops at 0, 3, 6, 9 and the end 10.
    for (const Case& c : {Case{10 + 20 * 4, 3}, Case{10 + 20 * 5, 6}, Case{10 + 20 * 9, 9}, Case{10 + 20 * 10 - 5, 10},
                          Case{10 + 20 * 1, 0}}) {
        // The clicks fall at 4, 5, 9, 9.75 and 1 units and land on 3, 6, 9, 10 and 0, each the
        // nearest stop.
        UiDriver::Click(slider_, At(c.x));
        EXPECT_EQ(slider_->GetValue(), c.value) << "x " << c.x;
    }
}

TEST_F(SliderTest, WheelMovesOneStepAndReports) {
    Open("value=\"50\" step=\"10\"");
    // Each wheel notch moves one step and reports it as valuechanged, never as movevaluechanged.
    UiDriver::Wheel(slider_, 1);
    EXPECT_EQ(slider_->GetValue(), 60);
    UiDriver::Wheel(slider_, -1);
    UiDriver::Wheel(slider_, -1);
    EXPECT_EQ(slider_->GetValue(), 40);
    EXPECT_EQ(Values(*window_, "valuechanged"), (std::vector<intptr_t>{60, 50, 40}));
    slider_->SetValue(100);
    // At the maximum a further notch changes nothing and reports nothing. SetValue(100) itself
    // reported nothing either.
    UiDriver::Wheel(slider_, 1);
    EXPECT_EQ(slider_->GetValue(), 100);
    EXPECT_EQ(window_->Count("valuechanged"), 3u) << "no change at the end, no report";
    EXPECT_EQ(window_->Count("movevaluechanged"), 0u);
}

TEST_F(SliderTest, ValueSetByCodeSendsNothing) {
    Open();
    slider_->SetValue(70);
    // 300 is clamped to 100 without a report, and the thumb then sits at the far end, x 200 to
    // 220.
    slider_->SetValue(300);
    EXPECT_EQ(slider_->GetValue(), 100);
    EXPECT_EQ(SentBy(*window_, "s"), 0u);
    EXPECT_EQ(slider_->GetThumbRect(), (UiRect{200, 0, 220, 20}));
}

TEST_F(SliderTest, DisabledSliderIgnoresTheMouse) {
    Open("value=\"50\" enabled=\"false\"");
    UiDriver::Click(slider_, At(10));
    UiDriver::Press(slider_, At(110));
    UiDriver::Drag(slider_, At(200));
    UiDriver::Release(slider_, At(200));
    UiDriver::Wheel(slider_, 1);
    EXPECT_EQ(slider_->GetValue(), 50);
    // While disabled, neither mouse nor wheel changes the value or produces any notification.
    EXPECT_EQ(SentBy(*window_, "s"), 0u);
}

TEST_F(SliderTest, DisablingMidDragKeepsTheChosenValue) {
    Open();
    UiDriver::Press(slider_, At(10));
    UiDriver::Drag(slider_, At(50));
    // The drag to x 50 had set 20. After disabling, the release at 150, which would give 70, does
    // not move the value, yet the drag still ends with a final report of 20.
    slider_->SetEnabled(false);
    UiDriver::Release(slider_, At(150));
    EXPECT_EQ(slider_->GetValue(), 20);
    EXPECT_EQ(Values(*window_, "valuechanged"), (std::vector<intptr_t>{20}));
}

TEST(SliderVertical, TopIsTheMaximum) {
    LayoutWindow window(Window(R"(<HorizontalLayout><Slider name="s" width="20" height="220" hor="false"
                                    thumbsize="20,20"/><Control/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* slider = window.Find<CSliderUI>("s");
    ASSERT_EQ(slider->GetPos(), (UiRect{0, 0, 20, 220}));
    // Top is the maximum, so y 60 is 50 px below the top thumb centre at 10. That is 25 units down
    // from 100, giving 75.
    UiDriver::Click(slider, {10, 60});
    EXPECT_EQ(slider->GetValue(), 75);
    UiDriver::Press(slider, {10, 60});
    // Dragging above the top clamps to 100, and the thumb then fills the top 20 rows.
    UiDriver::Drag(slider, {10, -40});
    UiDriver::Release(slider, {10, -40});
    EXPECT_EQ(slider->GetValue(), 100);
    EXPECT_EQ(slider->GetThumbRect(), (UiRect{0, 0, 20, 20}));
    window.DestroyWindow();
}

TEST(SliderLook, DefaultTrackFillsUpToTheThumb) {
    LayoutWindow window(Window(R"(<Slider name="s" height="20" thumbsize="20,20" value="50"/><Control/>)"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* slider = window.Find<CSliderUI>("s");
    const QImage image = slider->widget()->grab().toImage();
    // With value 50 the thumb covers x 100 to 120, so 60 lies on the filled track, 160 on the
    // empty one, and 110 on the thumb.
    EXPECT_EQ(image.pixel(60, 10), look::kAccent);
    EXPECT_EQ(image.pixel(160, 10), look::kPanel);
    EXPECT_EQ(image.pixel(110, 10), look::kText) << "the thumb's middle";
    // Row 2 is above the thin track, so it shows neither track colour.
    EXPECT_NE(image.pixel(60, 2), look::kAccent) << "a thin track leaves the rest clear";
    EXPECT_NE(image.pixel(60, 2), look::kPanel);
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
