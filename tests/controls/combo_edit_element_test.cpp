// The combo-edit row of a macro's action list: its content from the skin's
// item layout, the mouse and the keyboard as a list item, and its changed
// flag.

#include <gtest/gtest.h>

#include <QContextMenuEvent>

#include <string>
#include <vector>

#include "controls/combo_edit_container_element.h"
#include "controls/controls_harness.h"
#include "support/temp_dir.h"
#include "ui/edit.h"
#include "ui/list.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::Notification;
using nurak::testing::UiDriver;
using ui::UiPoint;

// Three rows: r0 carries texts and a delay for the item layout to show, r1 holds a Label the
// layout must replace, and r2 sets item images of its own.
const char* kRows = R"(<List name="list" itemheight="32">
    <ComboEditContainerElement name="r0" text1="Left button" text2="down" delay="30"/>
    <ComboEditContainerElement name="r1"><Label name="old" text="replaced"/></ComboEditContainerElement>
    <ComboEditContainerElement name="r2" normalimage="images/logo.svg" hotimage="images/logo.svg"
                               selectedimage="images/logo.svg"/>
  </List>)";

CComboEditContainerElementUI* Row(LayoutWindow& window, int i) {
    return window.Find<CComboEditContainerElementUI>("r" + std::to_string(i));
}

// Drops initialisation, focus and scroll notifications and writes the rest as "type:sender". An
// itemselect also gets (wParam, lParam), the new and old index, so "list(2,1)" means the selection
// moved from row 1 to row 2 and -1 means none.
std::vector<std::string> Seen(const LayoutWindow& window) {
    std::vector<std::string> out;
    for (const Notification& n : window.notifications) {
        if (n.type == "windowinit" || n.type == "setfocus" || n.type == "killfocus" || n.type == "scroll")
            continue;
        std::string text = n.type + ":" + n.sender;
        if (n.type == "itemselect")
            text += "(" + std::to_string(static_cast<int>(n.wParam)) + "," + std::to_string(n.lParam) + ")";
        out.push_back(text);
    }
    return out;
}

// A click where the user's pointer lands at a window point.
void ClickAt(ui::CControlUI* any, UiPoint pt, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* w = UiDriver::At(any, pt);
    QTest::mouseClick(w, Qt::LeftButton, modifiers, w->mapFrom(w->window(), QPoint(pt.x, pt.y)));
    LayoutWindow::Settle();
}

// Walks up the parent chain from part; true when the row is found.
bool IsInside(const ui::CControlUI* part, const ui::CControlUI* row) {
    for (const ui::CControlUI* c = part; c != nullptr; c = c->GetParent())
        if (c == row) return true;
    return false;
}

TEST(ComboEditElement, BuildsItsContentFromTheItemLayout) {
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* r0 = Row(window, 0);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(r0->GetLayoutError(), "");
    ASSERT_NE(r0->GetText1(), nullptr);
    ASSERT_NE(r0->GetText2(), nullptr);
    ASSERT_NE(r0->GetDelayEdit(), nullptr);
    EXPECT_EQ(r0->GetText1()->GetText(), "Left button");
    EXPECT_EQ(r0->GetText2()->GetText(), "down");
    EXPECT_EQ(r0->GetDelayEdit()->GetText(), "30");
    auto* r1 = Row(window, 1);
    EXPECT_EQ(window.Find("old"), nullptr) << "the layout replaces what the row held";
    // Each part must be a descendant of r1 itself, not a part found in another row.
    for (ui::CControlUI* part :
         {r1->GetText1(), r1->GetText2(), static_cast<ui::CControlUI*>(r1->GetDelayEdit())}) {
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(IsInside(part, r1)) << part->GetName() << ": each row finds its own parts";
    }
    window.DestroyWindow();
}

