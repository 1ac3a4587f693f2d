/*
 * Exercises DeviceSession and DeviceSequence against an emulated HID device. A session opens a
 * command path on a DeviceCommandChannel, and Begin returns a sequence whose Run steps execute in
 * order until one fails. Finish, or the sequence's destructor, sends End whenever Begin reached
 * the device. The fixture turns on request recording in the emulated firmware so each test can
 * compare the commands the device carried out with what it expects, while injected faults refuse,
 * drop or garble chosen commands or unplug the device. Tests also pin the wording of errors and of
 * DeviceResultText, and check that reopening or leaving a session releases its handle.
 */
#include "device/device_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "virtual_device_fixture.h"

namespace nurak {
namespace {

using emu::FaultKind;
using emu::FaultRule;
using emu::Model;

// Shares one DeviceCommandChannel, channel_, built on the base fixture's root(), so every session
// opened on the fixture's devices talks through it; a test that needs its own emulated tree builds
// a separate channel instead.
class SessionTest : public testing::VirtualDeviceTest {
  protected:
    // Turns on request recording in the emulated firmware. Tests that later compare Carried call
    // it right after Add and before opening a session, so every request of the test is in the
    // record.
    static void Record(emu::VirtualDevice& d) {
        d.WithFirmware([](emu::Firmware& f) { f.RecordRequests(true); });
    }
    // The commands the device carried out (requests a fault refused before
    // they reached the firmware are not among them).
    static std::vector<int> Carried(emu::VirtualDevice& d) {
        std::vector<int> out;
        d.WithFirmware([&](emu::Firmware& f) {
            // Byte 3 of each recorded request is what the expectations compare with kCmdBegin,
            // kCmdEnd and the read commands, giving one command code per carried request in
            // arrival order.
            for (const auto& r : f.recordedRequests()) out.push_back(r[3]);
        });
        return out;
    }
    // Asks the firmware whether it is inside a Begin/End pair; tests expect false once a sequence
    // has finished, which shows the End was carried out.
    static bool InSequence(emu::VirtualDevice& d) {
        bool in = false;
        d.WithFirmware([&](emu::Firmware& f) { in = f.inSequence(); });
        return in;
    }

    // The server sees a handle close a moment after the client closed it.
    static size_t ConnectionsSettled(emu::VirtualDevice& d, size_t expected) {
        // Polls up to 200 times at 10 ms, about two seconds, until ConnectionCount(1) equals
        // expected, then returns the count it last saw, so a handle that never closes shows up as
        // a failed EXPECT_EQ rather than a hang.
        for (int i = 0; i < 200 && d.ConnectionCount(1) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return d.ConnectionCount(1);
    }

    // Begin, the information record, the key table, End: what a connect read sends.
    static StepResult<> ConnectRead(DeviceSession& session) {
        DeviceCommandChannel& channel = session.channel();
        uint8_t info[34] = {};
        uint8_t table[512] = {};
        // Begin sends the Begin command. Each later Run executes its lambda only while nothing has
        // failed yet, so a refused information read leaves the key table unread.
        DeviceSequence sequence = session.Begin();
        sequence.Run("read device information", [&] { return channel.ReadDeviceInfo(info); });
        sequence.Run("read key table", [&] { return channel.ReadKeyTable(table); });
        // Finish sends End when Begin reached the device and returns the first failure, tagged
        // with the name given to the step that failed.
        return sequence.Finish();
    }

    DeviceCommandChannel channel_{root()};
};

// The plain path: open, a full connect read carried out in order, then Close releasing both the
// channel and the server-side connection.
TEST_F(SessionTest, OpensRunsASequenceAndCloses) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    DeviceSession session(channel_);
    ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    EXPECT_TRUE(session.IsOpen());
    EXPECT_TRUE(channel_.IsOpened());
    // Open without a second argument leaves the slow-link flag off; the next test sets it
    // explicitly.
    EXPECT_FALSE(channel_.SlowLink());
    ASSERT_TRUE(channel_.SetImageSize(24));

