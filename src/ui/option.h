#pragma once

// Options: buttons that stay selected. Options of one `group` exclude each
// other; a click selects a grouped option and toggles one without group.
// Every change of the selection sends "selectchanged".

#include "ui/button.h"

namespace nurak::ui {

class COptionUI : public CButtonUI {
  public:
    ~COptionUI() override;
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    const std::string& GetGroup() const { return group_; }
    void SetGroup(const std::string& group);
    bool IsSelected() const { return selected_; }
    virtual void Selected(bool selected, bool triggerEvent = true);

    void SetSelectedImage(const std::string& image);
    void SetSelectedHotImage(const std::string& image);
    void SetSelectedPushedImage(const std::string& image);
    void SetSelectedForeImage(const std::string& image);
    void SetSelectedTextColor(UiColor color);
    void SetSelectedBkColor(UiColor color);

    bool Activate() override;
    // A radio button in a group, a checkable button without.
    AccessibleInfo Accessible() const override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;

  protected:
    bool UsesDefaultLook() const override;
    void PaintDefaultLook(QPainter& painter) override;

    bool selected_ = false;
    std::string group_;
    std::string selectedImage_;
    std::string selectedHotImage_;
    std::string selectedPushedImage_;
    std::string selectedForeImage_;
    UiColor selectedTextColor_ = 0;
    UiColor selectedBkColor_ = 0;
};

// An option without group, drawn as a box with a check mark when the skin
// gives no images.
class CCheckBoxUI : public COptionUI {
  public:
    CCheckBoxUI();
    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    bool IsChecked() const { return IsSelected(); }
    void SetCheck(bool check, bool triggerEvent = true) { Selected(check, triggerEvent); }
    AccessibleInfo Accessible() const override;
    void PaintText(QPainter& painter) override;

  protected:
    void PaintDefaultLook(QPainter& painter) override;
};

}  // namespace nurak::ui