// The resource path points at an empty directory so the item layout file cannot be found. The old
// path is restored before the assertion, so a failure does not leave later tests on the empty
// skin.
TEST(ComboEditElement, WithoutTheItemLayoutKeepsItsChildrenAndSaysWhy) {
    testing::TempDir emptySkin;
    const std::string skin = ui::CPaintManagerUI::GetResourcePath();
    ui::CPaintManagerUI::SetResourcePath(emptySkin.path().string());
    LayoutWindow window(testing::ControlsWindow(kRows));
    const bool opened = window.Open();
    ui::CPaintManagerUI::SetResourcePath(skin);
    ASSERT_TRUE(opened) << window.GetSkinError();
    auto* r1 = Row(window, 1);
    EXPECT_NE(r1->GetLayoutError().find("ComboEditElementItem.xml"), std::string::npos)
        << r1->GetLayoutError();
    EXPECT_NE(window.Find("old"), nullptr);
    EXPECT_EQ(r1->GetText1(), nullptr);
    EXPECT_EQ(r1->GetDelayEdit(), nullptr);
    window.DestroyWindow();
}

// The steps share one window, and each depends on the selection the one before left. x 150 is in
// the row away from its label and x 40 is on the label. A click on the already selected row sends
// only itemclick.
TEST(ComboEditElement, TheMouseSelectsTogglesClicksAndActivates) {
    struct Step {
        const char* what;
        int row;
        int x;  // where in the row
        Qt::KeyboardModifiers modifiers;
        bool doubleClick;
        std::vector<std::string> seen;
        int selected;
    };
    const Step steps[] = {
        {"a click selects, the release clicks",
         0,
         150,
         Qt::NoModifier,
         false,
         {"itemselect:list(0,-1)", "itemclick:r0"},
         0},
        {"a click on the label is the row's", 0, 40, Qt::NoModifier, false, {"itemclick:r0"}, 0},
        {"Ctrl on the label deselects the selected row",
         0,
         40,
         Qt::ControlModifier,
         false,
         {"itemselect:list(-1,0)", "itemclick:r0"},
         -1},
        {"Ctrl selects another",
         1,
         150,
         Qt::ControlModifier,
         false,
         {"itemselect:list(1,-1)", "itemclick:r1"},
         1},
        {"a plain click moves the selection",
         2,
         150,
         Qt::NoModifier,
         false,
         {"itemselect:list(2,1)", "itemclick:r2"},
         2},
        {"a double click activates",
         0,
         150,
         Qt::NoModifier,
         true,
         {"itemselect:list(0,2)", "itemactivate:r0"},
         0},
    };
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<ui::CListUI>("list");
    for (const Step& s : steps) {
        auto* row = Row(window, s.row);
        const UiPoint pt{row->GetX() + s.x, row->GetY() + row->GetHeight() / 2};
        window.notifications.clear();
        if (s.doubleClick) {
            QWidget* w = UiDriver::At(row, pt);
            // The double click is followed by an explicit release. The step expects itemactivate
            // in place of itemclick.
            QTest::mouseDClick(w, Qt::LeftButton, s.modifiers, w->mapFrom(w->window(), QPoint(pt.x, pt.y)));
            QTest::mouseRelease(w, Qt::LeftButton, s.modifiers, w->mapFrom(w->window(), QPoint(pt.x, pt.y)));
            LayoutWindow::Settle();
        } else {
            ClickAt(row, pt, s.modifiers);
        }
        EXPECT_EQ(Seen(window), s.seen) << s.what;
        EXPECT_EQ(list->GetCurSel(), s.selected) << s.what;
    }
    window.DestroyWindow();
}

