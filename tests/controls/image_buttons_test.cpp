// Image buttons: the picture over a button, the pannable picture, hover
// notifications, cursors and the recorder's button.

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>

#include <string>
#include <vector>

#include "controls/controls_harness.h"
#include "controls/hand_img_button.h"
#include "controls/hand_img_select_button.h"
#include "controls/redio_macro_button.h"
#include "support/temp_dir.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using ui::UiPoint;
using ui::UiRect;

TEST(ImageButtons, EnteringAndLeavingSendMsenterAndMsleave) {
    struct Case {
        const char* element;
        const char* enabled;
        std::vector<std::string> entered;
    };
    // A disabled button sends neither notification, so its expected sender lists are empty.
    const Case cases[] = {
        {"HandImgButton", "true", {"b"}},
        {"HandImgSelectButton", "true", {"b"}},
        {"HandImgButton", "false", {}},
        {"HandImgSelectButton", "false", {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.element) + " enabled=" + c.enabled;
        // The button is 60 wide and "away" takes the rest of the row, which gives the pointer
        // somewhere to go outside the button.
        LayoutWindow window(testing::ControlsWindow(std::string("<HorizontalLayout><") + c.element +
                                                    R"( name="b" width="60" enabled=")" + c.enabled +
                                                    R"("/><Control name="away"/></HorizontalLayout>)"));
        // Away from the new window, so the pointer enters the button by moving.
        testing::MovePointerAway();
        ASSERT_TRUE(window.Open()) << window.GetSkinError();
        // The pointer is first placed on "away", so that moving onto "b" is a real entry.
        UiDriver::Hover(window.Find("away"));
        // The notifications from opening the window and from the first hover are dropped, leaving
        // only those caused by the moves below.
        window.notifications.clear();
        UiDriver::Hover(window.Find("b"));
        EXPECT_EQ(window.Senders("msenter"), c.entered) << what;
        EXPECT_EQ(window.Count("msleave"), 0u) << what;
        UiDriver::Hover(window.Find("away"));
        EXPECT_EQ(window.Senders("msleave"), c.entered)
            << what << ": every msenter is followed by one msleave";
        // Each case builds and destroys its own window, so no hover state carries over between
        // cases.
        window.DestroyWindow();
    }
}

TEST(HandImgButton, ClicksLikeAButtonWhenReleasedInside) {
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout>
        <HandImgButton name="b" width="60"/><Control name="away"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* button = window.Find<CHandImgButtonUI>("b");
    UiDriver::Click(button);
    EXPECT_EQ(window.Senders("click"), std::vector<std::string>{"b"});

    window.notifications.clear();
    // The press lands inside the 60-wide button. The drag to x 150 leaves it, and releasing out
    // there must not click.
    UiDriver::Press(button, {30, 30});
    EXPECT_TRUE(button->GetButtonState() & ui::UISTATE_PUSHED);
    UiDriver::Drag(button, {150, 30});
    EXPECT_FALSE(button->GetButtonState() & ui::UISTATE_PUSHED) << "the pushed look follows the cursor";
    UiDriver::Release(button, {150, 30});
    EXPECT_EQ(window.Count("click"), 0u);
    window.DestroyWindow();
}

TEST(HandImgButton, ThePictureIsDrawnOverTheButton) {
    testing::TempDir dir;
    // A 20 x 20 red picture that is stretched or placed over a green background.
    const std::string red = testing::SolidSvg(dir.path(), "red.svg", 20, 20, "#FF0000");
    struct Case {
        const char* what;
        std::string image;
        QColor atCentre;
        QColor atCorner;
    };
    // A bare name stretches the picture over the whole button, so the corner is red as well. A
    // dest of 20,20,40,40 limits it to that square, which still covers the centre at 30,30 but
    // leaves the corner green. fade='0', and also a missing file, leave only the green background
    // at both points.
    const Case cases[] = {
        {"a bare file name", red, QColor(255, 0, 0), QColor(255, 0, 0)},
        {"with a destination", "file='" + red + "' dest='20,20,40,40'", QColor(255, 0, 0), QColor(0, 255, 0)},
        {"res and fade", "res='" + red + "' fade='0'", QColor(0, 255, 0), QColor(0, 255, 0)},
        {"a file that is missing", (dir.path() / "gone.svg").string(), QColor(0, 255, 0), QColor(0, 255, 0)},
    };
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout>
        <HandImgButton name="b" width="60" height="60" bkcolor="#FF00FF00"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* button = window.Find<CHandImgButtonUI>("b");
    for (const Case& c : cases) {
        // The same button is reused, so each attribute replaces the previous picture. GetHandImage
        // returns the string exactly as it was set.
        button->SetAttribute("handimage", c.image);
        EXPECT_EQ(button->GetHandImage(), c.image) << c.what;
        const QImage image = testing::Painted(button);
        EXPECT_EQ(image.pixelColor(30, 30), c.atCentre) << c.what;
        EXPECT_EQ(image.pixelColor(5, 5), c.atCorner) << c.what;
    }
    window.DestroyWindow();
}

TEST(ImageButtons, KeepTheImagesTheProgramReadsBack) {
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout>
        <HandImgButton name="hand" deletenormalimage="del.png" deletehotimage="del_hot.png"/>
        <RedioMacroButton name="record" text="Record" redioimage="images/info.svg"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* hand = window.Find<CHandImgButtonUI>("hand");
    EXPECT_EQ(hand->GetDeleteNormalImage(), "del.png");
    EXPECT_EQ(hand->GetDeleteHotImage(), "del_hot.png");
    // The delete images are kept as given even though the delete part reads as disabled.
    EXPECT_TRUE(hand->IsDeleteDisabled());
    auto* record = window.Find<CRedioMacroButtonUI>("record");
    EXPECT_EQ(record->GetRedioImage(), "images/info.svg");
    EXPECT_EQ(record->GetText(), "Record");
    // The recorder's button sends a click under its own name, just as a plain button would.
    UiDriver::Click(record);
    EXPECT_EQ(window.Senders("click"), std::vector<std::string>{"record"});
    window.DestroyWindow();
}

// A 400 x 300 picture, red on the left half and blue on the right, in a
// control of 100 x 80 at the window's top left.
class PannablePicture : public ::testing::Test {
  protected:
    void SetUp() override {
        picture_ = testing::SolidSvg(dir_.path(), "big.svg", 400, 300, "#FF0000", "#0000FF");
        window_ = std::make_unique<LayoutWindow>(testing::ControlsWindow(
            R"(<HorizontalLayout><HandImgSelectButton name="pic" width="100" height="80" handimage=")" +
            picture_ + R"("/></HorizontalLayout>)"));
        ASSERT_TRUE(window_->Open());
        pic_ = window_->Find<CHandImgSelectButtonUI>("pic");
        ASSERT_NE(pic_, nullptr);
    }
    void TearDown() override { window_->DestroyWindow(); }

    // Presses at the centre, moves through `points` and releases at the last.
    void DragThrough(const std::vector<UiPoint>& points) {
        // Every drag starts from the control's centre, {50, 40}.
        UiDriver::Press(pic_, {50, 40});
        for (const UiPoint& p : points) UiDriver::Drag(pic_, p);
        // When there are no moves, the release happens at the press point, so nothing shifts.
        UiDriver::Release(pic_, points.empty() ? UiPoint{50, 40} : points.back());
    }

    testing::TempDir dir_;
    std::string picture_;
    std::unique_ptr<LayoutWindow> window_;
    CHandImgSelectButtonUI* pic_ = nullptr;
};

TEST_F(PannablePicture, DraggingMovesThePictureWithinItsEdges) {
    struct Case {
        const char* what;
        std::vector<UiPoint> moves;
        UiRect source;
    };
    // The source moves opposite to the pointer and is clamped to 0..300 across and 0..220 down
    // (picture minus control). Moving from 50 to 20 moves the source right by 30, giving {30, 0,
    // 130, 80}. A move to -1000 would be 1050 but stops at 300. The diagonal to {10, 10} gives dx
    // -40 and dy -30, which is {40, 30, 140, 110}.
    const Case cases[] = {
        {"left by 30", {{20, 40}}, {30, 0, 130, 80}},
        {"left by 30, back by 10", {{20, 40}, {30, 40}}, {20, 0, 120, 80}},
        {"right past the left edge stops there", {{20, 40}, {90, 40}}, {0, 0, 100, 80}},
        {"far left stops at the right edge", {{-1000, 40}}, {300, 0, 400, 80}},
        {"up by 50", {{50, -10}}, {0, 50, 100, 130}},
        {"far down after going up", {{50, -10}, {50, 500}}, {0, 0, 100, 80}},
        {"far up stops at the bottom edge", {{50, -1000}}, {0, 220, 100, 300}},
        {"diagonally", {{10, 10}}, {40, 30, 140, 110}},
        {"a press without moving", {}, {0, 0, 100, 80}},
    };
    EXPECT_EQ(pic_->GetImageSize(), (ui::UiSize{400, 300}));
    for (const Case& c : cases) {
        // Setting the picture again resets the source to the top-left 100 x 80, so no case
        // inherits an earlier pan.
        pic_->SetHandImage(picture_);
        ASSERT_EQ(pic_->GetSourceRect(), (UiRect{0, 0, 100, 80})) << c.what;
        DragThrough(c.moves);
        const UiRect& s = c.source;
        EXPECT_EQ(pic_->GetSourceRect(), s) << c.what;
        // The draw string is the file followed by the current source rectangle as
        // left,top,right,bottom.
        EXPECT_EQ(pic_->GetDrawString(), "file='" + picture_ + "' source='" + std::to_string(s.left) + "," +
                                             std::to_string(s.top) + "," + std::to_string(s.right) + "," +
                                             std::to_string(s.bottom) + "'")
            << c.what;
        // Releasing always ends the drag.
        EXPECT_FALSE(pic_->IsDragging()) << c.what;
    }
}

TEST_F(PannablePicture, ShowsThePartItWasPannedTo) {
    // Unpanned, control x 90 shows picture x 90, which is in the red half (0..199).
    EXPECT_EQ(testing::PixelAt(pic_, 90, 40), QColor(255, 0, 0));
    DragThrough({{-200, 40}});
    // The move from 50 to -200 is -250, so the source starts at 250 and lies entirely in the blue
    // half.
    ASSERT_EQ(pic_->GetSourceRect(), (UiRect{250, 0, 350, 80}));
    EXPECT_EQ(testing::PixelAt(pic_, 10, 40), QColor(0, 0, 255));
    EXPECT_EQ(testing::PixelAt(pic_, 90, 40), QColor(0, 0, 255));
    // Across the middle of the picture: red, then blue.
    DragThrough({{150, 40}});
    ASSERT_EQ(pic_->GetSourceRect(), (UiRect{150, 0, 250, 80}));
    EXPECT_EQ(testing::PixelAt(pic_, 40, 40), QColor(255, 0, 0));
    EXPECT_EQ(testing::PixelAt(pic_, 60, 40), QColor(0, 0, 255));
}

TEST_F(PannablePicture, MovesAfterTheReleaseDoNotPan) {
    DragThrough({{20, 40}});
    UiDriver::Drag(pic_, {0, 40});
    // The move after the release leaves the source where the release put it.
    EXPECT_EQ(pic_->GetSourceRect(), (UiRect{30, 0, 130, 80}));
}

TEST_F(PannablePicture, APictureThatFitsIsShownWholeAndStays) {
    const std::string small = testing::SolidSvg(dir_.path(), "small.svg", 40, 30, "#00FF00");
    pic_->SetAttribute("handimage", small);
    // A 40 x 30 picture fits inside 100 x 80, so the draw string is the bare path with no source
    // part. The source covers the whole picture and no drag changes it.
    EXPECT_EQ(pic_->GetDrawString(), small);
    EXPECT_EQ(pic_->GetSourceRect(), (UiRect{0, 0, 40, 30}));
    DragThrough({{-300, -300}, {300, 300}, {20, 10}});
    EXPECT_EQ(pic_->GetSourceRect(), (UiRect{0, 0, 40, 30}));
    EXPECT_EQ(testing::PixelAt(pic_, 95, 75), QColor(0, 255, 0)) << "stretched over the whole control";
}

TEST_F(PannablePicture, PansOnlyAlongTheAxisWhereThePictureIsLarger) {
    const std::string wide = testing::SolidSvg(dir_.path(), "wide.svg", 400, 50, "#FF0000", "#0000FF");
    pic_->SetAttribute("handimage", wide);
    // The wide picture is 400 across but only 50 tall, so the source is 100 x 50 and can move only
    // horizontally.
    EXPECT_EQ(pic_->GetSourceRect(), (UiRect{0, 0, 100, 50}));
    DragThrough({{20, 0}});
    // The drag to {20, 0} pans by 30 across, while its 40 upward is ignored.
    EXPECT_EQ(pic_->GetSourceRect(), (UiRect{30, 0, 130, 50}));
}

TEST(HandImgSelectButton, TakesSystemCursorNamesAndPassesOthersOn) {
    struct Case {
        const char* name;
        bool set;
        Qt::CursorShape shape;
    };
    // Known names map to Qt shapes, and "icon" maps to the plain arrow. An unknown name is stored
    // but leaves no cursor set on the widget, even though the previous case had set one.
    const Case cases[] = {
        {"uparrow", true, Qt::UpArrowCursor},
        {"size", true, Qt::SizeAllCursor},
        {"icon", true, Qt::ArrowCursor},
        {"hand", true, Qt::PointingHandCursor},
        {"sizenwse", true, Qt::SizeFDiagCursor},
        {"help", true, Qt::WhatsThisCursor},
        {"no-such-cursor", false, Qt::ArrowCursor},
    };
    LayoutWindow window(testing::ControlsWindow(R"(<HorizontalLayout><HandImgSelectButton name="pic"/>
        </HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* pic = window.Find<CHandImgSelectButtonUI>("pic");
    for (const Case& c : cases) {
        pic->SetAttribute("cursor", c.name);
        EXPECT_EQ(pic->GetCursor(), c.name);
        EXPECT_EQ(pic->widget()->testAttribute(Qt::WA_SetCursor), c.set) << c.name;
        if (c.set) {
            EXPECT_EQ(pic->widget()->cursor().shape(), c.shape) << c.name;
        }
    }
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::controls
