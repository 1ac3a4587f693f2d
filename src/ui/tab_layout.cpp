/*
 * Keeps exactly the child at `current_` visible and lays out only that child, adjusting the index
 * as children are added, removed or selected. A `selectedid` parsed before its child exists waits
 * in `pendingSelection_`, and a later AddAt applies it once the index is in range. A selection
 * change sends an accessibility notification to both the old and new pages and, when asked, sends
 * "tabselect".
 */
#include "ui/tab_layout.h"

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

std::string CTabLayoutUI::GetClass() const {
    return "TabLayoutUI";
}

void* CTabLayoutUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "TabLayout")) return this;
    return CContainerUI::GetInterface(name);
}

void CTabLayoutUI::ShowOnly(int index) {
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == index);
}

AccessibleInfo CTabLayoutUI::Accessible() const {
    AccessibleInfo info = CContainerUI::Accessible();
    info.role = AccessibleRole::PageTabList;
    return info;
}

void CTabLayoutUI::DescribeAccessibleChild(const CControlUI* child, AccessibleInfo& info) const {
    info.role = AccessibleRole::PageTab;
    info.selectable = true;
    // The bounds check avoids indexing `items_` with -1 before any child is added or after
    // RemoveAll.
    info.selected = current_ >= 0 && current_ < GetCount() && items_[current_] == child;
}

bool CTabLayoutUI::SelectItem(int index, bool triggerEvent) {
    if (index < 0 || index >= GetCount()) return false;
    // Selecting the page already shown succeeds without any notification or event.
    if (index == current_) return true;
    const int old = current_;
    current_ = index;
    ShowOnly(index);
    NeedUpdate();
    // `old` is -1 when no page was shown yet; only a page that GetItemAt returns for it is
    // notified.
    if (CControlUI* page = GetItemAt(old)) page->NotifyAccessible(AccessibleChange::Selected);
    GetItemAt(index)->NotifyAccessible(AccessibleChange::Selected);
    if (triggerEvent && manager_)
        manager_->SendNotify(this, "tabselect", static_cast<uintptr_t>(index), static_cast<intptr_t>(old));
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool triggerEvent) {
    const int index = GetItemIndex(control);
    return index >= 0 && SelectItem(index, triggerEvent);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) return false;
    // The first child added becomes the shown page. An insert at or before the shown page shifts
    // the index, so the same child stays shown: with current 2, an insert at 1 gives 3.
    if (current_ < 0) {
        current_ = 0;
    } else if (index <= current_) {
        ++current_;
    }
    // With `selectedid` 2 read early, the first two adds leave it pending and the third selects
    // index 2.
    if (pendingSelection_ >= 0 && pendingSelection_ < GetCount()) {
        current_ = pendingSelection_;
        pendingSelection_ = -1;
    }
    ShowOnly(current_);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
    const int index = GetItemIndex(control);
    if (index < 0 || !CContainerUI::RemoveAt(index, doNotDestroy)) return false;
    if (GetCount() == 0) {
        current_ = -1;
    } else {
        // Removing a page before the shown one, or removing the last page while it is shown, moves
        // the index down one. Removing a shown page in the middle keeps the index, so the next
        // child shows. Example: three pages, current 2, remove 2 gives count 2, and 2 >= 2 makes
        // current 1.
        if (index < current_ || current_ >= GetCount()) current_ = std::max(0, current_ - 1);
        ShowOnly(current_);
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    current_ = -1;
    CContainerUI::RemoveAll();
}

void CTabLayoutUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "selectedid")) {
        const int index = ParseInt(value, 0);
        // While parsing, an index not yet in range is kept for AddAt; no "tabselect" is sent
        // either way.
        if (!SelectItem(index, false)) pendingSelection_ = index;
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

UiSize CTabLayoutUI::LayoutChildren(const UiRect& rc) {
    UiSize needed;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        // Hidden or non-current pages get no position; the size returned is empty unless the
        // current page is visible and not floating.
        if (i != current_ || !child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloat(child);
            continue;
        }
        const UiRect pad = child->GetPadding();
        const UiRect area = rc.deflate(pad);
        child->SetPos(area.offset(-scrollPos_.cx, -scrollPos_.cy), false);
        needed = {area.width() + pad.left + pad.right, area.height() + pad.top + pad.bottom};
    }
    return needed;
}

}  // namespace nurak::ui
