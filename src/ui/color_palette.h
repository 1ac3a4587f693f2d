#pragma once

// A colour picker: a saturation/brightness plane for the current hue above a
// hue bar. Pressing or dragging in either changes the colour: every change
// while the button is held sends "colorchanged" with lParam 0, and releasing
// it sends "colorchanged" with lParam 1 when the press changed the colour;
// wParam is the colour (0xFFRRGGBB). SelectColor from code sends nothing.
//
// Attributes: palletheight (the plane's height; default: what the bar
// leaves), barheight, thumbimage (drawn centred on both markers).

#include "ui/control.h"

namespace nurak::ui {

class CColorPaletteUI : public CControlUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    // 0xFFRRGGBB; exactly the colour selected last.
    UiColor GetSelectColor() const { return color_; }
    // Opaque colours only: the alpha byte is ignored.
    void SelectColor(UiColor color);

    // Scaled by the window's DPI; 0 means "what the bar leaves".
    int GetPalletHeight() const;
    void SetPalletHeight(int height);
    int GetBarHeight() const;
    void SetBarHeight(int height);
    const std::string& GetThumbImage() const { return thumbImage_; }
    void SetThumbImage(const std::string& image);

    // Window coordinates of the two parts and of their markers.
    UiRect GetPlaneRect() const;
    UiRect GetBarRect() const;
    UiPoint GetPlaneMarker() const;
    UiPoint GetBarMarker() const;

    // A colour chooser whose value is the colour as "#RRGGBB".
    AccessibleInfo Accessible() const override;
    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintStatusImage(QPainter& painter) override;

  private:
    enum class Part { None, Plane, Bar };

    void PickAt(UiPoint pt);
    void PaintPlane(QPainter& painter, const UiRect& plane);
    void PaintBar(QPainter& painter, const UiRect& bar);
    void PaintMarker(QPainter& painter, UiPoint centre, UiSize defaultSize, bool round);
    int Scale(int value) const;

    UiColor color_ = 0xFFFF0000U;
    // What the markers show. Kept apart from the colour because greys and
    // black have no hue (and black no saturation) to derive them from.
    double hue_ = 0.0;  // 0..1
    double saturation_ = 1.0;
    double brightness_ = 1.0;
    int palletHeight_ = 0;
    int barHeight_ = 12;
    std::string thumbImage_;
    Part dragging_ = Part::None;
    UiColor colorAtPress_ = 0;
};

}  // namespace nurak::ui
