/*
 * Hosts a Qt editor in the control's widget and ties their states together. TextFieldHooks filters
 * the editor's focus events into EnterField/LeaveField; while the field is focused, it also
 * filters presses across the whole application, and a press elsewhere in the same window leaves
 * the field. EnterField first routes the focus through the paint manager, which calls back with a
 * SetFocus event; LeaveField clears both the manager's and the editor's focus and sends
 * "killfocus". SyncEditor copies the font, colours and alignment to the editor after changes and
 * before each paint. Painting draws a default panel and border when no skin is set, and never the
 * text.
 */
#include "ui/text_field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/control_widget.h"
#include "ui/default_look.h"
#include "ui/native_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"

namespace nurak::ui {

// Turns the editor's Qt focus into the field's, and while the field has the
// focus, watches for presses elsewhere in its window: those leave the field,
// as they would take the focus in a native form.
class TextFieldHooks : public QObject {
  public:
    explicit TextFieldHooks(CTextFieldUI* field) : field_(field) {}
    // Removes the application-wide filter if it is still installed, so no press reaches a
    // destroyed field.
    ~TextFieldHooks() override { WatchPresses(false); }

    void WatchPresses(bool on) {
        // Without an application instance nothing is installed and `watching_` stays as it was; a
        // repeated call with the same state does nothing.
        if (on == watching_ || QCoreApplication::instance() == nullptr) return;
        watching_ = on;
        if (on)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Focus events of the editor are handled first: FocusIn's result decides whether the event
        // is swallowed, while FocusOut is always passed on.
        if (watched == field_->editor_) {
            if (event->type() == QEvent::FocusIn) return FocusIn(static_cast<QFocusEvent*>(event)->reason());
            if (event->type() == QEvent::FocusOut) FocusOut(static_cast<QFocusEvent*>(event)->reason());
            return false;
        }
        if (watching_ &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
            // Only a press on a widget in the field's own top-level window counts, and not on the
            // control's widget or any of its descendants (the editor included). Presses in other
            // windows, or on objects that are not widgets, are ignored.
            auto* target = qobject_cast<QWidget*>(watched);
            QWidget* own = field_->widget();
            if (target != nullptr && target->window() == own->window() && target != own &&
                !own->isAncestorOf(target)) {
                // Clearing the editor's focus may already reach LeaveField through FocusOut; the
                // explicit call then returns at once because `focused_` is false.
                if (field_->editor_ != nullptr) field_->editor_->clearFocus();
                field_->LeaveField();
            }
        }
        // Presses are never swallowed; the widget pressed still receives them.
        return false;
    }

  private:
    // True to swallow the event.
    bool FocusIn(Qt::FocusReason reason) {
        // A popup (a combo's drop-down) borrows the keyboard for a while;
        // that is not leaving the field.
        if (reason == Qt::PopupFocusReason) return false;
        // `focusedWhenDeactivated_` tells a return of the keyboard to a window that had this field
        // focused apart from Qt's first pick in a newly opened window.
        if (reason == Qt::ActiveWindowFocusReason && !field_->focused_ && !focusedWhenDeactivated_) {
            // Qt's own pick of a first field when a window opens: the user
            // or the program chooses where typing goes.
            field_->editor_->clearFocus();
            return true;
        }
        focusedWhenDeactivated_ = false;
        field_->EnterField();
        return false;
    }

    void FocusOut(Qt::FocusReason reason) {
        if (reason == Qt::PopupFocusReason) return;
        // The window lost the keyboard: the field gets it back with it.
        if (reason == Qt::ActiveWindowFocusReason && field_->focused_) focusedWhenDeactivated_ = true;
        field_->LeaveField();
    }

