#pragma once

// Input capture limited to the program's own windows, for desktops that
// give no global view of input. Keys are kept from the windows like the
// global capture keeps them from other programs.

#include "panels/capture_backend.h"
#include "ui/input_tap.h"

namespace nurak::panels {

class WindowCaptureBackend final : public ICaptureBackend {
  public:
    const char* Name() const override { return "window"; }
    bool IsWindowOnly() const override { return true; }

    // UI thread only; false without a GUI application.
    bool StartKeyboard(ui::WindowHandle target, Sink sink) override;
    void StopKeyboard() override;
    bool StartMouse(ui::WindowHandle target, Sink sink) override;
    void StopMouse() override;

  private:
    bool OnInput(const ui::InputTapEvent& event);
    void UpdateTap();

    ui::InputTap tap_;
    Sink keySink_;
    Sink mouseSink_;
};

}  // namespace nurak::panels
