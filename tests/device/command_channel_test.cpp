/*
 * Exercises DeviceCommandChannel against emulated devices. Each test adds a device model through
 * the VirtualDeviceTest base, may turn on request recording or add FaultRules, and opens a channel
 * with OpenOn. It then checks result codes, the bytes of each logged request and what landed in
 * firmware memory, which is read and changed only inside WithFirmware. HostileReplyTest also
 * bounds how long each failure takes. SharedDeviceTest opens two channels on one device to check
 * that a Begin..End sequence holds the device's exchange lock and that every way of leaving a
 * sequence releases it.
 */
#include "device/command_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <string>
#include <thread>

#include "platform/tick.h"
#include "platform/trace.h"
#include "virtual_device_fixture.h"

namespace nurak {
namespace {

using emu::FaultKind;
using emu::FaultRule;
using emu::Model;

// Fixture over the virtual device base: Add creates an emulated device of a model, and the helpers
// here open a channel on it and read or switch on the firmware's request log.
class ChannelTest : public testing::VirtualDeviceTest {
protected:
    // A channel opened on the device's command interface, as the main window opens it.
    std::unique_ptr<DeviceCommandChannel> OpenOn(emu::VirtualDevice& d) {
        auto channel = std::make_unique<DeviceCommandChannel>(root());
        // The handle is opened and the channel marked opened while its transfer lock is held;
        // until SetOpened(true) every operation returns kResultNoReply, as
        // NothingIsSentWhileNotOpened checks.
        std::lock_guard lock(channel->transferLock());
        EXPECT_TRUE(channel->device().Open(CommandPath(d), true, true, true, false));
        channel->SetOpened(true);
        return channel;
    }
    // Returns a copy of the requests the firmware logged; the log stays empty unless Record was
    // called on that device first.
    static std::vector<emu::Report> Recorded(emu::VirtualDevice& d) {
        std::vector<emu::Report> out;
        d.WithFirmware([&](emu::Firmware& f) { out = f.recordedRequests(); });
        return out;
    }
    static void Record(emu::VirtualDevice& d) {
        d.WithFirmware([](emu::Firmware& f) { f.RecordRequests(true); });
    }
    // Fills n bytes counting up from first, wrapping as uint8_t: Bytes(3, 10) is {10, 11, 12}, and
    // Bytes(21, 50) is 50..70.
    static std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
        std::vector<uint8_t> v(n);
        std::iota(v.begin(), v.end(), first);
        return v;
    }
};

// The device handle is open but SetOpened is never called, so every operation must fail with
// kResultNoReply, Probe must be false and the firmware must log no request at all.
TEST_F(ChannelTest, NothingIsSentWhileNotOpened) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    DeviceCommandChannel channel(root());
    ASSERT_TRUE(channel.device().Open(CommandPath(mouse), true, true, true, false));  // opened, flag not set
    uint8_t buf[512] = {};
    EXPECT_EQ(channel.Begin(), kResultNoReply);
    EXPECT_EQ(channel.End(), kResultNoReply);
    EXPECT_EQ(channel.ReadDeviceInfo(buf), kResultNoReply);
    EXPECT_EQ(channel.WriteParameters(buf, 85, 0), kResultNoReply);
    EXPECT_EQ(channel.ReadKeyTable(buf), kResultNoReply);
    EXPECT_EQ(channel.SendLightFrame(buf, 21), kResultNoReply);
    EXPECT_EQ(channel.WriteRecoilData(buf, 60), kResultNoReply);
    EXPECT_EQ(channel.ReadStatus(buf, 6, 0), kResultNoReply);
    EXPECT_FALSE(channel.Probe());
    EXPECT_TRUE(Recorded(mouse).empty());
}

TEST_F(ChannelTest, ReadsTheDeviceInformationInOneChunk) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    auto channel = OpenOn(mouse);
    uint8_t info[34] = {};
    // With recording on, these three calls must produce exactly three requests, checked one by one
    // below.
    EXPECT_EQ(channel->Begin(), kResultOk);
    EXPECT_EQ(channel->ReadDeviceInfo(info), kResultOk);
    EXPECT_EQ(channel->End(), kResultOk);
    std::vector<uint8_t> expected;
    mouse.WithFirmware([&](emu::Firmware& f) { expected.assign(f.info().begin(), f.info().end()); });
    EXPECT_EQ(std::vector<uint8_t>(info, info + 34), expected);
    const auto sent = Recorded(mouse);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0][3], kCmdBegin);
    // Byte 1 is the low checksum byte; a Begin request carries no data, so the sum of bytes 3..63
    // is its command value 0x01.
    EXPECT_EQ(sent[0][1], 0x01);
    EXPECT_EQ(sent[1][3], kCmdReadDeviceInfo);
    // Byte 4 is the length, 34 because the whole block fits one 56-byte chunk, and bytes 5 and 6
    // hold the offset, low byte first.
    EXPECT_EQ(sent[1][4], 34);
    EXPECT_EQ(sent[1][5] | sent[1][6] << 8, 0);
    EXPECT_EQ(sent[2][3], kCmdEnd);
}

