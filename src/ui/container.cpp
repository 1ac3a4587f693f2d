/*
 * Holds child controls in order in items_. Adding a child gives it this container's manager and
 * visibility. Removing one passes it to the manager's ReapObjects, then deletes it when
 * autoDestroy_ is set and doNotDestroy is not, and otherwise detaches it. SetPos runs
 * LayoutChildren and ProcessScrollBars, repeating once if a scroll bar appears or disappears.
 * ProcessScrollBars sets scrollRange_, and SetScrollPos clamps scrollPos_ into it. Insets, child
 * padding and the scroll line are stored unscaled and scaled for the manager's DPI when used.
 */
#include "ui/container.h"

#include <QWidget>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"
#include "ui/scrollbar.h"

namespace nurak::ui {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
    // Children go first: their widgets live inside ours.
    RemoveAll();
    delete vscroll_;
    delete hscroll_;
}

std::string CContainerUI::GetClass() const {
    return "ContainerUI";
}

void* CContainerUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Container")) return this;
    return CControlUI::GetInterface(name);
}

// Out-of-range indexes give nullptr instead of failing.
CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    const auto it = std::find(items_.begin(), items_.end(), control);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// The index is the final position after removal, so it must be below the unchanged count. For
// example, moving a to 2 in [a,b,c] gives [b,c,a].
bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    const int from = GetItemIndex(control);
    if (from < 0 || index < 0 || index >= GetCount()) return false;
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + index, control);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    // The index may equal the count, which appends. A control that is already a child is refused
    // rather than added twice.
    if (control == nullptr || index < 0 || index > GetCount() || GetItemIndex(control) >= 0) return false;
    items_.insert(items_.begin() + index, control);
    // The child is initialised only when this container already has a manager.
    control->SetManager(manager_, this, manager_ != nullptr);
    control->SetInternVisible(IsVisible());
    // The scroll bars are raised so they stay above the new child's widget.
    if (vscroll_) vscroll_->widget()->raise();
    if (hscroll_) hscroll_->widget()->raise();
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy) {
    const int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index, doNotDestroy);
}

bool CContainerUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr) return false;
    items_.erase(items_.begin() + index);
    // The manager sees the control before it is deleted or detached.
    if (manager_) manager_->ReapObjects(control);
    if (autoDestroy_ && !doNotDestroy)
        delete control;
    else
        control->SetManager(nullptr, nullptr, false);
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    // The swap empties items_ first, so the container no longer lists children while they are
    // being deleted.
    items.swap(items_);
    for (CControlUI* control : items) {
        if (manager_) manager_->ReapObjects(control);
        if (autoDestroy_)
            delete control;
        else
            control->SetManager(nullptr, nullptr, false);
    }
    scrollPos_ = {};
    NeedUpdate();
}

UiRect CContainerUI::GetInset() const {
    return manager_ ? manager_->GetDPIObj()->Scale(inset_) : inset_;
}

void CContainerUI::SetInset(const UiRect& inset) {
    inset_ = inset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const {
    return manager_ ? manager_->GetDPIObj()->Scale(childPadding_) : childPadding_;
}

void CContainerUI::SetChildPadding(int padding) {
    childPadding_ = padding;
    NeedUpdate();
}

// A new bar starts hidden, and ProcessScrollBars shows it when content overflows. Removing a bar
// resets the scroll position on its axis.
void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
    if (vertical && vscroll_ == nullptr) {
        vscroll_ = new CScrollBarUI(this, false);
        vscroll_->SetManager(manager_, this, false);
        vscroll_->SetVisible(false);
    } else if (!vertical && vscroll_ != nullptr) {
        delete vscroll_;
        vscroll_ = nullptr;
        scrollPos_.cy = 0;
    }
    if (horizontal && hscroll_ == nullptr) {
        hscroll_ = new CScrollBarUI(this, true);
        hscroll_->SetManager(manager_, this, false);
        hscroll_->SetVisible(false);
    } else if (!horizontal && hscroll_ != nullptr) {
        delete hscroll_;
        hscroll_ = nullptr;
        scrollPos_.cx = 0;
    }
    NeedUpdate();
}

void CContainerUI::SetScrollPos(UiSize pos) {
    // The position is clamped to 0 through the range. For example, with a range of 100, a position
    // of -24 becomes 0. An unchanged result returns early, with no layout and no "scroll"
    // notification.
    pos.cx = std::clamp(pos.cx, 0, scrollRange_.cx);
    pos.cy = std::clamp(pos.cy, 0, scrollRange_.cy);
    if (pos == scrollPos_) return;
    scrollPos_ = pos;
    SetPos(rcItem_, true);
    if (manager_) manager_->SendNotify(this, "scroll");
}

namespace {
constexpr int kLine = 24;
}

