#pragma once

// A drop-down list: a flat field showing the selected item's text, holding
// list items as children (in layouts, `<Combo><ListLabelElement text="a"/>
// </Combo>`). A click opens a popup under the combo, as wide as the combo
// unless `dropboxsize` says otherwise, listing the visible items in the
// item look ("dropdown"); picking one selects it ("itemselect", wParam =
// new, lParam = old index) and closes the popup. A click outside or Escape
// closes it without change; arrow keys move the selection. Hidden items
// keep their index but are not offered.

#include "ui/container.h"
#include "ui/list_item.h"
#include "ui/state_images.h"

class QWidget;

namespace nurak::ui {

class ComboDropDown;

class CComboUI : public CContainerUI, public IListOwnerUI {
  public:
    CComboUI();
    ~CComboUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    // The selected item's text (a container item's first text); empty
    // when nothing is selected.
    std::string GetText() const override;
    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) override;
    // The same as SelectItem.
    bool SelectItem1(int index, bool takeFocus = false, bool triggerEvent = true);
    void ItemClicked(IListItemUI* item) override;

    // Width and height of the drop-down at most; a width of 0 takes the
    // combo's, a height of 0 fits all items.
    UiSize GetDropBoxSize() const;
    void SetDropBoxSize(UiSize size);

    // Opens the drop-down as a click does; false when the combo is hidden,
    // disabled, outside a window or offers no item.
    bool ShowDropDown();
    void CloseDropDown();
    bool IsDropDownOpen() const;
    // The drop-down's popup widget while it is open, else nullptr. The
    // offered items are inside it, where they can be clicked.
    QWidget* GetDropDownWidget() const;

    void SetNormalImage(const std::string& image);
    void SetHotImage(const std::string& image);
    void SetPushedImage(const std::string& image);
    void SetFocusedImage(const std::string& image);
    void SetDisabledImage(const std::string& image);

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    // A combo box named by its tooltip, valued by the selected item's text;
    // its press opens or closes the drop-down as a click does. Its items
    // are off screen while the drop-down is closed.
    AccessibleInfo Accessible() const override;
    bool DoAccessibleAction(AccessibleAction action) override;
    void DescribeAccessibleChild(const CControlUI* child, AccessibleInfo& info) const override;

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;

  protected:
    // The items show in the drop-down only: in the face they take no room.
    UiSize LayoutChildren(const UiRect& rc) override;
    void ListInfoChanged(bool sizes) override;

  private:
    friend class ComboDropDown;

    // Gives the items back to the face once the drop-down is gone.
    void DropDownClosed();
    // The first item from `index` on in `step` direction that the user
    // may pick; -1 when there is none.
    int FindSelectable(int index, int step) const;
    void MoveSelection(int step);
    bool UsesDefaultLook() const;

    CControlUI* current_ = nullptr;
    ComboDropDown* dropDown_ = nullptr;
    UiSize dropBoxSize_{0, 200};
    bool hot_ = false;
    StateImages images_;
};

}  // namespace nurak::ui
