/*
 * Carries the device's vendor commands over one HID handle. Command methods go through RunChunks,
 * ExchangeOne or SingleCommand into Transfer or TransferQuick, then Exchange. Exchange pads the
 * request, takes the cross-process exchange lock, and writes and reads under the transfer lock,
 * with ReadAnswer skipping reports that do not answer. Begin and End hold the exchange lock across
 * a sequence. Ordinary transfers raise busy_, which makes light-frame chunks drop out instead of
 * waiting.
 */
#include "device/command_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "device/device_path.h"
#include "platform/tick.h"
#include "platform/trace.h"

namespace nurak {

namespace {

// A 10-byte request gives those 10 bytes followed by zeros up to the report size, a longer one is
// cut at the report size, and a null request gives all zeros.
std::array<uint8_t, kCommandReportSize> Padded(const uint8_t* request, size_t length) {
    std::array<uint8_t, kCommandReportSize> out{};
    if (request) std::memcpy(out.data(), request, std::min(length, kCommandReportSize));
    return out;
}

void TraceReport(const char* title, std::span<const uint8_t, kCommandReportSize> bytes) {
    if (!trace::Enabled()) return;
    trace::Write(title);
    trace::Write(FormatReportHex(bytes));
}

// The node closed under us (end of file, hang-up, the node removed); the
// handle decides, so a stalled write on a live device is not taken for it.
bool NodeGone(const HidDevice& device) { return device.Gone(); }

// Gives an exchange's hold back however the exchange ends.
class HoldRelease {
  public:
    // The referenced hold must outlive this object, as in Exchange, where the hold is declared
    // first; only a Held status is released.
    HoldRelease(DeviceExchangeLock& lock, const DeviceExchangeLock::Hold& hold) : lock_(lock), hold_(hold) {}
    ~HoldRelease() {
        if (hold_.status == DeviceExchangeLock::Status::Held) lock_.Release(hold_.ticket);
    }
    HoldRelease(const HoldRelease&) = delete;
    HoldRelease& operator=(const HoldRelease&) = delete;

  private:
    DeviceExchangeLock& lock_;
    const DeviceExchangeLock::Hold& hold_;
};

}  // namespace

DeviceCommandChannel::DeviceCommandChannel() = default;

DeviceCommandChannel::DeviceCommandChannel(const HidRoot& root) : device_(root) {}

// Opening without an open device, or with an empty path, detaches the lock. The lock is attached
// before opened_ turns true and detached only after it turns false.
void DeviceCommandChannel::SetOpened(bool opened) {
    if (opened) {
        // The lock follows the node the device is open on now.
        if (device_.IsOpen() && !device_.path().empty())
            exchangeLock_.Attach(std::string(PathNode(device_.path())));
        else
            exchangeLock_.Detach();
    }
    opened_ = opened;
    if (!opened) exchangeLock_.Detach();
}

// A copy is returned under holderMutex_, since NoteBusy may overwrite the holder from another
// thread.
LockHolder DeviceCommandChannel::BusyHolder() const {
    std::lock_guard lock(holderMutex_);
    return busyHolder_;
}

void DeviceCommandChannel::NoteBusy(const LockHolder& holder) {
    if (trace::Enabled()) trace::Write("device busy: " + holder.Text() + " is using it");
    std::lock_guard lock(holderMutex_);
    busyHolder_ = holder;
}

// busy_ is raised for the whole call, closed channel included, so light-frame chunks started
// meanwhile are dropped; bytesRead is zeroed before any failure.
int DeviceCommandChannel::Transfer(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                   uint32_t replyLength, uint32_t* bytesRead) {
    busy_.store(1, std::memory_order_relaxed);
    if (bytesRead) *bytesRead = 0;
    const int result =
        opened_ ? Exchange(request, requestLength, reply, replyLength, bytesRead, false) : kResultNoReply;
    busy_.store(0, std::memory_order_relaxed);
    return result;
}

// It leaves busy_ alone, so a light frame never makes another chunk drop.
int DeviceCommandChannel::TransferQuick(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                        uint32_t replyLength, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!opened_) return kResultNoReply;
    return Exchange(request, requestLength, reply, replyLength, bytesRead, true);
}

