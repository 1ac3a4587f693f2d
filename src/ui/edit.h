#pragma once

// A one-line text field on a real QLineEdit. Number-only fields take digits
// only and, when a minimum or maximum is set, clamp their value into range
// when the user leaves the field or presses Enter (an empty field stays
// empty). Notifications: "textchanged" on every user edit, "setfocus",
// "killfocus" (after the clamp) and "return" on Enter.

#include <optional>

#include "ui/text_field.h"

class QLineEdit;

namespace nurak::ui {

class CEditUI : public CTextFieldUI {
  public:
    CEditUI();

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    bool IsNumberOnly() const { return numberOnly_; }
    void SetNumberOnly(bool on);
    // Unset bounds read as the int limits.
    int GetMinValue() const;
    void SetMinValue(int value);
    int GetMaxValue() const;
    void SetMaxValue(int value);
    bool IsPasswordMode() const { return password_; }
    void SetPasswordMode(bool on);

    // Selects characters [start, end); end -1 selects to the end, a
    // negative start selects nothing.
    void SetSel(int start, int end);
    void SetSelAll();

    // A password field's value is what it shows: masked.
    AccessibleInfo Accessible() const override;
    void SetAttribute(std::string_view name, std::string_view value) override;

  protected:
    std::string EditorText() const override;
    void SetEditorText(const std::string& text) override;
    void ApplyMaxChar() override;
    void ApplyReadOnly() override;
    void ApplyTipValue(const std::string& shown) override;
    void ApplyAlignment() override;
    void BeforeLeave() override;

  private:
    // Puts a number-only value into [min, max]; no notification.
    void ClampValue();

    QLineEdit* edit_;
    bool numberOnly_ = false;
    bool password_ = false;
    std::optional<int> minValue_;
    std::optional<int> maxValue_;
};

}  // namespace nurak::ui
