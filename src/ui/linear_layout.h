#pragma once

// Vertical and horizontal layouts: children one after another along the
// main axis, `childpadding` between them. A child with a fixed length keeps
// it; the length left over is shared by the children without one (the last
// of them takes the remainder), each kept within its min/max. Across the
// axis a child takes its fixed size or the whole inner area.

#include "ui/container.h"

namespace nurak::ui {

class CVerticalLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

  protected:
    UiSize LayoutChildren(const UiRect& rc) override;
};

class CHorizontalLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

  protected:
    UiSize LayoutChildren(const UiRect& rc) override;
};

}  // namespace nurak::ui
