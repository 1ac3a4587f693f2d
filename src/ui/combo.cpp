/*
 * Keeps its list items as ordinary container children but gives them no room in the face.
 * LayoutChildren collapses them to an empty rect at the face's top-left corner, and only
 * ComboDropDown lays them out while it is open, moving their widgets into the popup;
 * DropDownClosed moves them back. The selection is held as the item pointer current_, so GetCurSel
 * finds the index by searching. SelectItem, AddAt, RemoveAt and RemoveAll keep each item's own
 * selected flag in step with current_. Hiding, disabling, moving to another manager or parent,
 * RemoveAll and destruction close the popup before the base class acts, so the item widgets are
 * back under the combo first.
 */
#include "ui/combo.h"

#include <QPainter>
#include <QPainterPath>
#include <Qt>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/combo_drop_down.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {

// Room for the chevron at the right of the face.
constexpr int kChevronRoom = 22;

// Only list items count. A control without the list-item interface, with its own visible flag off,
// or disabled is refused by SelectItem and skipped by keyboard moves.
bool Selectable(CControlUI* control) {
    const IListItemUI* item = AsListItem(control);
    return item != nullptr && item->IsOwnVisible() && control->IsEnabled();
}

// A control's text, else the first text among its children.
std::string FirstText(CControlUI* control) {
    // Depth-first search in child order. For example, an item with empty text holding labels "a"
    // and "b" yields "a". Controls without the container interface end the search at themselves.
    std::string text = control->GetText();
    if (!text.empty()) return text;
    auto* container = static_cast<CContainerUI*>(control->GetInterface("Container"));
    if (container == nullptr) return {};
    for (int i = 0; i < container->GetCount(); ++i) {
        text = FirstText(container->GetItemAt(i));
        if (!text.empty()) return text;
    }
    return {};
}

}  // namespace

// Eight units of padding on the left and right. The text is kept on one line, centred vertically,
// and cut with an ellipsis when it is too long.
CComboUI::CComboUI() {
    textPadding_ = {8, 0, 8, 0};
    textStyle_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
}

CComboUI::~CComboUI() {
    if (dropDown_ != nullptr) {
        // The items go back first; the container deletes them with the
        // rest of its children.
        CloseDropDown();
        // Detach runs before the deferred deletion, so nothing the popup does until the event loop
        // deletes it can reach this combo as it is destroyed.
        dropDown_->Detach();
        dropDown_->deleteLater();
        dropDown_ = nullptr;
    }
}

std::string CComboUI::GetClass() const {
    return "ComboUI";
}

void* CComboUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Combo")) return this;
    // The cast is needed because the class has more than one base: the returned void* must point
    // at the IListOwnerUI subobject, not at the CComboUI start.
    if (EqualsNoCase(name, "ListOwner")) return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(name);
}

uint32_t CComboUI::GetControlFlags() const {
    // A disabled combo is neither a tab stop nor asks for a cursor.
    return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0;
}

std::string CComboUI::GetText() const {
    return current_ ? FirstText(current_) : std::string();
}

// The index is found by a linear search of the children, so it stays correct after items are
// inserted or removed in front of the selection.
int CComboUI::GetCurSel() const {
    return current_ ? GetItemIndex(current_) : -1;
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    const int old = GetCurSel();
    // Accepts -1 through GetCount()-1. An index of -1 clears the selection.
    if (index < -1 || index >= GetCount()) return false;
    CControlUI* control = index >= 0 ? GetItemAt(index) : nullptr;
    if (control != nullptr && !Selectable(control)) return false;
    // The drop-down holds the keyboard while it is open.
    if (takeFocus && !IsDropDownOpen()) SetFocus();
    // Focus may already have been taken above, but an unchanged index sends no event and touches
    // no item.
    if (index == old) return true;
    CControlUI* previous = current_;
    current_ = control;
    // The previous item is cleared before the new one is set, with events off for both, so only
    // the combo's "itemselect" below reports the change.
    if (IListItemUI* item = AsListItem(previous)) item->Select(false, false);
    if (IListItemUI* item = AsListItem(control)) item->Select(true, false);
    // An open popup scrolls the new item into view. A null control is ignored by ScrollTo.
    if (IsDropDownOpen()) dropDown_->ScrollTo(control);
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
    if (triggerEvent && manager_)
        manager_->SendNotify(this, "itemselect", static_cast<uintptr_t>(index), static_cast<intptr_t>(old));
    return true;
}

bool CComboUI::SelectItem1(int index, bool takeFocus, bool triggerEvent) {
    return SelectItem(index, takeFocus, triggerEvent);
}

