#include "controls/select_panel.h"

#include <algorithm>

#include "controls/device_key_button.h"
#include "ui/attribute_text.h"
#include "ui/paint_manager.h"

namespace nurak::controls {

namespace {

// The band between two points, both corners' pixels included.
ui::UiRect Span(ui::UiPoint a, ui::UiPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

}  // namespace

std::string CSelectPanelUI::GetClass() const {
    return kClassName;
}

void* CSelectPanelUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CVerticalLayoutUI::GetInterface(name);
}

void CSelectPanelUI::DoEvent(ui::TEventUI& event) {
    CVerticalLayoutUI::DoEvent(event);
    switch (event.Type) {
        case ui::UiEventType::ButtonDown:
            if (!IsEnabled()) return;
            pressed_ = true;
            dragging_ = false;
            pressPoint_ = currentPoint_ = event.ptMouse;
            return;
        case ui::UiEventType::MouseMove:
            if (!pressed_) return;
            currentPoint_ = event.ptMouse;
            // A press that has not moved yet is still a click.
            if (!dragging_ && currentPoint_ == pressPoint_) return;
            dragging_ = true;
            selection_ = Span(pressPoint_, currentPoint_);
            NeedUpdate();
            return;
        case ui::UiEventType::ButtonUp: {
            if (!pressed_) return;
            const bool dragged = dragging_ || event.ptMouse != pressPoint_;
            pressed_ = false;
            dragging_ = false;
            currentPoint_ = event.ptMouse;
            if (!dragged) return;
            selection_ = Span(pressPoint_, currentPoint_);
            pressPoint_ = currentPoint_;
            MarkKeys();
            NeedUpdate();
            if (manager_) manager_->SendNotify(this, "click_select_end");
            return;
        }
        default:
            return;
    }
}

void CSelectPanelUI::MarkKeys() {
    // Direct children only: the program reads the marks of the panel's own
    // keys, and a panel nested inside keeps its own selection.
    for (ui::CControlUI* child : items_) {
        if (child->GetClass() != CDeviceKeyButtonUI::kClassName) continue;
        auto* key = dynamic_cast<CDeviceKeyButtonUI*>(child);
        if (key == nullptr) continue;
        key->SetSelectedMark(key->IsVisible() && key->GetPos().intersects(selection_) ? 1 : 0);
    }
}

}  // namespace nurak::controls
