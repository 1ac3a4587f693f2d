/*
 * Implements the single-line edit control by hosting a QLineEdit inside the CTextFieldUI base and
 * carrying the base's hooks onto it: text, maximum length, read-only, placeholder and alignment.
 * Number-only mode adds a digits validator. ClampValue keeps the value within optional minimum and
 * maximum bounds when Enter is pressed or BeforeLeave runs. The numberonly, minvalue, maxvalue and
 * password attributes are handled here, and all others go to the base.
 */
#include "ui/edit.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <charconv>
#include <climits>

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

namespace {

constexpr int kDefaultMaxChar = 255;

// A whole number as written, nothing for anything else.
std::optional<int> IntAttribute(std::string_view value) {
    // ParseInt gives its fallback for anything but a number: two different
    // fallbacks agree only on a real one.
    const int a = ParseInt(value, 0);
    const int b = ParseInt(value, 1);
    // "42" gives 42 both times and is kept, while "abc" gives 0 and 1 and is rejected.
    if (a != b) return std::nullopt;
    return a;
}

}  // namespace

CEditUI::CEditUI() : CTextFieldUI({8, 0, 8, 0}), edit_(new QLineEdit) {
    edit_->setFrame(false);
    HostEditor(edit_);
    maxChar_ = kDefaultMaxChar;
    // Gives a new field a 255-character maximum length.
    ApplyMaxChar();
    // textEdited comes from the user only, never from setText.
    QObject::connect(edit_, &QLineEdit::textEdited, SignalContext(), [this] { UserEdited(); });
    QObject::connect(edit_, &QLineEdit::returnPressed, SignalContext(), [this] {
        // Enter commits the value like leaving the field does.
        ClampValue();
        // The notification goes out after clamping, so a listener reading the text sees the
        // clamped value.
        if (manager_) manager_->SendNotify(this, "return");
    });
}

std::string CEditUI::GetClass() const {
    return "EditUI";
}

void* CEditUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Edit")) return this;
    return CTextFieldUI::GetInterface(name);
}

std::string CEditUI::EditorText() const {
    return edit_->text().toStdString();
}

void CEditUI::SetEditorText(const std::string& text) {
    edit_->setText(QString::fromStdString(text));
}

// A maxChar_ of zero or below means no limit. For example, 10 caps input at ten characters, while
// 0 sets 32767.
void CEditUI::ApplyMaxChar() {
    // QLineEdit's own ceiling stands for "no limit".
    edit_->setMaxLength(maxChar_ > 0 ? maxChar_ : 32767);
}

void CEditUI::ApplyReadOnly() {
    edit_->setReadOnly(readOnly_);
}

void CEditUI::ApplyTipValue(const std::string& shown) {
    edit_->setPlaceholderText(QString::fromStdString(shown));
}

void CEditUI::ApplyAlignment() {
    Qt::Alignment align = Qt::AlignVCenter;
    // Centre wins over right when both flags are set, anything else aligns left, and the text is
    // always centred vertically.
    if (textStyle_ & DT_CENTER)
        align |= Qt::AlignHCenter;
    else if (textStyle_ & DT_RIGHT)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    if (edit_->alignment() != align) edit_->setAlignment(align);
}

void CEditUI::SetNumberOnly(bool on) {
    // Setting the same mode again returns early, so the current validator is not replaced.
    if (on == numberOnly_) return;
    numberOnly_ = on;
    // The old validator is taken before the new one is set and deleted afterwards, since
    // setValidator does not delete it. The new one is parented to the edit.
    const QValidator* old = edit_->validator();
    if (on) {
        // Only digits are accepted, with no sign, so negative values cannot be typed.
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit_->setValidator(new QRegularExpressionValidator(digits, edit_));
    } else {
        edit_->setValidator(nullptr);
    }
    delete old;
}

int CEditUI::GetMinValue() const {
    // Without a set bound, the extreme of int is reported.
    return minValue_.value_or(INT_MIN);
}

void CEditUI::SetMinValue(int value) {
    minValue_ = value;
}

int CEditUI::GetMaxValue() const {
    return maxValue_.value_or(INT_MAX);
}

void CEditUI::SetMaxValue(int value) {
    maxValue_ = value;
}

void CEditUI::SetPasswordMode(bool on) {
    password_ = on;
    edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

// A negative start clears the selection. A negative or too-large end means the end of the text,
// and reversed ends are swapped. With text "hello", SetSel(4, 1) selects 3 characters from 1, and
// SetSel(2, -1) selects 2 to 5.
void CEditUI::SetSel(int start, int end) {
    if (start < 0) {
        edit_->deselect();
        return;
    }
    const int length = static_cast<int>(edit_->text().size());
    start = std::min(start, length);
    if (end < 0 || end > length) end = length;
    if (end < start) std::swap(start, end);
    edit_->setSelection(start, end - start);
}

void CEditUI::SetSelAll() {
    edit_->selectAll();
}

void CEditUI::BeforeLeave() {
    ClampValue();
}

void CEditUI::ClampValue() {
    // Clamping runs only in number-only mode with at least one bound set. Empty text is left as it
    // is.
    if (!numberOnly_ || (!minValue_ && !maxValue_)) return;
    const std::string text = EditorText();
    if (text.empty()) return;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        value = LLONG_MAX;  // only digits get in: a number too long for any range
    else if (error != std::errc() || end != text.data() + text.size())
        return;  // the program's own text, not a number
    // With min 10 and max 100, "5" becomes "10", "250" becomes "100", and "50" is left alone.
    long long clamped = value;
    // With the bounds the wrong way round the maximum wins.
    if (minValue_) clamped = std::max(clamped, static_cast<long long>(*minValue_));
    if (maxValue_) clamped = std::min(clamped, static_cast<long long>(*maxValue_));
    if (clamped == value) return;
    // text_ is updated together with the editor because setText does not fire textEdited, so
    // UserEdited will not run for this change.
    text_ = std::to_string(clamped);
    SetEditorText(text_);
}

AccessibleInfo CEditUI::Accessible() const {
    AccessibleInfo info = CTextFieldUI::Accessible();
    // For password fields the reported value is the masked display text, not the real text.
    if (password_) {
        info.password = true;
        info.value = edit_->displayText().toStdString();
    }
    return info;
}

void CEditUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("numberonly")) {
        SetNumberOnly(ParseBool(value));
    } else if (is("minvalue")) {
        // A minvalue or maxvalue that is not a whole number is ignored, which keeps any earlier
        // bound.
        if (const auto v = IntAttribute(value)) SetMinValue(*v);
    } else if (is("maxvalue")) {
        if (const auto v = IntAttribute(value)) SetMaxValue(*v);
    } else if (is("password")) {
        SetPasswordMode(ParseBool(value));
    } else {
        CTextFieldUI::SetAttribute(name, value);
    }
}

}  // namespace nurak::ui