// Writes are cut into chunks of at most 56 bytes, each at the previous offset plus the previous
// length: 85 bytes at 256 become 56 at 256 and 29 at 312, and 57 bytes become 56 at 0 and 1 at 56.
TEST_F(ChannelTest, ChunksLongTransfers) {
    struct Case {
        uint16_t length, offset;
        std::vector<std::pair<uint8_t, uint16_t>> chunks;  // length, offset
    };
    const Case cases[] = {
        {85, 256, {{56, 256}, {29, 312}}},
        {112, 0, {{56, 0}, {56, 56}}},
        {56, 128, {{56, 128}}},
        {57, 0, {{56, 0}, {1, 56}}},
        {1, 0, {{1, 0}}},
    };
    // Each case gets a fresh device and channel so the request log holds only that write's chunks.
    for (const auto& c : cases) {
        auto& mouse = Add(Model::Mouse);
        Record(mouse);
        auto channel = OpenOn(mouse);
        const auto data = Bytes(c.length);
        ASSERT_EQ(channel->WriteParameters(data.data(), c.length, c.offset), kResultOk);
        const auto sent = Recorded(mouse);
        ASSERT_EQ(sent.size(), c.chunks.size()) << c.length;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i][3], kCmdWriteParameters);
            EXPECT_EQ(sent[i][4], c.chunks[i].first) << c.length << " chunk " << i;
            EXPECT_EQ(sent[i][5] | sent[i][6] << 8, c.chunks[i].second) << c.length << " chunk " << i;
        }
        // Besides the wire format, the firmware's parameter memory must hold the data exactly from
        // offset to offset + length.
        std::vector<uint8_t> stored;
        mouse.WithFirmware([&](emu::Firmware& f) {
            stored.assign(f.parameters().begin() + c.offset, f.parameters().begin() + c.offset + c.length);
        });
        EXPECT_EQ(stored, data);
    }
}

// One report is reused for both chunks: the 29-byte second chunk overwrites bytes 8..36 with
// data[56..84], bytes 37..63 keep data[29..55] from the first chunk, and the checksum covers those
// leftovers too.
TEST_F(ChannelTest, ShortLastChunkCarriesTheEarlierBytesAndTheirChecksum) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    auto channel = OpenOn(mouse);
    const auto data = Bytes(85);
    ASSERT_EQ(channel->WriteParameters(data.data(), 85, 256), kResultOk);
    const auto sent = Recorded(mouse);
    ASSERT_EQ(sent.size(), 2u);
    const auto& second = sent[1];
    // Offset 312 is 0x0138, sent as 0x38 then 0x01.
    EXPECT_EQ(second[5], 0x38);
    EXPECT_EQ(second[6], 0x01);
    for (size_t i = 0; i < 29; ++i) EXPECT_EQ(second[8 + i], data[56 + i]);
    for (size_t i = 29; i < 56; ++i) EXPECT_EQ(second[8 + i], data[i]);
    // The sum runs over bytes 3..63, leaving out the report id and the checksum bytes themselves;
    // its low byte goes to byte 1, its high byte to byte 2.
    uint32_t sum = 0;
    for (size_t i = 3; i < 64; ++i) sum += second[i];
    EXPECT_EQ(second[1], sum & 0xFF);
    EXPECT_EQ(second[2], (sum >> 8) & 0xFF);
    // A badChecksumCount of zero shows the firmware accepted the checksum with the leftover bytes
    // in it.
    mouse.WithFirmware([](emu::Firmware& f) { EXPECT_EQ(f.badChecksumCount(), 0u); });
}

TEST_F(ChannelTest, KeyTableFollowsTheImageSize) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    int keys = 0;
    std::vector<uint8_t> factory;
    mouse.WithFirmware([&](emu::Firmware& f) {
        keys = f.keyCount();
        factory.assign(f.keyTable().begin(), f.keyTable().end());
    });
    // The image size starts at 512; 513 is refused and leaves 512 in place.
    EXPECT_EQ(channel->ImageSize(), 512);
    EXPECT_FALSE(channel->SetImageSize(513));
    EXPECT_EQ(channel->ImageSize(), 512);
    // keys * 3 bytes is this mouse's key table image; ReadKeyTable then fills exactly that many
    // bytes.
    ASSERT_TRUE(channel->SetImageSize(static_cast<uint16_t>(keys * 3)));
    // The 0xEE fill is a sentinel for any byte written past the image.
    std::vector<uint8_t> table(512, 0xEE);
    ASSERT_EQ(channel->ReadKeyTable(table.data()), kResultOk);
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + keys * 3), factory);
    EXPECT_EQ(table[keys * 3], 0xEE);  // nothing past the image

    // Swapping the first two three-byte entries makes the table differ from the factory one, so
    // the write can be seen to land: the firmware table must then equal the buffer.
    std::swap(table[0], table[3]);
    std::swap(table[1], table[4]);
    std::swap(table[2], table[5]);
    ASSERT_EQ(channel->WriteKeyTable(table.data(), 0), kResultOk);
    mouse.WithFirmware([&](emu::Firmware& f) {
        EXPECT_TRUE(std::equal(f.keyTable().begin(), f.keyTable().end(), table.begin()));
    });
}