    const auto result = ConnectRead(session);
    EXPECT_TRUE(result.ok()) << result.error().Text();
    EXPECT_EQ(Carried(mouse), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdReadKeyTable, kCmdEnd}));
    EXPECT_FALSE(InSequence(mouse));

    session.Close();
    EXPECT_FALSE(channel_.IsOpened());
    EXPECT_FALSE(channel_.device().IsOpen());
    // The server notices the close only a moment later, hence the polling helper rather than a
    // direct ConnectionCount check.
    EXPECT_EQ(ConnectionsSettled(mouse, 0), 0u);
}

TEST_F(SessionTest, SlowLinkFlagIsSetAsGiven) {
    auto& mouse = Add(Model::Mouse);
    DeviceSession session(channel_);
    ASSERT_TRUE(session.Open(CommandPath(mouse), true).ok());
    EXPECT_TRUE(channel_.SlowLink());
    // Opening again closes the first handle.
    ASSERT_TRUE(session.Open(CommandPath(mouse), false).ok());
    EXPECT_FALSE(channel_.SlowLink());
    // One connection remains, not two, which shows the reopen released the first handle.
    EXPECT_EQ(ConnectionsSettled(mouse, 1), 1u);
}

TEST_F(SessionTest, EndFollowsBeginWhicheverStepFails) {
    struct Case {
        const char* name;
        FaultRule fault;
        const char* text;
        int result;
        std::vector<int> carried;
        int requests;  // every request the device received
    };
    // In every case End still follows Begin, even when Begin itself was refused or unanswered,
    // because its request reached the device. requests counts what arrived, so it exceeds carried
    // when a fault refused a command before the firmware: for begin refused, the firmware carried
    // only End, yet 2 requests arrived. Garbage instead of the information reply is reported like
    // a timeout.
    const Case cases[] = {
        {"information refused",
         {FaultKind::StatusFF, kCmdReadDeviceInfo, -1, 0},
         "read device information: the device refused the command (status 0xff)",
         kResultStatusFF,
         {kCmdBegin, kCmdEnd},
         3},
        {"key table unanswered",
         {FaultKind::NoReply, kCmdReadKeyTable, -1, 0},
         "read key table: the device did not reply (timeout)",
         kResultNoReply,
         {kCmdBegin, kCmdReadDeviceInfo, kCmdReadKeyTable, kCmdEnd},
         4},
        {"begin refused",
         {FaultKind::StatusFE, kCmdBegin, -1, 0},
         "begin: the device refused the command (status 0xfe)",
         kResultStatusFE,
         {kCmdEnd},
         2},
        {"begin unanswered",
         {FaultKind::NoReply, kCmdBegin, -1, 0},
         "begin: the device did not reply (timeout)",
         kResultNoReply,
         {kCmdBegin, kCmdEnd},
         2},
        {"end refused",
         {FaultKind::StatusFF, kCmdEnd, -1, 0},
         "end: the device refused the command (status 0xff)",
         kResultStatusFF,
         {kCmdBegin, kCmdReadDeviceInfo, kCmdReadKeyTable},
         4},
        {"garbage for the information",
         {FaultKind::Garbage, kCmdReadDeviceInfo, -1, 0},
         "read device information: the device did not reply (timeout)",
         kResultNoReply,
         {kCmdBegin, kCmdReadDeviceInfo, kCmdEnd},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own temporary directory, emulated root, channel and session, so a
        // fault added for one case cannot touch the next, and the fixture's channel_ is not used.
        testing::TempDir dir("nurak-session");
        emu::VirtualHidRoot emu(dir.path());
        auto& mouse = emu.Add(Model::Mouse);
        Record(mouse);
        mouse.AddFault(c.fault);
        DeviceCommandChannel channel(HidRoot::Under(dir.path()));
        DeviceSession session(channel);
        ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
        ASSERT_TRUE(channel.SetImageSize(24));

        const auto result = ConnectRead(session);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().Text(), c.text);
        EXPECT_EQ(result.error().result, c.result);
        EXPECT_EQ(Carried(mouse), c.carried);
        // commandRequests counts every request the device received, including ones a fault
        // refused, so it checks more than Carried alone.
        EXPECT_EQ(mouse.counters().commandRequests, static_cast<uint64_t>(c.requests));
    }
}

