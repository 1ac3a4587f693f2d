#pragma once

// A push button: state images and colours for normal, hot, pushed, focused
// and disabled; "click" when pressed and released over it.

#include "ui/label.h"
#include "ui/state_images.h"

namespace nurak::ui {

class CButtonUI : public CLabelUI {
  public:
    CButtonUI();
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    bool Activate() override;
    AccessibleInfo Accessible() const override;
    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;

    const std::string& GetNormalImage() const { return images_.normal; }
    void SetNormalImage(const std::string& image);
    void SetHotImage(const std::string& image);
    void SetPushedImage(const std::string& image);
    void SetFocusedImage(const std::string& image);
    void SetDisabledImage(const std::string& image);
    void SetHotForeImage(const std::string& image);
    void SetPushedForeImage(const std::string& image);
    void SetHotBkColor(UiColor color);
    void SetPushedBkColor(UiColor color);
    void SetHotTextColor(UiColor color);
    void SetPushedTextColor(UiColor color);
    void SetFocusedTextColor(UiColor color);

    uint32_t GetButtonState() const { return state_; }

  protected:
    // True when the skin gives the button no look of its own, so the
    // default look is drawn.
    virtual bool UsesDefaultLook() const;
    virtual void PaintDefaultLook(QPainter& painter);
    UiColor StateTextColor() const;

    uint32_t state_ = 0;
    StateImages images_;
    std::string hotForeImage_;
    std::string pushedForeImage_;
    UiColor hotBkColor_ = 0;
    UiColor pushedBkColor_ = 0;
    UiColor hotTextColor_ = 0;
    UiColor pushedTextColor_ = 0;
    UiColor focusedTextColor_ = 0;
};

}  // namespace nurak::ui
