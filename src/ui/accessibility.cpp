/*
 * Exposes the program's own controls to Qt's accessibility framework. A factory, installed once,
 * gives each ControlWidget a ControlAccessible and each top-level WindowWidget a WindowAccessible.
 * ControlAccessible looks up the control behind its widget on every call and answers from InfoOf,
 * which combines the control's own description with what its parent adds. Its children are the
 * child controls' widgets, then scroll bars, then hosted Qt widgets. Actions are queued onto the
 * event loop. CControlUI::NotifyAccessible works in the other direction, turning a control's
 * changes into Qt accessibility events.
 */
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/container.h"
#include "ui/control.h"
#include "ui/control_widget.h"
#include "ui/scrollbar.h"
#include "ui/window_widget.h"

namespace nurak::ui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Filler has no Qt counterpart and maps to Client, which is also the result for a value outside
// the enum.
QAccessible::Role ToQtRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Filler:
            return QAccessible::Client;
        case AccessibleRole::Pane:
            return QAccessible::Pane;
        case AccessibleRole::Grouping:
            return QAccessible::Grouping;
        case AccessibleRole::Graphic:
            return QAccessible::Graphic;
        case AccessibleRole::StaticText:
            return QAccessible::StaticText;
        case AccessibleRole::Button:
            return QAccessible::Button;
        case AccessibleRole::CheckBox:
            return QAccessible::CheckBox;
        case AccessibleRole::RadioButton:
            return QAccessible::RadioButton;
        case AccessibleRole::PageTabList:
            return QAccessible::PageTabList;
        case AccessibleRole::PageTab:
            return QAccessible::PageTab;
        case AccessibleRole::Slider:
            return QAccessible::Slider;
        case AccessibleRole::ProgressBar:
            return QAccessible::ProgressBar;
        case AccessibleRole::ComboBox:
            return QAccessible::ComboBox;
        case AccessibleRole::EditableText:
            return QAccessible::EditableText;
        case AccessibleRole::List:
            return QAccessible::List;
        case AccessibleRole::ListItem:
            return QAccessible::ListItem;
        case AccessibleRole::ScrollBar:
            return QAccessible::ScrollBar;
        case AccessibleRole::ColorChooser:
            return QAccessible::ColorChooser;
        case AccessibleRole::Chart:
            return QAccessible::Chart;
    }
    return QAccessible::Client;
}

// The actions in the order they are offered; the first is the default.
struct ActionName {
    // A bit of the control's action mask.
    AccessibleAction action;
    // One of Qt's standard action-name getters, called each time so names compare equal to the
    // strings Qt uses.
    const QString& (*name)();
};
// The order of this array sets the order in actionNames, and its first matching entry is the
// default action.
const ActionName kActionNames[] = {
    {kAccessiblePress, &QAccessibleActionInterface::pressAction},
    {kAccessibleToggle, &QAccessibleActionInterface::toggleAction},
    {kAccessibleIncrease, &QAccessibleActionInterface::increaseAction},
    {kAccessibleDecrease, &QAccessibleActionInterface::decreaseAction},
    {kAccessibleFocus, &QAccessibleActionInterface::setFocusAction},
};

// What the control says of itself, with what its parent adds.
AccessibleInfo InfoOf(CControlUI* control) {
    // A copy; the parent may amend fields for this child, so every caller sees the same combined
    // answer.
    AccessibleInfo info = control->Accessible();
    if (const CControlUI* parent = control->GetParent()) parent->DescribeAccessibleChild(control, info);
    return info;
}

