#pragma once

// What list-like controls (lists, combos) and their items know of each
// other. The owner keeps the selection and the look of its items; an item
// knows its owner, its index among the owner's children and whether it is
// selected. Owners answer GetInterface("ListOwner"), items "ListItem".

#include <string>
#include <string_view>

#include "ui/control.h"

namespace nurak::ui {

// How an owner's items look. Values as written in layouts (unscaled); a
// colour of 0 or an empty image means "not set": the default look is used.
struct TListInfoUI {
    int font = -1;
    uint32_t textStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    UiRect textPadding{8, 0, 8, 0};
    // Height of items without their own; 0 for the default.
    int itemHeight = 0;
    UiColor textColor = 0;
    UiColor bkColor = 0;
    std::string bkImage;
    UiColor hotTextColor = 0;
    UiColor hotBkColor = 0;
    std::string hotImage;
    UiColor selectedTextColor = 0;
    UiColor selectedBkColor = 0;
    std::string selectedImage;
    UiColor disabledTextColor = 0;
    UiColor disabledBkColor = 0;
    // A line under each item.
    UiColor lineColor = 0;
};

class IListItemUI;

class IListOwnerUI {
  public:
    virtual ~IListOwnerUI() = default;

    // The index of the selected item, -1 when none.
    virtual int GetCurSel() const = 0;
    // Selects the item at `index` (-1: none) and sends "itemselect" with
    // wParam = new, lParam = old index when `triggerEvent` and the
    // selection changed. False for an index that holds no selectable item.
    virtual bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true) = 0;
    // The user clicked an item; it is selected already.
    virtual void ItemClicked(IListItemUI* item) = 0;

    const TListInfoUI& GetListInfo() const { return listInfo_; }
    void SetItemFont(int font);
    void SetItemTextStyle(uint32_t style);
    void SetItemTextPadding(const UiRect& padding);
    void SetItemHeight(int height);
    void SetItemTextColor(UiColor color);
    void SetItemBkColor(UiColor color);
    void SetItemBkImage(const std::string& image);
    void SetItemHotTextColor(UiColor color);
    void SetItemHotBkColor(UiColor color);
    void SetItemHotImage(const std::string& image);
    void SetItemSelectedTextColor(UiColor color);
    void SetItemSelectedBkColor(UiColor color);
    void SetItemSelectedImage(const std::string& image);
    void SetItemDisabledTextColor(UiColor color);
    void SetItemDisabledBkColor(UiColor color);
    void SetItemLineColor(UiColor color);
    // Sets one `item...` layout attribute; false when `name` is none of them.
    bool SetItemAttribute(std::string_view name, std::string_view value);

  protected:
    // The look changed: items repaint, and lay out again when `sizes`.
    virtual void ListInfoChanged(bool sizes) = 0;

    TListInfoUI listInfo_;
};

class IListItemUI {
  public:
    virtual ~IListItemUI() = default;

    // Position among the owner's children; -1 outside a container.
    virtual int GetIndex() const = 0;
    virtual IListOwnerUI* GetOwner() const = 0;
    virtual void SetOwner(IListOwnerUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    // Shown by its own setting (SetVisible), whatever its parents' is: an
    // item of a list on a hidden page can still be selected.
    virtual bool IsOwnVisible() const = 0;
    // Selects or deselects the item through its owner (which sends
    // "itemselect" when `triggerEvent`). False when the owner refuses.
    virtual bool Select(bool select = true, bool triggerEvent = true) = 0;
};

// The item interface of a control; nullptr for controls that are no items.
inline IListItemUI* AsListItem(CControlUI* control) {
    return control ? static_cast<IListItemUI*>(control->GetInterface("ListItem")) : nullptr;
}

}  // namespace nurak::ui
