/*
 * Draws one key or light zone of a device picture: the button's own look first, then either an LED
 * colour tint (while one is set) or the light image overlay, then the key-set image on top. The
 * colour, fade, brightness, key-set and mark setters return early when nothing changes and
 * otherwise repaint, so callers can push the same state repeatedly. Partial overlays are rendered
 * into an offscreen layer sized like the button and then laid over it. The selected mark drives
 * both an accent frame in the default look and the selected state reported to accessibility.
 */
#include "controls/device_key_button.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::controls {

using ui::EqualsNoCase;

std::string CDeviceKeyButtonUI::GetClass() const {
    return kClassName;
}

void* CDeviceKeyButtonUI::GetInterface(std::string_view name) {
    // The class name is matched without regard to case; any other name goes to the button's own
    // interfaces.
    if (EqualsNoCase(name, kClassName)) return this;
    return CButtonUI::GetInterface(name);
}

void CDeviceKeyButtonUI::SetLightImage(const std::string& image) {
    lightImage_ = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetImage(const std::string& image) {
    keySetImage_ = image;
    Invalidate();
}

void CDeviceKeyButtonUI::SetLightOverlay(uint32_t fade, int brightness, bool on) {
    // Values are stored as given and only clamped when painted, so the getters return exactly what
    // was set.
    if (fade == lightFade_ && brightness == lightBrightness_ && on == lightOn_) return;
    lightFade_ = fade;
    lightBrightness_ = brightness;
    lightOn_ = on;
    Invalidate();
}

void CDeviceKeyButtonUI::SetLightColour(uint32_t rgb, int level) {
    // The top byte is dropped and the level clamped, so 0xFF112233 compares equal to 0x112233 and
    // a level of 300 is stored as 255.
    rgb &= 0xFFFFFFu;
    level = std::clamp(level, 0, 255);
    // On the first call lightColourSet_ is false, so the colour is always stored.
    if (lightColourSet_ && rgb == lightColour_ && level == lightLevel_) return;
    // Two dark values look the same: no repaint between them.
    const bool wasDark = lightColourSet_ && lightLevel_ == 0;
    lightColourSet_ = true;
    lightColour_ = rgb;
    lightLevel_ = level;
    // For example, red at level 0 followed by blue at level 0 does not repaint, because
    // PaintLightColour draws nothing at level 0.
    if (!(wasDark && level == 0)) Invalidate();
}

void CDeviceKeyButtonUI::ClearLightColour() {
    // With no colour set there is nothing to clear and no repaint.
    if (!lightColourSet_) return;
    lightColourSet_ = false;
    Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetOverlayHidden(int hidden) {
    if (hidden == keySetHidden_) return;
    keySetHidden_ = hidden;
    Invalidate();
}

void CDeviceKeyButtonUI::SetSelectedMark(int mark) {
    if (mark == selectedMark_) return;
    selectedMark_ = mark;
    Invalidate();
    // Accessible() derives the selected state from the mark, so assistive tools are told it
    // changed.
    NotifyAccessible(ui::AccessibleChange::Selected);
}

std::string CDeviceKeyButtonUI::NameFromControlName(const std::string& name) {
    std::string out;
    // Underscores and hyphens become spaces. Traced: "_left-button_" becomes " left button ", then
    // the leading space is cut, then the trailing one, giving "left button", then "Left button".
    for (const char c : name) out += c == '_' || c == '-' ? ' ' : c;
    const size_t first = out.find_first_not_of(' ');
    // An empty name, or one made only of separators, gives an empty string, which also protects
    // the out[0] access below.
    if (first == std::string::npos) return {};
    out.erase(0, first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Only an ASCII lowercase first letter is raised. Inner runs are kept, so "a__b" reads "A  b".
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

ui::AccessibleInfo CDeviceKeyButtonUI::Accessible() const {
    ui::AccessibleInfo info = CButtonUI::Accessible();
    // Key buttons of device pictures often show no text: the key they stand
    // for is in their name.
    if (info.name.empty()) info.name = NameFromControlName(GetName());
    info.selectable = true;
    // Any non-zero mark counts as selected.
    info.selected = selectedMark_ != 0;
    return info;
}

void CDeviceKeyButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "lightimage")) {
        SetLightImage(std::string(value));
    } else if (EqualsNoCase(name, "keysetimage")) {
        SetKeySetImage(std::string(value));
    } else if (EqualsNoCase(name, "lighton")) {
        // Each light attribute replaces only its own part and passes the other two through
        // unchanged.
        SetLightOverlay(lightFade_, lightBrightness_, ui::ParseBool(value));
    } else if (EqualsNoCase(name, "lightfade")) {
        // Clamped before storing, so "300" is kept as 255.
        SetLightOverlay(static_cast<uint32_t>(std::clamp(ui::ParseInt(value, 255), 0, 255)), lightBrightness_,
                        lightOn_);
    } else if (EqualsNoCase(name, "lightbrightness")) {
        SetLightOverlay(lightFade_, std::clamp(ui::ParseInt(value, 200), 0, 255), lightOn_);
    } else if (EqualsNoCase(name, "keysethidden")) {
        // Any true value is stored as 1 and false as 0.
        SetKeySetOverlayHidden(ui::ParseBool(value, true) ? 1 : 0);
    } else if (EqualsNoCase(name, "selectedmark")) {
        SetSelectedMark(ui::ParseInt(value, 0));
    } else if (EqualsNoCase(name, "gmnametextcolor")) {
        // Device layouts still carry it, but a key draws no name: taken and
        // not used.
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

void CDeviceKeyButtonUI::DoEvent(ui::TEventUI& event) {
    // Handled only inside the rectangle and while enabled. The button is marked captured and
    // pushed so it draws pressed, and the event is not passed to the base button.
    if (event.Type == ui::UiEventType::DblClick && rcItem_.contains(event.ptMouse) && IsEnabled()) {
        state_ |= ui::UISTATE_CAPTURED | ui::UISTATE_PUSHED;
        Invalidate();
        if (manager_) manager_->SendNotify(this, "dbclick");
        return;
    }
    CButtonUI::DoEvent(event);
}

void CDeviceKeyButtonUI::PaintStatusImage(QPainter& painter) {
    // A set LED colour wins over the light overlay even while lightOn_ is true. The key-set image
    // is drawn last, over whichever light was drawn.
    CButtonUI::PaintStatusImage(painter);
    if (lightColourSet_)
        PaintLightColour(painter);
    else if (lightOn_ && !lightImage_.empty())
        PaintLight(painter);
    if (keySetHidden_ == 0 && !keySetImage_.empty()) DrawImage(painter, keySetImage_);
}

void CDeviceKeyButtonUI::PaintLight(QPainter& painter) {
    // A zero fade or an empty rectangle draws nothing.
    const int fade = static_cast<int>(std::min<uint32_t>(lightFade_, 255));
    const int brightness = std::clamp(lightBrightness_, 0, 255);
    if (fade == 0 || rcItem_.empty()) return;
    painter.save();
    // The fade multiplies the current opacity, so a fade of 128 at opacity 1 gives about 0.5.
    painter.setOpacity(painter.opacity() * fade / 255.0);
    // At full brightness there is nothing to scale, so the image is drawn directly without a
    // layer.
    if (brightness == 255) {
        DrawImage(painter, lightImage_);
        painter.restore();
        return;
    }
    // The picture is drawn once into a layer of the button's size, its colours
    // scaled there, and the layer laid over the button.
    QImage layer;
    RenderLayer(painter, lightImage_, layer);
    // If RenderLayer could not draw, the layer stays fully transparent and nothing shows. With
    // brightness 200, a channel of 255 becomes 200.
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = line[x];
            // Premultiplied: scaling the colour channels keeps them below alpha.
            line[x] = qRgba(qRed(p) * brightness / 255, qGreen(p) * brightness / 255,
                            qBlue(p) * brightness / 255, qAlpha(p));
        }
    }
    painter.drawImage(ui::ToQRect(rcItem_), layer);
    painter.restore();
}

bool CDeviceKeyButtonUI::RenderLayer(QPainter& painter, const std::string& image, QImage& layer) {
    // The layer matches the target's pixel ratio, so a 40×20 button at ratio 2 gets an 80×40
    // layer. Without a device the ratio is 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    layer = QImage(qRound(rcItem_.width() * ratio), qRound(rcItem_.height() * ratio),
                   QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    layerPainter.setRenderHints(painter.renderHints());
    // Shifts the button's rectangle to the layer's origin so DrawImage can place the image as it
    // would on screen.
    layerPainter.translate(-rcItem_.left, -rcItem_.top);
    return DrawImage(layerPainter, image);
}

void CDeviceKeyButtonUI::PaintLightColour(QPainter& painter) {
    // Matches SetLightColour's rule that every level-0 colour looks alike: nothing is drawn.
    if (lightLevel_ == 0 || rcItem_.empty()) return;
    const QColor colour(static_cast<int>(lightColour_ & 0xFF), static_cast<int>(lightColour_ >> 8 & 0xFF),
                        static_cast<int>(lightColour_ >> 16 & 0xFF));
    // The zone's shape: its light image, else the look it has when pressed
    // or under the pointer (the zone itself on a device picture).
    const std::string* shape = nullptr;
    // The first non-empty image wins, in the order light, pushed, hot.
    for (const std::string* image : {&lightImage_, &images_.pushed, &images_.hot}) {
        if (!image->empty()) {
            shape = image;
            break;
        }
    }
    painter.save();
    // A dim LED shows as a faint colour over the picture.
    painter.setOpacity(painter.opacity() * lightLevel_ / 255.0);
    QImage layer;
    // With no shape, or one that fails to render, the soft glow is drawn instead.
    if (shape && RenderLayer(painter, *shape, layer)) {
        // Only the shape's coverage is kept; its own colours give way to the LED's.
        {
            QPainter tint(&layer);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // The fill uses device-independent units because the layer's painter works at the
            // layer's pixel ratio.
            tint.fillRect(QRectF(0, 0, layer.deviceIndependentSize().width(),
                                 layer.deviceIndependentSize().height()),
                          colour);
        }
        painter.drawImage(ui::ToQRect(rcItem_), layer);
    } else {
        PaintGlow(painter, colour);
    }
    painter.restore();
}

void CDeviceKeyButtonUI::PaintGlow(QPainter& painter, const QColor& colour) {
    // Full colour in the middle, fading out to the edges of the rectangle.
    QRadialGradient glow(0.5, 0.5, 0.5);
    // Bounding-box coordinates make the centre (0.5, 0.5) and radius 0.5 fit whatever rectangle is
    // filled.
    glow.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor mid = colour;
    mid.setAlpha(200);
    QColor edge = colour;
    edge.setAlpha(0);
    glow.setColorAt(0.0, colour);
    glow.setColorAt(0.5, mid);
    glow.setColorAt(1.0, edge);
    const QRectF rect = ui::ToQRect(rcItem_);
    // Half the shorter side rounds the ends fully, so a 40×20 key gets radius 10.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawRoundedRect(rect, radius, radius);
}

void CDeviceKeyButtonUI::PaintBorder(QPainter& painter) {
    CButtonUI::PaintBorder(painter);
    // The frame is drawn only for a non-zero mark in the default look, on top of the base border.
    if (selectedMark_ == 0 || !UsesDefaultLook()) return;
    // Radius and width follow the window's DPI scaling, and the width never drops below 1. Without
    // a window the unscaled values are used.
    const int r = manager_ ? manager_->GetDPIObj()->Scale(ui::look::kRadius) : ui::look::kRadius;
    const int width = manager_ ? std::max(1, manager_->GetDPIObj()->Scale(2)) : 2;
    ui::FrameUiRect(painter, rcItem_, ui::look::kAccent, width, {r, r});
}

}  // namespace nurak::controls
