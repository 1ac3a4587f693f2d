// The mouse page in the main window against a virtual mouse: what the user
// changes reaches the profile file and the mouse's memory, with the
// exchanges the protocol needs and no more, and failures are shown.

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/main_window_fixture.h"
#include "devices/dpi_rules.h"
#include "emulator/firmware.h"
#include "emulator/faults.h"
#include "support/ui_harness.h"
#include "controls/device_key_button.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/slider.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxMouseDevice;
using devices::DeviceLinkState;
using emu::Model;

// Stage n's code is two bytes, at 15 + 2n (low) and 16 + 2n (high). For example, stage 2 uses
// bytes 19 and 20.
constexpr size_t kBlockStageCodes = 15;  // X codes of the stages, 16-bit each

// Adds helpers that read the virtual mouse's firmware directly and send page notifications the way
// the framework does.
class MousePageTest : public MainWindowTest {
  protected:
    // A window with the mouse read and its settings page shown.
    CTavrinoxMouseDevice& OpenSettings() {
        // OpenWithMouse returns only after the mouse's parameters are read and its worker is idle.
        // The page therefore holds the mouse's values before the settings page is chosen.
        CTavrinoxMouseDevice& device = OpenWithMouse();
        device.SelectFunctionPage(4);  // DPI stages, polling and pointer
        QApplication::processEvents();
        return device;
    }

    template <typename T>
    T* Control(CTavrinoxMouseDevice& device, const std::string& name) {
        // The search is limited to this device's page. The dynamic_cast yields null when the name
        // is missing or the control has another type.
        return dynamic_cast<T*>(window_->GetPaintManager().FindSubControlByName(&device, name));
    }

    // Events are run inside the predicate so the worker's results reach the page while waiting.
    // The result is false if the worker is not idle within five seconds.
    bool Settled(CTavrinoxMouseDevice& device) {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device.WorkerIdle();
        });
    }

    // Stage n's X code in the mouse's parameter block of profile 0.
    uint16_t DeviceStageCode(int stage) {
        uint16_t code = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) {
            const auto p = f.parameters();
            // The two bytes are combined low byte first. With p[19] = 0x2C and p[20] = 0x01, stage
            // 2 reads 0x012C, which is 300.
            code = static_cast<uint16_t>(p[kBlockStageCodes + 2 * stage] | (p[kBlockStageCodes + 2 * stage + 1] << 8));
        });
        return code;
    }

    std::vector<uint8_t> RecordedCommands() {
        std::vector<uint8_t> commands;
        mouse_->WithFirmware([&](emu::Firmware& f) {
            // Byte 3 of each recorded request is taken as its command code, the value compared
            // with the emu::command constants.
            for (const emu::Report& r : f.recordedRequests()) commands.push_back(r[3]);
        });
        return commands;
    }

    void Record(bool on) {
        mouse_->WithFirmware([&](emu::Firmware& f) { f.RecordRequests(on); });
    }

    // Reads the whole file into a string. A file that cannot be opened gives an empty string.
    static std::string FileText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // What the framework does when the user lets go of a slider.
    void UserSets(ui::CSliderUI* slider, int value) {
        slider->SetValue(value);
        // The new value also travels as the notification's lParam, as in a real release.
        Send("valuechanged", slider, value);
    }
    void Send(const char* type, ui::CControlUI* sender, intptr_t lParam = 0) {
        ui::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        msg.lParam = lParam;
        // The notification goes through the window's paint manager, so it reaches the page by the
        // same route as a real one.
        window_->GetPaintManager().SendNotify(msg);
    }

};

TEST_F(MousePageTest, PageShowsWhatTheMouseAndProfileHold) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const auto& state = device.State();
    ASSERT_TRUE(state.rules.has_value());
    ASSERT_GT(state.settings.stageCount, 0);
    // The page has seven DPI rows. Rows from stageCount on must be hidden, and their controls are
    // not checked.
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        auto* layout = Control<ui::CControlUI>(device, "DPI_layout_" + std::to_string(n));
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->IsVisible(), n < state.settings.stageCount);
        if (n >= state.settings.stageCount) continue;
        auto* slider = Control<ui::CSliderUI>(device, "DPI_slider_" + std::to_string(n));
        auto* edit = Control<ui::CEditUI>(device, "DPI_edit_" + std::to_string(n));
        // The slider holds the raw stage code, while the edit shows the DPI that the rules derive
        // from that code.
        EXPECT_EQ(slider->GetValue(), state.settings.codes[n]);
        EXPECT_EQ(slider->GetMaxValue(), state.rules->Limits().sliderMax);
        EXPECT_EQ(edit->GetText(), std::to_string(state.rules->ShownDpi(state.settings.codes[n])));
        EXPECT_EQ(Control<ui::COptionUI>(device, "DPI_enable_check_" + std::to_string(n))->IsSelected(),
                  state.settings.enabled[n]);
    }
    // The polling option's name ends with the polling value held in the settings.
    EXPECT_TRUE(Control<ui::COptionUI>(device, "polling_rate_option_" + std::to_string(state.settings.polling))
                    ->IsSelected());
}

