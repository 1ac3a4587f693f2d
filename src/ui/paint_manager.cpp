/*
 * Keeps one manager per window, plus a process-wide Shared record reached through shared(). That
 * record holds the program and skin folders, the shared fonts and the list of live managers, which
 * the static setters walk to relayout every window. Each manager owns its root control tree,
 * indexes it by lowercased name, routes notifications and message filters, runs per-control
 * QTimers, resolves fonts from own to shared to default, and caches loaded images. Layout is lazy:
 * NeedUpdate marks the tree dirty and posts one zero-delay callback that calls UpdateLayout. That
 * callback and async notifications check alive_, so they do nothing once the manager is gone.
 */
#include "ui/paint_manager.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>

#include "platform/user_dirs.h"
#include "ui/attribute_text.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/image_string.h"
#include "ui/paint_support.h"
#include "ui/window_wnd.h"

namespace nurak::ui {

namespace {

// Process-wide state shared by every manager; resourceType starts as UILIB_FILE and managers lists
// each live manager in construction order.
struct Shared {
    std::string instancePath;
    std::string resourcePath;
    int resourceType = UILIB_FILE;
    std::vector<CPaintManagerUI*> managers;
    std::map<int, FontSpec> fonts;
    FontSpec defaultFont;
};

// A function-local static, so the record is built on first use and not during static
// initialization.
Shared& shared() {
    static Shared s;
    return s;
}

// Folds only ASCII A-Z; other bytes, including UTF-8 sequences, pass through unchanged, so names
// that differ only in non-ASCII case stay distinct keys.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Normalizes the path and ensures a single trailing slash, so concatenations like resourcePath +
// file need no separator; an empty path stays empty instead of becoming "/".
std::string WithSlash(std::string path) {
    path = NormalizeSkinPath(path);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

// Pre-order walk: it visits the control itself first, then recurses only when the control answers
// the "Container" interface; a null control ends that branch.
void ForEachInTree(CControlUI* control, const std::function<void(CControlUI*)>& fn) {
    if (control == nullptr) return;
    fn(control);
    if (auto* container = static_cast<CContainerUI*>(control->GetInterface("Container")))
        for (int i = 0; i < container->GetCount(); ++i) ForEachInTree(container->GetItemAt(i), fn);
}

}  // namespace

// ---- process-wide ----------------------------------------------------------

void CPaintManagerUI::SetInstance() {
    SetInstancePath(platform::ExecutableFolder().string());
}

std::string CPaintManagerUI::GetInstancePath() {
    return shared().instancePath;
}

void CPaintManagerUI::SetInstancePath(const std::string& path) {
    shared().instancePath = WithSlash(path);
}

void CPaintManagerUI::SetResourcePath(const std::string& path) {
    shared().resourcePath = WithSlash(path);
}

std::string CPaintManagerUI::GetResourcePath() {
    return shared().resourcePath;
}

void CPaintManagerUI::SetResourceType(int type) {
    shared().resourceType = type;
}

int CPaintManagerUI::GetResourceType() {
    return shared().resourceType;
}

bool CPaintManagerUI::SetResourceZip(const std::string&) {
    return false;
}

int CPaintManagerUI::MessageLoop() {
    return QApplication::exec();
}

// Iterates a copy of the manager list, so a manager created or destroyed during SetDPI cannot
// invalidate the loop.
void CPaintManagerUI::SetAllDPI(int dpi) {
    const auto managers = shared().managers;
    for (CPaintManagerUI* m : managers) m->SetDPI(dpi);
}

const std::vector<CPaintManagerUI*>& CPaintManagerUI::GetPaintManagers() {
    return shared().managers;
}

// Every live manager is marked for relayout because text sizes may change; a shared font only
// takes effect where a window has no own font with the same id.
void CPaintManagerUI::AddSharedFont(int id, const FontSpec& font) {
    shared().fonts[id] = font;
    for (CPaintManagerUI* m : shared().managers) m->NeedUpdate();
}

void CPaintManagerUI::SetSharedDefaultFont(const FontSpec& font) {
    shared().defaultFont = font;
    for (CPaintManagerUI* m : shared().managers) m->NeedUpdate();
}

void CPaintManagerUI::RemoveAllSharedFonts() {
    shared().fonts.clear();
}

// Unlike ReplaceSharedFonts, this also drops each window's own fonts and own default, so
// afterwards GetFontSpec resolves every id from the new shared map and default.
void CPaintManagerUI::ReplaceAllFonts(const std::map<int, FontSpec>& fonts, const FontSpec& defaultFont) {
    shared().fonts = fonts;
    shared().defaultFont = defaultFont;
    for (CPaintManagerUI* m : shared().managers) {
        m->fonts_.clear();
        m->defaultFont_.reset();
        m->NeedUpdate();
        m->Invalidate();
    }
}

void CPaintManagerUI::ReplaceSharedFonts(const std::map<int, FontSpec>& fonts, const FontSpec& defaultFont) {
    shared().fonts = fonts;
    shared().defaultFont = defaultFont;
    for (CPaintManagerUI* m : shared().managers) {
        m->NeedUpdate();
        m->Invalidate();
    }
}

// ---- this window -----------------------------------------------------------

CPaintManagerUI::CPaintManagerUI() : alive_(std::make_shared<bool>(true)) {
    // Registration lets the static font and DPI setters reach this window; the destructor removes
    // it again.
    shared().managers.push_back(this);
}

CPaintManagerUI::~CPaintManagerUI() {
    auto& list = shared().managers;
    // Unregisters first, so process-wide calls made while the tree is torn down no longer reach
    // this manager.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    for (auto& [key, timer] : timers_) delete timer;
    timers_.clear();
    // root_ is cleared before the delete, so code run during the tree's destruction finds no root
    // to walk.
    CControlUI* root = root_;
    root_ = nullptr;
    delete root;
    *alive_ = false;
}

void CPaintManagerUI::Init(CWindowWnd* window, const std::string& name) {
    window_ = window;
    name_ = name;
}

WindowHandle CPaintManagerUI::GetPaintWindow() const {
    // Returns 0 until Init has supplied a window.
    return window_ ? window_->GetHWND() : 0;
}

QWidget* CPaintManagerUI::GetHostWidget() const {
    return window_ ? window_->widget() : nullptr;
}

// A null root deletes the current tree and clears names and focus. Otherwise an older, different
// root is deleted, while attaching the same root again keeps it. The new tree is given this
// manager and laid out at once with force, so positions are valid when the call returns.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (root == nullptr) {
        CControlUI* old = root_;
        root_ = nullptr;
        delete old;
        names_.clear();
        focus_ = nullptr;
        return true;
    }
    if (root_ != nullptr && root_ != root) {
        CControlUI* old = root_;
        root_ = nullptr;
        delete old;
    }
    names_.clear();
    root_ = root;
    root->SetManager(this, nullptr, true);
    NeedUpdate();
    UpdateLayout(true);
    return true;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    initSize_ = {cx, cy};
    // The unscaled size is always stored, but the window is resized only when it has a widget and
    // both sides are positive; the resize uses the DPI-scaled size.
    if (window_ && window_->widget() && cx > 0 && cy > 0) window_->ResizeClient(dpi_.Scale(cx), dpi_.Scale(cy));
}

