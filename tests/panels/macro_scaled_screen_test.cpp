// The stop button against recorded clicks on a screen scaled by two: the
// X11 capture reports device pixels, the window lays out in logical ones,
// and a click on the stop button must be found in either. Its own program,
// since the scale is fixed when the application starts.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_capture_backend.h"
#include "panels/device_hook.h"
#include "panels/macro_control.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/window_wnd.h"

namespace nurak::panels {
namespace {

// Before main makes the application.
[[maybe_unused]] const bool kScaled = ::setenv("QT_SCALE_FACTOR", "2", 1) == 0;

using nurak::testing::FakeCaptureBackend;
using nurak::testing::FakeCaptureState;
using nurak::testing::LayoutWindow;

RawInputEvent Left(bool down, int32_t x, int32_t y) {
    RawInputEvent e;
    e.kind = down ? RawInputEvent::Kind::ButtonDown : RawInputEvent::Kind::ButtonUp;
    e.code = 1;
    e.x = x;
    e.y = y;
    return e;
}

TEST(MacroScaledScreen, TheStopClickIsFoundInTheCapturesPixels) {
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0) << "the screen is not scaled";
    struct Case {
        const char* what;
        bool devicePixels;  // the capture's coordinates
        // Where the clicks land, in the capture's coordinates: on the stop
        // button as the capture counts, then where its logical rectangle
        // would be read as the capture's.
        size_t rowsAfterStopClick;
        size_t rowsAfterOtherClick;
    };
    const Case cases[] = {
        {"X11: device pixels", true, 0, 2},
        {"window only: logical pixels", false, 0, 0},
    };
    for (const Case& c : cases) {
        testing::TempDir folder;
        LayoutWindow window(
            R"(<Window size="1000,480"><VerticalLayout><Container name="MacroControlItem"/></VerticalLayout></Window>)");
        ASSERT_TRUE(window.Open(1000, 480)) << window.GetSkinError();
        window.MoveWindow({100, 50, 1100, 530});
        LayoutWindow::Settle();
        CMacroControlUI* panel = CMacroControlUI::CreateIn(window.FindControl(CMacroControlUI::kHolderName));
        ASSERT_NE(panel, nullptr);
        auto state = std::make_shared<FakeCaptureState>();
        state->devicePixels = c.devicePixels;
        panel->SetCaptureBackend(std::make_unique<FakeCaptureBackend>(state));
        panel->SetMacroFolder(folder.path());
        panel->LoadMacroList();
        ASSERT_FALSE(panel->NewMacro().empty());
        ASSERT_TRUE(panel->StartRecording(kRecordNoDelays, kHookModeMacro));
        LayoutWindow::Settle();

        // The stop button where the user sees it: window position plus its
        // place in the window, in logical pixels.
        const ui::UiRect win = window.GetWindowRect();
        ASSERT_EQ(win.left, 100) << c.what;
        const ui::UiRect r = panel->GetPart(CMacroControlUI::kStopName)->GetPos().offset(win.left, win.top);
        const int32_t logicalX = (r.left + r.right) / 2;
        const int32_t logicalY = (r.top + r.bottom) / 2;
        const int32_t scale = c.devicePixels ? 2 : 1;

        state->mouse(Left(true, logicalX * scale, logicalY * scale));
        state->mouse(Left(false, logicalX * scale, logicalY * scale));
        LayoutWindow::Settle();
        EXPECT_EQ(panel->Events().Rows().size(), c.rowsAfterStopClick)
            << c.what << ": the stop click was recorded";
        // The logical position read as device pixels lies elsewhere on the
        // screen: a click there is a click of the macro.
        state->mouse(Left(true, logicalX, logicalY));
        state->mouse(Left(false, logicalX, logicalY));
        LayoutWindow::Settle();
        EXPECT_EQ(panel->Events().Rows().size(), c.rowsAfterOtherClick) << c.what;
        panel->StopRecording();
        window.DestroyWindow();
    }
}

}  // namespace
}  // namespace nurak::panels
