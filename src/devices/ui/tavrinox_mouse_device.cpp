#include "devices/ui/tavrinox_mouse_device.h"

#include "ui/attribute_text.h"

namespace nurak::devices {

namespace {

// How soon after the connect read the onboard parameters are read.
constexpr uint32_t kParametersAfterConnectMs = 50;

}  // namespace

CTavrinoxMouseDevice::CTavrinoxMouseDevice() = default;

CTavrinoxMouseDevice::~CTavrinoxMouseDevice() {
    // The worker uses the driver: it must be gone before the driver is.
    StopThreads();
}

std::string CTavrinoxMouseDevice::GetClass() const {
    return kClassName;
}

void* CTavrinoxMouseDevice::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CTavrinoxUSBDevice::GetInterface(name);
}

void CTavrinoxMouseDevice::OnModelSet(const DeviceModel& model, const HidRoot& root) {
    driver_ = std::make_unique<MouseDriver>(model, root);
}

StepResult<> CTavrinoxMouseDevice::OpenOnWorker(const std::string& path, bool slowLink) {
    if (driver_ == nullptr) return Fail(StepError{"open", kResultNoReply, "no device model"});
    return driver_->Open(path, slowLink);
}

void CTavrinoxMouseDevice::CloseOnWorker() {
    if (driver_ != nullptr) driver_->Close();
}

DeviceCommandChannel* CTavrinoxMouseDevice::Channel() {
    return driver_ != nullptr ? &driver_->channel() : nullptr;
}

void CTavrinoxMouseDevice::ReadDeviceOnConnect() {
    if (driver_ == nullptr) return;
    RunOnWorker("connect", [this]() -> StepResult<std::function<void()>> {
        if (auto read = driver_->ReadDeviceOnConnect(); !read) return Fail(read.error());
        if (auto profile = driver_->ReloadProfile(); !profile) return Fail(profile.error());
        driver_->LoadLibraries();
        PageState read;
        read.info = driver_->DeviceInfo();
        read.profilePath = driver_->ProfilePath().string();
        return std::function<void()>([this, read] {
            state_.info = read.info;
            state_.profilePath = read.profilePath;
            infoRead_ = true;
            SetProblem({});
            if (GetOption() != nullptr) GetOption()->StartDeviceTimer(1002, kParametersAfterConnectMs);
        });
    });
}

void CTavrinoxMouseDevice::ReadDeviceParameters() {
    if (driver_ == nullptr) return;
    RunOnWorker("parameters", [this]() -> StepResult<std::function<void()>> {
        if (auto read = driver_->ReadDeviceParameters(); !read) return Fail(read.error());
        const int stage = driver_->ActiveStage();
        const int polling = driver_->PagePollingIndex();
        return std::function<void()>([this, stage, polling] {
            state_.parametersRead = true;
            state_.activeStage = stage;
            state_.pollingIndex = polling;
        });
    });
}

}  // namespace nurak::devices