// The caption is stored unscaled and scaled here. Example: with a client 500 wide and a caption of
// 0,0,-10,40, right is not positive, so the area's right edge is 500 + -10 = 490; with a right of
// 200 it would be 0 + 200.
bool CPaintManagerUI::IsInCaption(UiPoint pt) const {
    const UiRect client = GetClientRect();
    UiRect caption = dpi_.Scale(caption_);
    // Negative or zero right/bottom count from the other edge, so a caption
    // of "0,0,0,40" spans the whole width.
    UiRect area{client.left + caption.left, client.top + caption.top,
                caption.right > 0 ? client.left + caption.right : client.right + caption.right,
                client.top + caption.bottom};
    return area.contains(pt);
}

void CPaintManagerUI::SetDPI(int dpi) {
    // Ignores a repeat of the current DPI and any value outside 48..480.
    if (dpi == dpi_.GetDPI() || dpi < 48 || dpi > 480) return;
    const int old = dpi_.GetDPI();
    dpi_.SetScale(dpi);
    if (window_ && window_->widget()) {
        const UiRect rc = window_->GetWindowRect();
        // Scales the current window size by new/old, with integer division: 800x600 going from 96
        // to 144 becomes 1200x900.
        const int cx = rc.width() * dpi / old;
        const int cy = rc.height() * dpi / old;
        window_->ResizeClient(cx, cy);
    }
    ResetDPIAssets();
}

