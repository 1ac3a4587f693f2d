#pragma once

// A list row whose content is the skin's item layout
// (XML/CustomControlXML/ComboEditElementItem.xml: "text1", "text2" and the
// "delay_edit" field). It behaves as a list item with keyboard activation:
// a press selects it (Ctrl toggles), the release sends "itemclick", a double
// click activates it ("itemactivate"), and Enter while it has the keyboard
// activates it and sends "return"; other keys go to its list. Presses on
// plain parts of the layout (labels, icons, the layout itself) are the row's,
// so the whole row answers the mouse alike; its field keeps its own. A "selectchanged" or "return" from one
// of its own controls sets its changed flag.
//
// Layout attributes `text1`, `text2` and `delay` give the parts their first
// texts (the program sets them itself); `normalimage`, `hotimage` and
// `selectedimage` are ignored: the row's look is its list's.

#include <string>

#include "ui/list_elements.h"

namespace nurak::ui {
class CEditUI;
}

namespace nurak::controls {

class PlainPartEvents;

class CComboEditContainerElementUI : public ui::CListContainerElementUI, public ui::INotifyUI {
  public:
    static constexpr const char* kClassName = "ComboEditContainerElement";
    static constexpr const char* kItemLayout = "XML\\CustomControlXML\\ComboEditElementItem.xml";

    CComboEditContainerElementUI();
    ~CComboEditContainerElementUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // Parts of the item layout; nullptr when the layout lacks them.
    ui::CControlUI* GetText1() const { return text1_; }
    ui::CControlUI* GetText2() const { return text2_; }
    ui::CEditUI* GetDelayEdit() const { return delayEdit_; }
    // Why the item layout could not be built (the row then keeps the
    // children it had); empty when it was.
    const std::string& GetLayoutError() const { return layoutError_; }

    bool IsChanged() const { return changed_; }
    void SetChanged(bool changed) { changed_ = changed; }

    void DoInit() override;
    void SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init = true) override;
    void DoEvent(ui::TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void Notify(ui::TNotifyUI& msg) override;

  private:
    bool Contains(const ui::CControlUI* control) const;

    ui::CControlUI* text1_ = nullptr;
    ui::CControlUI* text2_ = nullptr;
    ui::CEditUI* delayEdit_ = nullptr;
    std::string layoutError_;
    // Texts of the layout attributes, given to the parts once they exist.
    std::string text1Preset_;
    std::string text2Preset_;
    std::string delayPreset_;
    bool changed_ = false;
    bool pressed_ = false;
    ui::CPaintManagerUI* listening_ = nullptr;
    PlainPartEvents* plainParts_ = nullptr;
};

}  // namespace nurak::controls
