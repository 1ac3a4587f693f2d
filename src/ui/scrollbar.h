#pragma once

// The scroll bar of a scrolling container: a track with a thumb that can be
// dragged; a press on the track pages.

#include "ui/control.h"

namespace nurak::ui {

class CContainerUI;

class CScrollBarUI : public CControlUI {
  public:
    CScrollBarUI(CContainerUI* owner, bool horizontal);

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    bool IsHorizontal() const { return horizontal_; }
    // range: how far the content scrolls; page: the visible length.
    void SetScrollRange(int range, int page);
    int GetScrollRange() const { return range_; }
    void SetScrollPos(int pos);
    int GetScrollPos() const { return pos_; }
    // The thumb in window coordinates.
    UiRect GetThumbRect() const;

    // A scroll bar whose value is how far the content is scrolled; setting
    // it scrolls the container.
    AccessibleInfo Accessible() const override;
    bool SetAccessibleValue(int value) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(QPainter& painter, const UiRect& paint) override;

  private:
    CContainerUI* owner_;
    bool horizontal_;
    int range_ = 0;
    int page_ = 1;
    int pos_ = 0;
    bool dragging_ = false;
    bool hot_ = false;
    int dragStart_ = 0;
    int dragStartPos_ = 0;
};

}  // namespace nurak::ui
