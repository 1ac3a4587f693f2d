// Pop-up menus from menu files: items a user picks reach the owner window as
// kMenuCommandMessage with the item's name; placement by alignment; errors
// for menu files that cannot be used.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/menu_wnd.h"
#include "ui/resource_manager.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::TempDir;
using nurak::testing::WriteFileText;

// One item of each kind the tests need: "exit" takes its text from the loaded language because
// resourcetext is true, then a separator, an "&amp;" that must reach the menu as a literal '&', a
// disabled item, a hidden item, and a "tools" submenu whose second child is hidden.
const char* const kMenu = R"(<Menu>
  <MenuElement name="exit" text="menu_exit" resourcetext="true"/>
  <MenuElement separator="true"/>
  <MenuElement name="settings" text="Settings &amp; more"/>
  <MenuElement name="locked" text="Locked" enabled="false"/>
  <MenuElement name="debug" text="Debug" visible="false"/>
  <MenuElement name="tools" text="Tools">
    <MenuElement name="export" text="Export"/>
    <MenuElement name="import" text="Import" visible="false"/>
  </MenuElement>
</Menu>)";

// Each test gets an open owner window, and commands_ collects, in arrival order, the item names
// the menu posts to it as kMenuCommandMessage.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_.onMessage = [this](uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) -> intptr_t {
            if (msg != kMenuCommandMessage) return 0;
            // wParam points at a std::string holding the item's name, which is read and copied
            // while the handler runs.
            commands_.push_back(*reinterpret_cast<const std::string*>(wParam));
            handled = true;
            return 0;
        };
        // An ASSERT failing in SetUp stops the test before its body runs, and the skin error tells
        // why the owner did not open.
        ASSERT_TRUE(owner_.Open(100, 100)) << owner_.GetSkinError();
    }
    void TearDown() override {
        owner_.DestroyWindow();
        LayoutWindow::Settle();
    }

    // xml may be menu XML itself or a path to a menu file, and later tests pass both. EXPECT is
    // used because gtest's ASSERT macros only compile in functions returning void, so callers
    // ASSERT on the returned pointer themselves.
    CMenuWnd* Open(const std::string& xml = kMenu, UiPoint at = {300, 200}, int alignment = 6) {
        std::string error;
        CMenuWnd* menu = CMenuWnd::CreateMenu(owner_.GetHWND(), xml, at, alignment, &error);
        EXPECT_NE(menu, nullptr) << error;
        LayoutWindow::Settle();
        return menu;
    }
    // Clicks an item as a user does.
    static void Choose(QMenu* menu, const char* name) {
        // Actions are found by object name, which equals the item's name attribute. An ASSERT
        // failing here returns only from this helper, so the calling test goes on. An empty action
        // rectangle means the item takes no room in the open menu.
        QAction* action = menu->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        const QRect r = menu->actionGeometry(action);
        ASSERT_FALSE(r.isEmpty()) << name << " is not shown";
        QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
        LayoutWindow::Settle();
    }
    // Visible entries top to bottom, with "-" for a separator, so a whole menu compares as one
    // vector.
    static std::vector<std::string> Shown(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    }

    LayoutWindow owner_{"<Window><Control/></Window>"};
    std::vector<std::string> commands_;
};

TEST_F(MenuTest, ChoosingAnItemPostsItsNameToTheOwner) {
    TempDir dir;
    WriteFileText(dir.path() / "lang.xml", R"(<Language><Text id="menu_exit" value="Exit"/></Language>)");
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage((dir.path() / "lang.xml").string()));
    CMenuWnd* menu = Open();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsOpen());
    QPointer<QMenu> qmenu = menu->GetMenu();
    // Qt shows "&&" in action text as a single '&', so the doubled form is what makes the written
    // '&' appear instead of a shortcut mark.
    EXPECT_EQ(Shown(qmenu), (std::vector<std::string>{"Exit", "-", "Settings && more", "Locked", "Tools"}))
        << "language text, '&' shown as written, hidden items left out";
    // A hidden item gets no action at all, not merely an invisible one.
    EXPECT_EQ(qmenu->findChild<QAction*>("debug"), nullptr);

    Choose(qmenu, "settings");
    EXPECT_EQ(commands_, (std::vector<std::string>{"settings"}));
    // QPointer turns null once the QMenu is deleted, which is how these tests see that the menu
    // went away.
    EXPECT_TRUE(qmenu.isNull()) << "the menu is gone once an item was chosen";
    CResourceManager::GetInstance()->Release();
}

