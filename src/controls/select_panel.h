#pragma once

// The container of a device picture's key buttons. Dragging on the panel
// spans a band between the press point and the cursor; on release every
// direct child of class "DeviceKeyButton" is marked 1 when its rectangle
// meets the band and 0 otherwise (hidden ones 0), and the panel sends
// "click_select_end". A click without movement marks nothing and sends
// nothing. The band includes the pixels under both corners, so a drag
// straight down still takes the keys it crosses. The panel draws no band:
// the program shows the marks its own way.

#include "ui/linear_layout.h"

namespace nurak::controls {

class CSelectPanelUI : public ui::CVerticalLayoutUI {
  public:
    static constexpr const char* kClassName = "SelectPanel";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    void DoEvent(ui::TEventUI& event) override;

    bool IsPressed() const { return pressed_; }
    bool IsDragging() const { return dragging_; }
    // The band of the running or last drag, in window coordinates.
    const ui::UiRect& GetSelectionRect() const { return selection_; }

  private:
    void MarkKeys();

    ui::UiPoint pressPoint_;
    ui::UiPoint currentPoint_;
    ui::UiRect selection_;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace nurak::controls
