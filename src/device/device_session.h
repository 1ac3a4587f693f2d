#pragma once

// One connection to a device's command interface: opening and closing the
// channel, and Begin ... End sequences that always end and say which step
// failed. Callers never touch the channel's opened flag or transfer lock.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/command_channel.h"
#include "platform/result.h"

namespace nurak {

// What a result code of a device operation means, in words.
std::string DeviceResultText(int result);

// The failure of one step of a device sequence.
struct StepError {
    std::string step;             // what was being done: "begin", "read key table", ...
    int result = kResultNoReply;  // the channel's result code (DeviceResult)
    std::string detail;           // says more than the code when set (a refused record, ...)

    // "read key table: the device did not reply (timeout)"
    std::string Text() const;
};

template <typename T = void>
using StepResult = Result<T, StepError>;

// A Begin ... End bracket. End goes out exactly once whenever Begin may have
// reached the device: when Finish is called, or when the sequence is
// destroyed unfinished (an early return, an exception).
class DeviceSequence {
  public:
    // Adopts a Begin already sent on the channel with this result. A busy
    // result means nothing was sent, so no End is due.
    DeviceSequence(DeviceCommandChannel& channel, int beginResult);
    DeviceSequence(DeviceSequence&& other) noexcept;
    DeviceSequence(const DeviceSequence&) = delete;
    DeviceSequence& operator=(const DeviceSequence&) = delete;
    DeviceSequence& operator=(DeviceSequence&&) = delete;
    ~DeviceSequence();

    // Runs one step unless an earlier one failed; a result other than
    // success is the sequence's failure. Returns whether the step succeeded.
    template <typename Action>
    bool Run(std::string_view step, Action&& action) {
        if (failure_) return false;
        const int result = std::forward<Action>(action)();
        if (result == kResultOk) return true;
        failure_ = StepFailure(*channel_, step, result);
        return false;
    }

    // A failure found by the caller between steps (a refused record, an image
    // too large); later steps are not run. The first failure is kept.
    void Fail(StepError error);

    bool ok() const { return !failure_; }
    bool endDue() const { return endDue_; }

    // Sends End when due and reports the first failed step, or End's failure
    // when every step succeeded.
    StepResult<> Finish();

  private:
    friend class DeviceSession;
    static StepError StepFailure(const DeviceCommandChannel& channel, std::string_view step, int result);
    // A sequence whose Begin was never sent.
    DeviceSequence(DeviceCommandChannel& channel, StepError notSent);

    DeviceCommandChannel* channel_;
    bool endDue_ = false;
    std::optional<StepError> failure_;
};

class DeviceSession {
  public:
    explicit DeviceSession(DeviceCommandChannel& channel) : channel_(channel) {}
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    // Closes the channel when this session opened it.
    ~DeviceSession();

    // Opens the interface for reading and writing, shared, under the
    // channel's transfer lock, and marks the channel opened. The slow-link
    // flag is set as given. An open channel is closed first.
    Result<void> Open(const std::string& path, bool slowLink = false);
    // Clears the opened flag, then closes the interface.
    void Close();
    bool IsOpen() const { return channel_.IsOpened(); }

    // Sends Begin. A channel that is not open sends nothing and gives a
    // sequence that has already failed.
    DeviceSequence Begin();

    DeviceCommandChannel& channel() { return channel_; }

  private:
    DeviceCommandChannel& channel_;
    bool openedHere_ = false;
};

}  // namespace nurak
