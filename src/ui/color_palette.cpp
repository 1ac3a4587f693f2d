/*
 * Implements a colour picker that stores the colour as 0xFFRRGGBB alongside the hue, saturation
 * and brightness its markers show. The hue bar sits at the bottom of the item rectangle, and the
 * plane takes its set height or what is left above. A press chooses the part under the mouse, and
 * PickAt turns each mouse position into HSV through Fraction and FromHsv. On release the colour is
 * compared with the colour at the press to decide the final notification. Painting uses the same
 * rectangles that the mouse handling uses.
 */
#include "ui/color_palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/image_string.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {

// Room between the plane and the bar when the plane takes what is left.
constexpr int kGap = 8;

UiColor FromHsv(double hue, double saturation, double brightness) {
    // Hue 1 is red again, like hue 0.
    const double h = hue >= 1.0 ? 0.0 : hue;
    // Qt's hue runs 0..1 like the stored hue, and the alpha is forced to opaque so results can be
    // compared directly with color_.
    return QColor::fromHsvF(static_cast<float>(h), static_cast<float>(saturation), static_cast<float>(brightness))
               .rgb() |
           0xFF000000U;
}

double Fraction(int offset, int length) {
    // Maps an offset over the pixels 0..length-1 onto 0..1 and clamps it, so dragging past an edge
    // gives the end value. With length 101, offset 50 gives 0.5 and offset -5 gives 0; a length of
    // 0 or 1 gives 0 instead of dividing by zero.
    return length <= 1 ? 0.0 : std::clamp(static_cast<double>(offset) / (length - 1), 0.0, 1.0);
}

}  // namespace

std::string CColorPaletteUI::GetClass() const {
    return "ColorPaletteUI";
}

void* CColorPaletteUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "ColorPalette")) return this;
    return CControlUI::GetInterface(name);
}

uint32_t CColorPaletteUI::GetControlFlags() const {
    // Never zero: a palette in the caption must not drag the window.
    return UIFLAG_SETCURSOR;
}

int CColorPaletteUI::Scale(int value) const {
    return manager_ ? manager_->GetDPIObj()->Scale(value) : value;
}