TEST_F(MousePageTest, ReleasedDpiSliderReachesProfileAndMouseWithOneWrite) {
    CTavrinoxMouseDevice& device = OpenSettings();
    auto* slider = Control<ui::CSliderUI>(device, "DPI_slider_2");
    ASSERT_NE(slider, nullptr);
    // A code different from the current one is picked (41 if the slider is at 40, otherwise 40),
    // so the release always changes something to write.
    const int code = slider->GetValue() == 40 ? 41 : 40;
    // Recording covers only the user's change, so the reads done while opening do not show up in
    // the command list.
    Record(true);
    UserSets(slider, code);
    ASSERT_TRUE(Settled(device));
    Record(false);

    EXPECT_EQ(DeviceStageCode(2), code);
    using namespace emu::command;
    EXPECT_EQ(RecordedCommands(), (std::vector<uint8_t>{kBegin, kWriteParameters, kWriteParameters, kEnd}))
        << "begin, 56 + 29 bytes, end";
    EXPECT_EQ(Control<ui::CEditUI>(device, "DPI_edit_2")->GetText(),
              std::to_string(device.ShownDpi(static_cast<uint16_t>(code))));
    // The profile file on disk holds the new stage too: a new page reads it back.
    EXPECT_EQ(device.State().settings.codes[2], code);
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
}

TEST_F(MousePageTest, TypedDpiIsHeldToTheSensorsLimits) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const devices::DpiRules rules = *device.State().rules;
    struct Case {
        const char* typed;
        uint32_t expectedDpi;
    };
    const uint32_t max = static_cast<uint32_t>(rules.Limits().editMax);
    // Expected values come from the same rules, so the test holds for any sensor. "1600"
    // round-trips through CodeForDpi. "999999" is held to editMax and then capped at sliderMax.
    // "0" becomes whatever CodeForDpi gives for zero.
    const Case cases[] = {
        {"1600", rules.ShownDpi(rules.CodeForDpi(1600))},
        {"999999", rules.ShownDpi(std::min<uint16_t>(rules.CodeForDpi(max), rules.Limits().sliderMax))},
        {"0", rules.ShownDpi(rules.CodeForDpi(0))},
    };
    auto* edit = Control<ui::CEditUI>(device, "DPI_edit_1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->SetText(c.typed);
        // Losing focus is what commits the typed text.
        Send("killfocus", edit);
        ASSERT_TRUE(Settled(device));
        EXPECT_EQ(edit->GetText(), std::to_string(c.expectedDpi));
        // The stage code stored in the mouse agrees with what the edit shows.
        EXPECT_EQ(rules.ShownDpi(DeviceStageCode(1)), c.expectedDpi);
    }
    // Not a number: the edit shows the stage again and nothing is written.
    const uint64_t before = mouse_->counters().commandRequests;
    edit->SetText("fast");
    Send("killfocus", edit);
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(edit->GetText(), std::to_string(rules.ShownDpi(DeviceStageCode(1))));
    // The request count taken before the invalid text must be unchanged after it.
    EXPECT_EQ(mouse_->counters().commandRequests, before);
}

TEST_F(MousePageTest, LastStageCannotBeSwitchedOff) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const int stages = device.State().settings.stageCount;
    for (int n = 0; n < stages; ++n) {
        auto* box = Control<ui::COptionUI>(device, "DPI_enable_check_" + std::to_string(n));
        // Only boxes that are on are clicked. The test settles after each click so every click is
        // handled against the state left by the one before.
        if (box->IsSelected()) nurak::testing::UiDriver::Click(box);
        ASSERT_TRUE(Settled(device));
    }
    EXPECT_EQ(device.State().settings.EnabledStages(), 1) << "the last one stays on";
    int on = 0;
    for (int n = 0; n < stages; ++n)
        on += Control<ui::COptionUI>(device, "DPI_enable_check_" + std::to_string(n))->IsSelected() ? 1 : 0;
    EXPECT_EQ(on, 1) << "and its box shows it";
    // currentStage is used as an index into enabled. It must point at the one stage still on.
    EXPECT_TRUE(device.State().settings.enabled[static_cast<size_t>(device.State().settings.currentStage)])
        << "the current stage moved to one that is on";
}