// Cached images were made at the old pixel sizes, so clearing them forces reloads; the layout is
// then forced and the window repainted.
void CPaintManagerUI::ResetDPIAssets() {
    images_.clear();
    NeedUpdate();
    UpdateLayout(true);
    Invalidate();
}

// ---- controls --------------------------------------------------------------

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
    // Uses the same ASCII lowercasing as RegisterNames, so "OkBtn" and "okbtn" find the same
    // control.
    const auto it = names_.find(Lower(name));
    return it == names_.end() ? nullptr : it->second;
}

// Descends only into controls that are visible and contain the point, so children of a hidden or
// missed container are never hit; a later sibling overrides an earlier one.
CControlUI* CPaintManagerUI::FindControl(UiPoint pt) const {
    CControlUI* found = nullptr;
    // The last visible control in tree order that contains the point is the
    // one on top.
    const std::function<void(CControlUI*)> visit = [&](CControlUI* c) {
        if (!c->IsVisible() || !c->GetPos().contains(pt)) return;
        found = c;
        if (auto* container = static_cast<CContainerUI*>(c->GetInterface("Container")))
            for (int i = 0; i < container->GetCount(); ++i) visit(container->GetItemAt(i));
    };
    if (root_) visit(root_);
    return found;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::string& name) const {
    CControlUI* found = nullptr;
    // Pre-order search from parent (or from the root when parent is null), including parent
    // itself; the first case-insensitive match is kept, and the walk still visits the rest of the
    // tree.
    ForEachInTree(parent ? parent : root_, [&](CControlUI* c) {
        if (found == nullptr && EqualsNoCase(c->GetName(), name)) found = c;
    });
    return found;
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* parent, const std::string& className,
                                                   int index) const {
    CControlUI* found = nullptr;
    int seen = 0;
    ForEachInTree(parent ? parent : root_, [&](CControlUI* c) {
        // seen counts only matches, so index 0 is the first control implementing className and
        // index 2 the third; the parent itself counts if it matches.
        if (found == nullptr && c->GetInterface(className) != nullptr && seen++ == index) found = c;
    });
    return found;
}

void CPaintManagerUI::InitControls(CControlUI* control) {
    RegisterNames(control);
}

// Registers only this control's own name; try_emplace keeps an existing entry, so when two
// controls share a name, the one registered first wins.
void CPaintManagerUI::RegisterNames(CControlUI* control) {
    if (control->GetName().empty()) return;
    names_.try_emplace(Lower(control->GetName()), control);
}

// For each control in the subtree, this drops its name entry only if the entry points at that
// control, so a same-named control registered earlier survives. It also kills the control's
// timers, clears focus if the control held it, and removes it from option groups, erasing any
// group left empty.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
    ForEachInTree(control, [&](CControlUI* c) {
        if (!c->GetName().empty()) {
            const auto it = names_.find(Lower(c->GetName()));
            if (it != names_.end() && it->second == c) names_.erase(it);
        }
        KillTimers(c);
        if (focus_ == c) focus_ = nullptr;
        for (auto it = optionGroups_.begin(); it != optionGroups_.end();) {
            auto& members = it->second;
            members.erase(std::remove(members.begin(), members.end(), c), members.end());
            it = members.empty() ? optionGroups_.erase(it) : std::next(it);
        }
    });
}

