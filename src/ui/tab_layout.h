#pragma once

// Shows one child at a time (`selectedid`), in the whole inner area.

#include "ui/container.h"

namespace nurak::ui {

class CTabLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    int GetCurSel() const { return current_; }
    // Shows child `index` and hides the others; sends "tabselect" with the
    // new index in wParam and the old one in lParam. False for an index
    // out of range.
    bool SelectItem(int index, bool triggerEvent = true);
    bool SelectItem(CControlUI* control, bool triggerEvent = true);

    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    void RemoveAll() override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    // A page tab list whose pages are its tabs, the shown one selected.
    AccessibleInfo Accessible() const override;
    void DescribeAccessibleChild(const CControlUI* child, AccessibleInfo& info) const override;

  protected:
    UiSize LayoutChildren(const UiRect& rc) override;

  private:
    void ShowOnly(int index);
    int current_ = -1;
    // `selectedid` read before the children were added.
    int pendingSelection_ = -1;
};

}  // namespace nurak::ui
