#include "controls/circle_progress.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_support.h"

namespace nurak::controls {

namespace {

constexpr ui::UiColor kInnerDisc = 0xFFFFFFFFU;

void FillEllipse(QPainter& painter, const QRectF& rc, ui::UiColor color) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::ToQColor(color));
    painter.drawEllipse(rc);
    painter.restore();
}

}  // namespace

std::string CCircleProgressUI::GetClass() const {
    return kClassName;
}

void* CCircleProgressUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CProgressUI::GetInterface(name);
}

// The sweep is the value itself over the range's width (not value − min),
// as the device pages have always shown it; a range starting at 0 makes the
// two the same. Past a full turn it stays a full ring.
double CCircleProgressUI::SweepDegrees() const {
    const int span = GetMaxValue() - GetMinValue();
    if (span <= 0) return 0.0;
    return std::clamp(360.0 * GetValue() / span, 0.0, 360.0);
}

void CCircleProgressUI::PaintBkColor(QPainter& painter) {
    if (rcItem_.empty()) return;
    if (bkColor_ != 0)
        FillEllipse(painter, ui::ToQRect(rcItem_), bkColor_);
    else if (UsesDefaultTrack())
        FillEllipse(painter, ui::ToQRect(rcItem_), IsEnabled() ? ui::look::kPanel : ui::look::kControlPushed);
}

void CCircleProgressUI::PaintStatusImage(QPainter& painter) {
    if (rcItem_.empty()) return;
    const QRectF outer = ui::ToQRect(rcItem_);
    const double sweep = SweepDegrees();
    if (sweep > 0.0) {
        // Qt counts angles counter-clockwise from three o'clock: the bottom is
        // 270°, and a negative span turns clockwise.
        QPainterPath arc;
        if (sweep >= 360.0) {
            arc.addEllipse(outer);
        } else {
            arc.moveTo(outer.center());
            arc.arcTo(outer, 270.0, -sweep);
            arc.closeSubpath();
        }
        if (!foreImage_.empty()) {
            painter.save();
            painter.setClipPath(arc, Qt::IntersectClip);
            DrawImage(painter, foreImage_);
            painter.restore();
        } else {
            ui::UiColor color = GetForeColor() != 0 ? GetForeColor() : ui::look::kAccent;
            if (!IsEnabled() && GetForeColor() == 0) color = ui::look::kTextDisabled;
            painter.fillPath(arc, ui::ToQColor(color));
        }
    }
    const int inset = Scale(kRingWidth);
    const QRectF inner = outer.adjusted(inset, inset, -inset, -inset);
    if (inner.width() > 0 && inner.height() > 0) FillEllipse(painter, inner, kInnerDisc);
}

void CCircleProgressUI::PaintText(QPainter& painter) {
    ui::UiColor color = ShownTextColor();
    if (IsEnabled() && textColor_ == 0) color = ui::look::kPanel;
    ui::DrawUiText(painter, manager_, rcItem_.deflate(GetTextPadding()), GetText(), color, font_, textStyle_);
}

}  // namespace nurak::controls
