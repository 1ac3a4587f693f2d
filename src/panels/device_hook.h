#pragma once

// Input capture for key assignment and macro recording. While a capture is
// installed, every key and mouse button event of the desktop reaches the
// target window, in the order it happened, as the registered message of the
// capture mode: wParam the key or mouse message, lParam a pointer to a
// KeyboardEventRecord or MouseEventRecord valid while the message is
// handled. The keyboard capture keeps keys from every other program (the
// lock keys still work).

#include <cstdint>
#include <functional>
#include <memory>

#include "panels/capture_backend.h"
#include "panels/input_records.h"
#include "panels/input_translator.h"
#include "ui/window_messages.h"

class QObject;

namespace nurak::panels {

// Capture modes.
inline constexpr int kHookModeKeySingleKey = 0x01;
inline constexpr int kHookModeKeyHitKey = 0x02;
inline constexpr int kHookModeMacro = 0x04;
inline constexpr int kHookModeMacroPrevious = 0x08;
inline constexpr int kHookModeMacroLater = 0x10;
inline constexpr int kHookModeMacroSingle = 0x20;
inline constexpr int kHookModeMouseSingleKey = 0x100;
inline constexpr int kHookModeMouseHitKey = 0x200;
inline constexpr int kHookModeMouseMacro = 0x400;

// The message names of a mode; nullptr where the mode sends none.
const char* KeyboardMessageNameOf(int mode);
const char* MouseMessageNameOf(int mode);
// The registered numbers of those names; 0 where the mode sends none.
uint32_t KeyboardMessageOf(int mode);
uint32_t MouseMessageOf(int mode);

// Lives on the UI thread and is used there.
class CDeviceHook {
  public:
    // nullptr: the backend that suits the session (CreateCaptureBackend).
    explicit CDeviceHook(std::unique_ptr<ICaptureBackend> backend = nullptr);
    ~CDeviceHook();
    CDeviceHook(const CDeviceHook&) = delete;
    CDeviceHook& operator=(const CDeviceHook&) = delete;

    // Removes an installed keyboard capture, then starts the keyboard capture
    // (keyboardHook) and the mouse capture for `mode` (libraryHook), and
    // keeps mode and target. False, with nothing else changed, when the
    // keyboard capture cannot start; a mouse capture that cannot start is
    // not an error.
    bool Install(int mode, ui::WindowHandle target, bool keyboardHook, bool libraryHook);
    // 1 when a keyboard capture was removed, 0 when none was installed. The
    // mouse capture stops either way.
    int Uninstall();

    bool IsKeyboardInstalled() const { return keyboardInstalled_; }
    bool IsMouseInstalled() const { return mouseInstalled_; }
    int GetMode() const { return mode_; }
    ui::WindowHandle GetTarget() const { return target_; }

    // Only input reaching the program's own windows is seen.
    bool IsWindowOnly() const { return backend_->IsWindowOnly(); }
    // Pointer positions in the records are device pixels, not logical ones.
    bool ReportsDevicePixels() const { return backend_->ReportsDevicePixels(); }
    const char* BackendName() const { return backend_->Name(); }

  private:
    void StopKeyboard();
    void StopMouse();
    // Runs `work` on the UI thread after everything queued before it.
    void Queue(std::function<void()> work);
    void SendKey(uint64_t generation, const RawInputEvent& event);
    void SendMouse(uint64_t generation, const RawInputEvent& event);

    std::unique_ptr<ICaptureBackend> backend_;
    // Receives the queued events; gone with the hook, and with it whatever
    // is still queued.
    std::unique_ptr<QObject> context_;
    InputTranslator translator_;

    int mode_ = 0;
    ui::WindowHandle target_ = 0;
    bool keyboardInstalled_ = false;
    uint64_t keyboardGeneration_ = 0;

    bool mouseInstalled_ = false;
    int mouseMode_ = 0;
    ui::WindowHandle mouseTarget_ = 0;
    uint64_t mouseGeneration_ = 0;
};

}  // namespace nurak::panels
