#include "panels/device_hook.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#include "panels/hook_messages.h"

namespace nurak::panels {

namespace {

struct ModeRoute {
    int mode;
    const char* keyboard;
    const char* mouse;
};

constexpr ModeRoute kRoutes[] = {
    {kHookModeKeySingleKey, kHookKeySingleKeyMsg, nullptr},
    {kHookModeKeyHitKey, kHookKeyHitKeyMsg, nullptr},
    {kHookModeMacro, kHookKeyKbMacroMsg, kHookKeyMsMacroMsg},
    {kHookModeMacroPrevious, kHookKeyKbMacroPreviousMsg, kHookKeyMsMacroPreviousMsg},
    {kHookModeMacroLater, kHookKeyKbMacroLaterMsg, kHookKeyMsMacroLaterMsg},
    {kHookModeMacroSingle, kHookKeyKbMacroSingleMsg, kHookKeyMsMacroSingleMsg},
    {kHookModeMouseSingleKey, kHookMouSingleKeyMsg, nullptr},
    {kHookModeMouseHitKey, kHookMouHitKeyMsg, nullptr},
    {kHookModeMouseMacro, kHookMouKbMacroMsg, nullptr},
};

const ModeRoute* RouteOf(int mode) {
    for (const ModeRoute& r : kRoutes)
        if (r.mode == mode) return &r;
    return nullptr;
}

}  // namespace

const char* KeyboardMessageNameOf(int mode) {
    const ModeRoute* r = RouteOf(mode);
    return r ? r->keyboard : nullptr;
}

const char* MouseMessageNameOf(int mode) {
    const ModeRoute* r = RouteOf(mode);
    return r ? r->mouse : nullptr;
}

uint32_t KeyboardMessageOf(int mode) {
    const char* name = KeyboardMessageNameOf(mode);
    return name ? HookMessage(name) : 0;
}

uint32_t MouseMessageOf(int mode) {
    const char* name = MouseMessageNameOf(mode);
    return name ? HookMessage(name) : 0;
}

CDeviceHook::CDeviceHook(std::unique_ptr<ICaptureBackend> backend)
    : backend_(backend ? std::move(backend) : CreateCaptureBackend()), context_(std::make_unique<QObject>()) {
    if (QCoreApplication* app = QCoreApplication::instance(); app && context_->thread() != app->thread())
        context_->moveToThread(app->thread());
    RegisterHookMessages();
}

CDeviceHook::~CDeviceHook() {
    Uninstall();
    backend_.reset();
    context_.reset();
}

bool CDeviceHook::Install(int mode, ui::WindowHandle target, bool keyboardHook, bool libraryHook) {
    StopKeyboard();
    if (keyboardHook) {
        const uint64_t generation = ++keyboardGeneration_;
        translator_.Reset();
        const bool started = backend_->StartKeyboard(target, [this, generation](const RawInputEvent& e) {
            Queue([this, generation, e] { SendKey(generation, e); });
        });
        if (!started) return false;
        keyboardInstalled_ = true;
    }
    if (libraryHook) {
        // A running mouse capture is replaced, never doubled.
        const uint64_t generation = ++mouseGeneration_;
        mouseMode_ = mode;
        mouseTarget_ = target;
        mouseInstalled_ = backend_->StartMouse(target, [this, generation](const RawInputEvent& e) {
            Queue([this, generation, e] { SendMouse(generation, e); });
        });
    }
    mode_ = mode;
    target_ = target;
    return true;
}

int CDeviceHook::Uninstall() {
    const bool hadKeyboard = keyboardInstalled_;
    StopKeyboard();
    StopMouse();
    return hadKeyboard ? 1 : 0;
}

void CDeviceHook::StopKeyboard() {
    if (!keyboardInstalled_) return;
    backend_->StopKeyboard();
    keyboardInstalled_ = false;
    ++keyboardGeneration_;
}

void CDeviceHook::StopMouse() {
    backend_->StopMouse();
    mouseInstalled_ = false;
    ++mouseGeneration_;
}

void CDeviceHook::Queue(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void CDeviceHook::SendKey(uint64_t generation, const RawInputEvent& event) {
    // Events still queued from a capture that was removed go nowhere.
    if (!keyboardInstalled_ || generation != keyboardGeneration_) return;
    const std::optional<KeyMessage> key = translator_.Key(event);
    if (!key) return;
    const uint32_t message = KeyboardMessageOf(mode_);
    if (message == 0) return;
    KeyboardEventRecord record = key->record;
    ui::SendMessage(target_, message, key->message, reinterpret_cast<intptr_t>(&record));
}

void CDeviceHook::SendMouse(uint64_t generation, const RawInputEvent& event) {
    if (!mouseInstalled_ || generation != mouseGeneration_) return;
    const std::optional<MouseMessage> mouse = InputTranslator::Mouse(event);
    if (!mouse) return;
    const uint32_t message = MouseMessageOf(mouseMode_);
    if (message == 0) return;
    MouseEventRecord record = mouse->record;
    ui::SendMessage(mouseTarget_, message, mouse->message, reinterpret_cast<intptr_t>(&record));
}

}  // namespace nurak::panels
