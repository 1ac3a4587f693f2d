/*
 * A slider built on the progress bar: the value's share positions a thumb, and mouse, wheel and
 * accessibility input change the value. A press captures the mouse. Each change during the hold
 * sends "movevaluechanged", and EndDrag sends one "valuechanged" if anything changed while the
 * button was held. Wheel and accessibility steps go through UserSetValue, which sends
 * "valuechanged" at once. Snap rounds to whole steps counted from the minimum and also treats the
 * maximum as a stop. For the default look, TrackRect shrinks to a thin line between the thumb
 * centres at both ends, so the inherited fill ends under the thumb's centre.
 */
#include "ui/slider.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

std::string CSliderUI::GetClass() const {
    return "SliderUI";
}

void* CSliderUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Slider")) return this;
    return CProgressUI::GetInterface(name);
}

uint32_t CSliderUI::GetControlFlags() const {
    // Never zero: a slider in the caption must not drag the window.
    return UIFLAG_SETCURSOR;
}

void CSliderUI::SetChangeStep(int step) {
    // The step is at least 1, so Snap never divides by zero.
    step_ = std::max(1, step);
}

UiSize CSliderUI::GetThumbSize() const {
    // The size is stored unscaled and scaled for DPI on each read.
    return manager_ ? manager_->GetDPIObj()->Scale(thumbSize_) : thumbSize_;
}

void CSliderUI::SetThumbSize(UiSize size) {
    // Negative sizes are stored as 0, which gives an empty thumb that is not painted.
    thumbSize_ = {std::max(0, size.cx), std::max(0, size.cy)};
    Invalidate();
}

void CSliderUI::SetThumbImage(const std::string& image) {
    thumbImage_ = image;
    Invalidate();
}

void CSliderUI::SetThumbHotImage(const std::string& image) {
    thumbHotImage_ = image;
    Invalidate();
}

void CSliderUI::SetThumbPushedImage(const std::string& image) {
    thumbPushedImage_ = image;
    Invalidate();
}

UiRect CSliderUI::GetThumbRect() const {
    const UiSize thumb = GetThumbSize();
    const double p = Proportion();
    if (IsHorizontal()) {
        // The thumb's left edge travels over the width minus its own width. For example, width
        // 200, thumb 20 and p 0.5 give left + 90. A vertical thumb is measured upward from the
        // bottom.
        const int left = rcItem_.left + static_cast<int>(std::lround((rcItem_.width() - thumb.cx) * p));
        // The thumb is centred across the track.
        const int top = rcItem_.top + (rcItem_.height() - thumb.cy) / 2;
        return {left, top, left + thumb.cx, top + thumb.cy};
    }
    const int top = rcItem_.bottom - thumb.cy - static_cast<int>(std::lround((rcItem_.height() - thumb.cy) * p));
    const int left = rcItem_.left + (rcItem_.width() - thumb.cx) / 2;
    return {left, top, left + thumb.cx, top + thumb.cy};
}

UiRect CSliderUI::TrackRect() const {
    if (!UsesDefaultTrack()) return rcItem_;
    // A thin line between the centres of the thumb at both ends.
    const UiSize thumb = GetThumbSize();
    const int thickness = std::max(2, Scale(4));
    if (IsHorizontal()) {
        const int top = rcItem_.top + (rcItem_.height() - thickness) / 2;
        // Each end is inset by half a thumb. With an odd width such as 15, the left inset is 7 and
        // the right inset is 8.
        return {rcItem_.left + thumb.cx / 2, top, rcItem_.right - (thumb.cx - thumb.cx / 2), top + thickness};
    }
    const int left = rcItem_.left + (rcItem_.width() - thickness) / 2;
    return {left, rcItem_.top + thumb.cy / 2, left + thickness, rcItem_.bottom - (thumb.cy - thumb.cy / 2)};
}

// For example, with min 0, max 10 and step 3, a raw value of 9.8 rounds to 3 steps, which is 9.
// Max is nearer (0.2 against 0.8), so the result is 10.
int CSliderUI::Snap(double raw) const {
    const int min = GetMinValue();
    const int max = GetMaxValue();
    if (raw <= min) return min;
    if (raw >= max) return max;
    const double steps = std::round((raw - min) / step_);
    // Rounding up a step can overshoot the maximum, so the result is capped at max.
    int value = static_cast<int>(std::min<double>(max, min + steps * step_));
    // The end of a range that is not a whole number of steps is a stop too.
    if (std::abs(max - raw) < std::abs(value - raw)) value = max;
    return value;
}

