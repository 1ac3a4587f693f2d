/*
 * A multi-line text field that hosts a QPlainTextEdit. Text arrives two ways: from the program
 * through SetEditorText, and from the user through the editor's textChanged signal into
 * EditorChanged. programChange_ marks the program's own edits so that the signals they raise
 * return early. lastText_ holds the text last seen, so UserEdited runs only on a real change.
 * maxChar_ is enforced both ways: by truncation when text is set, and by cutting the excess off
 * what was just typed.
 */
#include "ui/rich_edit.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/native_look.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

namespace {
constexpr int kScrollBarThickness = 10;
}

CRichEditUI::CRichEditUI() : CTextFieldUI({6, 4, 6, 4}), edit_(new QPlainTextEdit) {
    // Without a frame or document margin, the field's own padding decides the inset. Tab moves
    // focus on instead of inserting a tab.
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setTabChangesFocus(true);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->document()->setDocumentMargin(0);
    HostEditor(edit_);
    // Using SignalContext as the context object means Qt drops this connection when that object is
    // destroyed.
    QObject::connect(edit_, &QPlainTextEdit::textChanged, SignalContext(), [this] { EditorChanged(); });
}

std::string CRichEditUI::GetClass() const {
    return "RichEditUI";
}

void* CRichEditUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "RichEdit")) return this;
    return CTextFieldUI::GetInterface(name);
}

std::string CRichEditUI::EditorText() const {
    return edit_->toPlainText().toStdString();
}

void CRichEditUI::SetEditorText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // A maxChar_ of 0 or less means no limit. The length is counted in QString units.
    if (maxChar_ > 0 && shown.size() > maxChar_) shown.truncate(maxChar_);
    // The flag is set around setPlainText so that the textChanged it emits is ignored in
    // EditorChanged.
    programChange_ = true;
    edit_->setPlainText(shown);
    programChange_ = false;
    // lastText_ takes the possibly truncated text, so the next comparison is made against what is
    // shown.
    lastText_ = shown.toStdString();
}

void CRichEditUI::EditorChanged() {
    if (programChange_) return;
    const int length = static_cast<int>(edit_->toPlainText().size());
    if (maxChar_ > 0 && length > maxChar_) {
        // Take the excess off the end of what was just put in (the caret
        // stands behind it), as one undo step with the insertion.
        const int excess = length - maxChar_;
        // The caret marks the end of the insertion, and clamping keeps end - excess at 0 or more.
        // For example, with a limit of 10, pasting so the text has 13 units with the caret at 8
        // gives excess 3, removes units 5..8 and puts the caret at 5.
        const int end = std::clamp(edit_->textCursor().position(), excess, length);
        QTextCursor cursor(edit_->document());
        // Joining the previous edit block makes the cut part of the insertion's undo step.
        cursor.joinPreviousEditBlock();
        cursor.setPosition(end - excess);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        programChange_ = true;
        cursor.removeSelectedText();
        programChange_ = false;
        cursor.endEditBlock();
        QTextCursor caret = edit_->textCursor();
        caret.setPosition(end - excess);
        edit_->setTextCursor(caret);
    }
    std::string text = EditorText();
    // Typing at the limit inserts and then cuts back to the same text, which is reported as no
    // change.
    if (text == lastText_) return;
    lastText_ = std::move(text);
    UserEdited();
}

void CRichEditUI::ApplyMaxChar() {
    if (maxChar_ <= 0) return;
    const QString text = edit_->toPlainText();
    // Lowering the limit below the current length cuts the tail through SetEditorText, so no user
    // edit is reported.
    if (text.size() > maxChar_) SetEditorText(text.left(maxChar_).toStdString());
}

void CRichEditUI::ApplyReadOnly() {
    edit_->setReadOnly(readOnly_);
}

void CRichEditUI::ApplyTipValue(const std::string& shown) {
    edit_->setPlaceholderText(QString::fromStdString(shown));
}

void CRichEditUI::SetWordWrap(bool on) {
    wordWrap_ = on;
    edit_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

AccessibleInfo CRichEditUI::Accessible() const {
    AccessibleInfo info = CTextFieldUI::Accessible();
    info.multiLine = true;
    return info;
}

void CRichEditUI::SetPos(UiRect rc, bool needInvalidate) {
    CTextFieldUI::SetPos(rc, needInvalidate);
    // The bars are styled again on each placement with the DPI-scaled thickness.
    const int thickness = manager_ ? manager_->GetDPIObj()->Scale(kScrollBarThickness) : kScrollBarThickness;
    StyleScrollBar(edit_->verticalScrollBar(), thickness);
    StyleScrollBar(edit_->horizontalScrollBar(), thickness);
}

void CRichEditUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "wordwrap"))
        SetWordWrap(ParseBool(value, true));
    else
        CTextFieldUI::SetAttribute(name, value);
}

}  // namespace nurak::ui