TEST_F(ChannelTest, EmptyImageAndBadBankSendNothing) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    auto channel = OpenOn(mouse);
    uint8_t table[512] = {};
    // Banks 1 and -1 are refused with kResultBadBank; bank 0 is accepted in
    // KeyTableFollowsTheImageSize.
    EXPECT_EQ(channel->WriteKeyTable(table, 1), kResultBadBank);
    EXPECT_EQ(channel->WriteKeyTable(table, -1), kResultBadBank);
    // With an image size of 0 both reads succeed without any request, and the empty log also shows
    // the refused writes sent nothing.
    ASSERT_TRUE(channel->SetImageSize(0));
    EXPECT_EQ(channel->ReadKeyTable(table), kResultOk);
    EXPECT_EQ(channel->ReadPerKeyTable(table), kResultOk);
    EXPECT_TRUE(Recorded(mouse).empty());
}

// The per-key table holds one byte per key, a third of the keys * 3 image.
TEST_F(ChannelTest, PerKeyTableIsAThirdOfTheImage) {
    auto& keyboard = Add(Model::Keyboard);
    Record(keyboard);
    auto channel = OpenOn(keyboard);
    int keys = 0;
    std::vector<uint8_t> expected;
    keyboard.WithFirmware([&](emu::Firmware& f) {
        keys = f.keyCount();
        expected.assign(f.perKeyTable().begin(), f.perKeyTable().end());
    });
    ASSERT_TRUE(channel->SetImageSize(static_cast<uint16_t>(keys * 3)));
    std::vector<uint8_t> perKey(512, 0);
    ASSERT_EQ(channel->ReadPerKeyTable(perKey.data()), kResultOk);
    EXPECT_EQ(std::vector<uint8_t>(perKey.begin(), perKey.begin() + keys), expected);
    // Summing byte 4 over every logged request gives the bytes asked for in all chunks, which must
    // equal the key count.
    size_t asked = 0;
    for (const auto& r : Recorded(keyboard)) asked += r[4];
    EXPECT_EQ(asked, static_cast<size_t>(keys));
}

TEST_F(ChannelTest, DeviceStatusEndsTheOperationAtThatChunk) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    auto channel = OpenOn(mouse);
    const auto data = Bytes(85);
    // Parameter memory ends at 1024: the first chunk fits, the second is refused.
    EXPECT_EQ(channel->WriteParameters(data.data(), 85, 960), kResultStatusFF);
    // 960 + 56 = 1016 still fits, but the 29-byte second chunk at 1016 would reach 1045, so the
    // device refuses it with status 0xFF. Both chunks are sent, and only the first 56 bytes land
    // in memory.
    EXPECT_EQ(Recorded(mouse).size(), 2u);
    mouse.WithFirmware([&](emu::Firmware& f) {
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 56, f.parameters().begin() + 960));
    });
}

// Each rule makes the device misbehave on ReadDeviceInfo; the status faults and NoReply must come
// back as their result codes, while a stale echo ahead of the real reply is read past and the call
// succeeds.
TEST_F(ChannelTest, FaultsBecomeResultCodes) {
    struct Case {
        const char* name;
        FaultRule rule;
        int expected;
    };
    const Case cases[] = {
        {"status ff", {FaultKind::StatusFF, kCmdReadDeviceInfo, -1, 0}, kResultStatusFF},
        {"status fe", {FaultKind::StatusFE, kCmdReadDeviceInfo, -1, 0}, kResultStatusFE},
        {"no reply", {FaultKind::NoReply, kCmdReadDeviceInfo, -1, 0}, kResultNoReply},
        {"stale echo first", {FaultKind::StaleEcho, kCmdReadDeviceInfo, -1, 0}, kResultOk},
    };
    for (const auto& c : cases) {
        auto& mouse = Add(Model::Mouse);
        mouse.AddFault(c.rule);
        auto channel = OpenOn(mouse);
        uint8_t info[34] = {};
        EXPECT_EQ(channel->ReadDeviceInfo(info), c.expected) << c.name;
        // Only a successful read is compared, so the stale echo's bytes must not have been taken
        // as the information block.
        if (c.expected == kResultOk) {
            mouse.WithFirmware([&](emu::Firmware& f) { EXPECT_TRUE(std::equal(info, info + 34, f.info().begin())); });
        }
    }
}

// The Begin reply is held back 1300 ms, past the 1000 ms the channel waits, so Begin fails;
// ReadDeviceInfo must then skip that queued reply and return the true information block.
TEST_F(ChannelTest, LateReplyIsReadPastByTheNextExchange) {
    auto& mouse = Add(Model::Mouse);
    mouse.AddFault({FaultKind::LateReply, kCmdBegin, 1, 1300});
    auto channel = OpenOn(mouse);
    EXPECT_EQ(channel->Begin(), kResultNoReply);  // its reply comes after the 1000 ms
    // Begin returned after about 1000 ms, so 400 ms more passes the 1300 ms delay and the late
    // reply is waiting before the next request goes out.
    SleepMs(400);
    uint8_t info[34] = {};
    EXPECT_EQ(channel->ReadDeviceInfo(info), kResultOk);
    mouse.WithFirmware([&](emu::Firmware& f) { EXPECT_TRUE(std::equal(info, info + 34, f.info().begin())); });
}