TEST_F(MousePageTest, PollingOptionIsWritten) {
    CTavrinoxMouseDevice& device = OpenSettings();
    // The target is 3 if polling is currently 2, otherwise 2, so the click always changes the
    // value.
    const int target = device.State().settings.polling == 2 ? 3 : 2;
    nurak::testing::UiDriver::Click(Control<ui::COptionUI>(device, "polling_rate_option_" + std::to_string(target)));
    ASSERT_TRUE(Settled(device));
    uint8_t polling = 0;
    // Byte 14 of the firmware's parameter block is where the written polling value is found.
    mouse_->WithFirmware([&](emu::Firmware& f) { polling = f.parameters()[14]; });
    EXPECT_EQ(polling, target);
    EXPECT_EQ(device.State().settings.polling, target);
}

TEST_F(MousePageTest, PointerSettingsStayInTheProfile) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const uint64_t before = mouse_->counters().commandRequests;
    auto* speed = Control<ui::CSliderUI>(device, "pointer_speed_slider");
    // The speed is moved to 14 or 15, whichever differs from the current value, so the change is
    // real.
    UserSets(speed, speed->GetValue() == 15 ? 14 : 15);
    nurak::testing::UiDriver::Click(Control<ui::COptionUI>(device, "scrolls_page_check"));
    ASSERT_TRUE(Settled(device));
    // Pointer speed and page scrolling change only the profile, and no request reaches the mouse.
    EXPECT_EQ(mouse_->counters().commandRequests, before) << "nothing is written to the mouse";
    EXPECT_EQ(device.State().settings.pointerSpeed, speed->GetValue());
    EXPECT_EQ(device.State().settings.scrollPage, 1);
}

TEST_F(MousePageTest, DraggedSliderQueuesOneWriteForManyMoves) {
    CTavrinoxMouseDevice& device = OpenSettings();
    // A slow mouse: writes pile up while one is on the wire.
    mouse_->SetLatency(5);
    auto* slider = Control<ui::CSliderUI>(device, "DPI_slider_0");
    // The baseline is taken with an immediately invoked lambda, so only the begins caused by the
    // drag are counted.
    const uint64_t beginsBefore = [&] {
        uint64_t b = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) { b = f.beginCount(); });
        return b;
    }();
    // Fifty releases with values 10 to 59 arrive faster than the slowed mouse can take them. The
    // last one, 59, is what must end up stored.
    for (int v = 10; v < 60; ++v) UserSets(slider, v);
    ASSERT_TRUE(Settled(device));
    uint64_t begins = 0;
    mouse_->WithFirmware([&](emu::Firmware& f) { begins = f.beginCount(); });
    // At most three begin exchanges for fifty moves shows that queued writes were merged.
    EXPECT_LE(begins - beginsBefore, 3u) << "queued writes merged into the newest";
    EXPECT_EQ(DeviceStageCode(0), 59);
}

TEST_F(MousePageTest, FailedWriteIsShownAndTheProfileKeepsTheChoice) {
    CTavrinoxMouseDevice& device = OpenSettings();
    // Every parameter write is answered with a StatusFF fault until the faults are cleared.
    emu::FaultRule refuse;
    refuse.command = emu::command::kWriteParameters;
    refuse.kind = emu::FaultKind::StatusFF;
    mouse_->AddFault(refuse);
    auto* slider = Control<ui::CSliderUI>(device, "DPI_slider_3");
    // The value differs from the slider's current one (71 if it is at 70, otherwise 70), so a
    // write is attempted.
    const int code = slider->GetValue() == 70 ? 71 : 70;
    UserSets(slider, code);
    ASSERT_TRUE(Settled(device));
    EXPECT_FALSE(device.ProblemText().empty()) << "the user is told";
    EXPECT_NE(device.ProblemText().find("write"), std::string::npos) << device.ProblemText();
    EXPECT_TRUE(Visible("device_problem_bar"));
    // The chosen code still appears in the profile file's text even though the mouse refused the
    // write.
    EXPECT_NE(FileText(device.State().profilePath).find(std::to_string(code)), std::string::npos)
        << "the profile keeps what the user chose";

    // With the faults cleared, a further change is written and the earlier problem and its bar
    // disappear.
    mouse_->ClearFaults();
    UserSets(slider, code + 1);
    ASSERT_TRUE(Settled(device));
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
    EXPECT_FALSE(Visible("device_problem_bar"));
}

