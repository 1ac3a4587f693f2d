/*
 * Provides a list row whose content is built from kItemLayout in DoInit. Its parts text1, text2
 * and delay_edit may receive preset texts from attributes before the parts exist, and those texts
 * are applied once they do. The row registers with its paint manager as a notifier and sets
 * changed_ when a descendant sends "selectchanged" or "return". PlainPartEvents, installed over
 * the row's widget tree, turns presses, releases, double clicks and context menus on passive parts
 * into row events. DoEvent then handles selection, clicks, activation and Enter, and passes other
 * keys to the owner list.
 */
#include "controls/combo_edit_container_element.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/control_widget.h"
#include "ui/dialog_builder.h"
#include "ui/edit.h"
#include "ui/paint_manager.h"

namespace nurak::controls {

using ui::UiEventType;

namespace {

// These event types are the ones handed to the owner list when the row's mouse input is off.
bool IsMouseEvent(UiEventType type) {
    switch (type) {
        case UiEventType::MouseMove:
        case UiEventType::MouseEnter:
        case UiEventType::MouseLeave:
        case UiEventType::MouseHover:
        case UiEventType::ButtonDown:
        case UiEventType::ButtonUp:
        case UiEventType::DblClick:
        case UiEventType::RButtonDown:
        case UiEventType::RButtonUp:
        case UiEventType::ScrollWheel:
        case UiEventType::ContextMenu:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Presses, releases, double clicks and context menus on parts of the row that
// take no input of their own (labels, pictures, the layout itself) are the
// row's, as if the part were not there.
class PlainPartEvents : public QObject {
  public:
    // The row is not owned here; the row deletes this filter in its destructor.
    explicit PlainPartEvents(CComboEditContainerElementUI* row) : row_(row) {}

    // Watches the widget and its descendants. Called after the list item's
    // own watch is in place, so this one sees the events first.
    void Watch(QWidget* widget) {
        widget->installEventFilter(this);
        // This covers only the widgets present right now; later children are picked up through
        // ChildAdded.
        for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // After the list item has started watching it.
            if (child->isWidgetType())
                QMetaObject::invokeMethod(
                    this,
                    [this, widget = QPointer<QWidget>(static_cast<QWidget*>(child))] {
                        // The QPointer drops the queued watch if the child widget was destroyed
                        // before the queued call runs.
                        if (widget) Watch(widget);
                    },
                    Qt::QueuedConnection);
            // ChildAdded is only observed here, never consumed.
            return false;
        }
        ui::UiEventType type;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                type = UiEventType::ButtonDown;
                break;
            case QEvent::MouseButtonRelease:
                type = UiEventType::ButtonUp;
                break;
            case QEvent::MouseButtonDblClick:
                type = UiEventType::DblClick;
                break;
            case QEvent::ContextMenu:
                type = UiEventType::ContextMenu;
                break;
            default:
                return false;
        }
        auto* part = dynamic_cast<ui::ControlWidget*>(watched);
        ui::CControlUI* control = part ? part->control() : nullptr;
        // The event is left alone when it hits the row's own widget, a disabled part, a part that
        // ignores the mouse, or a part with any control flag set.
        if (control == nullptr || control == row_ || !control->IsEnabled() || !control->IsMouseEnabled() ||
            control->GetControlFlags() != 0)
            return false;
        ui::TEventUI out;
        out.Type = type;
        out.pSender = row_;
        out.dwTimestamp = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
        QPoint local;
        if (type == UiEventType::ContextMenu) {
            local = static_cast<QContextMenuEvent*>(event)->pos();
        } else {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only the left button is converted; context menus skip this check.
            if (mouse->button() != Qt::LeftButton) return false;
            local = mouse->position().toPoint();
            if (mouse->modifiers() & Qt::ShiftModifier) out.wKeyState |= ui::kKeyShift;
            if (mouse->modifiers() & Qt::ControlModifier) out.wKeyState |= ui::kKeyControl;
            if (mouse->buttons() & Qt::LeftButton) out.wKeyState |= ui::kMouseLeft;
        }
        // The part-local position is shifted by the part's GetX and GetY before the row receives
        // it.
        out.ptMouse = {local.x() + control->GetX(), local.y() + control->GetY()};
        row_->Event(out);
        // Returning true consumes the Qt event, so the part itself never sees the press.
        return true;
    }

  private:
    CComboEditContainerElementUI* row_;
};

CComboEditContainerElementUI::CComboEditContainerElementUI() = default;

CComboEditContainerElementUI::~CComboEditContainerElementUI() {
    // Unregistering stops the manager from calling Notify on a destroyed row.
    if (listening_ != nullptr) listening_->RemoveNotifier(this);
    delete plainParts_;
}

std::string CComboEditContainerElementUI::GetClass() const {
    return kClassName;
}

void* CComboEditContainerElementUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CListContainerElementUI::GetInterface(name);
}

void CComboEditContainerElementUI::SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent,
                                              bool init) {
    CListContainerElementUI::SetManager(manager, parent, init);
    // Repeated calls with the same manager change nothing, so the row is never registered twice.
    if (manager_ == listening_) return;
    if (listening_ != nullptr) listening_->RemoveNotifier(this);
    listening_ = manager_;
    if (listening_ != nullptr) listening_->AddNotifier(this);
}