TEST_F(ChannelTest, ReadsPastEveryReportThatDoesNotAnswer) {
    // A late Begin reply, then a stale echo, then the real reply: the first two are read past.
    auto& mouse = Add(Model::Mouse);
    mouse.AddFault({FaultKind::LateReply, kCmdBegin, 1, 1300});
    mouse.AddFault({FaultKind::StaleEcho, kCmdProbe, 1, 0});
    auto channel = OpenOn(mouse);
    EXPECT_EQ(channel->Begin(), kResultNoReply);
    SleepMs(400);
    // A raw probe request: report id 4, checksum low byte equal to the command, high byte 0, and
    // the command at byte 3.
    uint8_t request[64] = {4, kCmdProbe, 0, kCmdProbe};
    uint8_t reply[64] = {};
    EXPECT_EQ(channel->Transfer(request, sizeof request, reply, sizeof reply, nullptr), kResultOk);
    EXPECT_EQ(reply[3], kCmdProbe);
    // Byte 8 of a probe reply is its answer byte, 0xFF from the device.
    EXPECT_EQ(reply[8], 0xFF);
    // Nothing of the first probe is left to be taken for the second one.
    EXPECT_EQ(channel->Transfer(request, sizeof request, reply, sizeof reply, nullptr), kResultOk);
    EXPECT_EQ(reply[3], kCmdProbe);
    EXPECT_EQ(mouse.counters().repliesSent, 4u);  // late begin, stale, probe, probe
}

// A 12-byte request must still go out as a full 64-byte report with bytes 12..63 zero, and got
// must report the 64 reply bytes received.
TEST_F(ChannelTest, ShortRequestsArePaddedWithZeros) {
    auto& mouse = Add(Model::Mouse);
    Record(mouse);
    auto channel = OpenOn(mouse);
    uint8_t request[12] = {4, kCmdBegin, 0, kCmdBegin};
    uint8_t reply[64];
    uint32_t got = 0;
    EXPECT_EQ(channel->Transfer(request, sizeof request, reply, sizeof reply, &got), kResultOk);
    EXPECT_EQ(got, 64u);
    const auto sent = Recorded(mouse);
    ASSERT_EQ(sent.size(), 1u);
    for (size_t i = 12; i < 64; ++i) EXPECT_EQ(sent[0][i], 0) << i;
}

// Probe counts only a reply carrying its answer byte: status 0xFE or no reply both give false. The
// last Probe, with no rule added before it, succeeds again, so each rule served a single probe.
TEST_F(ChannelTest, ProbeNeedsTheAnswerByte) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    EXPECT_TRUE(channel->Probe());
    mouse.AddFault({FaultKind::StatusFE, kCmdProbe, 1, 0});
    EXPECT_FALSE(channel->Probe());
    mouse.AddFault({FaultKind::NoReply, kCmdProbe, 1, 0});
    EXPECT_FALSE(channel->Probe());
    EXPECT_TRUE(channel->Probe());
}

// Data starts at byte 8 of a 64-byte report, leaving 56 bytes; a length of 57 is refused with
// kResultNotWritten before any request is sent.
TEST_F(ChannelTest, ReadStatusReadsOneReportAndRefusesLongLengths) {
    auto& pad = Add(Model::Mousepad);
    Record(pad);
    pad.WithFirmware([](emu::Firmware& f) { f.SetPowerStatus({80, 1, 0, 0, 7, 2}); });
    auto channel = OpenOn(pad);
    uint8_t status[64] = {};
    EXPECT_EQ(channel->ReadStatus(status, 57, 0), kResultNotWritten);
    EXPECT_TRUE(Recorded(pad).empty());
    // A 6-byte read is one request with 6 at byte 4, and the six power-status bytes come back in
    // order.
    ASSERT_EQ(channel->ReadStatus(status, 6, 0), kResultOk);
    const uint8_t expected[] = {80, 1, 0, 0, 7, 2};
    EXPECT_TRUE(std::equal(expected, expected + 6, status));
    const auto sent = Recorded(pad);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], kCmdReadStatus);
    EXPECT_EQ(sent[0][4], 6);
}

// The macro image is 10..69 and the recoil image 100..229; each must sit at the start of its own
// firmware memory.
TEST_F(ChannelTest, MacroAndRecoilImagesLandInTheirMemories) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    const auto macro = Bytes(60, 10);
    const auto recoil = Bytes(130, 100);
    ASSERT_EQ(channel->WriteMacroData(macro.data(), 60), kResultOk);
    ASSERT_EQ(channel->WriteRecoilData(recoil.data(), 130), kResultOk);
    mouse.WithFirmware([&](emu::Firmware& f) {
        EXPECT_TRUE(std::equal(macro.begin(), macro.end(), f.macroMemory().begin()));
        EXPECT_TRUE(std::equal(recoil.begin(), recoil.end(), f.recoilMemory().begin()));
    });
}

// The first frame reaches the firmware; after SetSlowLink(true) the call still returns kResultOk
// but the frame count stays at 1, so the frame was not sent.
TEST_F(ChannelTest, LightFramesAreSentUnlessBusyOrSlow) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    const auto frame = Bytes(21, 50);
    ASSERT_EQ(channel->SendLightFrame(frame.data(), 21), kResultOk);
    mouse.WithFirmware([&](emu::Firmware& f) {
        EXPECT_EQ(f.lightFrameCount(), 1u);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), f.lightFrame().begin()));
    });
    channel->SetSlowLink(true);
    EXPECT_EQ(channel->SendLightFrame(frame.data(), 21), kResultOk);
    mouse.WithFirmware([](emu::Firmware& f) { EXPECT_EQ(f.lightFrameCount(), 1u); });
}