// Closing is deferred, so the click on the item finishes before the popup hides and the item
// widgets move back to the face.
void CComboUI::ItemClicked(IListItemUI*) {
    if (IsDropDownOpen()) dropDown_->CloseSoon();
}

// The start index is checked too, and the walk stops at either end without wrapping. For example,
// with five items, index 3, step -1, item 3 disabled and item 2 selectable, the result is 2.
int CComboUI::FindSelectable(int index, int step) const {
    for (int i = index; i >= 0 && i < GetCount(); i += step)
        if (Selectable(GetItemAt(i))) return i;
    return -1;
}

void CComboUI::MoveSelection(int step) {
    const int cur = GetCurSel();
    // With no selection, Down starts at the first item and Up at the last. With five items, the
    // selection at 4 and step +1, the search starts at 5, finds nothing, and the selection stays.
    const int from = cur >= 0 ? cur + step : (step > 0 ? 0 : GetCount() - 1);
    const int found = FindSelectable(from, step);
    if (found >= 0) SelectItem(found, false, true);
}

UiSize CComboUI::GetDropBoxSize() const {
    // The size is stored unscaled and scaled for the manager's DPI when read, so Place works in
    // device units.
    return manager_ ? manager_->GetDPIObj()->Scale(dropBoxSize_) : dropBoxSize_;
}

void CComboUI::SetDropBoxSize(UiSize size) {
    // Negative parts become 0, which per the header means the combo's width or a height that fits
    // all items.
    dropBoxSize_ = {std::max(0, size.cx), std::max(0, size.cy)};
    if (IsDropDownOpen()) dropDown_->Place();
}

bool CComboUI::ShowDropDown() {
    if (manager_ == nullptr || !IsVisible() || !IsEnabled()) return false;
    if (IsDropDownOpen()) return true;
    // The popup opens if any item is visible, even when every visible item is disabled.
    const bool offered =
        std::any_of(items_.begin(), items_.end(), [](CControlUI* c) { return c->IsVisible(); });
    if (!offered) return false;
    // The popup is created on the first open and reused afterwards. It is deleted only by the
    // destructor.
    if (dropDown_ == nullptr) dropDown_ = new ComboDropDown(this);
    dropDown_->Open();
    Invalidate();
    NotifyAccessible(AccessibleChange::Expanded);
    manager_->SendNotify(this, "dropdown");
    return true;
}

void CComboUI::CloseDropDown() {
    // Hiding triggers the popup's hideEvent, which calls DropDownClosed. Closing does nothing when
    // the popup is not open.
    if (IsDropDownOpen()) dropDown_->hide();
}

bool CComboUI::IsDropDownOpen() const {
    return dropDown_ != nullptr && dropDown_->isVisible();
}

QWidget* CComboUI::GetDropDownWidget() const {
    return IsDropDownOpen() ? dropDown_ : nullptr;
}

void CComboUI::DropDownClosed() {
    // An empty rect at the face's corner, the same one LayoutChildren gives closed items.
    const UiRect away{rcItem_.left, rcItem_.top, rcItem_.left, rcItem_.top};
    for (CControlUI* item : items_) {
        QWidget* shown = item->widget();
        // Each item widget returns to the combo's widget and is shown or hidden by its item's own
        // visibility, now with no size.
        if (shown->parentWidget() != widget()) shown->setParent(widget());
        item->SetPos(away, false);
        shown->setVisible(item->IsVisible());
        // The pointer is gone with the popup: nothing stays hot.
        TEventUI leave;
        leave.Type = UiEventType::MouseLeave;
        leave.pSender = item;
        item->Event(leave);
    }
    Invalidate();
    NotifyAccessible(AccessibleChange::Expanded);
}

AccessibleInfo CComboUI::Accessible() const {
    AccessibleInfo info = CContainerUI::Accessible();
    info.role = AccessibleRole::ComboBox;
    info.name = GetToolTip();
    info.value = GetText();
    info.hasPopup = true;
    info.expanded = IsDropDownOpen();
    info.actions = kAccessiblePress;
    return info;
}

// A press toggles the popup just as a mouse click does. Other actions go to the container.
bool CComboUI::DoAccessibleAction(AccessibleAction action) {
    if (action != kAccessiblePress) return CContainerUI::DoAccessibleAction(action);
    if (!IsVisible() || !IsEnabled()) return false;
    if (IsDropDownOpen()) {
        CloseDropDown();
        return true;
    }
    return ShowDropDown();
}

