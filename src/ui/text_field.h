#pragma once

// The shared part of the text entry controls: a real Qt editor hosted in
// the control's widget, drawn on the control's field (panel colour, a 1 px
// border that turns accent while focused, or the skin's images), with the
// control's font and text colour. The editor's keyboard focus is the
// control's: "setfocus" when it arrives, "killfocus" when it leaves (a
// press anywhere else in the window leaves the field). SetText changes the
// text without a notification; a resource-text field shows the translation
// of its key and takes it again after a language switch, until the user
// edits it.

#include <string>

#include "ui/label.h"

class QObject;
class QWidget;

namespace nurak::ui {

class TextFieldHooks;

class CTextFieldUI : public CLabelUI {
  public:
    ~CTextFieldUI() override;

    uint32_t GetControlFlags() const override;

    // The text as the field shows it (what the user typed).
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    void ReloadText() override;

    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    // At most `count` characters; 0 or less: no limit.
    int GetMaxChar() const { return maxChar_; }
    void SetMaxChar(int count);
    // Shown dimmed while the field is empty (a language key when the
    // control uses resource texts).
    const std::string& GetTipValue() const { return tipValue_; }
    void SetTipValue(const std::string& tip);
    void SetTipValueColor(UiColor color);
    void SetFocusBorderColor(UiColor color);
    void SetNormalImage(const std::string& image);
    void SetHotImage(const std::string& image);
    void SetFocusedImage(const std::string& image);
    void SetDisabledImage(const std::string& image);

    // An editable text named by its tooltip, else by its tip value; the
    // value is the text as shown.
    AccessibleInfo Accessible() const override;

    void SetEnabled(bool enabled = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(UiRect rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoPaint(QPainter& painter, const UiRect& paint) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;

  protected:
    // `padding`: the default room between the field's edge and the editor.
    explicit CTextFieldUI(const UiRect& padding);

    // Subclasses make their editor and hand it over once, in their
    // constructor; it becomes a child of the control's widget.
    void HostEditor(QWidget* editor);
    QWidget* Editor() const { return editor_; }
    // The receiver for connections to the editor's signals: they end with
    // the control.
    QObject* SignalContext() const;

    virtual std::string EditorText() const = 0;
    // Shows `text` without a "textchanged".
    virtual void SetEditorText(const std::string& text) = 0;
    virtual void ApplyMaxChar() = 0;
    virtual void ApplyReadOnly() = 0;
    virtual void ApplyTipValue(const std::string& shown) = 0;
    virtual void ApplyAlignment() {}
    // The tip value as shown (translated for a resource-text field).
    std::string ShownTipValue() const;
    // The user changed the text: keeps it and sends "textchanged".
    void UserEdited();
    // Runs when the field loses the focus, before "killfocus".
    virtual void BeforeLeave() {}

    int maxChar_ = 0;
    bool readOnly_ = false;

  private:
    friend class TextFieldHooks;

    void EnterField();
    void LeaveField();
    void SyncEditor();
    UiColor BorderColor() const;
    bool UsesDefaultLook() const;

    QWidget* editor_ = nullptr;
    TextFieldHooks* hooks_ = nullptr;
    bool hot_ = false;
    // The shown text is the key's (translation) rather than the user's.
    bool shownFromKey_ = true;
    std::string tipValue_;
    UiColor tipValueColor_ = 0;
    UiColor focusBorderColor_ = 0;
    std::string normalImage_;
    std::string hotImage_;
    std::string focusedImage_;
    std::string disabledImage_;
};

}  // namespace nurak::ui