TEST_F(ChannelTest, LightFramesAreDroppedWhileATransferIsUnderWay) {
    auto& mouse = Add(Model::Mouse);
    // A 100 ms latency keeps Begin's exchange running long enough for the main thread to see
    // IsBusy and send a frame meanwhile.
    mouse.SetLatency(100);
    auto channel = OpenOn(mouse);
    std::vector<std::string> traced;
    // The sink may be called from the async thread as well as this one, so appends are guarded.
    std::mutex tracedMutex;
    trace::SetSink([&](std::string_view t) {
        std::lock_guard lock(tracedMutex);
        traced.emplace_back(t);
    });
    trace::SetEnabled(true);
    auto ordinary = std::async(std::launch::async, [&] { return channel->Begin(); });
    while (!channel->IsBusy()) std::this_thread::yield();
    const auto frame = Bytes(21);
    // The frame call still returns kResultOk; a firmware frame count of 0 and the exact trace line
    // checked below are the only signs it was dropped.
    EXPECT_EQ(channel->SendLightFrame(frame.data(), 21), kResultOk);
    EXPECT_EQ(ordinary.get(), kResultOk);
    trace::SetEnabled(false);
    trace::SetSink({});
    mouse.WithFirmware([](emu::Firmware& f) { EXPECT_EQ(f.lightFrameCount(), 0u); });
    EXPECT_NE(std::find(traced.begin(), traced.end(), "放弃灯光数据"), traced.end());
}

// One exchange traces four lines: a label, the request in FormatReportHex's layout, a second label
// and the reply. The labels are compared as exact strings.
TEST_F(ChannelTest, TracesEveryReportAndReply) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    std::vector<std::string> traced;
    trace::SetSink([&](std::string_view t) { traced.emplace_back(t); });
    trace::SetEnabled(true);
    EXPECT_EQ(channel->Begin(), kResultOk);
    trace::SetEnabled(false);
    trace::SetSink({});
    ASSERT_EQ(traced.size(), 4u);
    EXPECT_EQ(traced[0], "命令");
    // Begin's request: report id 4, checksum 0x0001, command 0x01 at byte 3, then zeros.
    EXPECT_TRUE(traced[1].starts_with("04 01 00 01   00 00 00 00")) << traced[1];
    EXPECT_EQ(traced[2], "返回");
    EXPECT_TRUE(traced[3].starts_with("04 ")) << traced[3];
}

// The unplug rule lets Begin succeed and then takes the device away. The next calls must return
// kResultGone at once: 500 ms is half the 1000 ms reply timeout, so waiting out the timeout would
// fail the test.
TEST_F(ChannelTest, UnplugMidSequenceFailsWithoutHanging) {
    auto& mouse = Add(Model::Mouse);
    mouse.AddFault({FaultKind::UnplugAfter, -1, 1, 0});
    auto channel = OpenOn(mouse);
    EXPECT_EQ(channel->Begin(), kResultOk);
    uint8_t info[34];
    const uint64_t start = TickCount64();
    EXPECT_EQ(channel->ReadDeviceInfo(info), kResultGone);
    EXPECT_EQ(channel->End(), kResultGone);
    EXPECT_LT(TickCount64() - start, 500u) << "a closed node is no time-out";
}

// Light frames in a tight loop, 30 recoil writes and 50 information reads share one channel from
// three threads, and every call must return kResultOk. A frame that meets a busy channel is
// dropped with kResultOk, so it never counts as a failure.
TEST_F(ChannelTest, ThreadsShareAChannelSafely) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::thread lights([&] {
        const auto frame = Bytes(21);
        while (!stop) {
            if (channel->SendLightFrame(frame.data(), 21) != kResultOk) ++failures;
        }
    });
    std::thread recoil([&] {
        const auto image = Bytes(120);
        for (int i = 0; i < 30; ++i)
            if (channel->WriteRecoilData(image.data(), 120) != kResultOk) ++failures;
    });
    for (int i = 0; i < 50; ++i) {
        uint8_t info[34];
        if (channel->ReadDeviceInfo(info) != kResultOk) ++failures;
    }
    recoil.join();
    // stop is set only after the recoil thread is done, so frames keep racing both other threads
    // to the end.
    stop = true;
    lights.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- hostile replies ------------------------------------------------------

FaultRule Flood(int copies, int spacingMs, int command) {
    // A Flood rule sends copies stale echoes, spacingMs apart, for the given command; the rows
    // below use it with 50 at once and 400 spaced 5 ms.
    FaultRule rule{FaultKind::Flood, command, 1, spacingMs};
    rule.copies = copies;
    return rule;
}

FaultRule Cut(int bytes, int command) {
    // A ShortReply rule cuts the reply to command down to bytes bytes.
    FaultRule rule{FaultKind::ShortReply, command, 1, 0};
    rule.bytes = bytes;
    return rule;
}

// Each row serves one kind of hostile reply to an operation and names the
// result it must end with, and by when.
struct HostileCase {
    const char* name;
    std::vector<FaultRule> faults;
    // The result code the single timed operation must return.
    int expected;
    uint64_t maxMs;      // elapsed at most
    bool write = false;  // WriteParameters of 85 bytes instead of ReadDeviceInfo
};