void CColorPaletteUI::SelectColor(UiColor color) {
    color_ = color | 0xFF000000U;
    float h = 0;
    float s = 0;
    float v = 0;
    // Qt reports hue -1 for greys, and saturation means nothing at brightness 0, so those cases
    // keep the marker's previous hue or saturation. Selecting 0x808080 keeps the hue and sets
    // saturation to 0. Only the accessibility layer hears of the change.
    QColor::fromRgb(color_).getHsvF(&h, &s, &v);
    if (h >= 0) hue_ = h;
    if (v > 0) saturation_ = s;
    brightness_ = v;
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

int CColorPaletteUI::GetPalletHeight() const {
    return Scale(palletHeight_);
}

void CColorPaletteUI::SetPalletHeight(int height) {
    palletHeight_ = std::max(0, height);
    Invalidate();
}

int CColorPaletteUI::GetBarHeight() const {
    return Scale(barHeight_);
}

void CColorPaletteUI::SetBarHeight(int height) {
    barHeight_ = std::max(0, height);
    Invalidate();
}

void CColorPaletteUI::SetThumbImage(const std::string& image) {
    thumbImage_ = image;
    Invalidate();
}

UiRect CColorPaletteUI::GetBarRect() const {
    const int height = std::min(GetBarHeight(), rcItem_.height());
    return {rcItem_.left, rcItem_.bottom - height, rcItem_.right, rcItem_.bottom};
}

UiRect CColorPaletteUI::GetPlaneRect() const {
    const UiRect bar = GetBarRect();
    int height = GetPalletHeight();
    // With no plane height set, the plane takes what the bar leaves minus the gap. A 200-pixel
    // item with the default 12-pixel bar at scale 1 gets a 180-pixel plane. The clamp below stops
    // a set height from running into the bar, so 300 becomes 188.
    if (height <= 0) height = bar.top - rcItem_.top - (bar.height() > 0 ? Scale(kGap) : 0);
    height = std::clamp(height, 0, bar.top - rcItem_.top);
    return {rcItem_.left, rcItem_.top, rcItem_.right, rcItem_.top + height};
}

UiPoint CColorPaletteUI::GetPlaneMarker() const {
    const UiRect plane = GetPlaneRect();
    // Saturation runs left to right and brightness from the top down, spread over width-1 and
    // height-1 as in Fraction, so the marker lands on the pixel that was picked.
    return {plane.left + static_cast<int>(std::lround(saturation_ * std::max(0, plane.width() - 1))),
            plane.top + static_cast<int>(std::lround((1.0 - brightness_) * std::max(0, plane.height() - 1)))};
}

UiPoint CColorPaletteUI::GetBarMarker() const {
    const UiRect bar = GetBarRect();
    return {bar.left + static_cast<int>(std::lround(hue_ * std::max(0, bar.width() - 1))), (bar.top + bar.bottom) / 2};
}

void CColorPaletteUI::PickAt(UiPoint pt) {
    // Only the part that received the press is updated, so a drag that leaves the plane keeps
    // changing saturation and brightness, clamped at its edges.
    if (dragging_ == Part::Plane) {
        const UiRect plane = GetPlaneRect();
        saturation_ = Fraction(pt.x - plane.left, plane.width());
        brightness_ = 1.0 - Fraction(pt.y - plane.top, plane.height());
    } else if (dragging_ == Part::Bar) {
        const UiRect bar = GetBarRect();
        hue_ = Fraction(pt.x - bar.left, bar.width());
    } else {
        return;
    }
    // The control repaints even when the colour stays the same, because the markers can move
    // without changing it, for example when the hue moves at brightness 0.
    Invalidate();
    const UiColor color = FromHsv(hue_, saturation_, brightness_);
    if (color == color_) return;
    color_ = color;
    NotifyAccessible(AccessibleChange::Value);
    if (manager_) manager_->SendNotify(this, "colorchanged", color_, 0);
}

AccessibleInfo CColorPaletteUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    info.role = AccessibleRole::ColorChooser;
    info.value = QColor::fromRgb(color_).name(QColor::HexRgb).toUpper().toStdString();
    return info;
}

void CColorPaletteUI::SetEnabled(bool enabled) {
    if (!enabled && dragging_ != Part::None) {
        dragging_ = Part::None;
        // Disabling in the middle of a drag ends the drag and sends the final notification that a
        // release would have sent.
        if (color_ != colorAtPress_ && manager_) manager_->SendNotify(this, "colorchanged", color_, 1);
    }
    CControlUI::SetEnabled(enabled);
}

void CColorPaletteUI::DoEvent(TEventUI& event) {
    if (!IsEnabled()) {
        CControlUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            if (GetPlaneRect().contains(event.ptMouse))
                dragging_ = Part::Plane;
            else if (GetBarRect().contains(event.ptMouse))
                dragging_ = Part::Bar;
            else
                return;
            // The colour before the first pick is kept so the release can tell whether the whole
            // press changed anything; mouse moves without a drag reach PickAt and change nothing
            // there.
            colorAtPress_ = color_;
            PickAt(event.ptMouse);
            return;
        case UiEventType::MouseMove:
            PickAt(event.ptMouse);
            return;
        case UiEventType::ButtonUp:
            if (dragging_ == Part::None) return;
            PickAt(event.ptMouse);
            dragging_ = Part::None;
            if (color_ != colorAtPress_ && manager_) manager_->SendNotify(this, "colorchanged", color_, 1);
            return;
        default:
            CControlUI::DoEvent(event);
            return;
    }
}

void CColorPaletteUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    // An unreadable plane height becomes 0, meaning "what the bar leaves", while an unreadable bar
    // height keeps the current one. A colour set here goes through SelectColor and sends no
    // notification.
    if (is("palletheight"))
        SetPalletHeight(ParseInt(value, 0));
    else if (is("barheight"))
        SetBarHeight(ParseInt(value, barHeight_));
    else if (is("thumbimage"))
        SetThumbImage(std::string(value));
    else if (is("color") || is("selectcolor")) {
        if (const auto c = ParseColor(value)) SelectColor(*c);
    } else
        CControlUI::SetAttribute(name, value);
}