void CContainerUI::LineUp() {
    const int line = manager_ ? manager_->GetDPIObj()->Scale(kLine) : kLine;
    SetScrollPos({scrollPos_.cx, scrollPos_.cy - line});
}
void CContainerUI::LineDown() {
    const int line = manager_ ? manager_->GetDPIObj()->Scale(kLine) : kLine;
    SetScrollPos({scrollPos_.cx, scrollPos_.cy + line});
}
void CContainerUI::PageUp() {
    // At least one unit, so a container with an empty inner area still moves.
    SetScrollPos({scrollPos_.cx, scrollPos_.cy - std::max(1, InnerRect().height())});
}
void CContainerUI::PageDown() {
    SetScrollPos({scrollPos_.cx, scrollPos_.cy + std::max(1, InnerRect().height())});
}
void CContainerUI::HomeUp() {
    SetScrollPos({scrollPos_.cx, 0});
}
void CContainerUI::EndDown() {
    SetScrollPos({scrollPos_.cx, scrollRange_.cy});
}

// rc is in current, already scrolled coordinates. Moving up aligns the top.
void CContainerUI::ScrollIntoView(const UiRect& rc) {
    UiRect inner = InnerRect();
    if (vscroll_ && vscroll_->IsVisible()) inner.right -= vscroll_->GetFixedWidth();
    if (hscroll_ && hscroll_->IsVisible()) inner.bottom -= hscroll_->GetFixedHeight();
    UiSize pos = scrollPos_;
    if (rc.top < inner.top)
        pos.cy -= inner.top - rc.top;
    else if (rc.bottom > inner.bottom)
        pos.cy += std::min(rc.bottom - inner.bottom, rc.top - inner.top);
    if (rc.left < inner.left)
        pos.cx -= inner.left - rc.left;
    else if (rc.right > inner.right)
        pos.cx += std::min(rc.right - inner.right, rc.left - inner.left);
    SetScrollPos(pos);
}

UiRect CContainerUI::InnerRect() const {
    return rcItem_.deflate(GetInset());
}

void CContainerUI::SetPos(UiRect rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    const UiRect inner = InnerRect();
    const auto content = [&] {
        UiRect r = inner;
        if (vscroll_ && vscroll_->IsVisible()) r.right -= vscroll_->GetFixedWidth();
        if (hscroll_ && hscroll_->IsVisible()) r.bottom -= hscroll_->GetFixedHeight();
        return r;
    };
    UiSize needed = LayoutChildren(content());
    // Showing or hiding a scroll bar changes the room of the children once;
    // a second pass settles it.
    if (ProcessScrollBars(inner, needed)) {
        needed = LayoutChildren(content());
        ProcessScrollBars(inner, needed);
    }
}

// The vertical bar is settled first, using the horizontal bar's earlier visibility. The horizontal
// bar then sees the vertical bar's new state. For example, with an inner height of 100, no
// horizontal bar and a needed height of 250, the range is 150 and the vertical bar shows. A range
// of 0 hides a bar.
bool CContainerUI::ProcessScrollBars(const UiRect& inner, UiSize needed) {
    bool changed = false;
    if (vscroll_) {
        const int room = inner.height() - (hscroll_ && hscroll_->IsVisible() ? hscroll_->GetFixedHeight() : 0);
        const int range = std::max(0, needed.cy - room);
        const bool show = range > 0;
        if (show != vscroll_->IsVisible()) {
            vscroll_->SetVisible(show);
            changed = true;
        }
        scrollRange_.cy = range;
        if (scrollPos_.cy > range) {
            scrollPos_.cy = range;
            changed = true;
        }
        const int w = vscroll_->GetFixedWidth();
        vscroll_->SetScrollRange(range, room);
        vscroll_->SetScrollPos(scrollPos_.cy);
        vscroll_->SetPos({inner.right - w, inner.top, inner.right, inner.top + room});
        if (show) vscroll_->widget()->raise();
    }
    if (hscroll_) {
        const int room = inner.width() - (vscroll_ && vscroll_->IsVisible() ? vscroll_->GetFixedWidth() : 0);
        const int range = std::max(0, needed.cx - room);
        const bool show = range > 0;
        if (show != hscroll_->IsVisible()) {
            hscroll_->SetVisible(show);
            changed = true;
        }
        scrollRange_.cx = range;
        if (scrollPos_.cx > range) {
            scrollPos_.cx = range;
            changed = true;
        }
        const int h = hscroll_->GetFixedHeight();
        hscroll_->SetScrollRange(range, room);
        hscroll_->SetScrollPos(scrollPos_.cx);
        hscroll_->SetPos({inner.left, inner.bottom - h, inner.left + room, inner.bottom});
        if (show) hscroll_->widget()->raise();
    }
    return changed;
}