class HostileReplyTest : public ChannelTest {
  protected:
    // Each case gets its own device with all its rules, and only one operation is timed:
    // ReadDeviceInfo, or WriteParameters of 85 bytes at 256, two chunks, when write is set.
    void Run(const HostileCase& c) {
        SCOPED_TRACE(c.name);
        auto& mouse = Add(Model::Mouse);
        for (const FaultRule& f : c.faults) mouse.AddFault(f);
        auto channel = OpenOn(mouse);
        uint8_t info[34] = {};
        const auto data = Bytes(85);
        const uint64_t start = TickCount64();
        const int result =
            c.write ? channel->WriteParameters(data.data(), 85, 256) : channel->ReadDeviceInfo(info);
        const uint64_t elapsed = TickCount64() - start;
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(elapsed, c.maxMs);
        // A successful read must hold the firmware's own information block, so no byte of a stale,
        // late or foreign reply was taken.
        if (result == kResultOk && !c.write) {
            std::vector<uint8_t> truth;
            mouse.WithFirmware([&](emu::Firmware& f) { truth.assign(f.info().begin(), f.info().end()); });
            EXPECT_EQ(std::vector<uint8_t>(info, info + 34), truth) << "data of another reply taken";
        }
    }

    // HidDevice pads a short report to the collection's input length, as the
    // platform it imitates does; the channel then cannot see how short it was.
    bool ShortReportsKeepTheirLength() {
        // Returns true only when the device layer reports a cut reply's real length of 6;
        // ShortRepliesAreNoAnswer asserts this first, since otherwise a short reply would look
        // full length.
        auto& d = Add(Model::Mouse);
        d.AddFault(Cut(6, kCmdBegin));
        // A bare HidDevice, not a channel, so the reply is read without any checking.
        HidDevice device(root());
        if (!device.Open(CommandPath(d), true, true, true, false)) return false;
        CommandReport begin(kCmdBegin);
        begin.UpdateChecksum();
        uint8_t in[64];
        uint32_t got = 0;
        return device.WriteReport(begin.bytes.data(), 64, 1000) && device.ReadReport(in, 64, 1000, &got) &&
               device.lastReportLength() == 6;
    }
};

// kT is the channel's reply timeout; rows that must wait it out are allowed kT + kMargin, rows
// decided by a reply or an unplug only kMargin.
constexpr uint64_t kT = DeviceCommandChannel::kTimeoutMs;
constexpr uint64_t kMargin = 500;  // generous: sanitizers, a busy machine