// The interface of a control's widget. It keeps nothing of the control:
// every answer is read afresh, so it is never stale.
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // The role given here is only the base's default; role() below replaces it.
    explicit ControlAccessible(ControlWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    // The interface goes invalid as soon as its widget no longer carries a control.
    bool isValid() const override { return QAccessibleWidget::isValid() && Control() != nullptr; }

    QAccessible::Role role() const override {
        CControlUI* control = Control();
        return control ? ToQtRole(InfoOf(control).role) : QAccessible::NoRole;
    }

    QString text(QAccessible::Text t) const override {
        CControlUI* control = Control();
        if (control == nullptr) return {};
        switch (t) {
            case QAccessible::Name:
                return ToQString(InfoOf(control).name);
            case QAccessible::Description:
                // Scripts find controls by their names.
                return ToQString(control->GetName());
            case QAccessible::Value: {
                const AccessibleInfo info = InfoOf(control);
                // A control with a range reports its number; others report their text value.
                return info.range ? QString::number(info.range->value) : ToQString(info.value);
            }
            default:
                return {};
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        CControlUI* control = Control();
        if (control == nullptr) {
            // Without a control, only `invalid` is set.
            state.invalid = true;
            return state;
        }
        const AccessibleInfo info = InfoOf(control);
        QWidget* w = widget();
        // Hidden if either the control or its widget is hidden.
        state.invisible = !control->IsVisible() || !w->isVisible();
        state.disabled = !control->IsEnabled();
        state.focusable = info.focusable;
        // Focused if either the control or its widget holds focus.
        state.focused = control->IsFocused() || w->hasFocus();
        state.checkable = info.checkable;
        state.checked = info.checked;
        state.selectable = info.selectable;
        state.selected = info.selected;
        state.readOnly = info.readOnly;
        state.editable = info.editable;
        state.multiLine = info.multiLine;
        state.passwordEdit = info.password;
        state.hasPopup = info.hasPopup;
        // Only controls with a popup are expandable. Without one, expanded and collapsed both stay
        // false whatever info.expanded says.
        state.expandable = info.hasPopup;
        state.expanded = info.hasPopup && info.expanded;
        state.collapsed = info.hasPopup && !info.expanded;
        state.offscreen = info.offscreen;
        return state;
    }

    QAccessibleInterface* parent() const override {
        CControlUI* control = Control();
        if (control != nullptr && control->GetParent() != nullptr)
            return QAccessible::queryAccessibleInterface(control->GetParent()->widget());
        // Controls without a parent control fall back to the widget's own parent.
        return QAccessibleWidget::parent();
    }

    // child and indexOfChild rebuild the same list, so count and indices agree as long as the tree
    // does not change between calls.
    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // Gives -1 for an object that is not a listed widget.
        return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        CControlUI* control = Control();
        if (control == nullptr) return nullptr;
        switch (t) {
            case QAccessible::ValueInterface:
                // The value interface is offered only while the control has a range, so readers
                // never get an empty value interface.
                return InfoOf(control).range ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
            case QAccessible::TextInterface:
            case QAccessible::EditableTextInterface:
                // A text field's text is its hosted Qt editor's.
                if (QAccessibleInterface* editor = EditorInterface()) return editor->interface_cast(t);
                return nullptr;
            default:
                return QAccessibleWidget::interface_cast(t);
        }
    }

    // ---- actions
    QStringList actionNames() const override {
        QStringList names;
        CControlUI* control = Control();
        // Disabled controls offer no actions.
        if (control == nullptr || !control->IsEnabled()) return names;
        // A bit mask; each entry's bit adds its name.
        const uint32_t actions = InfoOf(control).actions;
        for (const ActionName& a : kActionNames)
            if (actions & a.action) names << a.name();
        return names;
    }

    void doAction(const QString& name) override {
        for (const ActionName& a : kActionNames) {
            // Names not in the table are ignored.
            if (name != a.name()) continue;
            // Later, from the event loop, as a click arrives: what the action
            // starts (a dialog, a menu) must not hold up the caller, which
            // may be a script over D-Bus waiting for its answer.
            QPointer<QWidget> target(widget());
            const AccessibleAction action = a.action;
            QMetaObject::invokeMethod(
                target.data(),
                [target, action] {
                    auto* w = static_cast<ControlWidget*>(target.data());
                    // The control is looked up again at run time, since the widget may have lost
                    // it meanwhile.
                    if (w != nullptr && w->control() != nullptr) w->control()->DoAccessibleAction(action);
                },
                Qt::QueuedConnection);
            return;
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // ---- value
    QVariant currentValue() const override { return RangePart(&AccessibleRange::value); }
    // Like the other value getters, this returns an empty QVariant when the control has no range.
    QVariant maximumValue() const override { return RangePart(&AccessibleRange::max); }
    QVariant minimumValue() const override { return RangePart(&AccessibleRange::min); }
    QVariant minimumStepSize() const override { return RangePart(&AccessibleRange::step); }

    void setCurrentValue(const QVariant& value) override {
        CControlUI* control = Control();
        if (control == nullptr || !value.canConvert<int>()) return;
        // Values are forwarded only for controls that declare their range settable.
        if (InfoOf(control).rangeSettable) control->SetAccessibleValue(value.toInt());
    }

  private:
    CControlUI* Control() const {
        // The static_cast holds because Factory creates this class only for ControlWidgets.
        auto* w = static_cast<ControlWidget*>(widget());
        return w != nullptr ? w->control() : nullptr;
    }

    // `part` selects the field; for example, &AccessibleRange::max reads range->max.
    QVariant RangePart(int AccessibleRange::*part) const {
        CControlUI* control = Control();
        if (control == nullptr) return {};
        const AccessibleInfo info = InfoOf(control);
        return info.range ? QVariant((*info.range).*part) : QVariant();
    }

    QAccessibleInterface* EditorInterface() const {
        // The widget's focus proxy is treated as its hosted editor.
        QWidget* editor = widget()->focusProxy();
        return editor != nullptr ? QAccessible::queryAccessibleInterface(editor) : nullptr;
    }

    // The widgets of the child controls in the control's order, then its
    // scroll bars, then Qt widgets it hosts itself (an editor, a window).
    QList<QWidget*> Children() const {
        QList<QWidget*> children;
        CControlUI* control = Control();
        if (control == nullptr) return children;
        // A control that answers "Container" is walked item by item.
        if (auto* box = static_cast<CContainerUI*>(control->GetInterface("Container"))) {
            // Item order follows the container's order.
            for (int i = 0; i < box->GetCount(); ++i) children.push_back(box->GetItemAt(i)->widget());
            for (CScrollBarUI* bar : {box->GetVerticalScrollBar(), box->GetHorizontalScrollBar()})
                if (bar != nullptr) children.push_back(bar->widget());
        }
        for (QObject* object : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(object);
            // Separate windows and ControlWidgets are skipped. ControlWidgets are reached through
            // the control tree, so listing them here would duplicate them.
            if (w == nullptr || w->isWindow() || dynamic_cast<ControlWidget*>(w) != nullptr) continue;
            children.push_back(w);
        }
        return children;
    }
};

// A window of the program: named by its title, described by its class.
class WindowAccessible : public QAccessibleWidget {
  public:
    // Given the Window role directly, unlike control widgets.
    explicit WindowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override {
        // Every text other than the description comes from the base.
        if (t == QAccessible::Description) return widget()->objectName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    // Neither widget declares a meta-object of its own: both come as QWidget.
    if (key != QLatin1String("QWidget")) return nullptr;
    // ControlWidget is tried first; only top-level WindowWidgets get a window interface.
    if (auto* control = dynamic_cast<ControlWidget*>(object)) return new ControlAccessible(control);
    if (auto* window = dynamic_cast<WindowWidget*>(object); window != nullptr && window->isWindow())
        return new WindowAccessible(window);
    return nullptr;
}

void Post(QAccessibleEvent& event) {
    // Hands the event to Qt, which passes it to any active accessibility client.
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void InstallAccessibility() {
    // The function-local static runs its initializer once, so repeated calls never register the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void CControlUI::NotifyAccessible(AccessibleChange change) {
    // Controls without a widget have no accessible side.
    if (widget_ == nullptr) return;
    if (change == AccessibleChange::Name || change == AccessibleChange::Description) {
        // A hosted editor is what has the keyboard: it carries the field's
        // name and description too.
        if (QWidget* editor = widget_->focusProxy()) {
            // Set even when accessibility is inactive, so the editor is correct for a client that
            // connects later.
            editor->setAccessibleName(ToQString(Accessible().name));
            editor->setAccessibleDescription(ToQString(name_));
        }
    }
    // Nobody listens, or the control is not in a window yet.
    if (!QAccessible::isActive() || widget_->parentWidget() == nullptr) return;
    // The bits mark which states changed, not their new values.
    QAccessible::State changed;
    switch (change) {
        case AccessibleChange::Name: {
            QAccessibleEvent event(widget_, QAccessible::NameChanged);
            Post(event);
            return;
        }
        case AccessibleChange::Description: {
            QAccessibleEvent event(widget_, QAccessible::DescriptionChanged);
            Post(event);
            return;
        }
        case AccessibleChange::Value: {
            const AccessibleInfo info = Accessible();
            QAccessibleValueChangeEvent event(
                widget_, info.range ? QVariant(info.range->value) : QVariant(ToQString(info.value)));
            Post(event);
            return;
        }
        case AccessibleChange::Checked:
            changed.checked = true;
            break;
        case AccessibleChange::Selected:
            changed.selected = true;
            break;
        case AccessibleChange::Enabled:
            // Enabled is reported through Qt's disabled bit.
            changed.disabled = true;
            break;
        case AccessibleChange::Expanded:
            // Both bits are flagged because expanding and collapsing each change the pair.
            changed.expanded = true;
            changed.collapsed = true;
            break;
    }
    // Reached only for the state changes; name, description and value changes returned above.
    QAccessibleStateChangeEvent event(widget_, changed);
    Post(event);
}

}  // namespace nurak::ui
