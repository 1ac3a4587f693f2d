// Lists driven as a user drives them (clicks, double clicks, keys) and by
// the program (SelectItem, EnsureVisible, adding and removing items).

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/default_look.h"
#include "ui/list.h"
#include "ui/list_elements.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::Notification;
using nurak::testing::UiDriver;

// What a notification says, in one comparable string.
std::string Describe(const Notification& n) {
    std::string text = n.type + ":" + n.sender;
    if (n.type == "itemselect")
        text += "(" + std::to_string(static_cast<int>(n.wParam)) + "," + std::to_string(n.lParam) + ")";
    return text;
}

std::vector<std::string> Seen(const LayoutWindow& window) {
    std::vector<std::string> out;
    for (const auto& n : window.notifications)
        if (n.type != "windowinit" && n.type != "scroll" && n.type != "setfocus" && n.type != "killfocus")
            out.push_back(Describe(n));
    return out;
}

// Five items of 30 in a list 100 high.
const char* kFiveItems = R"(<Window size="200,100"><List name="list" itemheight="30">
    <ListLabelElement name="i0" text="zero"/><ListLabelElement name="i1" text="one"/>
    <ListLabelElement name="i2" text="two"/><ListLabelElement name="i3" text="three"/>
    <ListLabelElement name="i4" text="four"/></List></Window>)";

CListLabelElementUI* Item(LayoutWindow& window, int i) {
    return window.Find<CListLabelElementUI>("i" + std::to_string(i));
}

TEST(List, ClicksSelectThroughTheListAndDoubleClicksActivate) {
    struct Step {
        const char* what;
        int item;
        bool doubleClick;
        std::vector<std::string> seen;
        int selected;
    };
    const Step steps[] = {
        {"a click selects", 2, false, {"itemselect:list(2,-1)", "itemclick:i2"}, 2},
        {"a click on the selected item only clicks", 2, false, {"itemclick:i2"}, 2},
        {"another item moves the selection", 0, false, {"itemselect:list(0,2)", "itemclick:i0"}, 0},
        {"a double click on the selected item activates", 0, true, {"itemactivate:i0"}, 0},
        {"a double click elsewhere selects and activates",
         1,
         true,
         {"itemselect:list(1,0)", "itemactivate:i1"},
         1},
    };
    LayoutWindow window(kFiveItems);
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* list = window.Find<CListUI>("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCurSel(), -1);
    for (const Step& s : steps) {
        window.notifications.clear();
        if (s.doubleClick)
            UiDriver::DoubleClick(Item(window, s.item));
        else
            UiDriver::Click(Item(window, s.item));
        EXPECT_EQ(Seen(window), s.seen) << s.what;
        EXPECT_EQ(list->GetCurSel(), s.selected) << s.what;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Item(window, i)->IsSelected(), i == s.selected) << s.what << " " << i;
    }
    window.DestroyWindow();
}

TEST(List, SelectItemFromTheProgram) {
    struct Step {
        const char* what;
        int index;
        bool triggerEvent;
        bool accepted;
        std::vector<std::string> seen;
        int selected;
    };
    const Step steps[] = {
        {"selects and tells", 1, true, true, {"itemselect:list(1,-1)"}, 1},
        {"the same item again is no change", 1, true, true, {}, 1},
        {"without the event", 3, false, true, {}, 3},
        {"past the end", 7, true, false, {}, 3},
        {"below -1", -2, true, false, {}, 3},
        {"a hidden item", 4, true, false, {}, 3},
        {"a disabled item", 2, true, false, {}, 3},
        {"a control that is no item", 5, true, false, {}, 3},
        {"-1 clears", -1, true, true, {"itemselect:list(-1,3)"}, -1},
    };
    LayoutWindow window(R"(<Window size="200,300"><List name="list" itemheight="30">
        <ListLabelElement name="i0" text="zero"/><ListLabelElement name="i1" text="one"/>
        <ListLabelElement name="i2" text="two" enabled="false"/><ListLabelElement name="i3" text="three"/>
        <ListLabelElement name="i4" text="four" visible="false"/><Label name="sep" height="5"/></List></Window>)");
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    for (const Step& s : steps) {
        window.notifications.clear();
        EXPECT_EQ(list->SelectItem(s.index, false, s.triggerEvent), s.accepted) << s.what;
        EXPECT_EQ(Seen(window), s.seen) << s.what;
        EXPECT_EQ(list->GetCurSel(), s.selected) << s.what;
    }
    window.DestroyWindow();
}

