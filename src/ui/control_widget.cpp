/*
 * Connects a Qt widget to one CControlUI: it paints the control and turns Qt mouse, wheel, key,
 * focus, enter, leave and context-menu events into TEventUI records passed to the control's Event.
 * Widget-local positions are shifted by the origin from the control's GetPos(), so the control
 * sees points in its own layout space. Mouse-button, move and context-menu events are ignored, so
 * Qt passes them on, when the control is disabled or not mouse-enabled. After Detach nulls the
 * pointer, the handlers stop forwarding to the control.
 */
#include "ui/control_widget.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

#include "ui/accessibility.h"
#include "ui/control.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

namespace {

// Milliseconds since the Unix epoch, the timestamp unit given to every event.
uint64_t Now() {
    return static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
}

// Only Shift, Control, the left button and the right button are carried into the key-state bits,
// so Alt, Meta and the middle button are dropped.
uint16_t KeyState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    uint16_t state = 0;
    if (mods & Qt::ShiftModifier) state |= kKeyShift;
    if (mods & Qt::ControlModifier) state |= kKeyControl;
    if (buttons & Qt::LeftButton) state |= kMouseLeft;
    if (buttons & Qt::RightButton) state |= kMouseRight;
    return state;
}

}  // namespace

// Mouse tracking makes move events arrive with no button held, which hover needs. NoFocus keeps
// the widget from taking focus by click or Tab.
ControlWidget::ControlWidget(CControlUI* control) : control_(control) {
    InstallAccessibility();
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

// The event argument is unused. Acceptance depends only on an attached, enabled, mouse-enabled
// control.
bool ControlWidget::Takes(QEvent*) const {
    return control_ != nullptr && control_->IsEnabled() && control_->IsMouseEnabled();
}

// With the control at GetPos() left 100 and top 40, a click at widget point (5, 7) reaches the
// control as (105, 47).
void ControlWidget::Send(int type, QMouseEvent* e) {
    TEventUI event;
    event.Type = static_cast<UiEventType>(type);
    event.pSender = control_;
    event.dwTimestamp = Now();
    const UiRect& rc = control_->GetPos();
    const QPoint p = e->position().toPoint();
    event.ptMouse = {p.x() + rc.left, p.y() + rc.top};
    event.wKeyState = KeyState(e->modifiers(), e->buttons());
    control_->Event(event);
}

void ControlWidget::paintEvent(QPaintEvent* e) {
    if (control_ == nullptr) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const UiRect& rc = control_->GetPos();
    // The painter is shifted back by the control's origin so the control draws in layout
    // coordinates, and Qt's inclusive rect becomes an exclusive one. For example, a dirty rect
    // (0,0)-(9,9) with origin (100,40) gives the paint rect 100,40,110,50.
    painter.translate(-rc.left, -rc.top);
    const QRect r = e->rect();
    const UiRect paint{r.left() + rc.left, r.top() + rc.top, r.right() + 1 + rc.left, r.bottom() + 1 + rc.top};
    control_->DoPaint(painter, paint);
}

void ControlWidget::mousePressEvent(QMouseEvent* e) {
    if (!Takes(e)) {
        e->ignore();
        return;
    }
    CPaintManagerUI* manager = control_->GetManager();
    // Only a left press with no control flags set, in a window that has a manager, may start a
    // window drag. The caption test uses layout coordinates.
    if (e->button() == Qt::LeftButton && control_->GetControlFlags() == 0 && manager != nullptr) {
        const UiRect& rc = control_->GetPos();
        const QPoint p = e->position().toPoint();
        if (manager->IsInCaption({p.x() + rc.left, p.y() + rc.top})) {
            // A press on the caption that no control wants drags the window.
            if (QWidget* top = this->window(); top && top->windowHandle()) top->windowHandle()->startSystemMove();
            e->accept();
            return;
        }
    }
    // A press with any button other than left or right is still accepted, but nothing is sent.
    if (e->button() == Qt::LeftButton)
        Send(static_cast<int>(UiEventType::ButtonDown), e);
    else if (e->button() == Qt::RightButton)
        Send(static_cast<int>(UiEventType::RButtonDown), e);
    e->accept();
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (!Takes(e)) {
        e->ignore();
        return;
    }
    if (e->button() == Qt::LeftButton)
        Send(static_cast<int>(UiEventType::ButtonUp), e);
    else if (e->button() == Qt::RightButton)
        Send(static_cast<int>(UiEventType::RButtonUp), e);
    e->accept();
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!Takes(e)) {
        e->ignore();
        return;
    }
    if (e->button() == Qt::LeftButton)
        Send(static_cast<int>(UiEventType::DblClick), e);
    e->accept();
}

void ControlWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!Takes(e)) {
        e->ignore();
        return;
    }
    Send(static_cast<int>(UiEventType::MouseMove), e);
    e->accept();
}

// Enter and leave skip the enabled checks, so even a disabled control sees hover changes.
void ControlWidget::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (control_ == nullptr) return;
    TEventUI event;
    event.Type = UiEventType::MouseEnter;
    event.pSender = control_;
    event.dwTimestamp = Now();
    const UiRect& rc = control_->GetPos();
    const QPoint p = e->position().toPoint();
    event.ptMouse = {p.x() + rc.left, p.y() + rc.top};
    control_->Event(event);
}

void ControlWidget::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (control_ == nullptr) return;
    TEventUI event;
    event.Type = UiEventType::MouseLeave;
    event.pSender = control_;
    event.dwTimestamp = Now();
    // Leave carries no mouse position.
    control_->Event(event);
}

void ControlWidget::wheelEvent(QWheelEvent* e) {
    // Purely horizontal scrolling is passed back to Qt. wParam is 0 for a positive delta (wheel
    // turned away from the user) and 1 for a negative one. lParam keeps the raw delta, so one
    // notch away, typically 120, gives wParam 0 and lParam 120.
    if (control_ == nullptr || e->angleDelta().y() == 0) {
        e->ignore();
        return;
    }
    TEventUI event;
    event.Type = UiEventType::ScrollWheel;
    event.pSender = control_;
    event.dwTimestamp = Now();
    const UiRect& rc = control_->GetPos();
    const QPoint p = e->position().toPoint();
    event.ptMouse = {p.x() + rc.left, p.y() + rc.top};
    event.wParam = e->angleDelta().y() > 0 ? 0 : 1;
    event.lParam = e->angleDelta().y();
    control_->Event(event);
    e->accept();
}

void ControlWidget::keyPressEvent(QKeyEvent* e) {
    // Without a control the key goes to QWidget's own handler. With one, chKey carries Qt's key
    // code rather than a character.
    if (control_ == nullptr) return QWidget::keyPressEvent(e);
    TEventUI event;
    event.Type = UiEventType::KeyDown;
    event.pSender = control_;
    event.dwTimestamp = Now();
    event.chKey = e->key();
    event.wKeyState = KeyState(e->modifiers(), Qt::NoButton);
    control_->Event(event);
}

void ControlWidget::keyReleaseEvent(QKeyEvent* e) {
    if (control_ == nullptr) return QWidget::keyReleaseEvent(e);
    TEventUI event;
    event.Type = UiEventType::KeyUp;
    event.pSender = control_;
    event.dwTimestamp = Now();
    // Key release carries no modifier state, unlike key press.
    event.chKey = e->key();
    control_->Event(event);
}

void ControlWidget::focusInEvent(QFocusEvent* e) {
    // The base handler runs before the control is told about the focus change.
    QWidget::focusInEvent(e);
    if (control_ == nullptr) return;
    TEventUI event;
    event.Type = UiEventType::SetFocus;
    event.pSender = control_;
    event.dwTimestamp = Now();
    control_->Event(event);
}

void ControlWidget::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (control_ == nullptr) return;
    TEventUI event;
    event.Type = UiEventType::KillFocus;
    event.pSender = control_;
    event.dwTimestamp = Now();
    control_->Event(event);
}

void ControlWidget::contextMenuEvent(QContextMenuEvent* e) {
    if (!Takes(e)) {
        e->ignore();
        return;
    }
    TEventUI event;
    event.Type = UiEventType::ContextMenu;
    event.pSender = control_;
    event.dwTimestamp = Now();
    const UiRect& rc = control_->GetPos();
    // Uses the same origin shift as Send, but takes the widget-local pos() of the context-menu
    // event.
    event.ptMouse = {e->pos().x() + rc.left, e->pos().y() + rc.top};
    control_->Event(event);
}

}  // namespace nurak::ui
