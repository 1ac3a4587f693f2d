#pragma once

// The driver of a device kind whose settings are not handled yet (keyboard,
// mousepad, headset): it opens the command interface and reads the device's
// information record, so its page can show the device, and nothing more.

#include <string>

#include "device/command_channel.h"
#include "device/device_info_block.h"
#include "device/device_session.h"
#include "device/hid_root.h"
#include "devices/device_models.h"

namespace nurak::devices {

class BasicDeviceDriver {
  public:
    explicit BasicDeviceDriver(const DeviceModel& model, const HidRoot& root = CurrentHidRoot());
    BasicDeviceDriver(const BasicDeviceDriver&) = delete;
    BasicDeviceDriver& operator=(const BasicDeviceDriver&) = delete;
    ~BasicDeviceDriver();

    const DeviceModel& model() const { return model_; }

    StepResult<> Open(const std::string& path, bool slowLink = false);
    void Close();
    bool IsOpen() const { return session_.IsOpen(); }
    DeviceCommandChannel& channel() { return channel_; }

    // Begin, the information record, End.
    StepResult<> ReadDeviceOnConnect();

    bool InfoRead() const { return infoRead_; }
    const DeviceInfoBlock& DeviceInfo() const { return deviceInfo_; }

  private:
    const DeviceModel& model_;
    DeviceCommandChannel channel_;
    DeviceSession session_;
    DeviceInfoBlock deviceInfo_;
    bool infoRead_ = false;
};

}  // namespace nurak::devices
