#pragma once

// A vertical list of items (list elements; other controls may sit between
// them but cannot be selected) that scrolls vertically by default. One item
// is selected at a time: a press on an item, the arrow, Home, End and page
// keys while the list has the focus, or SelectItem. Every change of the
// selection by the user or by SelectItem sends "itemselect" (wParam = new,
// lParam = old index); Enter or a double click on an item sends
// "itemactivate" from the item. Removing items sends nothing: indexes move
// up and the selection follows its item, or is cleared with it.

#include "ui/linear_layout.h"
#include "ui/list_item.h"

namespace nurak::ui {

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
  public:
    CListUI();

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    // Selects the item, then the item sends "itemactivate".
    bool SelectItemActivate(int index);
    // Scrolls the item at `index` into view (once the list has its place).
    void EnsureVisible(int index);
    void ItemClicked(IListItemUI* item) override;

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    AccessibleInfo Accessible() const override;
    void SetPos(UiRect rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;

  protected:
    void ListInfoChanged(bool sizes) override;

  private:
    // The first selectable item from `index` on in `step` direction; -1
    // when there is none.
    int FindSelectable(int index, int step) const;
    void MoveSelection(int to, int step);

    CControlUI* current_ = nullptr;
    CControlUI* pendingVisible_ = nullptr;
};

}  // namespace nurak::ui
