#include "controls/hand_img_button.h"

#include "ui/attribute_text.h"
#include "ui/paint_manager.h"

namespace nurak::controls {

using ui::EqualsNoCase;

std::string CHandImgButtonUI::GetClass() const {
    return kClassName;
}

void* CHandImgButtonUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, kClassName)) return this;
    return CButtonUI::GetInterface(name);
}

void CHandImgButtonUI::SetHandImage(const std::string& image) {
    handImage_ = image;
    Invalidate();
}

void CHandImgButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "handimage"))
        SetHandImage(std::string(value));
    else if (EqualsNoCase(name, "deletenormalimage"))
        SetDeleteNormalImage(std::string(value));
    else if (EqualsNoCase(name, "deletehotimage"))
        SetDeleteHotImage(std::string(value));
    else
        CButtonUI::SetAttribute(name, value);
}

void CHandImgButtonUI::DoEvent(ui::TEventUI& event) {
    switch (event.Type) {
        case ui::UiEventType::MouseEnter:
            CButtonUI::DoEvent(event);
            hover_.Entered(*this);
            return;
        case ui::UiEventType::MouseLeave:
            CButtonUI::DoEvent(event);
            hover_.Left(*this);
            return;
        default:
            // Presses, captured moves and releases are the button's: pushed
            // while held inside, "click" when released inside.
            CButtonUI::DoEvent(event);
            return;
    }
}

void CHandImgButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    // Image strings name skin-relative or absolute files alike; both go
    // through the window's image cache.
    if (!handImage_.empty()) DrawImage(painter, handImage_);
}

}  // namespace nurak::controls
