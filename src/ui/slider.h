#pragma once

// A slider: a progress bar with a thumb the user drags. Pressing the track
// moves the value there; dragging moves it with the mouse in whole `step`s.
// While the button is held every change sends "movevaluechanged"; releasing
// it sends "valuechanged" once when the press changed the value. One wheel
// notch moves the value by one step and sends "valuechanged". Both carry the
// new value in lParam. SetValue from code sends nothing.

#include "ui/progress.h"

namespace nurak::ui {

class CSliderUI : public CProgressUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    int GetChangeStep() const { return step_; }
    // At least 1.
    void SetChangeStep(int step);
    // Scaled by the window's DPI.
    UiSize GetThumbSize() const;
    void SetThumbSize(UiSize size);
    // Where the thumb is drawn, in window coordinates.
    UiRect GetThumbRect() const;
    void SetThumbImage(const std::string& image);
    void SetThumbHotImage(const std::string& image);
    void SetThumbPushedImage(const std::string& image);
    bool IsDragging() const { return captured_; }

    // Offers one step up and down; the value may be set. Both do what the
    // wheel does: the value snaps to the steps and "valuechanged" is sent.
    AccessibleInfo Accessible() const override;
    bool DoAccessibleAction(AccessibleAction action) override;
    bool SetAccessibleValue(int value) override;

    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintStatusImage(QPainter& painter) override;

  protected:
    UiRect TrackRect() const override;

  private:
    // The value under a window point (with the grab offset), in steps.
    int ValueAt(UiPoint pt) const;
    int Snap(double raw) const;
    void EndDrag(UiPoint* releasedAt);
    void SetHot(bool hot);
    // A value the user chose outside a drag; "valuechanged" when it changed.
    void UserSetValue(int value);
    void PaintThumb(QPainter& painter);

    int step_ = 1;
    UiSize thumbSize_{16, 16};
    std::string thumbImage_;
    std::string thumbHotImage_;
    std::string thumbPushedImage_;
    bool hot_ = false;
    bool captured_ = false;
    bool movedWhileHeld_ = false;
    int valueAtPress_ = 0;
    // How far from the thumb's centre it was grabbed, along the slider.
    int grabOffset_ = 0;
};

}  // namespace nurak::ui
