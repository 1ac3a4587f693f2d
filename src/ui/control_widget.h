#pragma once

// The Qt widget of a control: paints it and turns Qt input into the
// control's events. Internal to the UI layer.

#include <QWidget>

namespace nurak::ui {

class CControlUI;

class ControlWidget : public QWidget {
  public:
    explicit ControlWidget(CControlUI* control);

    CControlUI* control() const { return control_; }
    void Detach() { control_ = nullptr; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    bool Takes(QEvent* e) const;
    void Send(int type, QMouseEvent* e);

    CControlUI* control_;
};

}  // namespace nurak::ui