// Return and Enter both activate the selected row and then send "return" from it. Down moves the
// selection, and at the last row a second Down changes nothing, so only one itemselect is seen.
TEST(ComboEditElement, EnterActivatesTheRowAndSendsReturnWhileArrowsWalkTheList) {
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open());
    ClickAt(Row(window, 0), UiDriver::Centre(Row(window, 0)));
    window.notifications.clear();
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemactivate:r0", "return:r0"}));
    window.notifications.clear();
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Down));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Enter));
    EXPECT_EQ(Seen(window),
              (std::vector<std::string>{"itemselect:list(1,0)", "itemactivate:r1", "return:r1"}));
    window.notifications.clear();
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Down));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Down));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    EXPECT_EQ(Seen(window),
              (std::vector<std::string>{"itemselect:list(2,1)", "itemactivate:r2", "return:r2"}))
        << "past the last row the selection and the keyboard stay";
    EXPECT_FALSE(Row(window, 0)->IsChanged()) << "the row's own return is no change";
    window.DestroyWindow();
}

TEST(ComboEditElement, ItsOwnControlsMarkItChanged) {
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open());
    auto* r0 = Row(window, 0);
    auto* r1 = Row(window, 1);

    // Enter in the delay field is the field's, and a change of the row.
    UiDriver::ClickInside(r0->GetDelayEdit());
    ASSERT_TRUE(UiDriver::Type("5"));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    EXPECT_EQ(window.Senders("return"), std::vector<std::string>{"delay_edit"});
    EXPECT_TRUE(r0->IsChanged());
    EXPECT_FALSE(r1->IsChanged());

    // A row is marked changed only by selectchanged or return sent from one of its descendants.
    // Its own return, other notification types and senders outside it leave it unchanged. Both
    // flags are reset before each case.
    struct Case {
        const char* what;
        ui::CControlUI* sender;
        const char* type;
        bool r0Changed;
        bool r1Changed;
    };
    const Case cases[] = {
        {"a selection change inside", r0->GetText1(), "selectchanged", true, false},
        {"a return from the other row's field", r1->GetDelayEdit(), "return", false, true},
        {"the row's own return", r0, "return", false, false},
        {"other notifications", r0->GetDelayEdit(), "textchanged", false, false},
        {"a selection change outside the rows", window.Find("list"), "selectchanged", false, false},
    };
    for (const Case& c : cases) {
        r0->SetChanged(false);
        r1->SetChanged(false);
        window.GetPaintManager().SendNotify(c.sender, c.type);
        EXPECT_EQ(r0->IsChanged(), c.r0Changed) << c.what;
        EXPECT_EQ(r1->IsChanged(), c.r1Changed) << c.what;
    }
    window.DestroyWindow();
}

TEST(ComboEditElement, HotTimersAndContextMenus) {
    // Moving the real pointer off first keeps a row from starting out hot.
    testing::MovePointerAway();
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open());
    auto* r0 = Row(window, 0);
    auto* r1 = Row(window, 1);
    UiDriver::Hover(r0);
    EXPECT_TRUE(r0->IsHot());
    UiDriver::Hover(r1);
    EXPECT_FALSE(r0->IsHot());
    EXPECT_TRUE(r1->IsHot());

    window.notifications.clear();
    // Timer id 7 at 1 ms; the timer notification's wParam carries that id back.
    window.GetPaintManager().SetTimer(r0, 7, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Count("timer") > 0; }, 5000));
    window.GetPaintManager().KillTimer(r0, 7);
    EXPECT_EQ(window.notifications.front().sender, "r0");
    EXPECT_EQ(window.notifications.front().wParam, 7u);

    window.notifications.clear();
    // A mouse context menu event at (20, 10) in r0's widget must produce exactly one "menu"
    // notification, sent by r0.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 10),
                           r0->widget()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(r0->widget(), &menu);
    EXPECT_EQ(window.Senders("menu"), std::vector<std::string>{"r0"});
    window.DestroyWindow();
}

TEST(ComboEditElement, IgnoresItemImagesOfItsOwn) {
    testing::MovePointerAway();
    LayoutWindow window(testing::ControlsWindow(kRows));
    ASSERT_TRUE(window.Open());
    // r2 sets item images and r1 does not; identical paintings show the row ignores its own
    // images.
    EXPECT_EQ(testing::Painted(Row(window, 2)), testing::Painted(Row(window, 1)));
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::controls
