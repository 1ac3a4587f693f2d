#include "controls/device_key_button.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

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
    if (fade == lightFade_ && brightness == lightBrightness_ && on == lightOn_) return;
    lightFade_ = fade;
    lightBrightness_ = brightness;
    lightOn_ = on;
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
    NotifyAccessible(ui::AccessibleChange::Selected);
}

std::string CDeviceKeyButtonUI::NameFromControlName(const std::string& name) {
    std::string out;
    for (const char c : name) out += c == '_' || c == '-' ? ' ' : c;
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

ui::AccessibleInfo CDeviceKeyButtonUI::Accessible() const {
    ui::AccessibleInfo info = CButtonUI::Accessible();
    // Key buttons of device pictures often show no text: the key they stand
    // for is in their name.
    if (info.name.empty()) info.name = NameFromControlName(GetName());
    info.selectable = true;
    info.selected = selectedMark_ != 0;
    return info;
}

void CDeviceKeyButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "lightimage")) {
        SetLightImage(std::string(value));
    } else if (EqualsNoCase(name, "keysetimage")) {
        SetKeySetImage(std::string(value));
    } else if (EqualsNoCase(name, "lighton")) {
        SetLightOverlay(lightFade_, lightBrightness_, ui::ParseBool(value));
    } else if (EqualsNoCase(name, "lightfade")) {
        SetLightOverlay(static_cast<uint32_t>(std::clamp(ui::ParseInt(value, 255), 0, 255)), lightBrightness_,
                        lightOn_);
    } else if (EqualsNoCase(name, "lightbrightness")) {
        SetLightOverlay(lightFade_, std::clamp(ui::ParseInt(value, 200), 0, 255), lightOn_);
    } else if (EqualsNoCase(name, "keysethidden")) {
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
    if (event.Type == ui::UiEventType::DblClick && rcItem_.contains(event.ptMouse) && IsEnabled()) {
        state_ |= ui::UISTATE_CAPTURED | ui::UISTATE_PUSHED;
        Invalidate();
        if (manager_) manager_->SendNotify(this, "dbclick");
        return;
    }
    CButtonUI::DoEvent(event);
}

void CDeviceKeyButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    if (lightOn_ && !lightImage_.empty()) PaintLight(painter);
    if (keySetHidden_ == 0 && !keySetImage_.empty()) DrawImage(painter, keySetImage_);
}

void CDeviceKeyButtonUI::PaintLight(QPainter& painter) {
    const int fade = static_cast<int>(std::min<uint32_t>(lightFade_, 255));
    const int brightness = std::clamp(lightBrightness_, 0, 255);
    if (fade == 0 || rcItem_.empty()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * fade / 255.0);
    if (brightness == 255) {
        DrawImage(painter, lightImage_);
        painter.restore();
        return;
    }
    // The picture is drawn once into a layer of the button's size, its colours
    // scaled there, and the layer laid over the button.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer(qRound(rcItem_.width() * ratio), qRound(rcItem_.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        layerPainter.translate(-rcItem_.left, -rcItem_.top);
        DrawImage(layerPainter, lightImage_);
    }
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

void CDeviceKeyButtonUI::PaintBorder(QPainter& painter) {
    CButtonUI::PaintBorder(painter);
    if (selectedMark_ == 0 || !UsesDefaultLook()) return;
    const int r = manager_ ? manager_->GetDPIObj()->Scale(ui::look::kRadius) : ui::look::kRadius;
    const int width = manager_ ? std::max(1, manager_->GetDPIObj()->Scale(2)) : 2;
    ui::FrameUiRect(painter, rcItem_, ui::look::kAccent, width, {r, r});
}

}  // namespace nurak::controls
