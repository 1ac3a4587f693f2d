/*
 * Turns a menu file or inline menu XML into a QMenu, styles it with the default look at the owner
 * window's DPI, and pops it up at a screen point. CreateMenu parses and checks the document,
 * BuildItems walks the MenuElement tree, adding actions, separators and submenus, and each chosen
 * item posts kMenuCommandMessage with its name to the owner. The CMenuWnd is heap-allocated and
 * deletes itself: a queued delete after aboutToHide, an immediate delete when Qt destroys the menu
 * with its parent window, or a direct delete from Close. The file-static openMenu holds the single
 * open menu, so opening a new one closes the previous one first.
 */
#include "ui/menu_wnd.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>

#include <cstdio>
#include <pugixml.hpp>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"
#include "ui/window_wnd.h"
#include "ui/xml_file.h"

namespace nurak::ui {

namespace {

// The file (or text) a menu comes from, for errors with line numbers.
struct MenuSource {
    std::string name;
    std::string text;
};

// Gives "file:line" for error messages. The line is computed from the node's byte offset in the
// parsed text, so `source.text` must hold the same text pugixml parsed.
std::string Where(const MenuSource& source, const pugi::xml_node& node) {
    return source.name + ":" + std::to_string(LineOf(source.text, node.offset_debug()));
}

// Keeps the low 24 bits as a CSS hex colour, so 0xFF1E90FF gives "#1E90FF". The buffer fits '#',
// six digits and the terminator.
std::string Css(UiColor color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFFU);
    return text;
}

// The window's manager, for its font and DPI.
const CPaintManagerUI* ManagerOf(WindowHandle owner) {
    // Linear search over every live manager; nullptr when the window has none, and callers then
    // fall back to unscaled sizes and the default font.
    for (const CPaintManagerUI* manager : CPaintManagerUI::GetPaintManagers())
        if (manager->GetPaintWindow() == owner) return manager;
    return nullptr;
}

QString StyleSheet(const CPaintManagerUI* manager) {
    // Each pixel size goes through the manager's DPI scaling; without a manager the layout value
    // is used as written.
    const auto px = [&](int v) { return std::to_string(manager ? manager->GetDPIObj()->Scale(v) : v) + "px"; };
    const std::string css =
        "QMenu { background: " + Css(look::kPanel) + "; color: " + Css(look::kText) + "; border: 1px solid " +
        Css(look::kBorder) + "; padding: " + px(4) + " 0px; }" +
        "QMenu::item { background: transparent; padding: " + px(6) + " " + px(24) + " " + px(6) + " " + px(12) +
        "; }" + "QMenu::item:selected { background: " + Css(look::kAccent) + "; color: " + Css(look::kText) + "; }" +
        "QMenu::item:disabled { color: " + Css(look::kTextDisabled) + "; background: transparent; }" +
        "QMenu::separator { height: 1px; background: " + Css(look::kBorder) + "; margin: " + px(4) + " " + px(8) +
        "; }" + "QMenu::icon { padding-left: " + px(8) + "; }";
    return QString::fromStdString(css);
}

// QMenu reads '&' as a mnemonic mark; menu texts are shown as written.
QString MenuText(const std::string& text) {
    // Doubling every '&' makes QMenu show "Save & Exit" literally instead of underlining the next
    // letter as a shortcut.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Only element children count, so a MenuElement holding nothing but comments or whitespace is a
// plain item, not a submenu.
bool HasElements(const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

// Adds the items under `parent` to `menu`; false with `error` on bad input.
bool BuildItems(const pugi::xml_node& parent, QMenu* menu, const MenuSource& source, WindowHandle owner,
                std::string& error) {
    // Text and comment nodes are skipped. Any element other than MenuElement fails the whole menu,
    // and the error stops the walk at once.
    for (const pugi::xml_node& node : parent.children()) {
        if (node.type() != pugi::node_element) continue;
        if (!EqualsNoCase(node.name(), "MenuElement")) {
            error = Where(source, node) + ": unknown element <" + std::string(node.name()) + "> in a menu";
            return false;
        }
        // Visibility is checked before anything else, so a hidden separator or hidden submenu is
        // dropped together with all its children.
        if (!ParseBool(node.attribute("visible").as_string(), true)) continue;
        if (ParseBool(node.attribute("separator").as_string())) {
            menu->addSeparator();
            continue;
        }
        const std::string name = node.attribute("name").as_string();
        std::string text = node.attribute("text").as_string();
        // With resourcetext the attribute is a language key looked up in the resource manager;
        // otherwise it is shown as written.
        if (ParseBool(node.attribute("resourcetext").as_string()))
            text = CResourceManager::GetInstance()->GetText(text, "MenuElementUI");
        QIcon icon;
        if (const std::string file = node.attribute("icon").as_string(); !file.empty()) {
            const QString path = QString::fromStdString(CPaintManagerUI::ResolveSkinFile(file));
            // A missing icon file is not an error: the item just has no icon.
            if (QFileInfo::exists(path)) icon = QIcon(path);
        }
        const bool enabled = ParseBool(node.attribute("enabled").as_string(), true);
        // Any element child makes this a submenu, whatever other attributes it has. A name is
        // optional here and becomes only the object name.
        if (HasElements(node)) {
            QMenu* sub = menu->addMenu(icon, MenuText(text.empty() ? name : text));
            sub->setObjectName(QString::fromStdString(name));
            sub->setSeparatorsCollapsible(true);
            // Errors from nested levels propagate up unchanged; the partly built top menu is freed
            // by CreateMenu's unique_ptr.
            if (!BuildItems(node, sub, source, owner, error)) return false;
            sub->menuAction()->setEnabled(enabled);
            // Everything in it was hidden: no empty submenu.
            if (sub->actions().isEmpty()) menu->removeAction(sub->menuAction());
            continue;
        }
        // Only leaf items need a name, since the name is what the owner receives when the item is
        // chosen.
        if (name.empty()) {
            error = Where(source, node) + ": a menu item needs a name";
            return false;
        }
        QAction* action = menu->addAction(icon, MenuText(text.empty() ? name : text));
        action->setObjectName(QString::fromStdString(name));
        action->setEnabled(enabled);
        // `name` is captured by value and the action is the connection's context, so the slot
        // lives exactly as long as the action.
        QObject::connect(action, &QAction::triggered, action,
                         [owner, name] { PostMessageWithText(owner, kMenuCommandMessage, name); });
    }
    return true;
}

// Only one menu is open at a time, as with any desktop menu.
CMenuWnd* openMenu = nullptr;

}  // namespace

// `menu` is a QPointer, so it reads null once Qt destroys the menu. `destroyed` is kept so the
// destructor can disconnect it. `deletePending` makes sure only one deletion is ever scheduled or
// performed.
struct CMenuWnd::Impl {
    QPointer<QMenu> menu;
    QMetaObject::Connection destroyed;
    bool deletePending = false;
};

CMenuWnd::CMenuWnd(WindowHandle owner) : owner_(owner), impl_(std::make_unique<Impl>()) {}

CMenuWnd::~CMenuWnd() {
    // Set first: hide() below emits aboutToHide, and this flag stops that handler from queueing a
    // second delete of this object.
    impl_->deletePending = true;
    if (openMenu == this) openMenu = nullptr;
    // Disconnecting before deleteLater keeps the menu's later destruction from running `delete
    // self` on this already deleted object.
    QObject::disconnect(impl_->destroyed);
    if (QMenu* menu = impl_->menu) {
        menu->hide();
        menu->deleteLater();
    }
}

CMenuWnd* CMenuWnd::CreateMenu(WindowHandle owner, const std::string& xml, UiPoint screenPoint, int alignment,
                               std::string* error) {
    std::string reason;
    const auto fail = [&](std::string why) -> CMenuWnd* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    CWindowWnd* window = CWindowWnd::FromHandle(owner);
    if (window == nullptr) return fail("menu: the owner window does not exist");

    MenuSource source;
    pugi::xml_document doc;
    // Text whose first non-blank character is '<' is read as XML itself; anything else is a
    // skin-relative file path. An empty string finds no such character and fails as "no menu
    // file".
    const size_t first = xml.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && xml[first] == '<') {
        source.name = "<menu text>";
        source.text = xml;
        if (!LoadXmlText(xml, source.name, doc, reason)) return fail(reason);
    } else {
        if (xml.empty()) return fail("menu: no menu file given");
        source.name = CPaintManagerUI::ResolveSkinFile(xml);
        if (!LoadXmlFile(source.name, doc, reason, &source.text)) return fail(reason);
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) return fail(source.name + ": no root element");
    if (!EqualsNoCase(root.name(), "Menu"))
        return fail(Where(source, root) + ": the root element is <" + std::string(root.name()) + ">, not <Menu>");

    // Parenting the menu to the owner window's widget ties its lifetime to that window; the
    // destroyed handler below relies on this.
    auto menu = std::make_unique<QMenu>(window->widget());
    menu->setObjectName(QStringLiteral("menu"));
    menu->setSeparatorsCollapsible(true);
    const CPaintManagerUI* manager = ManagerOf(owner);
    menu->setFont(FontOf(manager, -1));
    menu->setStyleSheet(StyleSheet(manager));
    if (!BuildItems(root, menu.get(), source, owner, reason)) return fail(reason);
    // Fails when every item was hidden, so a caller never gets an empty pop-up.
    if (menu->actions().isEmpty()) return fail(source.name + ": the menu has no items to show");

    // Close on a visible menu only hides it; its own aboutToHide handler then schedules its
    // deletion.
    if (openMenu != nullptr) openMenu->Close();
    auto* self = new CMenuWnd(owner);
    // From here the Qt parent widget owns the menu, and the CMenuWnd reaches it only through the
    // QPointer.
    QMenu* shown = menu.release();
    self->impl_->menu = shown;
    // The owner's window takes the menu with it when it goes.
    self->impl_->destroyed = QObject::connect(shown, &QObject::destroyed, [self] {
        // QWidget says "destroyed" before its guards are cleared.
        self->impl_->menu = nullptr;
        // The QPointer is already null, so the destructor skips hide and deleteLater.
        delete self;
    });
    // A chosen item is handled before the menu is gone: triggered comes
    // after aboutToHide, so the object goes once the event loop is back.
    QObject::connect(shown, &QMenu::aboutToHide, shown, [self] {
        // Closing from the destructor or a second hide must not schedule another delete.
        if (self->impl_->deletePending) return;
        self->impl_->deletePending = true;
        // The menu is the context object, so if it is destroyed before the queued call runs, the
        // call is dropped and the destroyed handler deletes the object instead.
        QMetaObject::invokeMethod(
            self->impl_->menu, [self] { delete self; }, Qt::QueuedConnection);
    });
    openMenu = self;

    // Polishing applies the style sheet and font first, so sizeHint includes the padding used for
    // alignment.
    shown->ensurePolished();
    const QSize size = shown->sizeHint();
    int x = screenPoint.x;
    int y = screenPoint.y;
    // Right without Left puts the right edge at the point: x 500 with a 180-pixel-wide menu opens
    // at 320. With both flags set, the left edge stays at the point.
    if ((alignment & eMenuAlignment_Right) && !(alignment & eMenuAlignment_Left)) x -= size.width();
    if ((alignment & eMenuAlignment_Bottom) && !(alignment & eMenuAlignment_Top)) y -= size.height();
    shown->popup(QPoint(x, y));
    return self;
}

// A visible menu is only hidden, and the aboutToHide handler deletes the object. An already hidden
// menu gets a queued delete, and without a menu the object is deleted immediately.
void CMenuWnd::Close() {
    QMenu* menu = impl_->menu;
    if (menu != nullptr && menu->isVisible()) {
        menu->hide();
        return;
    }
    if (impl_->deletePending) return;
    impl_->deletePending = true;
    if (menu != nullptr)
        QMetaObject::invokeMethod(
            menu, [this] { delete this; }, Qt::QueuedConnection);
    else
        delete this;
}

bool CMenuWnd::IsOpen() const {
    // False both when the menu is hidden and when Qt has already destroyed it.
    return impl_->menu != nullptr && impl_->menu->isVisible();
}

QMenu* CMenuWnd::GetMenu() const {
    return impl_->menu;
}

}  // namespace nurak::ui