TEST(List, SelectItemActivateSelectsThenTheItemActivates) {
    LayoutWindow window(kFiveItems);
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    EXPECT_TRUE(list->SelectItemActivate(3));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(3,-1)", "itemactivate:i3"}));
    EXPECT_FALSE(list->SelectItemActivate(9));
    window.DestroyWindow();
}

TEST(List, ItemsWithoutTheirOwnHeightTakeTheItemHeight) {
    LayoutWindow window(R"(<Window size="200,300"><List name="list" itemheight="24">
        <ListLabelElement name="a" text="a"/><ListLabelElement name="b" text="b" height="50"/>
        <ListContainerElement name="c"><Label text="c"/></ListContainerElement></List></Window>)");
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.Find("a")->GetPos(), (UiRect{0, 0, 200, 24}));
    EXPECT_EQ(window.Find("b")->GetPos(), (UiRect{0, 24, 200, 74}));
    EXPECT_EQ(window.Find("c")->GetPos(), (UiRect{0, 74, 200, 98}));
    window.Find<CListUI>("list")->SetItemHeight(40);
    LayoutWindow::Settle();
    EXPECT_EQ(window.Find("c")->GetPos(), (UiRect{0, 90, 200, 130}));
    window.DestroyWindow();
}

TEST(List, EnsureVisibleAndSelectionScrollTheItemIntoView) {
    LayoutWindow window(kFiveItems);
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    ASSERT_EQ(list->GetScrollRange().cy, 50);
    // The list is 100 high: the scroll bar takes 10 off the items' width.
    list->EnsureVisible(3);
    EXPECT_EQ(list->GetScrollPos().cy, 20) << "item 3 (90..120) ends at the bottom";
    EXPECT_EQ(Item(window, 3)->GetPos(), (UiRect{0, 70, 190, 100}));
    list->EnsureVisible(3);
    EXPECT_EQ(list->GetScrollPos().cy, 20) << "already in view: no move";
    list->EnsureVisible(0);
    EXPECT_EQ(list->GetScrollPos().cy, 0);
    list->SelectItem(4);
    EXPECT_EQ(list->GetScrollPos().cy, 50);
    list->EnsureVisible(17);
    EXPECT_EQ(list->GetScrollPos().cy, 50);

    // An item added a moment ago, before any layout.
    auto* added = new CListLabelElementUI;
    added->SetText("five");
    list->Add(added);
    list->EnsureVisible(5);
    EXPECT_EQ(list->GetScrollPos().cy, 80);
    EXPECT_EQ(added->GetPos().bottom, 100);
    window.DestroyWindow();
}

TEST(List, RemovingAndAddingKeepIndexesAndSelectionRight) {
    LayoutWindow window(kFiveItems);
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    auto* i1 = Item(window, 1);
    auto* i3 = Item(window, 3);
    auto* i4 = Item(window, 4);
    ASSERT_TRUE(list->SelectItem(3));
    window.notifications.clear();

    EXPECT_TRUE(list->Remove(i1));
    EXPECT_EQ(list->GetCurSel(), 2) << "the selection follows its item";
    EXPECT_TRUE(i3->IsSelected());
    for (int i = 0; i < list->GetCount(); ++i)
        EXPECT_EQ(static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface("ListItem"))->GetIndex(), i);
    LayoutWindow::Settle();
    UiDriver::Click(i4);
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(3,2)", "itemclick:i4"}));

    auto* front = new CListLabelElementUI;
    front->SetName("front");
    EXPECT_TRUE(list->AddAt(front, 0));
    EXPECT_EQ(list->GetCurSel(), 4);
    EXPECT_EQ(i4->GetIndex(), 4);
    EXPECT_EQ(front->GetOwner(), list);

    window.notifications.clear();
    EXPECT_TRUE(list->Remove(i4, true));
    EXPECT_EQ(list->GetCurSel(), -1) << "the selection goes with its item";
    EXPECT_FALSE(i4->IsSelected());
    EXPECT_EQ(i4->GetOwner(), nullptr);
    EXPECT_EQ(i4->GetIndex(), -1);
    EXPECT_TRUE(Seen(window).empty()) << "removing is the program's own doing";
    delete i4;

    list->SelectItem(1);
    list->RemoveAll();
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(list->GetCount(), 0);
    window.DestroyWindow();
}

