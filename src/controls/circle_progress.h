#pragma once

// A progress indicator drawn as a ring: a full disc in the background colour,
// the reached share of the range as a pie from the bottom, clockwise, in the
// foreground colour (or the fore image, clipped to the pie), and a white disc
// inset by 10 pixels on top that leaves the ring. The sweep is
// 360 × value ÷ (max − min), at most a full turn: a value of 0 shows no arc
// and a value of max − min a full ring. Without colours the ring takes the
// default look's panel and accent.

#include "ui/progress.h"

namespace nurak::controls {

class CCircleProgressUI : public ui::CProgressUI {
  public:
    static constexpr const char* kClassName = "CircleProgress";
    // Width of the ring, unscaled.
    static constexpr int kRingWidth = 10;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // The arc's sweep in degrees, 0..360.
    double SweepDegrees() const;

    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    // A text without its own colour is drawn dark, to be read on the white
    // disc.
    void PaintText(QPainter& painter) override;
};

}  // namespace nurak::controls