int DeviceCommandChannel::Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                   uint32_t replyLength, uint32_t* bytesRead, bool quick) {
    const auto out = Padded(request, requestLength);
    if (!quick) TraceReport("命令", out);
    // Quick exchanges wait 50 ms; others wait 3 or 15 seconds depending on the slow-link flag. A
    // Busy hold returns before anything is written.
    const DeviceExchangeLock::Hold hold = exchangeLock_.Acquire(quick ? kQuickLockWaitMs : LockWait());
    if (hold.status == DeviceExchangeLock::Status::Busy) {
        NoteBusy(hold.holder);
        return kResultBusy;
    }
    HoldRelease release(exchangeLock_, hold);

    const uint32_t timeout = quick ? kTimeoutMs : Timeout();
    std::array<uint8_t, kCommandReportSize> in{};
    uint32_t got = 0;
    int result;
    {
        // The lock spans the write and its reads: with two exchanges in flight
        // one could take the other's reply, and a consumed reply cannot be
        // given back.
        std::lock_guard lock(transferLock_);
        if (!device_.WriteReport(out.data(), kCommandReportSize, timeout)) {
            result = kResultNotWritten;
        } else if (quick) {
            result =
                device_.ReadReport(in.data(), kCommandReportSize, timeout, &got) ? kResultOk : kResultNoReply;
        } else {
            result = ReadAnswer(out, in, got, timeout);
        }
        // Gone is checked only after a failure and is decided by the handle, so a stalled write on
        // a live device stays kResultNotWritten.
        if (result != kResultOk && NodeGone(device_)) result = kResultGone;
    }
    if (result == kResultGone) {
        // Nothing to keep for a device that is no more.
        exchangeLock_.Detach();
        return result;
    }
    if (result != kResultOk) return result;
    // A 64-byte answer read into a 16-byte buffer copies 16 bytes and reports 16 in bytesRead.
    const uint32_t copied = std::min(got, replyLength);
    if (reply && copied > 0) std::memcpy(reply, in.data(), copied);
    if (bytesRead) *bytesRead = copied;
    if (!quick) TraceReport("返回", in);
    return result;
}

int DeviceCommandChannel::ReadAnswer(std::span<const uint8_t, kCommandReportSize> request,
                                     std::array<uint8_t, kCommandReportSize>& in, uint32_t& got,
                                     uint32_t timeoutMs) {
    // One deadline for all reads: stray reports, however many, cannot stretch it.
    const uint64_t deadline = TickCount64() + timeoutMs;
    for (;;) {
        const uint64_t now = TickCount64();
        if (now >= deadline) return kResultNoReply;
        // Each read gets only the time left: with a 1000 ms timeout and a stray report after 300
        // ms, the next read waits at most 700 ms.
        if (!device_.ReadReport(in.data(), kCommandReportSize, static_cast<uint32_t>(deadline - now), &got))
            return kResultNoReply;
        // A short reply is padded by the read; its real length decides.
        got = std::min(got, device_.lastReportLength());
        // A device that sent 8 bytes into the read gives got = 8, so CheckReply sees only those 8
        // bytes and not the read's padding.
        const ReplyVerdict verdict = CheckReply(request, std::span<const uint8_t>(in.data(), got));
        if (verdict == ReplyVerdict::Answer) return kResultOk;
        if (trace::Enabled()) trace::Write(std::string("read past a report: ") + ReplyVerdictName(verdict));
    }
}

