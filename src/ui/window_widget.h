#pragma once

// The Qt side of a CWindowWnd: a frameless top-level widget that turns Qt's
// window events into window messages. Internal to the UI layer.

#include <QMetaObject>
#include <QWidget>

class QScreen;

#include "ui/window_wnd.h"

namespace nurak::ui {

class WindowWidget : public QWidget {
  public:
    WindowWidget(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags);

    CWindowWnd* window() const { return owner_; }
    void Detach() { owner_ = nullptr; }

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    intptr_t Send(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void SendSize();
    // Display and DPI changes of the screen the window is on become
    // WM_DISPLAYCHANGE and WM_DPICHANGED.
    void WatchScreen(QScreen* screen);
    void ScreenDpiChanged();

    QScreen* watched_ = nullptr;
    int lastDpi_ = 0;

    CWindowWnd* owner_;
};

}  // namespace nurak::ui
