/*
 * Opens a device through a session over its command channel and reads the device's information
 * record once per connection. Open closes any earlier session first, and Close clears the read
 * flag, so InfoRead is true only after ReadDeviceOnConnect succeeded on the session now open.
 */
#include "devices/basic_device_driver.h"

#include <cstdint>

namespace nurak::devices {

BasicDeviceDriver::BasicDeviceDriver(const DeviceModel& model, const HidRoot& root)
    : model_(model), channel_(root), session_(channel_) {}

BasicDeviceDriver::~BasicDeviceDriver() {
    Close();
}

StepResult<> BasicDeviceDriver::Open(const std::string& path, bool slowLink) {
    Close();
    if (auto opened = session_.Open(path, slowLink); !opened)
        return Fail(StepError{"open", kResultNoReply, opened.error()});
    return {};
}

void BasicDeviceDriver::Close() {
    if (session_.IsOpen()) session_.Close();
    infoRead_ = false;
}

StepResult<> BasicDeviceDriver::ReadDeviceOnConnect() {
    const std::string step = "read device information";
    if (!session_.IsOpen()) return Fail(StepError{step, kResultNoReply, "the device is not open"});
    DeviceSequence sequence = session_.Begin();
    uint8_t raw[DeviceInfoBlock::kSize] = {};
    sequence.Run(step, [&] { return channel_.ReadDeviceInfo(raw); });
    if (sequence.ok()) {
        auto parsed = DeviceInfoBlock::Parse(raw);
        if (!parsed)
            sequence.Fail(StepError{step, kResultNoReply, parsed.error()});
        else
            deviceInfo_ = parsed.value();
    }
    if (auto done = sequence.Finish(); !done) return done;
    infoRead_ = true;
    return {};
}

}  // namespace nurak::devices
