/*
 * The progress control keeps an integer value within [min_, max_], turns it into a 0..1 share with
 * Proportion, and paints that share as the filled part of a track. Each setter clamps, invalidates
 * and, for the range and value, tells accessibility the value changed. SetAttribute feeds layout
 * attributes into those setters and applies a layout's value again after min or max arrive.
 * Painting runs PaintBkColor for the track, which is the label's own background when the skin
 * gives one and a rounded default panel otherwise, then PaintStatusImage for the fill. TrackRect
 * is virtual, so a subclass can change the rectangle the fill is measured against.
 */
#include "ui/progress.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

CProgressUI::CProgressUI() {
    // Any label text is centred on a single line.
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

std::string CProgressUI::GetClass() const {
    return "ProgressUI";
}

void* CProgressUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Progress")) return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal) {
    if (horizontal_ == horizontal) return;
    horizontal_ = horizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int min) {
    min_ = min;
    // The maximum follows the minimum so min_ <= max_ holds: with max 100, SetMinValue(150) makes
    // max 150 and clamps the value to 150.
    max_ = std::max(max_, min_);
    value_ = std::clamp(value_, min_, max_);
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

void CProgressUI::SetMaxValue(int max) {
    max_ = max;
    // The minimum follows the maximum the same way: with min 0, SetMaxValue(-5) makes min -5 and
    // the value -5.
    min_ = std::min(min_, max_);
    value_ = std::clamp(value_, min_, max_);
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

void CProgressUI::SetValue(int value) {
    // Clamping comes before the comparison, so a repeated out-of-range request neither redraws nor
    // notifies.
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

AccessibleInfo CProgressUI::Accessible() const {
    AccessibleInfo info = CLabelUI::Accessible();
    info.role = AccessibleRole::ProgressBar;
    // Assistive tools get the value with the current bounds and cannot change it, because the
    // progress bar is marked read-only.
    info.range = AccessibleRange{value_, min_, max_, 0};
    info.readOnly = true;
    return info;
}

void CProgressUI::SetForeColor(UiColor color) {
    foreColor_ = color;
    Invalidate();
}

void CProgressUI::SetStretchForeImage(bool stretch) {
    stretchForeImage_ = stretch;
    Invalidate();
}

void CProgressUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("value")) {
        // The requested value is remembered even when it is clamped now. For example, value="150"
        // read before max="200" first shows 100; the max branch then applies 150.
        layoutValue_ = ParseInt(value, value_);
        SetValue(*layoutValue_);
    } else if (is("min")) {
        SetMinValue(ParseInt(value, min_));
        if (layoutValue_) SetValue(*layoutValue_);
    } else if (is("max")) {
        SetMaxValue(ParseInt(value, max_));
        if (layoutValue_) SetValue(*layoutValue_);
    } else if (is("hor")) {
        SetHorizontal(ParseBool(value, true));
    } else if (is("forecolor")) {
        // A colour that does not parse leaves the current fore colour unchanged.
        if (const auto c = ParseColor(value)) SetForeColor(*c);
    } else if (is("isstretchfore")) {
        SetStretchForeImage(ParseBool(value));
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

int CProgressUI::Scale(int value) const {
    // A control without a manager has no DPI object, so values stay unscaled.
    return manager_ ? manager_->GetDPIObj()->Scale(value) : value;
}

double CProgressUI::Proportion() const {
    // Layouts may set the value before the range, so an empty range shows
    // nothing rather than dividing by zero.
    if (max_ <= min_) return 0.0;
    // For example, min 0, max 200 and value 50 give 50 / 200 = 0.25.
    return static_cast<double>(value_ - min_) / static_cast<double>(max_ - min_);
}

bool CProgressUI::UsesDefaultTrack() const {
    // A colour of 0 counts as no colour, so the default track is drawn only when the skin sets
    // neither a background colour nor an image.
    return bkColor_ == 0 && bkImage_.empty();
}

UiRect CProgressUI::TrackRect() const {
    return rcItem_;
}

UiRect CProgressUI::FilledRect() const {
    const UiRect track = TrackRect();
    UiRect filled = track;
    if (horizontal_) {
        // With a horizontal track, the right edge moves in from the left: a width of 200 at 0.25
        // gives right = left + 50. With a vertical track, the top rises from the bottom.
        filled.right = track.left + static_cast<int>(std::lround(track.width() * Proportion()));
    } else {
        filled.top = track.bottom - static_cast<int>(std::lround(track.height() * Proportion()));
    }
    return filled;
}

int CProgressUI::TrackRadius() const {
    const UiRect track = TrackRect();
    // The scaled look radius is capped at half the shorter side and is never negative, so a 200x6
    // track gets a radius of at most 3.
    return std::max(0, std::min(Scale(look::kRadius), std::min(track.width(), track.height()) / 2));
}

void CProgressUI::PaintBkColor(QPainter& painter) {
    if (!UsesDefaultTrack()) {
        CLabelUI::PaintBkColor(painter);
        return;
    }
    const int r = TrackRadius();
    // A disabled bar draws its track in the pushed-control colour.
    FillUiRect(painter, TrackRect(), IsEnabled() ? look::kPanel : look::kControlPushed, {r, r});
}

void CProgressUI::PaintStatusImage(QPainter& painter) {
    const UiRect filled = FilledRect();
    // A value at the minimum gives an empty fill, and nothing is drawn.
    if (filled.empty()) return;
    if (!foreImage_.empty()) {
        if (stretchForeImage_) {
            // When stretching is on, the whole picture is squeezed into the filled part.
            DrawImage(painter, foreImage_, &filled);
        } else {
            // The picture covers the whole track and the value uncovers it.
            const UiRect track = TrackRect();
            painter.save();
            painter.setClipRect(ToQRect(filled), Qt::IntersectClip);
            DrawImage(painter, foreImage_, &track);
            painter.restore();
        }
        return;
    }
    // A fore colour of 0 means the accent colour. A disabled bar without its own colour turns to
    // the disabled text colour, while an explicit fore colour is kept.
    UiColor color = foreColor_ != 0 ? foreColor_ : look::kAccent;
    if (!IsEnabled() && foreColor_ == 0) color = look::kTextDisabled;
    if (!UsesDefaultTrack()) {
        // Over a skinned background the fill is a plain square-cornered rectangle.
        FillUiRect(painter, filled, color);
        return;
    }
    // The fill keeps the rounded ends of the default track.
    const int r = TrackRadius();
    QPainterPath track;
    track.addRoundedRect(ToQRect(TrackRect()), r, r);
    painter.save();
    // The clip is intersected with the painter's current clip, so the square end of the fill takes
    // the track's rounded shape. The save and restore calls put the previous clip back.
    painter.setClipPath(track, Qt::IntersectClip);
    FillUiRect(painter, filled, color);
    painter.restore();
}

}  // namespace nurak::ui