TEST_F(MenuTest, DisabledItemCannotBeChosen) {
    CMenuWnd* menu = Open();
    ASSERT_NE(menu, nullptr);
    QPointer<QMenu> qmenu = menu->GetMenu();
    EXPECT_FALSE(qmenu->findChild<QAction*>("locked")->isEnabled());
    Choose(qmenu, "locked");
    EXPECT_TRUE(commands_.empty());
    // Clicking a disabled item may leave the menu open, so it is closed here only if it still
    // exists. Either way it must end up gone with no command sent.
    if (!qmenu.isNull()) menu->Close();
    LayoutWindow::Settle();
    EXPECT_TRUE(qmenu.isNull());
    EXPECT_TRUE(commands_.empty()) << "closing chooses nothing";
}

TEST_F(MenuTest, ItemOfASubmenu) {
    CMenuWnd* menu = Open();
    ASSERT_NE(menu, nullptr);
    QPointer<QMenu> qmenu = menu->GetMenu();
    auto* tools = qmenu->findChild<QMenu*>("tools");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(Shown(tools), (std::vector<std::string>{"Export"}));
    // Clicking the submenu's action in the parent opens "tools". Its hidden "import" child was
    // already left out above.
    QTest::mouseClick(qmenu, Qt::LeftButton, {}, qmenu->actionGeometry(tools->menuAction()).center());
    // Submenus open after the style's short delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->isVisible(); }));
    Choose(tools, "export");
    EXPECT_EQ(commands_, (std::vector<std::string>{"export"}));
    // Choosing inside the submenu deletes the whole menu, top level included.
    EXPECT_TRUE(qmenu.isNull());
}

TEST_F(MenuTest, OpeningAnotherMenuClosesTheFirst) {
    CMenuWnd* first = Open();
    ASSERT_NE(first, nullptr);
    QPointer<QMenu> firstMenu = first->GetMenu();
    CMenuWnd* second = Open(R"(<Menu><MenuElement name="only" text="Only"/></Menu>)");
    ASSERT_NE(second, nullptr);
    // Only one menu lives at a time, so creating the second deletes the first.
    EXPECT_TRUE(firstMenu.isNull());
    EXPECT_TRUE(second->IsOpen());
    second->Close();
    LayoutWindow::Settle();
}

TEST_F(MenuTest, OwnerClosingTakesTheMenuAlong) {
    CMenuWnd* menu = Open();
    ASSERT_NE(menu, nullptr);
    QPointer<QMenu> qmenu = menu->GetMenu();
    // Destroying the owner must delete its menu too, with no Close call.
    owner_.DestroyWindow();
    LayoutWindow::Settle();
    EXPECT_TRUE(qmenu.isNull());
}

// Tells which edge of the shown menu must land on the requested point: true for the right or
// bottom edge, false for the left or top.
struct PlacementCase {
    int alignment;
    bool rightEdgeAtPoint;
    bool bottomEdgeAtPoint;
};

