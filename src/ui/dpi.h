#pragma once

// A window's DPI and the scaling of layout values by it (96 DPI = 100 %).

#include "ui/ui_types.h"

namespace nurak::ui {

class CDPI {
  public:
    int GetDPI() const { return dpi_; }
    // Percent of 96 DPI.
    int GetScale() const { return dpi_ * 100 / 96; }
    // Values outside 48..480 are ignored.
    void SetScale(int dpi) {
        if (dpi >= 48 && dpi <= 480) dpi_ = dpi;
    }
    int Scale(int value) const { return value * dpi_ / 96; }
    UiSize Scale(UiSize s) const { return {Scale(s.cx), Scale(s.cy)}; }
    UiRect Scale(UiRect r) const { return {Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)}; }
    int Unscale(int value) const { return value * 96 / dpi_; }

  private:
    int dpi_ = 96;
};

}  // namespace nurak::ui