// Fail records the caller's own error inside a sequence: later Run calls skip their lambda and
// return false, a second Fail is dropped, and Finish still sends End once.
TEST_F(SessionTest, CallersOwnFailureStopsTheStepsAndStillEnds) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    DeviceSession session(channel_);
    ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    uint8_t info[34] = {};
    bool keyTableRun = false;
    DeviceSequence sequence = session.Begin();
    EXPECT_TRUE(sequence.Run("read device information", [&] { return channel_.ReadDeviceInfo(info); }));
    // When the third field is given, it replaces the result's words in Text(), giving check device
    // information: the record names 200 keys rather than the timeout wording of kResultNoReply.
    sequence.Fail({"check device information", kResultNoReply, "the record names 200 keys"});
    EXPECT_FALSE(sequence.Run("read key table", [&] {
        keyTableRun = true;
        return kResultOk;
    }));
    sequence.Fail({"later", kResultNoReply, "not kept"});
    const auto result = sequence.Finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().Text(), "check device information: the record names 200 keys");
    EXPECT_FALSE(keyTableRun);
    EXPECT_EQ(Carried(mouse), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdEnd}));
    // Finishing twice sends nothing more.
    EXPECT_FALSE(sequence.Finish().ok());
    // Still the same three commands: the second Finish returns the failure again but sends no
    // second End.
    EXPECT_EQ(Carried(mouse).size(), 3u);
}

// The DeviceSequence destructor sends End for a sequence left without Finish, both on normal scope
// exit and during exception unwinding, and a move hands that duty to the target.
TEST_F(SessionTest, AnUnfinishedSequenceEndsWhenLeft) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    DeviceSession session(channel_);
    ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    uint8_t info[34] = {};
    {
        DeviceSequence sequence = session.Begin();
        sequence.Run("read device information", [&] { return channel_.ReadDeviceInfo(info); });
    }
    // Leaving the block without Finish sent End after the information read.
    EXPECT_EQ(Carried(mouse), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdEnd}));
    try {
        DeviceSequence sequence = session.Begin();
        throw std::runtime_error("caller gave up");
    } catch (const std::runtime_error&) {
    }
    // The exception's unwinding also ended the sequence: Begin then End were appended.
    EXPECT_EQ(Carried(mouse), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdEnd, kCmdBegin, kCmdEnd}));
    // A moved sequence ends once.
    {
        DeviceSequence first = session.Begin();
        DeviceSequence second(std::move(first));
        // After the move only second has an End due, so the pair adds exactly Begin and End,
        // taking the total from 5 to 7.
        EXPECT_FALSE(first.endDue());
        EXPECT_TRUE(second.Finish().ok());
    }
    EXPECT_EQ(Carried(mouse).size(), 7u);
    EXPECT_FALSE(InSequence(mouse));
}

// When Begin sent nothing, because the device is closed or busy, the sequence owes no End and runs
// no steps, yet Finish still reports the begin failure.
TEST_F(SessionTest, NothingIsSentWhenBeginSentNothing) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    DeviceSession session(channel_);
    bool ran = false;
    auto step = [&] {
        ran = true;
        return kResultOk;
    };
    {
        // Not open: no Begin, no End.
        DeviceSequence sequence = session.Begin();
        EXPECT_FALSE(sequence.endDue());
        EXPECT_FALSE(sequence.Run("read device information", step));
        const auto result = sequence.Finish();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().Text(), "begin: the device is not open");
    }
    ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    {
        // Another program holds the device: its Begin sent nothing.
        DeviceSequence sequence(channel_, kResultBusy);
        // A sequence built directly from a busy Begin result owes no End.
        EXPECT_FALSE(sequence.endDue());
        EXPECT_FALSE(sequence.Run("read device information", step));
        const auto result = sequence.Finish();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().step, "begin");
        EXPECT_EQ(result.error().result, kResultBusy);
        // The busy text has its own wording here, not the DeviceResultText wording for
        // kResultBusy.
        EXPECT_EQ(result.error().Text(), "begin: device busy: another program is using it");
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Carried(mouse).empty());
    // Zero requests reached the device across both blocks: neither a Begin nor an End was written.
    EXPECT_EQ(mouse.counters().commandRequests, 0u);
}