TEST_F(HostileReplyTest, EachEndsWithItsResultInTime) {
    // Garbage, wrong offsets or lengths and late replies are never taken as answers and end in
    // kResultNoReply after the timeout, while status bytes and unplugging end the call at once.
    // Fifty echoes sent together are read past in time; 400 echoes 5 ms apart keep coming for 2000
    // ms, longer than kT, yet the call must still end within kT + kMargin.
    const HostileCase cases[] = {
        {"no reply", {{FaultKind::NoReply, kCmdReadDeviceInfo, -1, 0}}, kResultNoReply, kT + kMargin},
        {"status 0xff", {{FaultKind::StatusFF, kCmdReadDeviceInfo, -1, 0}}, kResultStatusFF, kMargin},
        {"status 0xfe", {{FaultKind::StatusFE, kCmdReadDeviceInfo, -1, 0}}, kResultStatusFE, kMargin},
        {"status 0xff on the second chunk",
         {{FaultKind::StatusFF, kCmdWriteParameters, -1, 0}},
         kResultStatusFF,
         kMargin,
         true},
        {"garbage instead of the reply",
         {{FaultKind::Garbage, kCmdReadDeviceInfo, -1, 0}},
         kResultNoReply,
         kT + kMargin},
        {"one stale echo first", {{FaultKind::StaleEcho, kCmdReadDeviceInfo, -1, 0}}, kResultOk, kMargin},
        {"fifty stale echoes first", {Flood(50, 0, kCmdReadDeviceInfo)}, kResultOk, kMargin},
        {"stale echoes trickling past the timeout",
         {Flood(400, 5, kCmdReadDeviceInfo)},
         kResultNoReply,
         kT + kMargin},
        {"reply for another offset",
         {{FaultKind::WrongOffset, kCmdReadDeviceInfo, -1, 0}},
         kResultNoReply,
         kT + kMargin},
        {"reply for another length",
         {{FaultKind::WrongLength, kCmdReadDeviceInfo, -1, 0}},
         kResultNoReply,
         kT + kMargin},
        {"reply for another chunk of a write",
         {{FaultKind::WrongOffset, kCmdWriteParameters, 1, 0}},
         kResultNoReply,
         kT + kMargin,
         true},
        {"late reply", {{FaultKind::LateReply, kCmdReadDeviceInfo, 1, 1500}}, kResultNoReply, kT + kMargin},
        {"unplugged instead of replying",
         {{FaultKind::NoReply, kCmdReadDeviceInfo, -1, 0}, {FaultKind::UnplugAfter, -1, 1, 0}},
         kResultGone,
         kMargin},
        {"unplugged between two chunks of a write",
         {{FaultKind::UnplugAfter, -1, 1, 0}},
         kResultGone,
         kMargin,
         true},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_F(HostileReplyTest, ShortRepliesAreNoAnswer) {
    ASSERT_TRUE(ShortReportsKeepTheirLength()) << "HidDevice does not tell the length of a short input report";
    // Status sits at byte 7, so 7 bytes lack it; 8 + 33 bytes carry status but are one byte short
    // of the 34 data bytes; a 5-byte write reply has no status either. Each counts as no answer
    // and ends after the timeout.
    const HostileCase cases[] = {
        {"no status byte", {Cut(7, kCmdReadDeviceInfo)}, kResultNoReply, kT + kMargin},
        {"status but not the data asked for",
         {Cut(8 + 33, kCmdReadDeviceInfo)},
         kResultNoReply,
         kT + kMargin},
        {"write reply without status", {Cut(5, kCmdWriteParameters)}, kResultNoReply, kT + kMargin, true},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_F(ChannelTest, LateReplyOfAnEarlierChunkIsNotTakenForTheNextOne) {
    auto& mouse = Add(Model::Mouse);
    // Parameter memory is filled with i * 7 + 3 so the bytes of every offset are known.
    mouse.WithFirmware([](emu::Firmware& f) {
        for (size_t i = 0; i < f.parameters().size(); ++i)
            f.parameters()[i] = static_cast<uint8_t>(i * 7 + 3);
    });
    mouse.AddFault({FaultKind::LateReply, kCmdReadParameters, 1, 1200});
    auto channel = OpenOn(mouse);
    uint8_t block[56];
    EXPECT_EQ(channel->ReadParameters(block, 56, 0), kResultNoReply);
    SleepMs(300);  // the reply for offset 0 is queued now
    // The read at 128 must skip the queued reply for offset 0 by its offset: block[0] must be (128
    // * 7 + 3) mod 256 = 131, not the 3 found at offset 0.
    ASSERT_EQ(channel->ReadParameters(block, 56, 128), kResultOk);
    for (size_t i = 0; i < 56; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>((128 + i) * 7 + 3)) << i;
}

// ---- two channels, one device -------------------------------------------

// Another channel stands for another program: its lock is a lock description
// of its own, exactly as in a second process.
class SharedDeviceTest : public ChannelTest {
  protected:
    // Reads the process name from /proc/self/comm; both channels run in this process, so the lock
    // holder must be the test itself.
    static std::string OwnProgram() {
        std::ifstream in("/proc/self/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }
    // Counts the requests the firmware has received, whether or not recording is on.
    static uint64_t Requests(emu::VirtualDevice& d) {
        uint64_t n = 0;
        d.WithFirmware([&](emu::Firmware& f) { n = f.requestCount(); });
        return n;
    }
};

TEST_F(SharedDeviceTest, ASequenceKeepsOtherChannelsOutUntilEnd) {
    auto& mouse = Add(Model::Mouse);
    auto first = OpenOn(mouse);
    auto second = OpenOn(mouse);
    ASSERT_EQ(first->Begin(), kResultOk);
    const uint64_t before = Requests(mouse);

    uint8_t info[34];
    uint64_t start = TickCount64();
    // While the first channel is in a sequence the second waits kLockWaitMs and gives up with
    // kResultBusy; the elapsed time must fall between kLockWaitMs and kLockWaitMs + kMargin.
    EXPECT_EQ(second->ReadDeviceInfo(info), kResultBusy);
    uint64_t elapsed = TickCount64() - start;
    EXPECT_GE(elapsed, DeviceCommandChannel::kLockWaitMs);
    EXPECT_LE(elapsed, DeviceCommandChannel::kLockWaitMs + kMargin);
    EXPECT_EQ(Requests(mouse), before) << "a busy device is sent nothing";
    // BusyHolder names the process holding the lock by pid and program, and Text joins them as
    // "program (pid N)".
    const LockHolder holder = second->BusyHolder();
    EXPECT_EQ(holder.pid, static_cast<int>(::getpid()));
    EXPECT_EQ(holder.program, OwnProgram());
    EXPECT_EQ(holder.Text(), OwnProgram() + " (pid " + std::to_string(::getpid()) + ")");

    // The holder's own exchanges and light frames go through meanwhile, from any thread.
    start = TickCount64();
    EXPECT_EQ(first->ReadDeviceInfo(info), kResultOk);
    const auto frame = Bytes(21);
    EXPECT_EQ(std::async(std::launch::async, [&] { return first->SendLightFrame(frame.data(), 21); }).get(),
              kResultOk);
    EXPECT_LT(TickCount64() - start, kMargin);

    // After End the second channel runs a whole sequence of its own within kMargin, so End gave
    // the device up.
    ASSERT_EQ(first->End(), kResultOk);
    start = TickCount64();
    EXPECT_EQ(second->Begin(), kResultOk);
    EXPECT_EQ(second->ReadDeviceInfo(info), kResultOk);
    EXPECT_EQ(second->End(), kResultOk);
    EXPECT_LT(TickCount64() - start, kMargin);
}

// A sequence that is never ended does not keep the device once its channel
// is closed, destroyed or finds the device gone; a Begin that failed keeps
// nothing.
TEST_F(SharedDeviceTest, AnUnfinishedSequenceIsLetGo) {
    // Each case leaves the first channel in some state; the second must then read within kMargin
    // instead of waiting out kLockWaitMs.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<DeviceCommandChannel>&, emu::VirtualDevice&)> leave;
    };
    const Case cases[] = {
        {"marked closed",
         [](auto& c, auto&) {
             ASSERT_EQ(c->Begin(), kResultOk);
             c->SetOpened(false);
         }},
        {"destroyed",
         [](auto& c, auto&) {
             ASSERT_EQ(c->Begin(), kResultOk);
             c.reset();
         }},
        {"begin refused",
         [](auto& c, auto& d) {
             d.AddFault({FaultKind::StatusFF, kCmdBegin, 1, 0});
             ASSERT_EQ(c->Begin(), kResultStatusFF);
         }},
        {"begin unanswered",
         [](auto& c, auto& d) {
             d.AddFault({FaultKind::NoReply, kCmdBegin, 1, 0});
             ASSERT_EQ(c->Begin(), kResultNoReply);
         }},
        {"nested sequences all ended",
         [](auto& c, auto&) {
             ASSERT_EQ(c->Begin(), kResultOk);
             // Two Begins need two Ends: after the first End the channel is still in a sequence.
             ASSERT_EQ(c->Begin(), kResultOk);
             ASSERT_EQ(c->End(), kResultOk);
             ASSERT_TRUE(c->exchangeLock().InSequence());
             ASSERT_EQ(c->End(), kResultOk);
         }},
        {"end without begin",
         [](auto& c, auto&) {
             // End with no Begin succeeds and leaves no lock behind, even twice.
             ASSERT_EQ(c->End(), kResultOk);
             ASSERT_EQ(c->End(), kResultOk);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& mouse = Add(Model::Mouse);
        auto first = OpenOn(mouse);
        auto second = OpenOn(mouse);
        c.leave(first, mouse);
        // The destroyed case resets first, so only the other cases can be asked whether they still
        // hold a sequence.
        if (first) {
            EXPECT_FALSE(first->exchangeLock().InSequence());
        }
        uint8_t info[34];
        const uint64_t start = TickCount64();
        EXPECT_EQ(second->ReadDeviceInfo(info), kResultOk);
        EXPECT_LT(TickCount64() - start, kMargin);
    }
}

TEST_F(SharedDeviceTest, AGoneDeviceKeepsNoLock) {
    auto& mouse = Add(Model::Mouse);
    auto channel = OpenOn(mouse);
    ASSERT_EQ(channel->Begin(), kResultOk);
    // The lock file path is taken before unplugging, from the device's node 1.
    const std::string lockFile = DeviceExchangeLock::LockFileFor(mouse.DevNode(1).string());
    mouse.Unplug();
    uint8_t info[34];
    // The read finds the device gone; the lock must then be detached and its file removed.
    EXPECT_EQ(channel->ReadDeviceInfo(info), kResultGone);
    EXPECT_FALSE(channel->exchangeLock().attached());
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// Two channels run whole sequences on one device at once, each reading its
// own block and writing inside its sequence. Every reply reaches the channel
// that asked, and no write lands outside a sequence (one channel's End never
// comes between another's Begin and its write).
TEST_F(SharedDeviceTest, ConcurrentSequencesNeverCross) {
    auto& mouse = Add(Model::Mouse);
    mouse.WithFirmware([](emu::Firmware& f) {
        // Parameter bytes 0..511 are filled with i * 13 + 5 so each read can be checked byte by
        // byte.
        for (size_t i = 0; i < 512; ++i) f.parameters()[i] = static_cast<uint8_t>(i * 13 + 5);
    });
    struct Tally {
        int failures = 0;
        int crossed = 0;
        std::string first;
    };
    // Each run makes 20 sequences: three 8-byte writes at writeAt, then a 56-byte read at readAt.
    // Thread a reads 0..55 and writes 512..519, thread b reads 256..311 and writes 768..775, so no
    // write touches a block read and every read must match i * 13 + 5.
    auto run = [&](uint16_t readAt, uint16_t writeAt, uint32_t pauseMs, Tally& tally) {
        auto channel = OpenOn(mouse);
        const auto mine = Bytes(8, static_cast<uint8_t>(writeAt));
        for (int i = 0; i < 20; ++i) {
            uint8_t block[56] = {};
            std::vector<int> results;
            // Steps a few ms apart, as a device page writes its settings; the
            // two channels keep different paces so their sequences overlap
            // in every possible way.
            results.push_back(channel->Begin());
            for (int step = 0; step < 3; ++step) {
                SleepMs(pauseMs);
                results.push_back(channel->WriteParameters(mine.data(), 8, writeAt));
            }
            results.push_back(channel->ReadParameters(block, 56, readAt));
            results.push_back(channel->End());
            SleepMs(pauseMs * 2);
            for (int r : results) {
                // Counts every failure but keeps the code of the first one only, for the message
                // at the end.
                if (r != kResultOk && tally.failures++ == 0) tally.first = "result " + std::to_string(r);
            }
            for (size_t k = 0; k < 56; ++k) {
                // One wrong byte marks the whole read as crossed and stops checking that block.
                if (block[k] != static_cast<uint8_t>((readAt + k) * 13 + 5)) {
                    ++tally.crossed;
                    break;
                }
            }
        }
    };
    Tally a, b;
    std::thread other([&] { run(256, 768, 3, b); });
    run(0, 512, 1, a);
    other.join();
    EXPECT_EQ(a.failures + b.failures, 0) << a.first << " " << b.first;
    EXPECT_EQ(a.crossed + b.crossed, 0);
    mouse.WithFirmware([](emu::Firmware& f) { EXPECT_EQ(f.writesOutsideSequence(), 0u); });
}

}  // namespace
}  // namespace nurak
