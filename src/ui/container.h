#pragma once

// A control with children. The plain container gives each child the whole
// inner area (inset, then the child's padding; a fixed width or height is
// kept, anchored top-left); floating children sit at their `pos` relative to
// the container. Containers scroll when `vscrollbar`/`hscrollbar` is on and
// the content is larger than the inner area.

#include <vector>

#include "ui/control.h"

namespace nurak::ui {

class CScrollBarUI;

class CContainerUI : public CControlUI {
  public:
    CContainerUI();
    ~CContainerUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(CControlUI* control) const;
    bool SetItemIndex(CControlUI* control, int index);
    int GetCount() const { return static_cast<int>(items_.size()); }
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    // Removes and (unless doNotDestroy or auto-destroy is off) deletes.
    virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
    virtual bool RemoveAt(int index, bool doNotDestroy = false);
    virtual void RemoveAll();

    UiRect GetInset() const;
    void SetInset(const UiRect& inset);
    int GetChildPadding() const;
    void SetChildPadding(int padding);
    bool IsAutoDestroy() const { return autoDestroy_; }
    void SetAutoDestroy(bool on) { autoDestroy_ = on; }

    // ---- scrolling
    void EnableScrollBar(bool vertical, bool horizontal = false);
    CScrollBarUI* GetVerticalScrollBar() const { return vscroll_; }
    CScrollBarUI* GetHorizontalScrollBar() const { return hscroll_; }
    UiSize GetScrollPos() const { return scrollPos_; }
    UiSize GetScrollRange() const { return scrollRange_; }
    void SetScrollPos(UiSize pos);
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();
    void HomeUp();
    void EndDown();
    // Scrolls so that `rc` (window coordinates of a child) is inside.
    void ScrollIntoView(const UiRect& rc);

    // A pane, or a grouping when it has a name (text or tooltip).
    AccessibleInfo Accessible() const override;
    void SetPos(UiRect rc, bool needInvalidate = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void DoEvent(TEventUI& event) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void ReloadText() override;

  protected:
    // Lays out the children in `rc` (the inner area, scroll bars taken off)
    // and gives the size the content needs.
    virtual UiSize LayoutChildren(const UiRect& rc);
    void PlaceFloat(CControlUI* child);
    // The inner area for children: the item rectangle less the inset.
    UiRect InnerRect() const;
    // Shows the scroll bars that the content needs; true when that changed
    // the inner area, so the children must be laid out again.
    bool ProcessScrollBars(const UiRect& inner, UiSize needed);

    std::vector<CControlUI*> items_;
    UiRect inset_;
    int childPadding_ = 0;
    bool autoDestroy_ = true;
    CScrollBarUI* vscroll_ = nullptr;
    CScrollBarUI* hscroll_ = nullptr;
    UiSize scrollPos_;
    UiSize scrollRange_;
};

// The first control below `root` (depth first, root itself left out) whose
// name matches without regard to case; works before the tree has a window.
CControlUI* FindDescendant(CControlUI* root, std::string_view name);

}  // namespace nurak::ui
