/*
 * Keeps a list's single selection in current_ and a control waiting to be scrolled to in
 * pendingVisible_, while list items reach the list through IListOwnerUI. SelectItem is where the
 * selection changes: it sets current_ first, then tells the old and new items, scrolls and
 * notifies. AddAt, RemoveAt and RemoveAll keep both pointers and each item's owner in step with
 * the children. DoEvent turns keys into a target index, and MoveSelection moves from there to the
 * nearest selectable item.
 */
#include "ui/list.h"

#include <Qt>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

namespace {

// Controls without the list-item interface, hidden by their own flag, or disabled are skipped by
// keyboard moves and refused by SelectItem.
bool Selectable(CControlUI* control) {
    const IListItemUI* item = AsListItem(control);
    return item != nullptr && item->IsOwnVisible() && control->IsEnabled();
}

}  // namespace

CListUI::CListUI() {
    EnableScrollBar(true, false);
}

std::string CListUI::GetClass() const {
    return "ListUI";
}

void* CListUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "List")) return this;
    if (EqualsNoCase(name, "ListOwner")) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

uint32_t CListUI::GetControlFlags() const {
    return IsEnabled() ? UIFLAG_TABSTOP : 0;
}

AccessibleInfo CListUI::Accessible() const {
    AccessibleInfo info = CVerticalLayoutUI::Accessible();
    info.role = AccessibleRole::List;
    return info;
}

int CListUI::GetCurSel() const {
    // Derived from the stored control, so the index follows the item when earlier rows are
    // removed.
    return current_ ? GetItemIndex(current_) : -1;
}

bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    const int old = GetCurSel();
    // -1 clears the selection; an index out of range or on an unselectable control changes nothing
    // and returns false.
    if (index < -1 || index >= GetCount()) return false;
    CControlUI* control = index >= 0 ? GetItemAt(index) : nullptr;
    if (control != nullptr && !Selectable(control)) return false;
    // Focus is taken even when the index is already the selected one.
    if (takeFocus) SetFocus();
    if (index == old) return true;
    CControlUI* previous = current_;
    // current_ is set before the items are told, so their Select sees the new state and only sets
    // its flag: moving from 2 to 5, item 2 finds GetCurSel() is 5, not 2, and item 5 finds 5, so
    // neither calls SelectItem again.
    current_ = control;
    if (IListItemUI* item = AsListItem(previous)) item->Select(false, false);
    if (IListItemUI* item = AsListItem(control)) item->Select(true, false);
    if (control != nullptr) EnsureVisible(index);
    if (triggerEvent && manager_)
        manager_->SendNotify(this, "itemselect", static_cast<uintptr_t>(index), static_cast<intptr_t>(old));
    return true;
}

bool CListUI::SelectItemActivate(int index) {
    // -1 is refused here although SelectItem would accept it as a clear, since there would be no
    // item to activate.
    if (index < 0 || !SelectItem(index)) return false;
    return GetItemAt(index)->Activate();
}

void CListUI::EnsureVisible(int index) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) return;
    // Items added a moment ago have no place yet.
    if (manager_) manager_->UpdateLayout();
    // With no place yet or while hidden, the item waits in pendingVisible_ for SetPos; a later
    // call replaces it.
    if (rcItem_.empty() || !control->IsVisible()) {
        pendingVisible_ = control;
        return;
    }
    pendingVisible_ = nullptr;
    ScrollIntoView(control->GetPos());
}

void CListUI::ItemClicked(IListItemUI*) {}

bool CListUI::AddAt(CControlUI* control, int index) {
    if (!CVerticalLayoutUI::AddAt(control, index)) return false;
    IListItemUI* item = AsListItem(control);
    if (item == nullptr) return true;
    item->SetOwner(this);
    // An item selected before it joined (a layout's `selected`) becomes the
    // selection.
    if (item->IsSelected() && current_ != control) {
        CControlUI* previous = current_;
        current_ = control;
        if (IListItemUI* old = AsListItem(previous)) old->Select(false, false);
    }
    return true;
}