// Removes the old entry only when it belongs to this control, then registers the current name;
// try_emplace skips that if another control already holds the name.
void CPaintManagerUI::RenameControl(CControlUI* control, const std::string& oldName) {
    if (!oldName.empty()) {
        const auto it = names_.find(Lower(oldName));
        if (it != names_.end() && it->second == control) names_.erase(it);
    }
    RegisterNames(control);
}

// ---- notifications ---------------------------------------------------------

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    // Null and duplicate notifiers are refused, so each notifier receives a message once.
    if (notifier == nullptr || std::find(notifiers_.begin(), notifiers_.end(), notifier) != notifiers_.end())
        return false;
    notifiers_.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    const auto it = std::find(notifiers_.begin(), notifiers_.end(), notifier);
    if (it == notifiers_.end()) return false;
    notifiers_.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::string& type, uintptr_t wParam, intptr_t lParam,
                                 bool async) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
    // The timestamp is taken at send time, not at delivery, even for async messages.
    msg.dwTimestamp = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
    if (msg.pSender != nullptr) msg.sVirtualWnd = msg.pSender->GetVirtualWnd();
    if (!async) {
        Deliver(msg);
        return;
    }
    // Later on the UI thread, and only while this window and the sender
    // still exist.
    std::weak_ptr<bool> alive = alive_;
    // msg is copied into the lambda. Presence is checked by walking the whole tree from root_, so
    // a sender moved elsewhere within the same tree still counts.
    QTimer::singleShot(0, [this, alive, msg]() mutable {
        const auto flag = alive.lock();
        if (!flag || !*flag) return;
        if (msg.pSender != nullptr) {
            bool present = false;
            ForEachInTree(root_, [&](CControlUI* c) { present = present || c == msg.pSender; });
            if (!present) return;
        }
        Deliver(msg);
    });
}

