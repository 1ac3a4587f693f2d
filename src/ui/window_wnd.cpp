/*
 * Connects each CWindowWnd to a Qt widget and to the process-wide handle table. Create registers
 * the window under a new handle, builds a frameless WindowWidget and dispatches WM_CREATE; the
 * widget then turns Qt's resize, state, activation, hover, show, close and screen events into
 * window messages through Dispatch. DestroyWindow tears this down in a fixed order: WM_DESTROY,
 * timers, registry entry, widget, modal loop and finally OnFinalMessage. With tracing on, a probe
 * reports when a top-level window's first frame was painted, measured from process start.
 */
#include "ui/window_wnd.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/trace.h"
#include "ui/accessibility.h"
#include "ui/resource_manager.h"
#include "ui/window_registry.h"
#include "ui/window_widget.h"

namespace nurak::ui {

namespace {

std::mutex registryLock;
std::unordered_map<WindowHandle, CWindowWnd*> registry;
// Handles start at 0x1000 and grow by 4 (0x1000, 0x1004, ...) and are never handed out again, so a
// stale handle finds no window.
WindowHandle nextHandle = 0x1000;

double ClockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Seconds since this process started (the kernel counts in clock ticks), or
// a negative value when /proc cannot tell.
double SecondsSinceProcessStart() {
    std::ifstream file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain.
    const size_t afterName = stat.rfind(')');
    // Without a ')' the name cannot be skipped, for example when the file could not be read and
    // the string is empty.
    if (afterName == std::string::npos) return -1;
    unsigned long long startTicks = 0;
    // starttime is field 22, the 20th after the name.
    if (std::sscanf(stat.c_str() + afterName + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTicks) != 1)
        return -1;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return -1;
    // starttime counts ticks since boot, so 12345 ticks at 100 per second is 123.45 s after boot;
    // with CLOCK_BOOTTIME at 200.0 s this gives 76.55 s.
    return ClockSeconds(CLOCK_BOOTTIME) - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
}

// With tracing on, says when a top-level window's first frame was painted:
// for start-up measurements. The first expose is handled here, painting and
// flushing the window, so the time taken is after the frame went out.
class FirstFrameProbe : public QObject {
  public:
    FirstFrameProbe(QWindow* window, std::string name) : QObject(window), name_(std::move(name)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* window = static_cast<QWindow*>(watched);
        if (e->type() != QEvent::Expose || !window->isExposed()) return false;
        // Only the first exposed Expose is measured, so the filter removes itself before anything
        // else.
        window->removeEventFilter(this);
        const double before = ClockSeconds(CLOCK_MONOTONIC);
        // Delivering the event here paints the frame between the two clock readings; returning
        // true keeps Qt from delivering it a second time.
        QCoreApplication::sendEvent(window, e);
        const double after = ClockSeconds(CLOCK_MONOTONIC);
        char line[256];
        std::snprintf(line, sizeof line,
                      "first frame of %s: painted %.1f ms after the process started (monotonic %.6f s; "
                      "the paint took %.1f ms)",
                      name_.c_str(), SecondsSinceProcessStart() * 1000.0, after, (after - before) * 1000.0);
        trace::Write(line);
        deleteLater();
        return true;
    }

  private:
    std::string name_;
};

}  // namespace

WindowHandle RegisterWindow(CWindowWnd* window) {
    std::lock_guard hold(registryLock);
    const WindowHandle handle = nextHandle;
    nextHandle += 4;
    registry[handle] = window;
    return handle;
}

void UnregisterWindow(WindowHandle handle) {
    std::lock_guard hold(registryLock);
    registry.erase(handle);
}

bool WindowExists(WindowHandle handle) {
    std::lock_guard hold(registryLock);
    return registry.count(handle) != 0;
}

CWindowWnd* LookupWindow(WindowHandle handle) {
    std::lock_guard hold(registryLock);
    const auto it = registry.find(handle);
    return it == registry.end() ? nullptr : it->second;
}

// ---- WindowWidget ----------------------------------------------------------

WindowWidget::WindowWidget(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner) {
    InstallAccessibility();
    // Closing must not delete the widget: CWindowWnd owns it and releases it with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
}

intptr_t WindowWidget::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // After Detach the widget sends nothing, which keeps late Qt events, such as the hide during
    // destruction, away from the window.
    return owner_ ? owner_->Dispatch(msg, wParam, lParam) : 0;
}