TEST(List, AnItemSelectedInTheLayoutIsTheSelection) {
    LayoutWindow window(R"(<Window size="200,100"><List name="list">
        <ListLabelElement name="a" text="a"/><ListLabelElement name="b" text="b" selected="true"/></List></Window>)");
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.Find<CListUI>("list")->GetCurSel(), 1);
    EXPECT_TRUE(Seen(window).empty());
    window.DestroyWindow();
}

TEST(List, KeysMoveTheSelectionOverWhatCannotBeSelected) {
    LayoutWindow window(R"(<Window size="200,300"><List name="list" itemheight="30">
        <ListLabelElement name="i0" text="zero"/><ListLabelElement name="i1" text="one" enabled="false"/>
        <ListLabelElement name="i2" text="two"/><ListLabelElement name="i3" text="three"/>
        <ListLabelElement name="i4" text="four" visible="false"/></List></Window>)");
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    UiDriver::Click(Item(window, 0));
    window.notifications.clear();
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Down));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_End));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Down));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Home));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(2,0)", "itemselect:list(3,2)",
                                                      "itemselect:list(0,3)", "itemactivate:i0"}));
    EXPECT_EQ(list->GetCurSel(), 0);
    window.DestroyWindow();
}

TEST(ListContainerElement, APressOnAPlainChildIsThePressOfTheItem) {
    LayoutWindow window(R"(<Window size="200,100"><List name="list" itemheight="40">
        <ListContainerElement name="row0"><Label name="label0" text="zero"/><Button name="btn0" width="50"/>
        </ListContainerElement>
        <ListContainerElement name="row1"><HorizontalLayout><Label name="label1" text="one"/></HorizontalLayout>
        </ListContainerElement></List></Window>)");
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    UiDriver::Click(window.Find("label1"));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(1,-1)", "itemclick:row1"}));

    window.notifications.clear();
    UiDriver::Click(window.Find("btn0"));
    EXPECT_EQ(Seen(window), std::vector<std::string>{"click:btn0"}) << "the button keeps its press";
    EXPECT_EQ(list->GetCurSel(), 1);

    window.notifications.clear();
    UiDriver::DoubleClick(window.Find("label0"));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(0,1)", "itemactivate:row0"}));

    // A child added later counts too.
    auto* late = new CLabelUI;
    late->SetName("late");
    late->SetFixedWidth(30);
    window.Find<CListContainerElementUI>("row1")->Add(late);
    LayoutWindow::Settle();
    window.notifications.clear();
    UiDriver::Click(late);
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:list(1,0)", "itemclick:row1"}));
    window.DestroyWindow();
}

// The colour at an item's left edge, as painted.
QColor Painted(CControlUI* item) {
    const QImage image = item->widget()->grab().toImage();
    return image.pixelColor(2, image.height() / 2);
}

TEST(List, TheDefaultLookShowsHotAndSelectedItems) {
    LayoutWindow window(
        R"(<Window size="200,100"><VerticalLayout bkcolor="#FF202228"><List name="list" itemheight="30">
        <ListLabelElement name="i0" text="zero"/><ListLabelElement name="i1" text="one"/>
        <ListLabelElement name="i2" text="two"/></List></VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open());
    auto* list = window.Find<CListUI>("list");
    list->SelectItem(1);
    // The pointer passes over the first item on its way.
    UiDriver::Hover(Item(window, 0));
    UiDriver::Hover(Item(window, 2));
    ASSERT_TRUE(Item(window, 2)->IsHot());
    ASSERT_FALSE(Item(window, 0)->IsHot());
    const QColor plain = Painted(Item(window, 0));
    const QColor selected = Painted(Item(window, 1));
    const QColor hot = Painted(Item(window, 2));
    EXPECT_NE(selected, plain);
    EXPECT_NE(hot, plain);
    EXPECT_NE(hot, selected);
    EXPECT_EQ(hot, QColor::fromRgba(look::kControlHot));
    EXPECT_GT(selected.red(), selected.blue()) << "the selection has the accent's tint";

    list->SetItemSelectedBkColor(0xFF00FF00);
    EXPECT_EQ(Painted(Item(window, 1)), QColor(0, 255, 0)) << "the skin's colour wins";
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