    CTextFieldUI* field_;
    bool watching_ = false;
    bool focusedWhenDeactivated_ = false;
};

// `hooks_` has no parent object, so it lives exactly as long as the control and is deleted in the
// destructor.
CTextFieldUI::CTextFieldUI(const UiRect& padding) : hooks_(new TextFieldHooks(this)) {
    textPadding_ = padding;
}

CTextFieldUI::~CTextFieldUI() {
    // First, so that nothing the editor does while it goes reaches this
    // half-destroyed control.
    if (editor_ != nullptr) editor_->removeEventFilter(hooks_);
    // Deleting the hooks also removes any application-wide filter, and Qt drops the connections
    // that used SignalContext as their receiver.
    delete hooks_;
    hooks_ = nullptr;
}

// Precondition: `widget_` exists. Making the editor the focus proxy sends focus given to the
// control's widget on to the editor; SyncEditor at the end gives it the current font and colours.
void CTextFieldUI::HostEditor(QWidget* editor) {
    editor_ = editor;
    editor->setParent(widget_);
    editor->setAutoFillBackground(false);
    editor->installEventFilter(hooks_);
    widget_->setFocusProxy(editor);
    editor->show();
    SyncEditor();
}

QObject* CTextFieldUI::SignalContext() const {
    return hooks_;
}

uint32_t CTextFieldUI::GetControlFlags() const {
    // A disabled field is skipped by tabbing and does not set the cursor.
    return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0;
}

std::string CTextFieldUI::GetText() const {
    return EditorText();
}

void CTextFieldUI::SetText(const std::string& text) {
    // Calls CControlUI::GetText rather than this class's GetText, which reads the editor back.
    // Setting `shownFromKey_` lets a later ReloadText refill the editor again.
    text_ = text;
    shownFromKey_ = true;
    SetEditorText(CControlUI::GetText());
    Invalidate();
    NotifyAccessible(AccessibleChange::Value);
}

void CTextFieldUI::ReloadText() {
    CLabelUI::ReloadText();
    // After a language switch, only a resource-text field still showing its key's text is
    // refilled; after a user edit, `shownFromKey_` stays false until the next SetText. The tip
    // value is applied again, so its translation follows as well.
    if (resourceText_ && shownFromKey_) SetEditorText(CControlUI::GetText());
    SetTipValue(tipValue_);
}

void CTextFieldUI::UserEdited() {
    shownFromKey_ = false;
    // `text_` keeps what was typed, so the control's stored text matches the editor.
    text_ = EditorText();
    NotifyAccessible(AccessibleChange::Value);
    if (manager_) manager_->SendNotify(this, "textchanged");
}

void CTextFieldUI::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    ApplyReadOnly();
    Invalidate();
}

void CTextFieldUI::SetMaxChar(int count) {
    // Negative counts are stored as 0, which means no limit.
    maxChar_ = std::max(0, count);
    ApplyMaxChar();
}

void CTextFieldUI::SetTipValue(const std::string& tip) {
    tipValue_ = tip;
    ApplyTipValue(ShownTipValue());
    NotifyAccessible(AccessibleChange::Name);
}

std::string CTextFieldUI::ShownTipValue() const {
    // An empty tip is never looked up; otherwise a resource-text field asks the resource manager
    // for it, passing the class name along.
    const bool translate = resourceText_ && !tipValue_.empty();
    return translate ? CResourceManager::GetInstance()->GetText(tipValue_, GetClass()) : tipValue_;
}

AccessibleInfo CTextFieldUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    info.role = AccessibleRole::EditableText;
    // The text is the value; what names the field is its tooltip, else
    // the hint it shows while empty.
    info.name = GetToolTip();
    if (info.name.empty()) info.name = ShownTipValue();
    info.value = GetText();
    info.readOnly = readOnly_;
    info.editable = !readOnly_;
    info.actions = kAccessibleFocus;
    return info;
}

void CTextFieldUI::SetTipValueColor(UiColor color) {
    tipValueColor_ = color;
    SyncEditor();
}

void CTextFieldUI::SetFocusBorderColor(UiColor color) {
    focusBorderColor_ = color;
    Invalidate();
}