class MenuPlacement : public MenuTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(MenuPlacement, EdgesMeetThePoint) {
    const PlacementCase& c = GetParam();
    const UiPoint at{400, 300};
    CMenuWnd* menu = Open(kMenu, at, c.alignment);
    ASSERT_NE(menu, nullptr);
    const QRect r = menu->GetMenu()->geometry();
    // The right edge is taken as x + width, one past QRect::right(). A menu ending at 400
    // therefore has x + width == 400.
    EXPECT_EQ(c.rightEdgeAtPoint ? r.x() + r.width() : r.x(), at.x) << "alignment " << c.alignment;
    EXPECT_EQ(c.bottomEdgeAtPoint ? r.y() + r.height() : r.y(), at.y) << "alignment " << c.alignment;
    menu->Close();
    LayoutWindow::Settle();
}

// Alignment 0 is expected to place the menu like Left | Top.
INSTANTIATE_TEST_SUITE_P(Alignments, MenuPlacement,
                         ::testing::Values(PlacementCase{eMenuAlignment_Left | eMenuAlignment_Top, false, false},
                                           PlacementCase{eMenuAlignment_Right | eMenuAlignment_Bottom, true, true},
                                           PlacementCase{eMenuAlignment_Left | eMenuAlignment_Bottom, false, true},
                                           PlacementCase{eMenuAlignment_Right | eMenuAlignment_Top, true, false},
                                           PlacementCase{0, false, false}));

TEST_F(MenuTest, SkinRelativePathWithBackslashes) {
    TempDir dir;
    WriteFileText(dir.path() / "XML" / "Menus" / "macro_action_menu.xml", kMenu);
    const std::string skin = CPaintManagerUI::GetResourcePath();
    CPaintManagerUI::SetResourcePath(dir.path().string());
    // The backslashed path is resolved against the resource path, reaching
    // dir/XML/Menus/macro_action_menu.xml.
    CMenuWnd* menu = Open("XML\\Menus\\macro_action_menu.xml");
    // The old resource path is put back before the ASSERT below, so a failed creation does not
    // leave later tests on the temporary directory.
    CPaintManagerUI::SetResourcePath(skin);
    ASSERT_NE(menu, nullptr);
    Choose(menu->GetMenu(), "exit");
    EXPECT_EQ(commands_, (std::vector<std::string>{"exit"}));
}

// Describes one unusable menu file: what labels the case, file is its content, and reason must
// appear in the error text.
struct ErrorCase {
    const char* what;
    const char* file;  // written to menu.xml; nullptr: no file
    const char* reason;
};

class MenuErrors : public MenuTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MenuErrors, NoMenuAndTheReason) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    const std::string path = (dir.path() / "menu.xml").string();
    if (c.file) WriteFileText(path, c.file);
    std::string error;
    EXPECT_EQ(CMenuWnd::CreateMenu(owner_.GetHWND(), path, {10, 10}, 6, &error), nullptr) << c.what;
    // Every error names the file's path as well as the case's reason.
    EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
}

const ErrorCase kErrorCases[] = {
    {"missing file", nullptr, "cannot read"},
    {"malformed XML", "<Menu>\n  <MenuElement name=\"a\"/>\n  <MenuElement name=\"b\">\n</Menu>", ":4:"},
    {"another root", "<Window>\n</Window>", ":1: the root element is <Window>"},
    {"unknown element", "<Menu>\n  <Item name=\"a\"/>\n</Menu>", ":2: unknown element <Item>"},
    {"item without name", "<Menu>\n\n  <MenuElement text=\"A\"/>\n</Menu>", ":3: a menu item needs a name"},
    {"nothing to show", "<Menu><MenuElement name=\"a\" visible=\"false\"/></Menu>", "no items"},
};

INSTANTIATE_TEST_SUITE_P(Files, MenuErrors, ::testing::ValuesIn(kErrorCases));

TEST_F(MenuTest, OwnerMustExist) {
    std::string error;
    // CreateMenu must refuse this handle as owner, and its error must mention the owner.
    EXPECT_EQ(CMenuWnd::CreateMenu(0x7FFFFFF0, kMenu, {10, 10}, 6, &error), nullptr);
    EXPECT_NE(error.find("owner"), std::string::npos) << error;
}

}  // namespace
}  // namespace nurak::ui