void CComboUI::DescribeAccessibleChild(const CControlUI*, AccessibleInfo& info) const {
    // Children are reported as off screen while the popup is closed, because their widgets then
    // have empty rects in the face.
    if (!IsDropDownOpen()) info.offscreen = true;
}

// Each image setter only stores the path and repaints. images_.Pick chooses among them when
// painting.
void CComboUI::SetNormalImage(const std::string& image) {
    images_.normal = image;
    Invalidate();
}
void CComboUI::SetHotImage(const std::string& image) {
    images_.hot = image;
    Invalidate();
}
void CComboUI::SetPushedImage(const std::string& image) {
    images_.pushed = image;
    Invalidate();
}
void CComboUI::SetFocusedImage(const std::string& image) {
    images_.focused = image;
    Invalidate();
}
void CComboUI::SetDisabledImage(const std::string& image) {
    images_.disabled = image;
    Invalidate();
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    // The base refuses null, an out-of-range index and a control that is already a child. When it
    // refuses, no owner is set.
    if (!CContainerUI::AddAt(control, index)) return false;
    if (IListItemUI* item = AsListItem(control)) {
        item->SetOwner(this);
        // An item selected before it joined (a layout's `selected`)
        // becomes the selection.
        if (item->IsSelected() && current_ != control) {
            CControlUI* previous = current_;
            current_ = control;
            if (IListItemUI* old = AsListItem(previous)) old->Select(false, false);
        }
    }
    // While the popup is open, Place also moves the new item's widget into the popup. Otherwise
    // the item is collapsed into the face like its siblings.
    if (IsDropDownOpen())
        dropDown_->Place();
    else
        control->SetPos({rcItem_.left, rcItem_.top, rcItem_.left, rcItem_.top}, false);
    Invalidate();
    return true;
}

bool CComboUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) return false;
    // current_ is cleared before the base may delete the control, so it never points at a freed
    // item. No "itemselect" is sent for this loss.
    if (control == current_) current_ = nullptr;
    if (IListItemUI* item = AsListItem(control)) {
        item->SetOwner(nullptr);
        item->Select(false, false);
    }
    if (!CContainerUI::RemoveAt(index, doNotDestroy)) return false;
    // An open popup closes when no visible item remains, and otherwise re-lays out without the
    // removed item.
    if (IsDropDownOpen()) {
        if (std::none_of(items_.begin(), items_.end(), [](CControlUI* c) { return c->IsVisible(); }))
            CloseDropDown();
        else
            dropDown_->Place();
    }
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    // The popup closes first, so every item widget is back under the combo before the base deletes
    // or detaches it.
    CloseDropDown();
    current_ = nullptr;
    for (CControlUI* control : items_) {
        if (IListItemUI* item = AsListItem(control)) {
            item->SetOwner(nullptr);
            item->Select(false, false);
        }
    }
    CContainerUI::RemoveAll();
    Invalidate();
}

void CComboUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // The items' widgets go back to the combo's before they move along.
    if (manager != manager_ || parent != parent_) CloseDropDown();
    CContainerUI::SetManager(manager, parent, init);
}

void CComboUI::SetVisible(bool visible) {
    // A hidden combo cannot keep its popup open. The same holds for the inherited visibility
    // below.
    if (!visible) CloseDropDown();
    CContainerUI::SetVisible(visible);
}

void CComboUI::SetInternVisible(bool visible) {
    if (!visible) CloseDropDown();
    CContainerUI::SetInternVisible(visible);
}

void CComboUI::SetEnabled(bool enabled) {
    if (!enabled) {
        CloseDropDown();
        // hot_ is cleared so a disabled face does not paint hover colours. MouseEnter sets it
        // again only while the combo is enabled.
        hot_ = false;
    }
    CContainerUI::SetEnabled(enabled);
}

UiSize CComboUI::LayoutChildren(const UiRect& rc) {
    // Returning an empty size means the container never makes scroll room for the items in the
    // face. While the popup is open, the popup does the item layout.
    if (IsDropDownOpen()) {
        dropDown_->Place();
        return {};
    }
    for (CControlUI* child : items_) child->SetPos({rc.left, rc.top, rc.left, rc.top}, false);
    return {};
}

