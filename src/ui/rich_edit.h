#pragma once

// A multi-line plain text field on a real QPlainTextEdit. Enter starts a new
// line; Tab moves on to the next control. Notifications: "textchanged" on
// every user edit, "setfocus" and "killfocus".

#include "ui/text_field.h"

class QPlainTextEdit;

namespace nurak::ui {

class CRichEditUI : public CTextFieldUI {
  public:
    CRichEditUI();

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    bool IsWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);

    AccessibleInfo Accessible() const override;
    void SetPos(UiRect rc, bool needInvalidate = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;

  protected:
    std::string EditorText() const override;
    void SetEditorText(const std::string& text) override;
    void ApplyMaxChar() override;
    void ApplyReadOnly() override;
    void ApplyTipValue(const std::string& shown) override;

  private:
    // After any change: cuts what went past the limit off the insertion and
    // reports a real change of the user's.
    void EditorChanged();

    QPlainTextEdit* edit_;
    bool wordWrap_ = true;
    bool programChange_ = false;
    std::string lastText_;
};

}  // namespace nurak::ui
