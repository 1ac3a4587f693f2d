#pragma once

// The GUI application of a program: made once in main, before any window,
// and kept until the last window is gone. The message loop is
// CPaintManagerUI::MessageLoop; PostQuitMessage ends it.

#include <memory>

class QApplication;

namespace nurak::ui {

class UiApplication {
  public:
    // `argc` must outlive the application (Qt keeps a reference to it).
    UiApplication(int& argc, char** argv);
    ~UiApplication();
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

  private:
    std::unique_ptr<QApplication> app_;
};

}  // namespace nurak::ui