void WindowWidget::SendSize() {
    uintptr_t kind = 0;
    if (isMinimized())
        kind = 1;
    else if (isMaximized())
        kind = 2;
    // wParam is 0 normal, 1 minimized, 2 maximized; lParam holds the width in the low and the
    // height in the high 16 bits, so 800x600 gives 0x02580320.
    Send(WM_SIZE, kind, static_cast<intptr_t>((width() & 0xFFFF) | ((height() & 0xFFFF) << 16)));
}

bool WindowWidget::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::WindowActivate:
            Send(WM_ACTIVATE, 1, 0);
            break;
        case QEvent::WindowDeactivate:
            Send(WM_ACTIVATE, 0, 0);
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

void WindowWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    SendSize();
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // The window decides in its WM_CLOSE handler; Qt must not hide it first.
    e->ignore();
    // Posted rather than sent, so the close is handled from the queue after Qt's close handling
    // returned.
    if (owner_) PostMessage(owner_->GetHWND(), WM_CLOSE, 0, 0);
}

void WindowWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) SendSize();
}

void WindowWidget::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    Send(WM_MOUSEHOVER, 0, 0);
}

void WindowWidget::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    Send(WM_MOUSELEAVE, 0, 0);
}

void WindowWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Set up on the first show, when the native window exists; watched_ keeps it from being done
    // again.
    if (QWindow* handle = windowHandle(); handle && watched_ == nullptr) {
        QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            WatchScreen(screen);
            ScreenDpiChanged();
        });
        WatchScreen(handle->screen());
        if (trace::Enabled() && isWindow() && owner_ != nullptr)
            new FirstFrameProbe(handle, owner_->GetWindowClassName());
    }
    Send(WM_SHOWWINDOW, 1, 0);
}

void WindowWidget::WatchScreen(QScreen* screen) {
    if (screen == watched_) return;
    // Connections to the previous screen are dropped so only the current screen sends messages to
    // this window.
    if (watched_ != nullptr) QObject::disconnect(watched_, nullptr, this, nullptr);
    watched_ = screen;
    if (screen == nullptr) return;
    lastDpi_ = static_cast<int>(screen->logicalDotsPerInch());
    QObject::connect(screen, &QScreen::geometryChanged, this, [this] {
        const QSize size = watched_ ? watched_->size() : QSize();
        // wParam is a fixed 32; lParam packs the screen size as WM_SIZE does.
        Send(WM_DISPLAYCHANGE, 32, static_cast<intptr_t>((size.width() & 0xFFFF) | ((size.height() & 0xFFFF) << 16)));
    });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { ScreenDpiChanged(); });
    // Clears the pointer when the screen goes away, so ScreenDpiChanged and the lambda above do
    // not use it.
    QObject::connect(screen, &QObject::destroyed, this, [this] { watched_ = nullptr; });
}

void WindowWidget::ScreenDpiChanged() {
    if (watched_ == nullptr) return;
    const int dpi = static_cast<int>(watched_->logicalDotsPerInch());
    // Nothing is sent when the DPI is unknown or unchanged, so repeated signals for the same value
    // give one message.
    if (dpi <= 0 || dpi == lastDpi_) return;
    // The suggested rectangle keeps the centre and scales the size.
    const QRect now = geometry();
    const int cx = lastDpi_ > 0 ? now.width() * dpi / lastDpi_ : now.width();
    const int cy = lastDpi_ > 0 ? now.height() * dpi / lastDpi_ : now.height();
    const QPoint centre = now.center();
    // A 400x300 window centred at (500,400) going from 96 to 144 DPI gives 600x450 and the
    // rectangle (200,175)-(800,625).
    UiRect suggested{centre.x() - cx / 2, centre.y() - cy / 2, centre.x() - cx / 2 + cx, centre.y() - cy / 2 + cy};
    lastDpi_ = dpi;
    // Both halves of wParam hold the new DPI, 144 | 144<<16 in that example; lParam points to the
    // local `suggested`, so it is valid only during this call.
    Send(WM_DPICHANGED, static_cast<uintptr_t>(dpi | (dpi << 16)), reinterpret_cast<intptr_t>(&suggested));
}

