#pragma once

// Text controls: a one-line label and a wrapping text.

#include "ui/control.h"

namespace nurak::ui {

class CLabelUI : public CControlUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    bool GetAutoCalcWidth() const { return autoCalcWidth_; }
    // The width follows the text when no width is fixed.
    void SetAutoCalcWidth(bool on);

    AccessibleInfo Accessible() const override;
    UiSize EstimateSize(UiSize available) override;
    void SetText(const std::string& text) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintText(QPainter& painter) override;

  protected:
    UiColor ShownTextColor() const;

  private:
    bool autoCalcWidth_ = false;
};

// A label whose text wraps at its width.
class CTextUI : public CLabelUI {
  public:
    CTextUI();
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
};

}  // namespace nurak::ui