void CComboEditContainerElementUI::DoInit() {
    CListContainerElementUI::DoInit();
    ui::CDialogBuilder builder;
    // If the build fails, the error is kept and the row's existing children stay as they were.
    ui::CControlUI* content = builder.Create(kItemLayout, nullptr, manager_, nullptr);
    if (content == nullptr) {
        layoutError_ = builder.GetLastErrorMessage();
        if (trace::Enabled()) trace::Write("combo edit element: " + layoutError_);
    } else {
        layoutError_.clear();
        RemoveAll();
        Add(content);
    }
    if (plainParts_ == nullptr) plainParts_ = new PlainPartEvents(this);
    plainParts_->Watch(widget());
    // The parts are looked up after the build, and presets stored earlier by SetAttribute are
    // applied now. Empty presets leave a part's layout text in place.
    text1_ = manager_->FindSubControlByName(this, "text1");
    text2_ = manager_->FindSubControlByName(this, "text2");
    delayEdit_ = dynamic_cast<ui::CEditUI*>(manager_->FindSubControlByName(this, "delay_edit"));
    if (text1_ != nullptr && !text1Preset_.empty()) text1_->SetText(text1Preset_);
    if (text2_ != nullptr && !text2Preset_.empty()) text2_->SetText(text2Preset_);
    if (delayEdit_ != nullptr && !delayPreset_.empty()) delayEdit_->SetText(delayPreset_);
}

bool CComboEditContainerElementUI::Contains(const ui::CControlUI* control) const {
    // The walk starts at the sender's parent, so the row itself never counts as containing. Its
    // own "return" notification therefore does not set changed_.
    for (const ui::CControlUI* c = control ? control->GetParent() : nullptr; c != nullptr; c = c->GetParent())
        if (c == this) return true;
    return false;
}

void CComboEditContainerElementUI::Notify(ui::TNotifyUI& msg) {
    // changed_ is set only here and is never cleared in this file.
    if ((msg.sType == "selectchanged" || msg.sType == "return") && Contains(msg.pSender)) changed_ = true;
}

void CComboEditContainerElementUI::DoEvent(ui::TEventUI& event) {
    auto* owner = dynamic_cast<ui::CControlUI*>(GetOwner());
    // With mouse input off, the row passes mouse events to its owner list and handles none of them
    // itself.
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (owner != nullptr) owner->DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UiEventType::ButtonDown:
            if (!IsEnabled()) return;
            pressed_ = true;
            // A Control-click toggles the selection; any other press selects the row.
            if (event.wKeyState & ui::kKeyControl)
                Select(!IsSelected());
            else
                Select(true);
            // Takes the keyboard so that Enter reaches the row.
            SetFocus();
            return;
        case UiEventType::ButtonUp:
            // A release counts only when the press began on this row. pressed_ is cleared even
            // when the row is disabled, so a later release cannot fire a click.
            if (!pressed_) return;
            pressed_ = false;
            if (!IsEnabled()) return;
            if (manager_) manager_->SendNotify(this, "itemclick");
            if (GetOwner() != nullptr) GetOwner()->ItemClicked(this);
            return;
        case UiEventType::DblClick:
            if (!IsEnabled()) return;
            // A double click selects the row if needed and then activates it.
            if (!IsSelected()) Select(true);
            Activate();
            return;
        case UiEventType::KeyDown:
            if (IsEnabled() && (event.chKey == Qt::Key_Return || event.chKey == Qt::Key_Enter)) {
                Activate();
                if (manager_) manager_->SendNotify(this, "return");
                return;
            }
            // Arrows, Home, End and pages move the list's selection; a row
            // of this kind that it lands on takes the keyboard on, so Enter
            // keeps working as the user walks the list.
            if (owner != nullptr) {
                owner->DoEvent(event);
                auto* rows = static_cast<ui::CContainerUI*>(owner->GetInterface("Container"));
                // The owner's current selection is read after the owner has moved it, and the
                // focus follows only if the newly selected row is of this kind.
                const int current = GetOwner()->GetCurSel();
                if (auto* row = rows ? dynamic_cast<CComboEditContainerElementUI*>(rows->GetItemAt(current))
                                     : nullptr)
                    row->SetFocus();
            }
            return;
        default:
            // Hot state on enter and leave, "timer", "menu".
            CListContainerElementUI::DoEvent(event);
            return;
    }
}

void CComboEditContainerElementUI::SetAttribute(std::string_view name, std::string_view value) {
    // The row's look comes from its list.
    if (ui::EqualsNoCase(name, "normalimage") || ui::EqualsNoCase(name, "hotimage") ||
        ui::EqualsNoCase(name, "selectedimage"))
        return;
    // The value is stored for DoInit and, when the part already exists, applied to it at once.
    const auto preset = [&](std::string& slot, ui::CControlUI* part) {
        slot = std::string(value);
        if (part != nullptr) part->SetText(slot);
    };
    if (ui::EqualsNoCase(name, "text1"))
        preset(text1Preset_, text1_);
    else if (ui::EqualsNoCase(name, "text2"))
        preset(text2Preset_, text2_);
    else if (ui::EqualsNoCase(name, "delay"))
        preset(delayPreset_, delayEdit_);
    else
        CListContainerElementUI::SetAttribute(name, value);
}

}  // namespace nurak::controls
