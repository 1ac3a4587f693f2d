/*
 * Runs a push button as a small state machine held in state_. Mouse events set and clear the hot,
 * pushed and captured bits, and a release inside the button, Space or Return calls Activate, which
 * sends "click". The paint overrides read the same bits to choose the background colour, the state
 * image, the fore image and the text colour. When the skin gives no image, background image or
 * colour, they fall back to a drawn default look.
 */
#include "ui/button.h"

#include <QPainter>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

CButtonUI::CButtonUI() {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

std::string CButtonUI::GetClass() const {
    return "ButtonUI";
}

void* CButtonUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Button")) return this;
    return CLabelUI::GetInterface(name);
}

uint32_t CButtonUI::GetControlFlags() const {
    // A disabled button returns no flags, so it is neither a tab stop nor given the cursor.
    return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0;
}

bool CButtonUI::Activate() {
    // The base may refuse activation, and then no "click" is sent. Without a manager the
    // activation still succeeds but nobody is notified.
    if (!CControlUI::Activate()) return false;
    if (manager_) manager_->SendNotify(this, "click");
    return true;
}

AccessibleInfo CButtonUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    info.role = AccessibleRole::Button;
    info.actions = kAccessiblePress;
    return info;
}

void CButtonUI::SetEnabled(bool enabled) {
    CControlUI::SetEnabled(enabled);
    // Clearing the mouse bits stops a button disabled mid-press from staying drawn hot or pushed.
    // Its later release also finds no capture, so it cannot click.
    if (!enabled) state_ &= ~(UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED);
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        // A double click counts as a fresh press, so the second click of a fast pair also
        // activates on its release.
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            if (rcItem_.contains(event.ptMouse) && IsEnabled()) {
                state_ |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
            }
            return;
        case UiEventType::MouseMove:
            // Dragging out of a captured button un-pushes it and dragging back in pushes it again;
            // the capture itself lasts until the release.
            if (state_ & UISTATE_CAPTURED) {
                if (rcItem_.contains(event.ptMouse))
                    state_ |= UISTATE_PUSHED;
                else
                    state_ &= ~UISTATE_PUSHED;
                Invalidate();
            }
            return;
        case UiEventType::ButtonUp:
            if (state_ & UISTATE_CAPTURED) {
                // The position is read before the bits are cleared. A release outside the button
                // only ends the press and sends no click.
                const bool inside = rcItem_.contains(event.ptMouse);
                state_ &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (inside) Activate();
            }
            return;
        case UiEventType::MouseEnter:
            if (IsEnabled()) {
                state_ |= UISTATE_HOT;
                Invalidate();
            }
            return;
        case UiEventType::MouseLeave:
            state_ &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UiEventType::KeyDown:
            // Only Space and Return activate. Other keys go on to the label's handling, while the
            // mouse cases above return without it.
            if (event.chKey == ' ' || event.chKey == 0x01000004 /* Return */) {
                Activate();
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(const std::string& image) {
    images_.normal = image;
    Invalidate();
}
void CButtonUI::SetHotImage(const std::string& image) {
    images_.hot = image;
    Invalidate();
}
void CButtonUI::SetPushedImage(const std::string& image) {
    images_.pushed = image;
    Invalidate();
}
void CButtonUI::SetFocusedImage(const std::string& image) {
    images_.focused = image;
    Invalidate();
}
void CButtonUI::SetDisabledImage(const std::string& image) {
    images_.disabled = image;
    Invalidate();
}
void CButtonUI::SetHotForeImage(const std::string& image) {
    hotForeImage_ = image;
    Invalidate();
}
void CButtonUI::SetPushedForeImage(const std::string& image) {
    pushedForeImage_ = image;
    Invalidate();
}
void CButtonUI::SetHotBkColor(UiColor color) {
    hotBkColor_ = color;
    Invalidate();
}
void CButtonUI::SetPushedBkColor(UiColor color) {
    pushedBkColor_ = color;
    Invalidate();
}
void CButtonUI::SetHotTextColor(UiColor color) {
    hotTextColor_ = color;
    Invalidate();
}
void CButtonUI::SetPushedTextColor(UiColor color) {
    pushedTextColor_ = color;
    Invalidate();
}
void CButtonUI::SetFocusedTextColor(UiColor color) {
    focusedTextColor_ = color;
    Invalidate();
}

void CButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    const auto color = [&](void (CButtonUI::*set)(UiColor)) {
        if (const auto c = ParseColor(value)) (this->*set)(*c);
    };
    // The state-image attributes are tried first. A colour attribute whose value does not parse is
    // ignored, and the previous colour stays.
    if (images_.SetAttribute(name, value))
        Invalidate();
    else if (is("hotforeimage"))
        SetHotForeImage(std::string(value));
    else if (is("pushedforeimage"))
        SetPushedForeImage(std::string(value));
    else if (is("hotbkcolor"))
        color(&CButtonUI::SetHotBkColor);
    else if (is("pushedbkcolor"))
        color(&CButtonUI::SetPushedBkColor);
    else if (is("hottextcolor"))
        color(&CButtonUI::SetHotTextColor);
    else if (is("pushedtextcolor"))
        color(&CButtonUI::SetPushedTextColor);
    else if (is("focusedtextcolor"))
        color(&CButtonUI::SetFocusedTextColor);
    else
        CLabelUI::SetAttribute(name, value);
}

bool CButtonUI::UsesDefaultLook() const {
    // Throughout this class a colour of 0 means "none". So only a button with no normal image, no
    // background image and no background colour gets the default look.
    return images_.normal.empty() && bkImage_.empty() && bkColor_ == 0;
}

void CButtonUI::PaintDefaultLook(QPainter& painter) {
    const int r = manager_ ? manager_->GetDPIObj()->Scale(look::kRadius) : look::kRadius;
    UiColor fill = look::kControl;
    // Disabled wins over pushed, and pushed wins over hot; the accent border below appears only
    // while the button is hot and enabled.
    if (!IsEnabled())
        fill = look::kPanel;
    else if (state_ & UISTATE_PUSHED)
        fill = look::kControlPushed;
    else if (state_ & UISTATE_HOT)
        fill = look::kControlHot;
    FillUiRect(painter, rcItem_, fill, {r, r});
    FrameUiRect(painter, rcItem_, (state_ & UISTATE_HOT) && IsEnabled() ? look::kAccent : look::kBorder, 1, {r, r});
}

void CButtonUI::PaintBkColor(QPainter& painter) {
    if (UsesDefaultLook()) {
        PaintDefaultLook(painter);
        return;
    }
    UiColor color = bkColor_;
    // Pushed wins over hot, and a state colour of 0 falls back to the plain background; when that
    // is 0 as well, nothing is filled.
    if ((state_ & UISTATE_PUSHED) && pushedBkColor_ != 0)
        color = pushedBkColor_;
    else if ((state_ & UISTATE_HOT) && hotBkColor_ != 0)
        color = hotBkColor_;
    if (color != 0) FillUiRect(painter, rcItem_, color);
}

void CButtonUI::PaintStatusImage(QPainter& painter) {
    const auto first = [](std::initializer_list<const std::string*> images) -> const std::string* {
        for (const std::string* i : images)
            if (!i->empty()) return i;
        return nullptr;
    };
    if (const std::string* image =
            images_.Pick(IsEnabled(), (state_ & UISTATE_PUSHED) != 0, (state_ & UISTATE_HOT) != 0, IsFocused()))
        DrawImage(painter, *image);

    const std::string* fore = nullptr;
    // The fore image falls back from the most specific state to the plain one. Pushed with no
    // pushed fore image uses the hot one and then foreImage_, and a disabled button only shows
    // foreImage_.
    if ((state_ & UISTATE_PUSHED) && IsEnabled())
        fore = first({&pushedForeImage_, &hotForeImage_, &foreImage_});
    else if ((state_ & UISTATE_HOT) && IsEnabled())
        fore = first({&hotForeImage_, &foreImage_});
    else
        fore = first({&foreImage_});
    if (fore) DrawImage(painter, *fore);
}

UiColor CButtonUI::StateTextColor() const {
    // Disabled text ignores the state colours. Otherwise pushed, hot and focused are tried in that
    // order, each only when set to a non-zero colour.
    if (!IsEnabled()) return ShownTextColor();
    if ((state_ & UISTATE_PUSHED) && pushedTextColor_ != 0) return pushedTextColor_;
    if ((state_ & UISTATE_HOT) && hotTextColor_ != 0) return hotTextColor_;
    if (IsFocused() && focusedTextColor_ != 0) return focusedTextColor_;
    return ShownTextColor();
}

void CButtonUI::PaintText(QPainter& painter) {
    DrawUiText(painter, manager_, rcItem_.deflate(GetTextPadding()), GetText(), StateTextColor(), font_, textStyle_);
}

}  // namespace nurak::ui
