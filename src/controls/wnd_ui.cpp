#include "controls/wnd_ui.h"

#include <QPointer>
#include <QWidget>

#include "ui/attribute_text.h"
#include "ui/window_wnd.h"

namespace nurak::controls {

// What the hosted window was before it moved in, to give it back so.
struct CWndUI::Hosting {
    QPointer<QWidget> widget;
    QPointer<QWidget> formerParent;
    Qt::WindowFlags formerFlags;
};

CWndUI::CWndUI() = default;

CWndUI::~CWndUI() {
    // Our widget goes with us; the hosted window lives on without it.
    Detach();
}

std::string CWndUI::GetClass() const {
    return kClassName;
}

void* CWndUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CControlUI::GetInterface(name);
}

ui::AccessibleInfo CWndUI::Accessible() const {
    ui::AccessibleInfo info = CControlUI::Accessible();
    // The hosted window is its child.
    info.role = info.name.empty() ? ui::AccessibleRole::Pane : ui::AccessibleRole::Grouping;
    return info;
}

bool CWndUI::Attach(ui::WindowHandle window) {
    if (window == hosted_ && hosting_ != nullptr && hosting_->widget != nullptr) {
        Reposition();
        return true;
    }
    Detach();
    ui::CWindowWnd* wnd = ui::CWindowWnd::FromHandle(window);
    if (wnd == nullptr || wnd->widget() == nullptr) return false;
    QWidget* hosted = wnd->widget();
    hosting_ = std::make_unique<Hosting>();
    hosting_->widget = hosted;
    hosting_->formerParent = hosted->parentWidget();
    hosting_->formerFlags = hosted->windowFlags();
    hosted_ = window;
    // Reparenting hides it; Reposition shows it again with the control.
    hosted->setParent(widget(), Qt::Widget);
    Reposition();
    return true;
}

ui::WindowHandle CWndUI::Detach() {
    const ui::WindowHandle window = hosted_;
    hosted_ = 0;
    if (hosting_ == nullptr) return window;
    const std::unique_ptr<Hosting> hosting = std::move(hosting_);
    // A window destroyed meanwhile is no longer ours to give back.
    if (hosting->widget != nullptr && hosting->widget->parentWidget() == widget()) {
        hosting->widget->hide();
        hosting->widget->setParent(hosting->formerParent, hosting->formerFlags);
    }
    return ui::CWindowWnd::FromHandle(window) != nullptr ? window : 0;
}

void CWndUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    Reposition();
}

void CWndUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    Reposition();
}

void CWndUI::SetPos(ui::UiRect rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    Reposition();
}

void CWndUI::Reposition() {
    if (hosting_ == nullptr || hosting_->widget == nullptr || ui::CWindowWnd::FromHandle(hosted_) == nullptr)
        return;
    QWidget* hosted = hosting_->widget;
    // The control's widget spans the control's rectangle.
    const QRect area(0, 0, rcItem_.width(), rcItem_.height());
    if (hosted->geometry() != area) hosted->setGeometry(area);
    if (hosted->isVisibleTo(widget()) != IsVisible()) hosted->setVisible(IsVisible());
}

}  // namespace nurak::controls