int CSliderUI::ValueAt(UiPoint pt) const {
    const UiSize thumb = GetThumbSize();
    const int min = GetMinValue();
    const int max = GetMaxValue();
    int along = 0;
    int span = 0;
    if (IsHorizontal()) {
        // along is how far the grabbed thumb centre has moved from its first position, and span is
        // how far that centre can travel. For example, left 0, width 200, thumb 20, x 110 and no
        // grab offset give along 100 and span 180; with range 0..90 that maps to 50.
        along = pt.x - grabOffset_ - (rcItem_.left + thumb.cx / 2);
        span = rcItem_.width() - thumb.cx;
    } else {
        along = (rcItem_.bottom - thumb.cy / 2) - (pt.y - grabOffset_);
        span = rcItem_.height() - thumb.cy;
    }
    // A thumb as large as the control leaves no travel, so the value is the minimum.
    if (span <= 0) return min;
    return Snap(min + static_cast<double>(along) * (max - min) / span);
}

void CSliderUI::SetHot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    Invalidate();
}

void CSliderUI::EndDrag(UiPoint* releasedAt) {
    if (!captured_) return;
    captured_ = false;
    // The release point is where the user let go: take it without a
    // "movevaluechanged" of its own, "valuechanged" reports it.
    if (releasedAt != nullptr) CProgressUI::SetValue(ValueAt(*releasedAt));
    grabOffset_ = 0;
    // After release, the thumb is hot only if the release point lies over the thumb in its new
    // place. A disable, which passes nullptr, always clears it.
    SetHot(releasedAt != nullptr && GetThumbRect().contains(*releasedAt));
    Invalidate();
    // A drag that wandered away and came back to the starting value still reports, because
    // movedWhileHeld_ is set.
    if ((movedWhileHeld_ || value_ != valueAtPress_) && manager_) manager_->SendNotify(this, "valuechanged", 0, value_);
    movedWhileHeld_ = false;
}

void CSliderUI::SetEnabled(bool enabled) {
    if (!enabled) {
        // Disabling mid-drag keeps what the user already chose.
        EndDrag(nullptr);
        hot_ = false;
    }
    CProgressUI::SetEnabled(enabled);
}

void CSliderUI::DoEvent(TEventUI& event) {
    // A disabled slider hands every event to the base class.
    if (!IsEnabled()) {
        CProgressUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UiEventType::ButtonDown:
        case UiEventType::DblClick: {
            if (!rcItem_.contains(event.ptMouse)) return;
            captured_ = true;
            movedWhileHeld_ = false;
            // The value at press is kept so EndDrag can tell whether the hold changed anything.
            valueAtPress_ = value_;
            const UiRect thumb = GetThumbRect();
            if (thumb.contains(event.ptMouse)) {
                // Grabbing the thumb off-centre must not make it jump.
                grabOffset_ = IsHorizontal() ? event.ptMouse.x - (thumb.left + thumb.right) / 2
                                             : event.ptMouse.y - (thumb.top + thumb.bottom) / 2;
            } else {
                grabOffset_ = 0;
            }
            // A press off the thumb makes it jump to the pointer and reports the move at once.
            const int value = ValueAt(event.ptMouse);
            if (value != value_) {
                CProgressUI::SetValue(value);
                movedWhileHeld_ = true;
                if (manager_) manager_->SendNotify(this, "movevaluechanged", 0, value_);
            }
            Invalidate();
            return;
        }
        case UiEventType::MouseMove:
            if (captured_) {
                const int value = ValueAt(event.ptMouse);
                if (value != value_) {
                    CProgressUI::SetValue(value);
                    movedWhileHeld_ = true;
                    if (manager_) manager_->SendNotify(this, "movevaluechanged", 0, value_);
                }
            } else {
                // Hover highlight applies only while the pointer is over the thumb.
                SetHot(GetThumbRect().contains(event.ptMouse));
            }
            return;
        case UiEventType::ButtonUp:
            EndDrag(&event.ptMouse);
            return;
        case UiEventType::MouseEnter:
            SetHot(GetThumbRect().contains(event.ptMouse));
            return;
        case UiEventType::MouseLeave:
            SetHot(false);
            return;
        case UiEventType::ScrollWheel:
            // The wheel does nothing during a drag. A wParam of 0 steps up, and any other value
            // steps down.
            if (captured_) return;
            UserSetValue(event.wParam == 0 ? value_ + step_ : value_ - step_);
            return;
        default:
            CProgressUI::DoEvent(event);
            return;
    }
}