// The float position is relative to the container's top-left, not inset and not scrolled. A fixed
// width or height overrides the float rect's own size.
void CContainerUI::PlaceFloat(CControlUI* child) {
    const UiRect pos = child->GetFloatPos();
    UiSize size{child->GetFixedWidth(), child->GetFixedHeight()};
    if (size.cx == 0) size.cx = pos.width();
    if (size.cy == 0) size.cy = pos.height();
    const int left = rcItem_.left + pos.left;
    const int top = rcItem_.top + pos.top;
    child->SetPos({left, top, left + size.cx, top + size.cy}, false);
}

// Every visible non-float child is placed at the same inner top-left, offset by its padding and
// the scroll position, so children overlap. A non-positive estimate fills the available room
// before clamping. needed is the largest padded child extent.
UiSize CContainerUI::LayoutChildren(const UiRect& rc) {
    UiSize needed;
    for (CControlUI* child : items_) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloat(child);
            continue;
        }
        const UiRect pad = child->GetPadding();
        const UiSize available{rc.width() - pad.left - pad.right, rc.height() - pad.top - pad.bottom};
        UiSize size = child->EstimateSize(available);
        if (size.cx <= 0) size.cx = available.cx;
        if (size.cy <= 0) size.cy = available.cy;
        size.cx = std::clamp(size.cx, child->GetMinWidth(), std::max(child->GetMinWidth(), child->GetMaxWidth()));
        size.cy = std::clamp(size.cy, child->GetMinHeight(), std::max(child->GetMinHeight(), child->GetMaxHeight()));
        const int left = rc.left + pad.left - scrollPos_.cx;
        const int top = rc.top + pad.top - scrollPos_.cy;
        child->SetPos({left, top, left + size.cx, top + size.cy}, false);
        needed.cx = std::max(needed.cx, size.cx + pad.left + pad.right);
        needed.cy = std::max(needed.cy, size.cy + pad.top + pad.bottom);
    }
    return needed;
}

void CContainerUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "inset"))
        SetInset(ParseRect(value));
    else if (EqualsNoCase(name, "childpadding"))
        SetChildPadding(ParseInt(value, 0));
    else if (EqualsNoCase(name, "vscrollbar"))
        EnableScrollBar(ParseBool(value), hscroll_ != nullptr);
    else if (EqualsNoCase(name, "hscrollbar"))
        EnableScrollBar(vscroll_ != nullptr, ParseBool(value));
    else if (EqualsNoCase(name, "autodestroy"))
        SetAutoDestroy(ParseBool(value, true));
    else
        CControlUI::SetAttribute(name, value);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Children get the manager without init first, then this control gets it. Init passes reach
    // the children only after this control has its manager.
    for (CControlUI* child : items_) child->SetManager(manager, this, false);
    if (vscroll_) vscroll_->SetManager(manager, this, false);
    if (hscroll_) hscroll_->SetManager(manager, this, false);
    CControlUI::SetManager(manager, parent, init);
    if (init && manager != nullptr)
        for (CControlUI* child : items_) child->SetManager(manager, this, true);
}

void CContainerUI::DoEvent(TEventUI& event) {
    if (event.Type == UiEventType::ScrollWheel) {
        // The vertical bar takes the wheel when it is shown, otherwise the horizontal one. A
        // wParam of 0 means up or left. Without a shown bar, the wheel goes to the base control.
        if (vscroll_ && vscroll_->IsVisible()) {
            if (event.wParam == 0)
                LineUp();
            else
                LineDown();
            return;
        }
        if (hscroll_ && hscroll_->IsVisible()) {
            const int line = manager_ ? manager_->GetDPIObj()->Scale(kLine) : kLine;
            SetScrollPos({scrollPos_.cx + (event.wParam == 0 ? -line : line), scrollPos_.cy});
            return;
        }
    }
    CControlUI::DoEvent(event);
}

// Children of a hidden container count as hidden too (IsVisible is false).
void CContainerUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    for (CControlUI* child : items_) child->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (CControlUI* child : items_) child->SetInternVisible(IsVisible());
}

AccessibleInfo CContainerUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    // An unnamed container is reported as a pane and a named one as a grouping.
    info.role = info.name.empty() ? AccessibleRole::Pane : AccessibleRole::Grouping;
    return info;
}

void CContainerUI::ReloadText() {
    CControlUI::ReloadText();
    for (CControlUI* child : items_) child->ReloadText();
}

// Depth-first in child order with a case-insensitive name match. Each child is checked before its
// own children, so the first match found wins. The root itself is never matched, and a null or
// non-container root gives nullptr.
CControlUI* FindDescendant(CControlUI* root, std::string_view name) {
    auto* container = root != nullptr ? static_cast<CContainerUI*>(root->GetInterface("Container")) : nullptr;
    if (container == nullptr) return nullptr;
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* child = container->GetItemAt(i);
        if (EqualsNoCase(child->GetName(), name)) return child;
        if (CControlUI* found = FindDescendant(child, name)) return found;
    }
    return nullptr;
}

}  // namespace nurak::ui
