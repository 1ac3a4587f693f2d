#pragma once

// A progress bar: a value in [min, max] shown as the filled part of a track.
// The fill is the `foreimage` (clipped to the filled part, or stretched into
// it with isstretchfore="true"), else `forecolor`, else the accent colour.
// Horizontal bars fill from the left, vertical ones from the bottom.

#include <optional>

#include "ui/label.h"

namespace nurak::ui {

class CProgressUI : public CLabelUI {
  public:
    CProgressUI();
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal = true);
    int GetMinValue() const { return min_; }
    // Raises the maximum (and the value) when they fall below the new minimum.
    void SetMinValue(int min);
    int GetMaxValue() const { return max_; }
    // Lowers the minimum (and the value) when they rise above the new maximum.
    void SetMaxValue(int max);
    int GetValue() const { return value_; }
    // Clamped to [min, max].
    virtual void SetValue(int value);
    UiColor GetForeColor() const { return foreColor_; }
    void SetForeColor(UiColor color);
    bool IsStretchForeImage() const { return stretchForeImage_; }
    void SetStretchForeImage(bool stretch);

    AccessibleInfo Accessible() const override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;

  protected:
    // The share of the range the value has reached, 0..1.
    double Proportion() const;
    // True when the skin gives no background, so the default track is drawn.
    bool UsesDefaultTrack() const;
    // Where the value is shown: the whole control, or the default track.
    virtual UiRect TrackRect() const;
    // The part of the track the value fills.
    UiRect FilledRect() const;
    // Corner radius of the default track.
    int TrackRadius() const;
    int Scale(int value) const;

    int value_ = 0;

  private:
    bool horizontal_ = true;
    int min_ = 0;
    int max_ = 100;
    UiColor foreColor_ = 0;
    bool stretchForeImage_ = false;
    // The `value` of a layout, applied again after `min` and `max` so the
    // order of the attributes does not matter.
    std::optional<int> layoutValue_;
};

}  // namespace nurak::ui
