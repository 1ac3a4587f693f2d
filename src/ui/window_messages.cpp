/*
 * Carries window messages to CWindowWnd objects on the UI thread. A post becomes a MessageEvent
 * queued to the one MessageDispatcher created on the UI thread, which calls DeliverMessage; a
 * cross-thread SendMessage also attaches a shared SendRecord and blocks on its event until the
 * dispatcher stores the result. Calls made on the UI thread skip the queue. Registered message
 * names and per-window QTimer timers are kept here as well.
 */
#include "ui/window_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/event.h"
#include "ui/attribute_text.h"
#include "ui/window_registry.h"
#include "ui/window_wnd.h"

namespace nurak::ui {

namespace {

// What a cross-thread SendMessage waits for. Shared with the posted event so
// a caller that gave up (stop event) leaves nothing dangling.
struct SendRecord {
    Event done{true};
    // Written on the UI thread before `done` is set; atomic so the waiter's
    // read is ordered without relying on the event's kernel object.
    std::atomic<intptr_t> result{0};
};

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
  public:
    MessageEvent(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
        : QEvent(kMessageEventType), window(w), msg(m), wParam(wp), lParam(lp) {}
    WindowHandle window;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    std::unique_ptr<std::string> text;
    std::shared_ptr<SendRecord> record;
};

// Lives on the UI thread and hands posted messages to their windows.
class MessageDispatcher : public QObject {
  public:
    void customEvent(QEvent* e) override {
        if (e->type() != kMessageEventType) return;
        auto* m = static_cast<MessageEvent*>(e);
        // A text message carries a pointer to the string owned by the event; Qt deletes a posted
        // event after it was delivered, so the pointer is valid only while the message is handled.
        const uintptr_t wParam = m->text ? reinterpret_cast<uintptr_t>(m->text.get()) : m->wParam;
        const intptr_t result = DeliverMessage(m->window, m->msg, wParam, m->lParam);
        if (m->record) {
            m->record->result.store(result, std::memory_order_release);
            m->record->done.Set();
        }
    }
};

std::mutex dispatcherLock;
MessageDispatcher* dispatcher = nullptr;

MessageDispatcher* Dispatcher() {
    std::lock_guard hold(dispatcherLock);
    return dispatcher;
}

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && app->thread() == QThread::currentThread();
}

bool Post(std::unique_ptr<MessageEvent> event) {
    MessageDispatcher* d = Dispatcher();
    // Before the first window exists there is no dispatcher; on failure the unique_ptr still owns
    // and frees the event.
    if (d == nullptr || !WindowExists(event->window)) return false;
    QCoreApplication::postEvent(d, event.release());
    return true;
}

}  // namespace

void EnsureMessageDispatcher() {
    std::lock_guard hold(dispatcherLock);
    // Created only from the UI thread, so the dispatcher belongs to it and posted events run
    // there; a call from another thread leaves it null and posts keep failing.
    if (dispatcher == nullptr && OnUiThread()) dispatcher = new MessageDispatcher;
}

intptr_t DeliverMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    CWindowWnd* wnd = CWindowWnd::FromHandle(window);
    return wnd ? wnd->Dispatch(msg, wParam, lParam) : 0;
}

uint32_t RegisterWindowMessage(std::string_view name) {
    static std::mutex lock;
    static std::vector<std::string> names;
    std::lock_guard hold(lock);
    // Numbers are 0xC000 plus the name's index: the first name gets 0xC000, the 0x4000th gets
    // 0xFFFF, and any further new name gets 0.
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsNoCase(names[i], name)) return static_cast<uint32_t>(0xC000 + i);
    if (names.size() >= 0x4000) return 0;
    names.emplace_back(name);
    return static_cast<uint32_t>(0xC000 + names.size() - 1);
}

intptr_t SendMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam, Event* stop) {
    // On the UI thread the message is handled at once: queuing it and waiting would block the very
    // thread that must handle it.
    if (OnUiThread()) return DeliverMessage(window, msg, wParam, lParam);
    auto event = std::make_unique<MessageEvent>(window, msg, wParam, lParam);
    auto record = std::make_shared<SendRecord>();
    event->record = record;
    if (!Post(std::move(event))) return 0;
    if (stop != nullptr) {
        // Any WaitAny result but 0 gives up and returns 0; the queued event keeps its own
        // reference to the record, so the dispatcher can still set it later.
        if (WaitAny(record->done, *stop, kInfinite) != 0) return 0;
    } else {
        record->done.Wait(kInfinite);
    }
    return record->result.load(std::memory_order_acquire);
}

bool PostMessage(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return Post(std::make_unique<MessageEvent>(window, msg, wParam, lParam));
}

bool PostMessageWithText(WindowHandle window, uint32_t msg, std::string text, intptr_t lParam) {
    auto event = std::make_unique<MessageEvent>(window, msg, 0, lParam);
    event->text = std::make_unique<std::string>(std::move(text));
    return Post(std::move(event));
}

void PostQuitMessage(int code) {
    if (QCoreApplication::instance() == nullptr) return;
    // Queued to the application object, so the exit happens after the current message was handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t elapseMs) {
    CWindowWnd* wnd = CWindowWnd::FromHandle(window);
    if (wnd == nullptr) return false;
    // operator[] adds a null entry for a new id; the timer is made and connected once per id, and
    // start() on an existing one restarts it with the new interval.
    QTimer*& timer = wnd->timers_[id];
    if (timer == nullptr) {
        timer = new QTimer;
        // Captures the handle, not the object, so a tick after the window is gone delivers
        // nothing.
        QObject::connect(timer, &QTimer::timeout, [window, id] { DeliverMessage(window, WM_TIMER, id, 0); });
    }
    timer->start(static_cast<int>(elapseMs));
    return true;
}

bool KillTimer(WindowHandle window, uintptr_t id) {
    CWindowWnd* wnd = CWindowWnd::FromHandle(window);
    if (wnd == nullptr) return false;
    const auto it = wnd->timers_.find(id);
    if (it == wnd->timers_.end()) return false;
    it->second->stop();
    it->second->deleteLater();
    wnd->timers_.erase(it);
    return true;
}

}  // namespace nurak::ui