// The first failed transfer or non-OK status ends the run and is returned; chunks before it stay
// sent or copied.
int DeviceCommandChannel::RunChunks(uint8_t command, Direction direction, uint8_t* readInto,
                                    const uint8_t* writeFrom, size_t total, uint16_t start, size_t chunkSize,
                                    LockKind lock) {
    CommandReport report(command);
    uint8_t reply[kCommandReportSize];
    for (size_t position = 0; position < total; position += chunkSize) {
        // 130 bytes in 56-byte chunks go out as 56, 56 and 18 bytes at positions 0, 56 and 112,
        // with offsets start+0, start+56 and start+112; a total of 0 sends nothing and returns
        // kResultOk.
        const size_t chunk = position + chunkSize < total ? chunkSize : total - position;
        const auto offset = static_cast<uint16_t>(start + position);
        if (direction == Direction::Write)
            report.SetChunk(static_cast<uint8_t>(chunk), offset, {writeFrom + position, chunk});
        else
            report.SetChunk(static_cast<uint8_t>(chunk), offset);

        // Zeroed for each chunk, so bytes past a short reply read as zero rather than as the
        // previous chunk's reply.
        std::memset(reply, 0, sizeof reply);
        int result;
        // A light-frame chunk is skipped while busy_ is raised or the link is slow, and the loop
        // goes on to the next chunk.
        if (command == kCmdLightFrame) {
            if (busy_.load(std::memory_order_relaxed)) {
                // An ordinary transfer is under way: this frame is not worth delaying it.
                trace::Write("放弃灯光数据");
                continue;
            }
            if (slowLink_) continue;
            std::lock_guard guard(lightLock_);
            result = TransferQuick(report.bytes.data(), kCommandReportSize, reply, sizeof reply, nullptr);
        } else if (lock == LockKind::Command) {
            // commandLock_ is taken for each chunk separately, so another command of this process
            // may be exchanged between two chunks.
            std::lock_guard guard(commandLock_);
            result = Transfer(report.bytes.data(), kCommandReportSize, reply, sizeof reply, nullptr);
        } else {
            result = Transfer(report.bytes.data(), kCommandReportSize, reply, sizeof reply, nullptr);
        }
        if (result != kResultOk) return result;
        // Byte 7 of the reply carries the device's status.
        const int status = StatusResult(reply[7]);
        if (status != kResultOk) return status;
        if (direction == Direction::Read) std::memcpy(readInto + position, reply + kPayloadOffset, chunk);
    }
    return kResultOk;
}

int DeviceCommandChannel::ExchangeOne(const CommandReport& report, uint8_t* reply) {
    std::memset(reply, 0, kCommandReportSize);
    std::lock_guard guard(commandLock_);
    return Transfer(report.bytes.data(), kCommandReportSize, reply, kCommandReportSize, nullptr);
}

int DeviceCommandChannel::SingleCommand(uint8_t command) {
    CommandReport report(command);
    // The constructor leaves the checksum zero, and a command without a chunk never reaches
    // SetChunk, so the checksum is set here.
    report.UpdateChecksum();
    uint8_t reply[kCommandReportSize];
    const int result = ExchangeOne(report, reply);
    return result == kResultOk ? StatusResult(reply[7]) : result;
}

int DeviceCommandChannel::Begin() {
    // The exchange lock stays held past this call, so everything up to and including End runs as
    // one sequence.
    const DeviceExchangeLock::Hold hold = exchangeLock_.BeginSequence(LockWait());
    if (hold.status == DeviceExchangeLock::Status::Busy) {
        NoteBusy(hold.holder);
        return kResultBusy;
    }
    const int result = SingleCommand(kCmdBegin);
    // A failed Begin gives back the sequence it took, so it keeps nothing.
    if (result != kResultOk && hold.status == DeviceExchangeLock::Status::Held) exchangeLock_.EndSequence();
    return result;
}