void CColorPaletteUI::PaintStatusImage(QPainter& painter) {
    painter.save();
    // A disabled palette is drawn at 40% opacity. Save and restore keep that opacity from reaching
    // the base painting, which draws on top of the plane and the bar.
    if (!IsEnabled()) painter.setOpacity(0.4);
    const UiRect plane = GetPlaneRect();
    const UiRect bar = GetBarRect();
    if (!plane.empty()) {
        PaintPlane(painter, plane);
        PaintMarker(painter, GetPlaneMarker(), {Scale(12), Scale(12)}, true);
    }
    if (!bar.empty()) {
        PaintBar(painter, bar);
        PaintMarker(painter, GetBarMarker(), {Scale(6), bar.height() + Scale(4)}, false);
    }
    painter.restore();
    CControlUI::PaintStatusImage(painter);
}

void CColorPaletteUI::PaintPlane(QPainter& painter, const UiRect& plane) {
    const QRect r = ToQRect(plane);
    painter.fillRect(r, ToQColor(FromHsv(hue_, 1.0, 1.0)));
    // White fades out to the right (saturation), black fades in downwards
    // (brightness).
    QLinearGradient white(r.topLeft(), r.topRight());
    white.setColorAt(0, QColor(255, 255, 255, 255));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(r, white);
    QLinearGradient black(r.topLeft(), r.bottomLeft());
    black.setColorAt(0, QColor(0, 0, 0, 0));
    black.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillRect(r, black);
}

void CColorPaletteUI::PaintBar(QPainter& painter, const UiRect& bar) {
    const QRect r = ToQRect(bar);
    QLinearGradient hues(r.topLeft(), r.topRight());
    // Seven stops at sixths of the bar; the last one is hue 1, which FromHsv draws as red again to
    // close the cycle.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, ToQColor(FromHsv(i / 6.0, 1.0, 1.0)));
    // The corner radius is capped at half the bar's height so that a thin bar stays a rounded
    // strip.
    const int radius = std::min(Scale(look::kRadius), bar.height() / 2);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void CColorPaletteUI::PaintMarker(QPainter& painter, UiPoint centre, UiSize defaultSize, bool round) {
    // A thumb image is drawn at its own DPI-scaled size. When it cannot be parsed, loaded or
    // drawn, the drawn default marker is used instead.
    if (!thumbImage_.empty() && manager_ != nullptr) {
        if (const auto parsed = ParseImageString(thumbImage_)) {
            // The picture at its own size, centred on the marker.
            if (const LoadedImage* image = manager_->GetImage(*parsed, {})) {
                const UiSize size{Scale(image->image.width()), Scale(image->image.height())};
                const UiRect rc{centre.x - size.cx / 2, centre.y - size.cy / 2, centre.x - size.cx / 2 + size.cx,
                                centre.y - size.cy / 2 + size.cy};
                if (DrawImage(painter, thumbImage_, &rc)) return;
            }
        }
    }
    const double line = std::max(1, Scale(2));
    const QRectF r(centre.x - defaultSize.cx / 2.0, centre.y - defaultSize.cy / 2.0, defaultSize.cx, defaultSize.cy);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // A dark outline under a light one reads on every colour.
    QPen outer(ToQColor(look::kWindow));
    outer.setWidthF(line + 2);
    QPen inner(ToQColor(look::kText));
    inner.setWidthF(line);
    // The wider outer pen is drawn first, so a ring of it shows around the thinner inner line. The
    // bar's marker is a pill whose corner radius is half its width.
    for (const QPen& pen : {outer, inner}) {
        painter.setPen(pen);
        if (round)
            painter.drawEllipse(r);
        else
            painter.drawRoundedRect(r, r.width() / 2, r.width() / 2);
    }
    painter.restore();
}

}  // namespace nurak::ui