TEST_F(SessionTest, UnplugMidSequenceNamesTheStepThatFailed) {
    auto& mouse = Add(Model::Mouse);
    // Gone after Begin and the information record were answered.
    mouse.AddFault({FaultKind::UnplugAfter, -1, 2, 0});
    DeviceSession session(channel_);
    ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    ASSERT_TRUE(channel_.SetImageSize(24));
    const auto result = ConnectRead(session);
    ASSERT_FALSE(result.ok());
    // The fault lets two requests be answered, Begin and the information read, so the key table
    // read is the step that fails and the error must name it.
    EXPECT_EQ(result.error().step, "read key table") << result.error().Text();
    EXPECT_FALSE(mouse.plugged());
}

// Opening a node that does not exist must fail with a message naming the path and must leave both
// the channel and its device closed.
TEST_F(SessionTest, OpenFailuresSayWhyAndLeaveTheChannelClosed) {
    DeviceSession session(channel_);
    const std::string missing =
        (dir_.path() / "dev" / "hidraw99").string() + "?vid_0c45&pid_7643&mi_01&col04";
    const auto opened = session.Open(missing);
    ASSERT_FALSE(opened.ok());
    // rfind at position 0 matches only at the start, so this checks that the message begins with
    // the prefix, whatever reason follows it.
    EXPECT_EQ(opened.error().rfind("cannot open " + missing + ": ", 0), 0u) << opened.error();
    EXPECT_FALSE(channel_.IsOpened());
    EXPECT_FALSE(channel_.device().IsOpen());
}

// The DeviceSession destructor closes a handle it opened, just as an explicit Close does.
TEST_F(SessionTest, LeavingTheSessionClosesWhatItOpened) {
    auto& mouse = Add(Model::Mouse);
    {
        DeviceSession session(channel_);
        ASSERT_TRUE(session.Open(CommandPath(mouse)).ok());
    }
    EXPECT_FALSE(channel_.IsOpened());
    EXPECT_FALSE(channel_.device().IsOpen());
    EXPECT_EQ(ConnectionsSettled(mouse, 0), 0u);
}

// Each known result code has fixed wording; any other code, such as -7, falls back to failed with
// result and the number.
TEST(DeviceResultText, EveryCodeHasItsWords) {
    EXPECT_EQ(DeviceResultText(kResultNoReply), "the device did not reply (timeout)");
    EXPECT_EQ(DeviceResultText(kResultNotWritten), "the request could not be written");
    EXPECT_EQ(DeviceResultText(kResultBusy), "another program is using the device");
    EXPECT_EQ(DeviceResultText(kResultGone), "the device is gone (unplugged or closed)");
    EXPECT_EQ(DeviceResultText(kResultStatusFF), "the device refused the command (status 0xff)");
    EXPECT_EQ(DeviceResultText(kResultStatusFE), "the device refused the command (status 0xfe)");
    EXPECT_EQ(DeviceResultText(kResultBadBank), "there is no such key table bank");
    EXPECT_EQ(DeviceResultText(-7), "failed with result -7");
    // A StepError with an empty third field puts the DeviceResultText of its result after the step
    // name.
    EXPECT_EQ((StepError{"write parameters", kResultStatusFF, {}}).Text(),
              "write parameters: the device refused the command (status 0xff)");
}

}  // namespace
}  // namespace nurak