void CTextFieldUI::SetNormalImage(const std::string& image) {
    normalImage_ = image;
    Invalidate();
}
void CTextFieldUI::SetHotImage(const std::string& image) {
    hotImage_ = image;
    Invalidate();
}
void CTextFieldUI::SetFocusedImage(const std::string& image) {
    focusedImage_ = image;
    Invalidate();
}
void CTextFieldUI::SetDisabledImage(const std::string& image) {
    disabledImage_ = image;
    Invalidate();
}

void CTextFieldUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
    // Disabling drops hover and focus, so the border and images return to their resting look.
    if (!enabled) {
        hot_ = false;
        LeaveField();
    }
    if (editor_ != nullptr) editor_->setEnabled(enabled);
    SyncEditor();
}

void CTextFieldUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CLabelUI::SetManager(manager, parent, init);
    SyncEditor();
}

void CTextFieldUI::SetPos(UiRect rc, bool needInvalidate) {
    CLabelUI::SetPos(rc, needInvalidate);
    SyncEditor();
    if (editor_ == nullptr) return;
    // The editor sits relative to the item's top-left corner, inset by the text padding. Example:
    // item (100,50)-(300,80) with padding 4 on each side gives an editor at (4,4) of size 192x22.
    // A padding larger than the item clamps the size to 0. The geometry is only set when it
    // changed.
    const UiRect inner = rcItem_.deflate(GetTextPadding());
    const QRect geometry(inner.left - rcItem_.left, inner.top - rcItem_.top, std::max(0, inner.width()),
                         std::max(0, inner.height()));
    if (editor_->geometry() != geometry) editor_->setGeometry(geometry);
}

void CTextFieldUI::SyncEditor() {
    if (editor_ == nullptr) return;
    const QFont font = FontOf(manager_, font_);
    if (editor_->font() != font) editor_->setFont(font);
    EditorColors colors;
    colors.text = ShownTextColor();
    // A tip colour of 0 counts as unset, and the dim default colour is used instead.
    colors.placeholder = tipValueColor_ != 0 ? tipValueColor_ : look::kTextDim;
    ApplyEditorPalette(editor_, colors);
    ApplyAlignment();
}

void CTextFieldUI::EnterField() {
    // Nothing happens when the field is already focused or disabled.
    if (focused_ || !IsEnabled()) return;
    if (manager_ != nullptr && manager_->GetFocus() != this) {
        // The window's focus moves here first; it comes back through
        // the SetFocus event.
        manager_->SetFocus(this);
        return;
    }
    focused_ = true;
    // `focused_` is set before the editor takes the focus, so the FocusIn this causes re-enters
    // EnterField and returns at once.
    if (editor_ != nullptr && !editor_->hasFocus()) editor_->setFocus(Qt::OtherFocusReason);
    hooks_->WatchPresses(true);
    Invalidate();
    if (manager_) manager_->SendNotify(this, "setfocus");
}

void CTextFieldUI::LeaveField() {
    // `focused_` is cleared first, so the re-entrant calls caused by the manager's
    // SetFocus(nullptr) (a KillFocus event) and by clearFocus (a FocusOut) return at once and
    // "killfocus" is sent only once.
    if (!focused_) return;
    focused_ = false;
    hooks_->WatchPresses(false);
    BeforeLeave();
    if (manager_ != nullptr && manager_->GetFocus() == this) manager_->SetFocus(nullptr);
    if (editor_ != nullptr && editor_->hasFocus()) editor_->clearFocus();
    Invalidate();
    if (manager_) manager_->SendNotify(this, "killfocus");
}

void CTextFieldUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UiEventType::SetFocus:
            EnterField();
            return;
        case UiEventType::KillFocus:
            LeaveField();
            return;
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            // A press on the field around the editor.
            if (IsEnabled()) SetFocus();
            return;
        case UiEventType::MouseEnter:
            // A disabled field never becomes hot.
            hot_ = IsEnabled();
            Invalidate();
            return;
        case UiEventType::MouseLeave:
            hot_ = false;
            Invalidate();
            return;
        default:
            CLabelUI::DoEvent(event);
    }
}

void CTextFieldUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("readonly")) {
        SetReadOnly(ParseBool(value));
    } else if (is("maxchar")) {
        SetMaxChar(ParseInt(value, 0));
    } else if (is("tipvalue")) {
        SetTipValue(std::string(value));
    } else if (is("tipvaluecolor")) {
        // A value that does not parse as a colour is ignored and leaves the colour as it was.
        if (const auto c = ParseColor(value)) SetTipValueColor(*c);
    } else if (is("focusbordercolor")) {
        if (const auto c = ParseColor(value)) SetFocusBorderColor(*c);
    } else if (is("normalimage")) {
        SetNormalImage(std::string(value));
    } else if (is("hotimage")) {
        SetHotImage(std::string(value));
    } else if (is("focusedimage")) {
        SetFocusedImage(std::string(value));
    } else if (is("disabledimage")) {
        SetDisabledImage(std::string(value));
    } else {
        CLabelUI::SetAttribute(name, value);
        // Font, colours and alignment reach the editor.
        SyncEditor();
    }
}

bool CTextFieldUI::UsesDefaultLook() const {
    // The default look applies only when no background colour, background image or normal image is
    // set.
    return bkColor_ == 0 && bkImage_.empty() && normalImage_.empty();
}

void CTextFieldUI::DoPaint(QPainter& painter, const UiRect& paint) {
    // Font and colour setters only repaint; the editor follows here.
    SyncEditor();
    CLabelUI::DoPaint(painter, paint);
}

void CTextFieldUI::PaintBkColor(QPainter& painter) {
    if (!UsesDefaultLook()) {
        CLabelUI::PaintBkColor(painter);
        return;
    }
    // The corner radius scales with the window's DPI when the field has a manager.
    const int r = manager_ ? manager_->GetDPIObj()->Scale(look::kRadius) : look::kRadius;
    FillUiRect(painter, rcItem_, IsEnabled() ? look::kPanel : look::kWindow, {r, r});
}

void CTextFieldUI::PaintStatusImage(QPainter& painter) {
    const std::string* image = &normalImage_;
    // Priority: disabled, then focused, then hot, then normal, and each falls back to the normal
    // image when it is empty. The fore image is drawn on top in every state.
    if (!IsEnabled() && !disabledImage_.empty())
        image = &disabledImage_;
    else if (IsEnabled() && focused_ && !focusedImage_.empty())
        image = &focusedImage_;
    else if (IsEnabled() && hot_ && !hotImage_.empty())
        image = &hotImage_;
    if (!image->empty()) DrawImage(painter, *image);
    if (!foreImage_.empty()) DrawImage(painter, foreImage_);
}

void CTextFieldUI::PaintText(QPainter&) {
    // The editor shows the text.
}

UiColor CTextFieldUI::BorderColor() const {
    // Focus wins, with a focus border colour of 0 meaning the accent. An explicit border colour
    // comes next; otherwise the colour depends on hover.
    if (focused_) return focusBorderColor_ != 0 ? focusBorderColor_ : look::kAccent;
    if (borderColor_ != 0) return borderColor_;
    return hot_ && IsEnabled() ? look::kTextDim : look::kBorder;
}

void CTextFieldUI::PaintBorder(QPainter& painter) {
    const UiSize round = manager_ ? manager_->GetDPIObj()->Scale(borderRound_) : borderRound_;
    // A skin with both a border size and a border colour draws that border with DPI-scaled
    // corners. A skinned field lacking either gets no border, and the default 1 px border is drawn
    // only for the default look.
    if (GetBorderSize() > 0 && borderColor_ != 0) {
        FrameUiRect(painter, rcItem_, BorderColor(), GetBorderSize(), round);
        return;
    }
    if (!UsesDefaultLook()) return;
    const int r = manager_ ? manager_->GetDPIObj()->Scale(look::kRadius) : look::kRadius;
    FrameUiRect(painter, rcItem_, BorderColor(), 1, {r, r});
}

}  // namespace nurak::ui
