#pragma once

// The button over one key or light zone of a device picture. Over the
// button's own look it can draw two overlays into its rectangle: the light
// image (while the light overlay is on, or in an LED's colour while one is
// set) and the key-set image (unless that overlay is hidden). It also carries the "selected" mark that a selection
// panel sets; a double click sends "dbclick".
//
// Layout attributes: `lightimage`, `keysetimage`, and for previews of a skin
// `lighton`, `lightfade`, `lightbrightness`, `keysethidden` and
// `selectedmark`; `gmnametextcolor` is accepted and not used.

#include <cstdint>
#include <string>

#include "ui/button.h"

class QColor;
class QImage;

namespace nurak::controls {

class CDeviceKeyButtonUI : public ui::CButtonUI {
  public:
    static constexpr const char* kClassName = "DeviceKeyButton";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    const std::string& GetLightImage() const { return lightImage_; }
    void SetLightImage(const std::string& image);
    const std::string& GetKeySetImage() const { return keySetImage_; }
    void SetKeySetImage(const std::string& image);

    // The light overlay: `fade` is its opacity (0 transparent … 255 opaque),
    // `brightness` scales the picture's colours (0 black … 255 unchanged).
    // Both are clamped to 0..255 when drawn.
    void SetLightOverlay(uint32_t fade, int brightness, bool on);
    bool IsLightOverlayOn() const { return lightOn_; }
    uint32_t GetLightFade() const { return lightFade_; }
    int GetLightBrightness() const { return lightBrightness_; }

    // The colour an LED shows now, drawn over its light zone: `rgb` = red |
    // green << 8 | blue << 16, `level` 0 (nothing drawn) … 255 (full
    // strength; clamped). While a colour is set it takes the place of the
    // light overlay above, on or off: the light image, or without one the
    // pushed or hot image, is drawn in that colour; a button with none of
    // them gets a soft glow over its rectangle. Repaints only on a change.
    void SetLightColour(uint32_t rgb, int level);
    // Back to the light overlay as SetLightOverlay set it.
    void ClearLightColour();
    bool HasLightColour() const { return lightColourSet_; }
    uint32_t GetLightColour() const { return lightColour_; }
    int GetLightLevel() const { return lightLevel_; }

    // Non-zero hides the key-set overlay (hidden from the start).
    void SetKeySetOverlayHidden(int hidden);
    int GetKeySetOverlayHidden() const { return keySetHidden_; }

    // 1 when a selection panel's band took the key, 0 otherwise. In the
    // default look a marked key is outlined in the accent colour.
    void SetSelectedMark(int mark);
    int GetSelectedMark() const { return selectedMark_; }

    // A button named by its text, else its tooltip, else after the key in
    // its control name ("key_3" reads "Key 3"); selected while marked.
    ui::AccessibleInfo Accessible() const override;
    // "key_3" -> "Key 3", "left_button" -> "Left button".
    static std::string NameFromControlName(const std::string& name);

    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoEvent(ui::TEventUI& event) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

  private:
    void PaintLight(QPainter& painter);
    void PaintLightColour(QPainter& painter);
    void PaintGlow(QPainter& painter, const QColor& colour);
    // Draws `image` alone into a transparent layer of the button's size;
    // false when it could not be drawn.
    bool RenderLayer(QPainter& painter, const std::string& image, QImage& layer);

    std::string lightImage_;
    std::string keySetImage_;
    bool lightOn_ = false;
    uint32_t lightFade_ = 255;
    int lightBrightness_ = 200;
    int keySetHidden_ = 1;
    int selectedMark_ = 0;
    bool lightColourSet_ = false;
    uint32_t lightColour_ = 0;
    int lightLevel_ = 0;
};

}  // namespace nurak::controls