void CPaintManagerUI::Deliver(TNotifyUI& msg) {
    // Iterates a copy so Notify can add or remove notifiers. The membership check skips any
    // notifier removed earlier in this pass, and notifiers added during the pass wait for the next
    // message.
    const auto notifiers = notifiers_;
    for (INotifyUI* n : notifiers) {
        if (std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end()) continue;
        n->Notify(msg);
    }
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (filter == nullptr || std::find(filters_.begin(), filters_.end(), filter) != filters_.end()) return false;
    filters_.push_back(filter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    const auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return false;
    filters_.erase(it);
    return true;
}

intptr_t CPaintManagerUI::MessageHandler(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Filters run in registration order over a copy, with bHandled reset before each. The first
    // filter that sets bHandled ends the chain with its result; if none does, the call returns 0
    // with bHandled false.
    const auto filters = filters_;
    for (IMessageFilterUI* f : filters) {
        bHandled = false;
        const intptr_t result = f->MessageHandler(uMsg, wParam, lParam, bHandled);
        if (bHandled) return result;
    }
    bHandled = false;
    return 0;
}

// ---- control timers --------------------------------------------------------

bool CPaintManagerUI::SetTimer(CControlUI* control, uintptr_t id, uint32_t elapseMs) {
    if (control == nullptr) return false;
    // operator[] creates a null slot for a new (control, id) pair, so an existing timer is reused
    // and restarted with the new interval rather than duplicated.
    QTimer*& timer = timers_[{control, id}];
    if (timer == nullptr) {
        timer = new QTimer;
        // The timer repeats, which is QTimer's default, and delivers a Timer event with wParam =
        // id. It captures the raw control, so the control's timers have to be killed, as
        // ReapObjects does, before the control is destroyed.
        QObject::connect(timer, &QTimer::timeout, [control, id] {
            TEventUI event;
            event.Type = UiEventType::Timer;
            event.pSender = control;
            event.dwTimestamp = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
            event.wParam = id;
            control->Event(event);
        });
    }
    timer->start(static_cast<int>(elapseMs));
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, uintptr_t id) {
    const auto it = timers_.find({control, id});
    if (it == timers_.end()) return false;
    it->second->stop();
    // The timer may be inside its own timeout (a control that kills the
    // timer that fired).
    it->second->deleteLater();
    timers_.erase(it);
    return true;
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
    // Erases through the iterator that erase returns; deleteLater is used for the same reason as
    // in KillTimer.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.control == control) {
            it->second->stop();
            it->second->deleteLater();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::AddOptionGroup(const std::string& group, CControlUI* option) {
    // Creates the group on first use and ignores an option that is already in it.
    auto& members = optionGroups_[group];
    if (std::find(members.begin(), members.end(), option) == members.end()) members.push_back(option);
}

const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const std::string& group) const {
    const auto it = optionGroups_.find(group);
    // Returns null for an unknown group; the pointer is valid only until that group's vector
    // changes or the group is erased.
    return it == optionGroups_.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const std::string& group, CControlUI* option) {
    const auto it = optionGroups_.find(group);
    if (it == optionGroups_.end()) return;
    auto& members = it->second;
    members.erase(std::remove(members.begin(), members.end(), option), members.end());
    if (members.empty()) optionGroups_.erase(it);
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    // Setting the current focus again sends no events.
    if (control == focus_) return;
    CControlUI* old = focus_;
    // Focus is switched before any event, so handlers see the new focus through GetFocus. The old
    // control gets KillFocus with the new control as sender; the new one gets SetFocus with the
    // old control as sender, after its Qt widget, if any, takes keyboard focus.
    focus_ = control;
    if (old != nullptr) {
        TEventUI event;
        event.Type = UiEventType::KillFocus;
        event.pSender = control;
        old->Event(event);
    }
    if (control != nullptr) {
        if (control->widget()) control->widget()->setFocus(Qt::OtherFocusReason);
        TEventUI event;
        event.Type = UiEventType::SetFocus;
        event.pSender = old;
        control->Event(event);
    }
}

// ---- fonts -----------------------------------------------------------------

void CPaintManagerUI::AddFont(int id, const FontSpec& font) {
    fonts_[id] = font;
    NeedUpdate();
}

void CPaintManagerUI::SetDefaultFont(const FontSpec& font) {
    defaultFont_ = std::make_unique<FontSpec>(font);
    NeedUpdate();
}

void CPaintManagerUI::RemoveAllFonts() {
    fonts_.clear();
    defaultFont_.reset();
    NeedUpdate();
}

// Lookup order is own font, shared font, own default, then shared default. Example: if id 3 is
// missing here but shared with an empty face, the shared entry is used and takes the shared
// default's face. Size stays unscaled; FontOf scales it.
FontSpec CPaintManagerUI::GetFontSpec(int id) const {
    FontSpec font;
    if (const auto it = fonts_.find(id); it != fonts_.end())
        font = it->second;
    else if (const auto shared_it = shared().fonts.find(id); shared_it != shared().fonts.end())
        font = shared_it->second;
    else
        font = defaultFont_ ? *defaultFont_ : shared().defaultFont;
    // Layouts size their fonts; the language picks the face.
    if (font.face.empty()) font.face = shared().defaultFont.face;
    return font;
}

// ---- attributes ------------------------------------------------------------

void CPaintManagerUI::AddDefaultAttributeList(const std::string& className, const std::string& list) {
    // Class names are lowercased, so lookups ignore ASCII case; adding a list again replaces the
    // old one.
    defaultAttributes_[Lower(className)] = list;
}

std::string CPaintManagerUI::GetDefaultAttributeList(const std::string& className) const {
    const auto it = defaultAttributes_.find(Lower(className));
    // An unknown class gives an empty string.
    return it == defaultAttributes_.end() ? std::string() : it->second;
}

void CPaintManagerUI::AddStyle(const std::string& name, const std::string& list) {
    styles_[Lower(name)] = list;
}

std::string CPaintManagerUI::GetStyle(const std::string& name) const {
    const auto it = styles_.find(Lower(name));
    return it == styles_.end() ? std::string() : it->second;
}

// ---- images ----------------------------------------------------------------

std::string CPaintManagerUI::ResolveSkinFile(const std::string& file) {
    // An empty path, or one starting with '/', is returned as normalized; anything else is
    // prefixed with the skin folder, which WithSlash ends in '/'.
    const std::string normal = NormalizeSkinPath(file);
    if (normal.empty() || normal.front() == '/') return normal;
    return GetResourcePath() + normal;
}

const LoadedImage* CPaintManagerUI::GetImage(const ImageSpec& wanted, UiSize target) {
    const std::string path = ResolveSkinFile(wanted.file);
    // The extension test ignores case and needs at least one character before ".svg".
    const bool svg = path.size() > 4 && EqualsNoCase(std::string_view(path).substr(path.size() - 4), ".svg");
    // SVGs are drawn at the size they are shown; other pictures once.
    const std::string key = svg ? path + "@" + std::to_string(target.cx) + "x" + std::to_string(target.cy) : path;
    if (const auto it = images_.find(key); it != images_.end()) return it->second.get();
    auto loaded = std::make_unique<LoadedImage>();
    if (svg) {
        QSvgRenderer renderer(QString::fromStdString(path));
        // Failures return null without caching, so the file is tried again on the next call.
        if (!renderer.isValid()) return nullptr;
        QSize size = renderer.defaultSize();
        // The target size is used when both sides are positive; otherwise the SVG's own size is
        // used, and an empty result means there is nothing to draw.
        if (target.cx > 0 && target.cy > 0) size = QSize(target.cx, target.cy);
        if (size.isEmpty()) return nullptr;
        // Premultiplied ARGB filled with transparent, so areas the SVG does not cover stay
        // see-through.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        loaded->image = std::move(image);
    } else {
        QImageReader reader(QString::fromStdString(path));
        QImage image = reader.read();
        if (image.isNull()) return nullptr;
        loaded->image = std::move(image);
    }
    // The returned pointer is owned by images_ and stays valid until ResetDPIAssets clears the
    // cache or the manager is destroyed.
    return images_.emplace(key, std::move(loaded)).first->second.get();
}

// ---- layout ----------------------------------------------------------------

void CPaintManagerUI::NeedUpdate() {
    // Coalesces requests: the dirty flag is always set, but only one zero-delay callback is posted
    // until it runs. Without a QCoreApplication nothing is posted, and the layout waits for an
    // explicit UpdateLayout.
    updateNeeded_ = true;
    if (layoutPosted_ || QCoreApplication::instance() == nullptr) return;
    layoutPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive] {
        const auto flag = alive.lock();
        if (!flag || !*flag) return;
        // Cleared before UpdateLayout, so a NeedUpdate raised during layout posts a fresh pass.
        layoutPosted_ = false;
        UpdateLayout();
    });
}

void CPaintManagerUI::UpdateLayout(bool force) {
    // With no root there is nothing to lay out; the flag is cleared before SetPos, so a NeedUpdate
    // during layout can mark the tree dirty again.
    if (root_ == nullptr || (!updateNeeded_ && !force)) return;
    updateNeeded_ = false;
    root_->SetPos(GetClientRect(), true);
}

void CPaintManagerUI::Invalidate() {
    if (QWidget* host = GetHostWidget()) host->update();
    // Both the host widget and the root's own widget, when it has one, are asked to repaint.
    if (root_ != nullptr && root_->widget() != nullptr) root_->widget()->update();
}

UiRect CPaintManagerUI::GetClientRect() const {
    const QWidget* host = GetHostWidget();
    // Until a widget exists, the DPI-scaled initial size is returned, so an early layout still
    // gets a size.
    if (host == nullptr) return {0, 0, dpi_.Scale(initSize_.cx), dpi_.Scale(initSize_.cy)};
    return {0, 0, host->width(), host->height()};
}

}  // namespace nurak::ui
