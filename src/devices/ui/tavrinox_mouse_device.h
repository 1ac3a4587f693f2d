#pragma once

// The mouse's device control: the mouse page over the mouse driver. The
// driver is used on the worker only; what it read reaches the page as copies.

#include <memory>

#include "devices/mouse_driver.h"
#include "devices/ui/tavrinox_usb_device.h"

namespace nurak::devices {

class CTavrinoxMouseDevice : public CTavrinoxUSBDevice {
  public:
    static constexpr const char* kClassName = "TavrinoxMouseDevice";

    CTavrinoxMouseDevice();
    ~CTavrinoxMouseDevice() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // What the last reads found, on the UI thread.
    struct PageState {
        DeviceInfoBlock info;
        bool parametersRead = false;
        int activeStage = 0;
        int pollingIndex = 0;
        std::string profilePath;
    };
    const PageState& State() const { return state_; }

  protected:
    bool UsesBasicDriver() const override { return false; }
    void OnModelSet(const DeviceModel& model, const HidRoot& root) override;
    void ReadDeviceOnConnect() override;
    void ReadDeviceParameters() override;
    StepResult<> OpenOnWorker(const std::string& path, bool slowLink) override;
    void CloseOnWorker() override;
    DeviceCommandChannel* Channel() override;

  private:
    std::unique_ptr<MouseDriver> driver_;
    PageState state_;
};

}  // namespace nurak::devices