void WindowWidget::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    Send(WM_SHOWWINDOW, 0, 0);
}

// ---- CWindowWnd ------------------------------------------------------------

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    if (handle_ != 0) {
        // Destroyed without DestroyWindow: no messages, just let go of Qt.
        UnregisterWindow(handle_);
        handle_ = 0;
        for (auto& [id, timer] : timers_) delete timer;
        timers_.clear();
        if (widget_) {
            // Detach comes before hide so the hide event is not passed to the window being
            // destroyed.
            widget_->Detach();
            widget_->hide();
            widget_->deleteLater();
        }
    }
}

CWindowWnd* CWindowWnd::FromHandle(WindowHandle handle) {
    return LookupWindow(handle);
}

QWidget* CWindowWnd::widget() const {
    return widget_;
}

WindowHandle CWindowWnd::Create(WindowHandle parent, const std::string& name, uint32_t style, uint32_t exStyle, int x,
                                int y, int cx, int cy) {
    // A second Create returns the existing handle and changes nothing.
    if (handle_ != 0) return handle_;
    // Creates the dispatcher when this is the UI thread; until it exists, posting to any window
    // fails.
    EnsureMessageDispatcher();
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    CWindowWnd* owner = FromHandle(parent);
    // A parent handle that names no live window counts as none, and the widget is then an
    // unparented top-level.
    parent_ = owner ? parent : 0;
    name_ = name;
    widget_ = new WindowWidget(this, owner ? owner->widget() : nullptr, flags);
    widget_->setWindowTitle(QString::fromStdString(name));
    const std::string className = GetWindowClassName();
    widget_->setObjectName(QString::fromStdString(className));
    if (cx > 0 && cy > 0) widget_->resize(cx, cy);
    widget_->move(x, y);
    // Registered before WM_CREATE so handlers can use GetHWND, FromHandle and messages to this
    // window.
    handle_ = RegisterWindow(this);
    // Copied because DestroyWindow sets handle_ to 0.
    const WindowHandle handle = handle_;
    if (Dispatch(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return 0;
    }
    // A WM_CREATE handler may have destroyed the window; then the copy no longer resolves.
    if (!FromHandle(handle)) return 0;  // destroyed while being created
    if (style & WS_VISIBLE) ShowWindow(true, true);
    return handle_;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (!widget_) return;
    if (!show) {
        widget_->hide();
        return;
    }
    // showNormal restores a minimized window; show alone keeps the minimized state.
    if (widget_->isMinimized())
        widget_->showNormal();
    else
        widget_->show();
    if (takeFocus) {
        widget_->raise();
        widget_->activateWindow();
    }
}

int CWindowWnd::ShowModal() {
    if (!widget_) return -1;
    QEventLoop loop;
    modalLoop_ = &loop;
    // The loop ends in DestroyWindow, which exits it with modalResult_, the wParam of WM_CLOSE
    // that Close(result) puts there.
    widget_->setWindowModality(Qt::ApplicationModal);
    ShowWindow(true, true);
    // The object may be gone when the loop returns (OnFinalMessage may
    // delete it): only the loop's own result is used afterwards.
    return loop.exec();
}

void CWindowWnd::Close(int result) {
    // Posted, so the window closes after the current message; the result travels as wParam to the
    // WM_CLOSE handler.
    if (handle_ != 0) ui::PostMessage(handle_, WM_CLOSE, static_cast<uintptr_t>(result), 0);
}

void CWindowWnd::BringToFront(const std::string& activationToken) {
    if (!widget_) return;
    // Qt's Wayland plugin takes the token from the environment when the
    // window asks to be activated; X11 ignores it.
    if (!activationToken.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    if (widget_->isMinimized())
        widget_->showNormal();
    else
        widget_->show();
    widget_->raise();
    widget_->activateWindow();
    if (QWindow* window = widget_->windowHandle()) window->requestActivate();
}

UiRect CWindowWnd::GetScreenWorkArea() const {
    QScreen* screen = widget_ && widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    // QRect's right() and bottom() are the last pixel, so +1 makes them exclusive as UiRect wants:
    // a 1920-wide area at 0 gives right 1920.
    return {area.left(), area.top(), area.right() + 1, area.bottom() + 1};
}

UiPoint CWindowWnd::GetCursorPos() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

void CWindowWnd::CenterWindow() {
    if (!widget_) return;
    QRect area;
    CWindowWnd* owner = FromHandle(parent_);
    // Centred on the owner only while it is visible; otherwise on the work area of the window's
    // screen or the primary screen.
    if (owner && owner->widget() && owner->widget()->isVisible()) {
        area = owner->widget()->frameGeometry();
    } else {
        QScreen* screen = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
        if (screen) area = screen->availableGeometry();
    }
    // An empty area (no screen) leaves the window where it is.
    if (area.isEmpty()) return;
    const QSize size = widget_->frameGeometry().size();
    QPoint top(area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1);
    widget_->move(top);
}

void CWindowWnd::SetIcon(unsigned iconId) {
    if (!widget_) return;
    const std::string file = CResourceManager::GetInstance()->GetIconFile(iconId);
    // An icon id without a file leaves the current icon.
    if (!file.empty()) widget_->setWindowIcon(QIcon(QString::fromStdString(file)));
}

intptr_t CWindowWnd::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return ui::SendMessage(handle_, msg, wParam, lParam);
}

bool CWindowWnd::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return ui::PostMessage(handle_, msg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (widget_) widget_->resize(cx, cy);
}

UiRect CWindowWnd::GetWindowRect() const {
    if (!widget_) return {};
    const QRect r = widget_->geometry();
    // left + width keeps right exclusive, unlike QRect::right().
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWindowWnd::MoveWindow(const UiRect& rc) {
    if (!widget_) return;
    widget_->setGeometry(rc.left, rc.top, rc.width(), rc.height());
}

bool CWindowWnd::IsWindowVisible() const {
    return widget_ && widget_->isVisible();
}

bool CWindowWnd::IsMinimized() const {
    return widget_ && widget_->isMinimized();
}

bool CWindowWnd::IsMaximized() const {
    return widget_ && widget_->isMaximized();
}

intptr_t CWindowWnd::Dispatch(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) {
    return HandleMessage(uMsg, wParam, lParam);
}

intptr_t CWindowWnd::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    switch (uMsg) {
        case WM_CLOSE:
            // Stores the result that Close put into wParam; DestroyWindow exits ShowModal's loop
            // with it.
            modalResult_ = static_cast<int>(wParam);
            DestroyWindow();
            return 0;
        case WM_SYSCOMMAND:
            if (!widget_) return 0;
            // The low four bits are masked off, so 0xF032 is treated as SC_MAXIMIZE (0xF030).
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE:
                    widget_->showMinimized();
                    break;
                case SC_MAXIMIZE:
                    widget_->showMaximized();
                    break;
                case SC_RESTORE:
                    widget_->showNormal();
                    break;
                case SC_CLOSE:
                    // SC_CLOSE posts WM_CLOSE with result 0 instead of destroying at once.
                    Close(0);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return 0;
    }
}

void CWindowWnd::DestroyWindow() {
    // destroying_ stops a second call made from a WM_DESTROY handler; a handle of 0 means never
    // created or already destroyed.
    if (handle_ == 0 || destroying_) return;
    destroying_ = true;
    const WindowHandle handle = handle_;
    // WM_DESTROY goes out while the window is still registered and has its widget, so handlers can
    // still find it and its controls.
    Dispatch(WM_DESTROY, 0, 0);
    for (auto& [id, timer] : timers_) {
        timer->stop();
        timer->deleteLater();
    }
    timers_.clear();
    UnregisterWindow(handle);
    handle_ = 0;
    // widget_ is cleared so later calls such as ShowWindow or MoveWindow do nothing.
    if (widget_) {
        widget_->Detach();
        widget_->hide();
        widget_->deleteLater();
        widget_ = nullptr;
    }
    QEventLoop* loop = modalLoop_;
    modalLoop_ = nullptr;
    destroying_ = false;
    if (loop) loop->exit(modalResult_);
    // Last step, since an override may delete the object; it gets the old handle because handle_
    // is already 0.
    OnFinalMessage(handle);
}

void CWindowWnd::OnFinalMessage(WindowHandle) {}

}  // namespace nurak::ui
