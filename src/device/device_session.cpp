/*
 * Turns channel result codes and failed steps into readable text, and carries out the Begin ...
 * End bracket and the opening and closing of a session. A DeviceSequence keeps a pointer to the
 * channel, an endDue_ flag and the first StepError. Finish, the destructor and the move
 * constructor each take the flag before acting, so exactly one object sends End.
 * DeviceSession::Open sets the channel's slow-link and opened flags under the transfer lock and
 * records in openedHere_ that it opened the channel, so its destructor closes only a channel it
 * opened.
 */
#include "device/device_session.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace nurak {

std::string DeviceResultText(int result) {
    switch (result) {
        case kResultOk:
            return "done";
        case kResultNoReply:
            return "the device did not reply (timeout)";
        case kResultNotWritten:
            return "the request could not be written";
        case kResultBusy:
            return "another program is using the device";
        case kResultGone:
            return "the device is gone (unplugged or closed)";
        case kResultStatusFF:
            return "the device refused the command (status 0xff)";
        case kResultStatusFE:
            return "the device refused the command (status 0xfe)";
        case kResultBadBank:
            return "there is no such key table bank";
        default:
            return "failed with result " + std::to_string(result);
    }
}

std::string StepError::Text() const {
    return step + ": " + (detail.empty() ? DeviceResultText(result) : detail);
}

// A busy result names the program that kept the device.
StepError DeviceSequence::StepFailure(const DeviceCommandChannel& channel, std::string_view step, int result) {
    StepError error{std::string(step), result, {}};
    // Text prefers detail over the code's wording, so a busy begin reads "begin: device busy:
    // <holder> is using it" instead of the generic busy line.
    if (result == kResultBusy) error.detail = "device busy: " + channel.BusyHolder().Text() + " is using it";
    return error;
}

DeviceSequence::DeviceSequence(DeviceCommandChannel& channel, int beginResult)
    : channel_(&channel), endDue_(beginResult != kResultBusy) {
    if (beginResult != kResultOk) failure_ = StepFailure(channel, "begin", beginResult);
}

DeviceSequence::DeviceSequence(DeviceCommandChannel& channel, StepError notSent)
    : channel_(&channel), failure_(std::move(notSent)) {}

DeviceSequence::DeviceSequence(DeviceSequence&& other) noexcept
    : channel_(other.channel_),
      endDue_(std::exchange(other.endDue_, false)),
      failure_(std::move(other.failure_)) {}

DeviceSequence::~DeviceSequence() {
    if (endDue_) {
        endDue_ = false;
        channel_->End();
    }
}

void DeviceSequence::Fail(StepError error) {
    if (!failure_) failure_ = std::move(error);
}

StepResult<> DeviceSequence::Finish() {
    int end = kResultOk;
    if (endDue_) {
        endDue_ = false;
        // End's own result counts only when no step failed: a recorded step failure is returned
        // even if End failed too.
        end = channel_->End();
    }
    if (failure_) return nurak::Fail(*failure_);
    if (end != kResultOk) return nurak::Fail(StepFailure(*channel_, "end", end));
    return {};
}

DeviceSession::~DeviceSession() {
    if (openedHere_) Close();
}

Result<void> DeviceSession::Open(const std::string& path, bool slowLink) {
    // Closing first also clears openedHere_, which this open sets again only if it succeeds.
    if (channel_.IsOpened()) Close();
    HidDevice& device = channel_.device();
    int error = 0;
    std::string why;
    {
        // No report may be in flight on the handle while it changes.
        std::lock_guard lock(channel_.transferLock());
        if (device.Open(path, true, true, true, false)) {
            channel_.SetSlowLink(slowLink);
            channel_.SetOpened(true);
        } else {
            error = device.lastError();
            why = device.lastErrorText();
        }
    }
    if (error == 0 && channel_.IsOpened()) {
        openedHere_ = true;
        return {};
    }
    // Drops everything from the first '?', so "/dev/hidraw3?x" is named as "/dev/hidraw3" in the
    // permission message.
    const std::string node(path.substr(0, path.find('?')));
    if (error == EACCES || error == EPERM)
        return Fail("permission denied on " + node +
                    ": install the udev rule packaging/udev/70-nurak.rules and replug the device");
    // Uses the device's own error text when it has one; otherwise strerror of the error number, or
    // of ENODEV when that number is 0.
    return Fail("cannot open " + path + ": " + (why.empty() ? std::strerror(error ? error : ENODEV) : why));
}

void DeviceSession::Close() {
    channel_.SetOpened(false);
    channel_.device().Close();
    openedHere_ = false;
}

DeviceSequence DeviceSession::Begin() {
    if (!channel_.IsOpened()) {
        // Nothing is sent, so no End is due.
        return DeviceSequence(channel_, StepError{"begin", kResultNoReply, "the device is not open"});
    }
    return DeviceSequence(channel_, channel_.Begin());
}

}  // namespace nurak
