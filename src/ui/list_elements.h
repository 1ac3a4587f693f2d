#pragma once

// The items of lists and combos. A press selects the item through its owner
// (the owner sends "itemselect") and then the item sends "itemclick"; a
// double click sends "itemactivate". Hot and selected items are drawn with
// the owner's item colours and images, by default with the control-hot and
// the selection colour.

#include <memory>

#include "ui/label.h"
#include "ui/linear_layout.h"
#include "ui/list_item.h"

namespace nurak::ui {

class ListItemCore;
class ChildPressHook;

// An item that shows a text.
class CListLabelElementUI : public CLabelUI, public IListItemUI {
  public:
    CListLabelElementUI();
    ~CListLabelElementUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    int GetIndex() const override;
    IListOwnerUI* GetOwner() const override;
    void SetOwner(IListOwnerUI* owner) override;
    bool IsSelected() const override;
    bool IsOwnVisible() const override { return visible_; }
    bool Select(bool select = true, bool triggerEvent = true) override;
    bool IsHot() const;

    // Sends "itemactivate".
    bool Activate() override;
    // A list item; its press selects it as a click does.
    AccessibleInfo Accessible() const override;
    bool DoAccessibleAction(AccessibleAction action) override;
    UiSize EstimateSize(UiSize available) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintText(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

  private:
    std::unique_ptr<ListItemCore> core_;
};

// An item that holds any controls side by side. A press on a child that
// does not use the mouse itself (a label, an icon) counts as a press on the
// item; buttons and fields inside keep their presses.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
  public:
    CListContainerElementUI();
    ~CListContainerElementUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    uint32_t GetControlFlags() const override;

    int GetIndex() const override;
    IListOwnerUI* GetOwner() const override;
    void SetOwner(IListOwnerUI* owner) override;
    bool IsSelected() const override;
    bool IsOwnVisible() const override { return visible_; }
    bool Select(bool select = true, bool triggerEvent = true) override;
    bool IsHot() const;

    // Sends "itemactivate".
    bool Activate() override;
    // A list item; its press selects it as a click does.
    AccessibleInfo Accessible() const override;
    bool DoAccessibleAction(AccessibleAction action) override;
    UiSize EstimateSize(UiSize available) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

  private:
    friend class ChildPressHook;

    std::unique_ptr<ListItemCore> core_;
    ChildPressHook* childPresses_;
};

}  // namespace nurak::ui