void CSliderUI::UserSetValue(int value) {
    // The value is clamped but not snapped, and a notification is sent only on a real change.
    value = std::clamp(value, GetMinValue(), GetMaxValue());
    if (value == value_) return;
    CProgressUI::SetValue(value);
    if (manager_) manager_->SendNotify(this, "valuechanged", 0, value_);
}

AccessibleInfo CSliderUI::Accessible() const {
    AccessibleInfo info = CProgressUI::Accessible();
    info.role = AccessibleRole::Slider;
    // The range field already holds a value here, because CProgressUI::Accessible fills it in.
    info.range->step = step_;
    info.readOnly = false;
    info.rangeSettable = true;
    info.actions = kAccessibleIncrease | kAccessibleDecrease;
    return info;
}

bool CSliderUI::DoAccessibleAction(AccessibleAction action) {
    // Keyboard-style steps are refused while the user is dragging.
    if (!IsVisible() || !IsEnabled() || captured_) return false;
    if (action == kAccessibleIncrease)
        UserSetValue(value_ + step_);
    else if (action == kAccessibleDecrease)
        UserSetValue(value_ - step_);
    else
        return CProgressUI::DoAccessibleAction(action);
    return true;
}

bool CSliderUI::SetAccessibleValue(int value) {
    // The user's own drag wins over a value set meanwhile.
    if (!IsVisible() || !IsEnabled() || captured_) return false;
    // Values set through accessibility snap to the step grid like dragged values do.
    UserSetValue(Snap(value));
    return true;
}

void CSliderUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("thumbimage"))
        SetThumbImage(std::string(value));
    else if (is("thumbhotimage"))
        SetThumbHotImage(std::string(value));
    else if (is("thumbpushedimage"))
        SetThumbPushedImage(std::string(value));
    else if (is("thumbsize"))
        SetThumbSize(ParseSize(value));
    else if (is("step"))
        SetChangeStep(ParseInt(value, 1));
    else
        CProgressUI::SetAttribute(name, value);
}

void CSliderUI::PaintStatusImage(QPainter& painter) {
    // The fill is drawn first, and the thumb is painted over it.
    CProgressUI::PaintStatusImage(painter);
    PaintThumb(painter);
}

void CSliderUI::PaintThumb(QPainter& painter) {
    const UiRect thumb = GetThumbRect();
    if (thumb.empty()) return;
    const std::string* image = &thumbImage_;
    // The pushed image is used while captured, otherwise the hot image when hot or captured,
    // otherwise the normal image. An empty choice, or one DrawImage cannot draw, falls back to a
    // drawn circle.
    if (IsEnabled() && captured_ && !thumbPushedImage_.empty())
        image = &thumbPushedImage_;
    else if (IsEnabled() && (hot_ || captured_) && !thumbHotImage_.empty())
        image = &thumbHotImage_;
    if (!image->empty() && DrawImage(painter, *image, &thumb)) return;

    UiColor ring = look::kAccent;
    if (!IsEnabled())
        ring = look::kBorder;
    else if (captured_)
        ring = look::kAccentPushed;
    else if (hot_)
        ring = look::kAccentHot;
    // The circle's fill uses the label's text colour when one is set.
    const UiColor fill = IsEnabled() ? (textColor_ != 0 ? textColor_ : look::kText) : look::kTextDisabled;
    const double width = std::max(1, Scale(2));
    // The ellipse is inset by half the pen width so the stroke stays inside the thumb. With a
    // 2-pixel pen, a 20x20 thumb becomes an 18x18 ellipse at +1.
    const QRectF r(thumb.left + width / 2, thumb.top + width / 2, thumb.width() - width, thumb.height() - width);
    painter.save();
    QPen pen(ToQColor(ring));
    pen.setWidthF(width);
    painter.setPen(pen);
    painter.setBrush(ToQColor(fill));
    painter.drawEllipse(r);
    painter.restore();
}

}  // namespace nurak::ui