int DeviceCommandChannel::End() {
    SleepMs(kEndDelayMs);
    const int result = SingleCommand(kCmdEnd);
    // Released whatever the reply: the End went out, or the device cannot take it.
    exchangeLock_.EndSequence();
    return result;
}

int DeviceCommandChannel::ReadDeviceInfo(uint8_t* record) {
    return RunChunks(kCmdReadDeviceInfo, Direction::Read, record, nullptr, kDeviceInfoSize, 0, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::ReadParameters(uint8_t* buffer, uint16_t length, uint16_t offset) {
    return RunChunks(kCmdReadParameters, Direction::Read, buffer, nullptr, length, offset, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::WriteParameters(const uint8_t* buffer, uint16_t length, uint16_t offset) {
    return RunChunks(kCmdWriteParameters, Direction::Write, nullptr, buffer, length, offset, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::ReadKeyTable(uint8_t* buffer) {
    return RunChunks(kCmdReadKeyTable, Direction::Read, buffer, nullptr, imageSize_, 0, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::WriteKeyTable(const uint8_t* buffer, int bank) {
    // Any bank other than 0 is refused before anything is sent.
    if (bank != 0) return kResultBadBank;
    return RunChunks(kCmdWriteKeyTable, Direction::Write, nullptr, buffer, imageSize_, 0, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::SendLightFrame(const uint8_t* buffer, uint16_t length) {
    return RunChunks(kCmdLightFrame, Direction::Write, nullptr, buffer, length, 0, chunkSize_, LockKind::Light);
}

int DeviceCommandChannel::WriteMacroData(const uint8_t* buffer, uint16_t length) {
    return RunChunks(kCmdWriteMacroData, Direction::Write, nullptr, buffer, length, 0, chunkSize_,
                     LockKind::Command);
}

int DeviceCommandChannel::WriteRecoilData(const uint8_t* buffer, uint16_t length) {
    // Recoil chunks run without the command lock and always at 56 bytes.
    return RunChunks(kCmdWriteRecoilData, Direction::Write, nullptr, buffer, length, 0, kMaxChunk, LockKind::None);
}

int DeviceCommandChannel::ReadStatus(uint8_t* buffer, uint16_t length, uint16_t offset) {
    // One report only; the reply cannot carry more than one chunk.
    if (length > kMaxChunk) return kResultNotWritten;
    CommandReport report(kCmdReadStatus);
    report.SetChunk(static_cast<uint8_t>(length), offset);
    uint8_t reply[kCommandReportSize];
    const int result = ExchangeOne(report, reply);
    if (result != kResultOk) return result;
    const int status = StatusResult(reply[7]);
    if (status != kResultOk) return status;
    // buffer needs length bytes, which the check above limits to one chunk's worth.
    std::memcpy(buffer, reply + kPayloadOffset, length);
    return kResultOk;
}

int DeviceCommandChannel::ReadPerKeyTable(uint8_t* buffer) {
    // An image size of 512 gives 170 bytes, read as chunks of 56, 56, 56 and 2.
    return RunChunks(kCmdReadPerKeyTable, Direction::Read, buffer, nullptr, imageSize_ / 3, 0, chunkSize_,
                     LockKind::Command);
}

bool DeviceCommandChannel::Probe() {
    CommandReport report(kCmdProbe);
    report.UpdateChecksum();
    uint8_t reply[kCommandReportSize];
    const int result = ExchangeOne(report, reply);
    // Byte 7 is compared with the two refusal codes directly, not through StatusResult, and byte 8
    // must also be 0xFF.
    return result == kResultOk && reply[7] != kStatusRefusedFF && reply[7] != kStatusRefusedFE && reply[8] == 0xFF;
}

bool DeviceCommandChannel::SetImageSize(uint16_t size) {
    // A size of 0 is accepted, after which key-table reads and writes move nothing and return
    // kResultOk.
    if (size > kMaxImageSize) return false;
    imageSize_ = size;
    return true;
}

}  // namespace nurak