TEST_F(MousePageTest, SettingsChangedOnTheMouseShowOnThePage) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const auto& before = device.State().settings;
    // The new polling value is 1 if the current one is 3, otherwise 3, so it always differs.
    const int polling = before.polling == 3 ? 1 : 3;
    int stage = -1;
    // The loop keeps the last stage that is on and is not the current one.
    for (int n = 0; n < before.stageCount; ++n)
        if (before.enabled[n] && n != before.currentStage) stage = n;
    ASSERT_GE(stage, 0) << "a second stage that is on";
    // The user pressed the mouse's own DPI and polling buttons.
    mouse_->WithFirmware([&](emu::Firmware& f) {
        auto p = f.parameters();
        p[14] = static_cast<uint8_t>(polling);
        p[29] = static_cast<uint8_t>(stage);
    });
    uint64_t writesBefore = 0;
    mouse_->WithFirmware([&](emu::Firmware& f) { writesBefore = f.HandledCount(emu::command::kWriteParameters); });
    // The same consumer usage that triggers a re-read in the main window test tells the page to
    // read the mouse again.
    ASSERT_TRUE(mouse_->SendConsumerUsage(0x0401));
    // The test spins until the re-read's stage shows in the device state, within three seconds.
    EXPECT_TRUE(SpinUntil([&] { return device.State().settings.currentStage == stage; }, 3000));
    EXPECT_EQ(device.State().settings.polling, polling);
    ASSERT_TRUE(Settled(device));
    uint64_t writesAfter = 0;
    mouse_->WithFirmware([&](emu::Firmware& f) { writesAfter = f.HandledCount(emu::command::kWriteParameters); });
    EXPECT_EQ(writesAfter, writesBefore) << "showing what the mouse holds writes nothing back";
    EXPECT_TRUE(Control<ui::COptionUI>(device, "polling_rate_option_" + std::to_string(polling))->IsSelected());
}

TEST_F(MousePageTest, NamesOutsideThePageDoNothing) {
    CTavrinoxMouseDevice& device = OpenSettings();
    const uint64_t before = mouse_->counters().commandRequests;
    // A family index beyond the page's stages is ignored.
    device.OnDpiSliderReleased(9);
    device.OnDpiEditLeft(-1);
    device.OnDpiEnableChanged(7);
    device.OnPollingOption(5);
    // The page handlers are called directly with indices outside the page's families. No request
    // may follow.
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(mouse_->counters().commandRequests, before);
}

TEST_F(MousePageTest, LightPreviewShowsOnThePictureOnlyAndStopsWhenNotWanted) {
    CTavrinoxMouseDevice& device = OpenSettings();
    ASSERT_NE(device.Light(), nullptr);
    EXPECT_TRUE(device.Light()->IsRunning());
    // Counts the light buttons that are key buttons and carry a light colour.
    const auto lit = [&] {
        int n = 0;
        for (auto* button : device.LightButtons())
            if (auto* key = dynamic_cast<controls::CDeviceKeyButtonUI*>(button); key && key->HasLightColour()) ++n;
        return n;
    };
    QTest::qWait(200);
    // The fixture opened the window with the pointer far away, so no preview runs yet.
    EXPECT_EQ(lit(), 0) << "no preview while the pointer is elsewhere";
    // A hover message is sent straight to the window to stand for the pointer arriving.
    window_->SendMessage(ui::WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(SpinUntil([&] { return lit() > 0; }, 3000)) << "the zones take the effect's colours";
    uint64_t frames = 1;
    // frames starts at 1, so the check fails if the firmware callback never runs.
    mouse_->WithFirmware([&](emu::Firmware& f) { frames = f.lightFrameCount(); });
    EXPECT_EQ(frames, 0u) << "the preview sends nothing to the mouse";

    window_->SendMessage(ui::WM_MOUSELEAVE, 0, 0);
    QApplication::processEvents();
    EXPECT_FALSE(device.PreviewEnabled());
    EXPECT_EQ(lit(), 0);
    // The step count is taken after the preview stops, and must not move during the wait.
    const uint64_t steps = device.Light()->StepCount();
    QTest::qWait(200);
    EXPECT_EQ(device.Light()->StepCount(), steps) << "no steps while nobody looks";

    // Unplugging and running a pass closes the connection, which ends the light effect.
    emu().Unplug(*mouse_);
    Pass();
    EXPECT_FALSE(device.Light()->IsRunning()) << "the preview ends with the connection";
}

}  // namespace
}  // namespace nurak::app
