/*
 * Wraps a Qt tray icon behind a window-message interface. Each recognised click is posted to the
 * owner window as the caller's message, with the icon id in wParam and a mouse message in lParam.
 * The picture comes from the resource manager's file for the id, else the application's window
 * icon, else a drawn accent dot. CreateTrayIcon replaces any earlier icon and shows the new one;
 * DeleteTrayIcon hides the icon and defers its deletion.
 */
#include "ui/tray_icon.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/default_look.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"
#include "ui/window_wnd.h"

namespace nurak::ui {

namespace {

// Activation reasons are mapped to the mouse-button messages; any other reason gives 0, and the
// handler then posts nothing.
intptr_t MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONUP;
        case QSystemTrayIcon::Context:
            return WM_RBUTTONUP;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONUP;
        default:
            return 0;
    }
}

QIcon TrayIconOf(unsigned iconId) {
    const std::string file = CResourceManager::GetInstance()->GetIconFile(iconId);
    // A missing file, or one Qt loads as a null icon, falls through to the next source.
    if (!file.empty() && QFileInfo::exists(QString::fromStdString(file))) {
        QIcon icon(QString::fromStdString(file));
        if (!icon.isNull()) return icon;
    }
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    // An icon without picture takes no room in the tray and cannot be
    // clicked: a plain accent dot keeps the program reachable.
    QPixmap dot(32, 32);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(look::kAccent));
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    painter.end();
    return QIcon(dot);
}

}  // namespace

struct CTrayIcon::Impl {
    QSystemTrayIcon* tray = nullptr;
    bool shown = false;
};

CTrayIcon::CTrayIcon() : impl_(std::make_unique<Impl>()) {}

CTrayIcon::~CTrayIcon() {
    DeleteTrayIcon();
}

bool CTrayIcon::CreateTrayIcon(WindowHandle owner, unsigned iconId, const std::string& tooltip, uint32_t message) {
    // An owner that is not a known window creates nothing and leaves any existing icon in place.
    if (CWindowWnd::FromHandle(owner) == nullptr) return false;
    DeleteTrayIcon();
    auto* tray = new QSystemTrayIcon(TrayIconOf(iconId));
    tray->setToolTip(QString::fromStdString(tooltip));
    // The tray object is the connection context, so the handler is destroyed with it. The captures
    // are by value, so the handler does not refer back to this CTrayIcon.
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [owner, iconId, message](QSystemTrayIcon::ActivationReason reason) {
                         const intptr_t mouse = MouseMessageOf(reason);
                         if (mouse != 0) PostMessage(owner, message, iconId, mouse);
                     });
    impl_->tray = tray;
    SetShowIcon(true);
    return true;
}

void CTrayIcon::DeleteTrayIcon() {
    if (impl_->tray == nullptr) return;
    QSystemTrayIcon* tray = impl_->tray;
    // The members are cleared before hiding, so IsCreated and IsVisible are false from here on.
    impl_->tray = nullptr;
    impl_->shown = false;
    tray->hide();
    // It may be the sender of the activation being handled.
    tray->deleteLater();
}

bool CTrayIcon::IsCreated() const {
    return impl_->tray != nullptr;
}

void CTrayIcon::SetTooltipText(const std::string& text) {
    if (impl_->tray) impl_->tray->setToolTip(QString::fromStdString(text));
}

std::string CTrayIcon::GetTooltipText() const {
    return impl_->tray ? impl_->tray->toolTip().toStdString() : std::string();
}

void CTrayIcon::SetShowIcon(bool show) {
    if (impl_->tray == nullptr) return;
    impl_->shown = show;
    // On X11 Qt waits for a tray that appears later; elsewhere a missing
    // tray only gives warnings, and the wish is kept for the next call.
    if (!show || QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb"))
        impl_->tray->setVisible(show);
}

bool CTrayIcon::IsVisible() const {
    return impl_->tray != nullptr && impl_->shown && QSystemTrayIcon::isSystemTrayAvailable() &&
           impl_->tray->isVisible();
}

QSystemTrayIcon* CTrayIcon::GetSystemTrayIcon() const {
    return impl_->tray;
}

}  // namespace nurak::ui