bool CListUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) return false;
    // Cleared before the base removal, which may destroy the control.
    if (control == current_) current_ = nullptr;
    if (control == pendingVisible_) pendingVisible_ = nullptr;
    if (IListItemUI* item = AsListItem(control)) {
        // It may live on elsewhere: it forgets this list.
        item->SetOwner(nullptr);
        // The owner is cleared first, so Select(false) just drops the flag instead of calling
        // SelectItem(-1) on this list.
        item->Select(false, false);
    }
    return CVerticalLayoutUI::RemoveAt(index, doNotDestroy);
}

void CListUI::RemoveAll() {
    current_ = nullptr;
    pendingVisible_ = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        if (IListItemUI* item = AsListItem(GetItemAt(i))) {
            item->SetOwner(nullptr);
            item->Select(false, false);
        }
    }
    CVerticalLayoutUI::RemoveAll();
}

void CListUI::SetPos(UiRect rc, bool needInvalidate) {
    CVerticalLayoutUI::SetPos(rc, needInvalidate);
    // Finishes a scroll EnsureVisible could not do, once layout has given the list a place; the
    // pointer is cleared first so it runs once.
    if (pendingVisible_ != nullptr && !rcItem_.empty() && pendingVisible_->IsVisible()) {
        CControlUI* control = pendingVisible_;
        pendingVisible_ = nullptr;
        ScrollIntoView(control->GetPos());
    }
}

int CListUI::FindSelectable(int index, int step) const {
    for (int i = index; i >= 0 && i < GetCount(); i += step)
        if (Selectable(GetItemAt(i))) return i;
    return -1;
}

void CListUI::MoveSelection(int to, int step) {
    // Clamped so jumps past the ends land inside: with 10 items, item 8 selected and a page of 5,
    // PageDown asks for 13, which becomes 9. An empty list clamps to 0, finds nothing either way
    // and changes nothing.
    to = std::clamp(to, 0, std::max(0, GetCount() - 1));
    int found = FindSelectable(to, step);
    // Past the last selectable item: stay on the nearest one.
    if (found < 0) found = FindSelectable(to, -step);
    if (found >= 0) SelectItem(found, true, true);
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UiEventType::KeyDown && IsEnabled()) {
        const int cur = GetCurSel();
        // A page is as many items as fit in the list's height.
        int page = 1;
        // Measured with the selected item, or item 0 when none is; an inner height of 280 with
        // 28-pixel items gives a page of 10. With no items or a zero height it stays 1.
        if (const CControlUI* item = GetItemAt(std::max(0, cur)); item != nullptr && item->GetHeight() > 0)
            page = std::max(1, InnerRect().height() / item->GetHeight());
        switch (event.chKey) {
            case Qt::Key_Up:
                MoveSelection(cur < 0 ? 0 : cur - 1, -1);
                return;
            case Qt::Key_Down:
                MoveSelection(cur + 1, 1);
                return;
            case Qt::Key_Home:
                MoveSelection(0, 1);
                return;
            case Qt::Key_End:
                MoveSelection(GetCount() - 1, -1);
                return;
            case Qt::Key_PageUp:
                MoveSelection(cur - page, -1);
                return;
            case Qt::Key_PageDown:
                MoveSelection(cur + page, 1);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (cur >= 0) GetItemAt(cur)->Activate();
                return;
            default:
                break;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(std::string_view name, std::string_view value) {
    if (!SetItemAttribute(name, value)) CVerticalLayoutUI::SetAttribute(name, value);
}

void CListUI::ListInfoChanged(bool sizes) {
    // Only font, padding and height changes need a new layout; every item is repainted either way.
    if (sizes) NeedUpdate();
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->Invalidate();
}

}  // namespace nurak::ui
