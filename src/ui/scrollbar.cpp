/*
 * The scroll bar of a container. It keeps pos_ within [0, range_] along with a page length page_,
 * and computes the thumb from these. Presses, drags and accessibility requests do not set pos_
 * directly: they ask the owner to scroll through SetScrollPos, and the container then moves the
 * bar. Wheel events are passed on to the owner. The bar paints as a rounded track with a rounded
 * thumb.
 */
#include "ui/scrollbar.h"

#include <QPainter>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/container.h"
#include "ui/default_look.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {
constexpr int kThickness = 10;
constexpr int kMinThumb = 20;
}  // namespace

CScrollBarUI::CScrollBarUI(CContainerUI* owner, bool horizontal) : owner_(owner), horizontal_(horizontal) {
    // Only the thickness across the bar is fixed, and it is not DPI-scaled here. The length comes
    // from the layout.
    if (horizontal)
        SetFixedHeight(kThickness);
    else
        SetFixedWidth(kThickness);
}

std::string CScrollBarUI::GetClass() const {
    return "ScrollBarUI";
}

void* CScrollBarUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "ScrollBar")) return this;
    return CControlUI::GetInterface(name);
}

uint32_t CScrollBarUI::GetControlFlags() const {
    return UIFLAG_SETCURSOR;
}

void CScrollBarUI::SetScrollRange(int range, int page) {
    // A negative range becomes 0, and the page is at least 1, so the thumb arithmetic never
    // divides by zero.
    range_ = std::max(0, range);
    page_ = std::max(1, page);
    // A shrinking range pulls the position back inside it.
    pos_ = std::clamp(pos_, 0, range_);
    Invalidate();
}

void CScrollBarUI::SetScrollPos(int pos) {
    pos = std::clamp(pos, 0, range_);
    // When clamping leaves the position unchanged, there is no redraw and no accessibility event.
    if (pos == pos_) return;
    pos_ = pos;
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

AccessibleInfo CScrollBarUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    info.role = AccessibleRole::ScrollBar;
    info.range = AccessibleRange{pos_, 0, range_, 0};
    info.rangeSettable = true;
    return info;
}

bool CScrollBarUI::SetAccessibleValue(int value) {
    // A hidden, disabled or ownerless bar refuses the request.
    if (!IsVisible() || !IsEnabled() || owner_ == nullptr) return false;
    // The container scrolls and moves the bar, as a drag of the thumb does.
    const UiSize now = owner_->GetScrollPos();
    owner_->SetScrollPos(horizontal_ ? UiSize{value, now.cy} : UiSize{now.cx, value});
    return true;
}

UiRect CScrollBarUI::GetThumbRect() const {
    const int track = horizontal_ ? rcItem_.width() : rcItem_.height();
    const int total = range_ + page_;
    // The thumb's length follows the page's share of the content. For example, track 200, range
    // 300 and page 100 give 200 * 100 / 400 = 50.
    int thumb = total > 0 ? track * page_ / total : track;
    // The thumb is at least kMinThumb long, but never longer than the track.
    thumb = std::clamp(thumb, std::min(kMinThumb, track), track);
    const int travel = track - thumb;
    // The 64-bit product guards against int overflow. For example, travel 150, pos 150 and range
    // 300 put the thumb 75 pixels in.
    const int offset = range_ > 0 ? static_cast<int>(static_cast<long long>(travel) * pos_ / range_) : 0;
    if (horizontal_) return {rcItem_.left + offset, rcItem_.top, rcItem_.left + offset + thumb, rcItem_.bottom};
    return {rcItem_.left, rcItem_.top + offset, rcItem_.right, rcItem_.top + offset + thumb};
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    const UiRect thumb = GetThumbRect();
    const int at = horizontal_ ? event.ptMouse.x : event.ptMouse.y;
    // Scrolling along one axis keeps the owner's position on the other axis.
    const auto scrollTo = [&](int pos) {
        const UiSize now = owner_->GetScrollPos();
        owner_->SetScrollPos(horizontal_ ? UiSize{pos, now.cy} : UiSize{now.cx, pos});
    };
    switch (event.Type) {
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            // A press on the thumb starts a drag from the press point and the current position. A
            // press before the thumb pages back, and one after it pages forward. A double click
            // acts as a press.
            if (thumb.contains(event.ptMouse)) {
                dragging_ = true;
                dragStart_ = at;
                dragStartPos_ = pos_;
            } else if (at < (horizontal_ ? thumb.left : thumb.top)) {
                scrollTo(pos_ - page_);
            } else {
                scrollTo(pos_ + page_);
            }
            return;
        case UiEventType::MouseMove:
            if (dragging_) {
                const int track = horizontal_ ? rcItem_.width() : rcItem_.height();
                // The mouse offset since the press is scaled from the thumb's travel to the range.
                // With travel 150 and range 300, a 30-pixel move adds 60.
                const int travel = track - (horizontal_ ? thumb.width() : thumb.height());
                if (travel > 0)
                    scrollTo(dragStartPos_ +
                             static_cast<int>(static_cast<long long>(at - dragStart_) * range_ / travel));
            }
            return;
        case UiEventType::ButtonUp:
            dragging_ = false;
            Invalidate();
            return;
        case UiEventType::MouseEnter:
            hot_ = true;
            Invalidate();
            return;
        case UiEventType::MouseLeave:
            hot_ = false;
            Invalidate();
            return;
        case UiEventType::ScrollWheel:
            owner_->DoEvent(event);
            return;
        default:
            CControlUI::DoEvent(event);
    }
}

void CScrollBarUI::DoPaint(QPainter& painter, const UiRect& paint) {
    if (!paint.intersects(rcItem_)) return;
    // A radius of half the thickness rounds both the track and the thumb into pills.
    const int r = std::min(rcItem_.width(), rcItem_.height()) / 2;
    FillUiRect(painter, rcItem_, look::kPanel, {r, r});
    // The thumb darkens while hovered or dragged.
    FillUiRect(painter, GetThumbRect(), hot_ || dragging_ ? look::kTextDim : look::kBorder, {r, r});
}

}  // namespace nurak::ui