void CComboUI::ListInfoChanged(bool sizes) {
    // Size changes re-place an open popup. Every item and the face repaint either way.
    if (sizes && IsDropDownOpen()) dropDown_->Place();
    for (CControlUI* child : items_) child->Invalidate();
    Invalidate();
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            // A press or double click toggles the popup and is not passed to the container.
            if (IsEnabled()) {
                if (IsDropDownOpen())
                    CloseDropDown();
                else
                    ShowDropDown();
            }
            return;
        case UiEventType::MouseEnter:
            hot_ = IsEnabled();
            Invalidate();
            return;
        case UiEventType::MouseLeave:
            hot_ = false;
            Invalidate();
            return;
        case UiEventType::ScrollWheel:
            // Items in the drop-down hand their wheel to the combo.
            if (IsDropDownOpen()) {
                // A wParam of 0 scrolls up one wheel step. Otherwise it scrolls down one step.
                // With the popup closed, the wheel goes to the container.
                dropDown_->ScrollBy(event.wParam == 0 ? -1 : 1);
                return;
            }
            break;
        case UiEventType::KeyDown:
            if (!IsEnabled()) break;
            switch (event.chKey) {
                // Up and Down change the selection, with "itemselect", without opening the popup.
                // F4, Space, Return and Enter open it.
                case Qt::Key_Up:
                    MoveSelection(-1);
                    return;
                case Qt::Key_Down:
                    MoveSelection(1);
                    return;
                case Qt::Key_F4:
                case Qt::Key_Space:
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    ShowDropDown();
                    return;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CComboUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    // List-item attributes that SetItemAttribute accepts take precedence. Next come dropboxsize
    // and the state images, and anything else goes to the container.
    if (SetItemAttribute(name, value)) return;
    if (is("dropboxsize"))
        SetDropBoxSize(ParseSize(value));
    else if (images_.SetAttribute(name, value))
        Invalidate();
    else
        CContainerUI::SetAttribute(name, value);
}

bool CComboUI::UsesDefaultLook() const {
    // The flat default look applies only with no normal image, no background image and a
    // background colour of 0.
    return images_.normal.empty() && bkImage_.empty() && bkColor_ == 0;
}

void CComboUI::PaintBkColor(QPainter& painter) {
    if (!UsesDefaultLook()) {
        CContainerUI::PaintBkColor(painter);
        return;
    }
    const int r = manager_ ? manager_->GetDPIObj()->Scale(look::kRadius) : look::kRadius;
    const bool open = IsDropDownOpen();
    UiColor fill = look::kControl;
    UiColor frame = look::kBorder;
    // The states are ranked: disabled first, then open or focused with an accent frame (pushed
    // fill only when open), then hover.
    if (!IsEnabled()) {
        fill = look::kPanel;
    } else if (open || focused_) {
        fill = open ? look::kControlPushed : look::kControl;
        frame = look::kAccent;
    } else if (hot_) {
        fill = look::kControlHot;
        frame = look::kTextDim;
    }
    FillUiRect(painter, rcItem_, fill, {r, r});
    FrameUiRect(painter, rcItem_, frame, 1, {r, r});
}

// The state image is drawn first, then any fore image. The chevron is drawn only when no normal
// image is set.
void CComboUI::PaintStatusImage(QPainter& painter) {
    if (const std::string* image = images_.Pick(IsEnabled(), IsDropDownOpen(), hot_, focused_))
        DrawImage(painter, *image);
    if (!foreImage_.empty()) DrawImage(painter, foreImage_);
    if (!images_.normal.empty()) return;

    // The chevron of the default look.
    const double scale = manager_ ? manager_->GetDPIObj()->GetDPI() / 96.0 : 1.0;
    const double cx = rcItem_.right - 14 * scale;
    const double cy = (rcItem_.top + rcItem_.bottom) / 2.0;
    const double half = 4 * scale;
    QPainterPath chevron;
    chevron.moveTo(cx - half, cy - half / 2);
    chevron.lineTo(cx, cy + half / 2);
    chevron.lineTo(cx + half, cy - half / 2);
    QPen pen(ToQColor(!IsEnabled() ? look::kTextDisabled
                                   : (hot_ || IsDropDownOpen() ? look::kText : look::kTextDim)));
    pen.setWidthF(1.5 * scale);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    painter.restore();
}

void CComboUI::PaintText(QPainter& painter) {
    UiRect rc = rcItem_.deflate(GetTextPadding());
    // Without a normal image, the right side keeps room for the chevron so the text does not run
    // under it.
    if (images_.normal.empty())
        rc.right -= manager_ ? manager_->GetDPIObj()->Scale(kChevronRoom) : kChevronRoom;
    // A colour of 0 means unset and falls back to the default look. When the combo is disabled,
    // the disabled colour replaces the normal one.
    UiColor color = textColor_ != 0 ? textColor_ : look::kText;
    if (!IsEnabled()) color = disabledTextColor_ != 0 ? disabledTextColor_ : look::kTextDisabled;
    DrawUiText(painter, manager_, rc, GetText(), color, font_, textStyle_);
}

}  // namespace nurak::ui
