/*
 * Implements a label that paints its text inside its text padding, in the enabled or disabled
 * color, and can take its width from its text. Also implements a text control: the same label
 * drawn with word breaking.
 */
#include "ui/label.h"

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

std::string CLabelUI::GetClass() const {
    return "LabelUI";
}

void* CLabelUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Label")) return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetAutoCalcWidth(bool on) {
    // Asks the parent for layout, because the label's width is estimated there.
    autoCalcWidth_ = on;
    NeedParentUpdate();
}

void CLabelUI::SetText(const std::string& text) {
    CControlUI::SetText(text);
    // Only an auto-width label asks for a new layout when its text changes.
    if (autoCalcWidth_) NeedParentUpdate();
}

AccessibleInfo CLabelUI::Accessible() const {
    AccessibleInfo info = CControlUI::Accessible();
    // A label that shows nothing but a picture is that picture.
    const bool picture = GetText().empty() && (!bkImage_.empty() || !foreImage_.empty());
    info.role = picture ? AccessibleRole::Graphic : AccessibleRole::StaticText;
    return info;
}

UiSize CLabelUI::EstimateSize(UiSize available) {
    UiSize size = CControlUI::EstimateSize(available);
    // Applies only when the base estimate gives no width. Example: text 80 wide with padding 4 and
    // 4 gives 88.
    if (autoCalcWidth_ && size.cx == 0) {
        const UiRect pad = GetTextPadding();
        size.cx = MeasureUiText(manager_, GetText(), font_).cx + pad.left + pad.right;
    }
    return size;
}

void CLabelUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "autocalcwidth"))
        SetAutoCalcWidth(ParseBool(value));
    else
        CControlUI::SetAttribute(name, value);
}

UiColor CLabelUI::ShownTextColor() const {
    // A color of 0 counts as unset and falls back to the default look.
    if (!IsEnabled()) return disabledTextColor_ != 0 ? disabledTextColor_ : look::kTextDisabled;
    return textColor_ != 0 ? textColor_ : look::kText;
}

void CLabelUI::PaintText(QPainter& painter) {
    DrawUiText(painter, manager_, rcItem_.deflate(GetTextPadding()), GetText(), ShownTextColor(), font_, textStyle_);
}

CTextUI::CTextUI() {
    // The word-break style reaches DrawUiText through PaintText.
    textStyle_ = DT_WORDBREAK;
}

std::string CTextUI::GetClass() const {
    return "TextUI";
}

void* CTextUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Text")) return this;
    return CLabelUI::GetInterface(name);
}

}  // namespace nurak::ui
