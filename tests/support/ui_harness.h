#pragma once

// Offscreen UI tests: a window built from a layout (file, resource id or
// XML text) that records every notification, and a driver that clicks,
// drags and types on controls through Qt's real input path.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/control_widget.h"
#include "ui/paint_manager.h"
#include "ui/window_impl_base.h"

namespace nurak::ui {
inline void PrintTo(const UiRect& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
}  // namespace nurak::ui

namespace nurak::testing {

struct Notification {
    std::string type;
    std::string sender;  // the sending control's name
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class LayoutWindow : public ui::WindowImplBase {
  public:
    explicit LayoutWindow(std::string skin, std::string className = "TestWnd")
        : skin_(std::move(skin)), className_(std::move(className)) {}

    // Creates and shows the window at `cx` x `cy` (0: the layout's size) and
    // runs the posted work ("windowinit", layout).
    bool Open(int cx = 0, int cy = 0) {
        if (Create(0, className_, ui::WS_POPUP, 0, 0, 0, cx, cy) == 0) return false;
        if (cx > 0 && cy > 0) ResizeClient(cx, cy);
        ShowWindow(true, false);
        Settle();
        return true;
    }

    // Lets Qt deliver what is pending (posted notifications, layout, paint).
    static void Settle(int ms = 0) {
        QApplication::processEvents();
        if (ms > 0) QTest::qWait(ms);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T = ui::CControlUI>
    T* Find(const std::string& name) {
        ui::CControlUI* c = pm_.FindControl(name);
        return c ? dynamic_cast<T*>(c) : nullptr;
    }

    // Notifications of one type, in order, as "sender" names.
    std::vector<std::string> Senders(const std::string& type) const {
        std::vector<std::string> out;
        for (const auto& n : notifications)
            if (n.type == type) out.push_back(n.sender);
        return out;
    }
    size_t Count(const std::string& type) const { return Senders(type).size(); }

    std::vector<Notification> notifications;
    // Sees every window message first; set bHandled to take it.
    std::function<intptr_t(uint32_t, uintptr_t, intptr_t, bool&)> onMessage;
    std::function<void(ui::TNotifyUI&)> onNotify;
    std::function<ui::CControlUI*(const std::string&)> onCreateControl;

    void Notify(ui::TNotifyUI& msg) override {
        notifications.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : "", msg.wParam, msg.lParam});
        if (onNotify) onNotify(msg);
        WindowImplBase::Notify(msg);
    }
    ui::CControlUI* CreateControl(const std::string& name) override {
        return onCreateControl ? onCreateControl(name) : nullptr;
    }

  protected:
    std::string GetSkinFile() override { return skin_; }
    std::string GetWindowClassName() const override { return className_; }
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override {
        bHandled = false;
        return onMessage ? onMessage(uMsg, wParam, lParam, bHandled) : 0;
    }

  private:
    std::string skin_;
    std::string className_;
};

// The control named `name` inside a top-level window's widget (for windows a
// test did not make itself, such as a message box).
inline ui::CControlUI* ControlIn(QWidget* top, const char* name) {
    auto* w = dynamic_cast<ui::ControlWidget*>(top->findChild<QWidget*>(name));
    return w ? w->control() : nullptr;
}

// Input as a user gives it, at window coordinates or a control's centre.
struct UiDriver {
    static QPoint Local(ui::CControlUI* c, ui::UiPoint pt) {
        return QPoint(pt.x - c->GetPos().left, pt.y - c->GetPos().top);
    }
    static ui::UiPoint Centre(ui::CControlUI* c) {
        const ui::UiRect& r = c->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The widget under a window point, as Qt would pick it.
    static QWidget* At(ui::CControlUI* any, ui::UiPoint pt) {
        QWidget* top = any->widget()->window();
        QWidget* w = top->childAt(pt.x, pt.y);
        return w ? w : top;
    }
    static void Click(ui::CControlUI* c) { Click(c, Centre(c)); }
    static void Click(ui::CControlUI* c, ui::UiPoint pt) {
        if (Local(c, pt).isNull()) {
            Press(c, pt);
            Release(c, pt);
            return;
        }
        QTest::mouseClick(c->widget(), Qt::LeftButton, {}, Local(c, pt));
        LayoutWindow::Settle();
    }
    static void DoubleClick(ui::CControlUI* c) {
        const QPoint p = Local(c, Centre(c));
        QTest::mouseDClick(c->widget(), Qt::LeftButton, {}, p);
        LayoutWindow::Settle();
    }
    static void Press(ui::CControlUI* c, ui::UiPoint pt) {
        if (Local(c, pt).isNull())
            SendButton(c, QEvent::MouseButtonPress, Qt::LeftButton);
        else
            QTest::mousePress(c->widget(), Qt::LeftButton, {}, Local(c, pt));
    }
    // Moves with the left button held (after Press on the same control).
    static void Drag(ui::CControlUI* c, ui::UiPoint pt) {
        QMouseEvent move(QEvent::MouseMove, QPointF(Local(c, pt)), c->widget()->mapToGlobal(QPointF(Local(c, pt))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c->widget(), &move);
    }
    static void Release(ui::CControlUI* c, ui::UiPoint pt) {
        if (Local(c, pt).isNull())
            SendButton(c, QEvent::MouseButtonRelease, Qt::NoButton);
        else
            QTest::mouseRelease(c->widget(), Qt::LeftButton, {}, Local(c, pt));
        LayoutWindow::Settle();
    }
    // QTest takes the point (0, 0) for "the widget's centre": a press at a
    // control's top left corner goes to the widget directly.
    static void SendButton(ui::CControlUI* c, QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(0, 0), c->widget()->mapToGlobal(QPointF(0, 0)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(c->widget(), &event);
    }
    // Turns the wheel by `notches` over the control's centre (positive: away
    // from the user).
    static void Wheel(ui::CControlUI* c, int notches) {
        const QPointF local(Local(c, Centre(c)));
        QWheelEvent wheel(local, c->widget()->mapToGlobal(local), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c->widget(), &wheel);
        LayoutWindow::Settle();
    }
    static void Hover(ui::CControlUI* c) {
        QTest::mouseMove(c->widget(), Local(c, Centre(c)));
        LayoutWindow::Settle();
    }
    // A click on whatever widget is under the window point, as a user's
    // click lands: on a hosted Qt widget (a line edit) rather than the
    // control around it.
    static void ClickAt(ui::CControlUI* any, ui::UiPoint pt) {
        QWidget* w = At(any, pt);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFrom(w->window(), QPoint(pt.x, pt.y)));
        LayoutWindow::Settle();
    }
    static void ClickInside(ui::CControlUI* c) { ClickAt(c, Centre(c)); }

    // Keys as the keyboard gives them: to the focused widget (or an open
    // popup). False when nothing would receive them.
    static bool HasKeyboardTarget() {
        return QGuiApplication::focusWindow() != nullptr || QApplication::focusWidget() != nullptr ||
               QApplication::activePopupWidget() != nullptr;
    }
    static bool Type(const QString& text) {
        if (!HasKeyboardTarget()) return false;
        QTest::keyClicks(nullptr, text);
        LayoutWindow::Settle();
        return true;
    }
    static bool Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (!HasKeyboardTarget()) return false;
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
        LayoutWindow::Settle();
        return true;
    }
};

}  // namespace nurak::testing
