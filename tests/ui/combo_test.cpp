// Combos driven as a user drives them: open the drop-down, pick an item,
// close it without a pick; and what the program does with them.

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/default_look.h"
#include "ui/list_elements.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::Notification;
using nurak::testing::UiDriver;

// Notifications as "type:sender", without focus and window-init noise. itemselect adds (new index,
// old index) from wParam and lParam, for example "itemselect:c(1,-1)" for a first pick of item 1.
std::vector<std::string> Seen(const LayoutWindow& window) {
    std::vector<std::string> out;
    for (const Notification& n : window.notifications) {
        if (n.type == "windowinit" || n.type == "setfocus" || n.type == "killfocus") continue;
        std::string text = n.type + ":" + n.sender;
        if (n.type == "itemselect")
            text += "(" + std::to_string(static_cast<int>(n.wParam)) + "," + std::to_string(n.lParam) + ")";
        out.push_back(text);
    }
    return out;
}

// Puts the combo between a 20 px control above and a filler control below, so the combo starts at
// y = 20 and the drop-down has room under it.
std::string Window(const std::string& combo) {
    return R"(<Window size="200,300"><VerticalLayout><Control name="above" height="20"/>)" + combo +
           R"(<Control name="below"/></VerticalLayout></Window>)";
}

// Three items 28 px high in a 30 px combo; the tests below work out popup heights from these
// numbers.
const char* kGreek = R"(<Combo name="c" height="30" itemheight="28">
    <ListLabelElement name="a" text="Alpha"/><ListLabelElement name="b" text="Beta"/>
    <ListLabelElement name="g" text="Gamma"/></Combo>)";

TEST(Combo, AClickOpensTheDropDownUnderTheComboAndAPickSelects) {
    LayoutWindow window(Window(kGreek));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* combo = window.Find<CComboUI>("c");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), "");
    // No drop-down widget exists until the combo is opened.
    EXPECT_EQ(combo->GetDropDownWidget(), nullptr);

    UiDriver::Click(combo);
    QWidget* popup = combo->GetDropDownWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    // The popup's top left is the combo's point (0, 30), mapped to screen, which is right below
    // its 30 px face.
    EXPECT_EQ(popup->geometry().topLeft(), combo->widget()->mapToGlobal(QPoint(0, 30)));
    EXPECT_EQ(popup->width(), 200) << "as wide as the combo";
    // 3 × 28 = 84 for the items plus 2 px of frame gives 86.
    EXPECT_EQ(popup->height(), 3 * 28 + 2) << "all three items and the frame";
    auto* beta = window.Find<CListLabelElementUI>("b");
    // While open, the items are children of the popup.
    EXPECT_TRUE(popup->isAncestorOf(beta->widget()));
    EXPECT_EQ(beta->GetPos().height(), 28);
    EXPECT_EQ(Seen(window), std::vector<std::string>{"dropdown:c"});

    window.notifications.clear();
    UiDriver::Click(beta);
    // The combo's itemselect (new 1, old −1) comes before the item's own itemclick.
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:c(1,-1)", "itemclick:b"}));
    EXPECT_EQ(combo->GetDropDownWidget(), nullptr) << "a pick closes the drop-down";
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetText(), "Beta");
    EXPECT_TRUE(beta->IsSelected());
    // After closing, the items go back under the combo's widget and are given no room in its face.
    EXPECT_EQ(beta->widget()->parentWidget(), combo->widget()) << "the items are the combo's again";
    EXPECT_EQ(beta->GetPos().width(), 0) << "and take no room in its face";

    window.notifications.clear();
    UiDriver::Click(combo);
    ASSERT_NE(combo->GetDropDownWidget(), nullptr);
    UiDriver::Click(window.Find("a"));
    // Opening again sends dropdown; picking Alpha moves the selection from 1 to 0 and clears
    // Beta's selected state.
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"dropdown:c", "itemselect:c(0,1)", "itemclick:a"}));
    EXPECT_FALSE(beta->IsSelected());
    window.DestroyWindow();
}

TEST(Combo, HiddenItemsKeepTheirIndexButAreNotOffered) {
    LayoutWindow window(Window(R"(<Combo name="c" height="30" itemheight="28">
        <ListLabelElement name="a" text="Alpha"/><ListLabelElement name="b" text="Beta" visible="false"/>
        <ListLabelElement name="g" text="Gamma"/></Combo>)"));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    CControlUI* alpha = window.Find("a");
    CControlUI* beta = window.Find("b");
    CControlUI* gamma = window.Find("g");
    EXPECT_EQ(combo->GetCount(), 3);
    // A hidden item still counts in GetCount and keeps index 1, but SelectItem refuses it.
    EXPECT_FALSE(combo->SelectItem(1)) << "not a choice the user has";

    UiDriver::Click(combo);
    QWidget* popup = combo->GetDropDownWidget();
    ASSERT_NE(popup, nullptr);
    // Only the two visible items are laid out: 2 × 28 + 2 = 58.
    EXPECT_EQ(popup->height(), 2 * 28 + 2);
    EXPECT_FALSE(beta->widget()->isVisible());
    EXPECT_TRUE(gamma->widget()->isVisible());
    EXPECT_EQ(gamma->GetPos().top, alpha->GetPos().bottom) << "no gap where the hidden item is";

    window.notifications.clear();
    UiDriver::Click(gamma);
    // Gamma is still reported as index 2, not as its place among the visible items.
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:c(2,-1)", "itemclick:g"}));

    beta->SetVisible(true);
    // Once shown again, the same index can be selected and its text appears in the face.
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(combo->GetText(), "Beta");
    window.DestroyWindow();
}

TEST(Combo, ClosingWithoutAPickChangesNothing) {
    struct Case {
        const char* what;
        void (*close)(QWidget* popup, CComboUI* combo);
    };
    // Four ways to close without a pick. For each, the selection stays at 2, nothing is reported
    // and the items go back to the combo.
    const Case cases[] = {
        {"Escape", [](QWidget*, CComboUI*) { UiDriver::Key(Qt::Key_Escape); }},
        {"a click outside",
         [](QWidget* popup, CComboUI*) {
             // 40 px below the popup's bottom edge, outside it; mouse events go to the popup
             // because it holds the mouse while open.
             QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() / 2, popup->height() + 40));
             LayoutWindow::Settle();
         }},
        {"a click on the combo",
         [](QWidget* popup, CComboUI* combo) {
             // Maps a point on the combo's face into popup coordinates, so the click reaches the
             // popup as one on the combo.
             const QPoint onCombo = popup->mapFromGlobal(combo->widget()->mapToGlobal(QPoint(10, 10)));
             QTest::mouseClick(popup, Qt::LeftButton, {}, onCombo);
             LayoutWindow::Settle();
         }},
        {"the program", [](QWidget*, CComboUI* combo) { combo->CloseDropDown(); }},
    };
    for (const Case& c : cases) {
        // A new window for each case, so one case's state cannot carry over into the next.
        LayoutWindow window(Window(kGreek));
        ASSERT_TRUE(window.Open());
        auto* combo = window.Find<CComboUI>("c");
        // The third argument stops this setup selection from being reported.
        combo->SelectItem(2, false, false);
        UiDriver::Click(combo);
        QWidget* popup = combo->GetDropDownWidget();
        ASSERT_NE(popup, nullptr) << c.what;
        // Clears the dropdown notification so that only what the close sends is checked.
        window.notifications.clear();
        c.close(popup, combo);
        EXPECT_EQ(combo->GetDropDownWidget(), nullptr) << c.what;
        EXPECT_EQ(combo->GetCurSel(), 2) << c.what;
        EXPECT_TRUE(Seen(window).empty()) << c.what;
        EXPECT_EQ(window.Find("g")->widget()->parentWidget(), combo->widget()) << c.what;
        window.DestroyWindow();
    }
}

TEST(Combo, ArrowKeysInTheDropDownMoveOverWhatIsNotOffered) {
    // Index 1 is hidden and index 3 is disabled. Down from no selection goes to 0, Down again
    // skips 1 and goes to 2, and a third Down finds nothing after 2 that can be picked, so it
    // sends nothing. Up goes back to 0, and Return closes with 0 picked.
    LayoutWindow window(Window(R"(<Combo name="c" height="30">
        <ListLabelElement name="a" text="Alpha"/><ListLabelElement name="b" text="Beta" visible="false"/>
        <ListLabelElement name="g" text="Gamma"/><ListLabelElement name="d" text="Delta" enabled="false"/>
        </Combo>)"));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    UiDriver::Click(combo);
    ASSERT_NE(combo->GetDropDownWidget(), nullptr);
    window.notifications.clear();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return})
        ASSERT_TRUE(UiDriver::Key(key));
    EXPECT_EQ(Seen(window),
              (std::vector<std::string>{"itemselect:c(0,-1)", "itemselect:c(2,0)", "itemselect:c(0,2)"}));
    EXPECT_EQ(combo->GetDropDownWidget(), nullptr);
    window.DestroyWindow();
}

TEST(Combo, SelectItemAndSelectItem1FromTheProgram) {
    struct Step {
        const char* what;
        bool viaSelectItem1;
        int index;
        bool triggerEvent;
        bool accepted;
        std::vector<std::string> seen;
        const char* text;
    };
    // Steps run in order on one combo, so each one's old index is the previous step's pick.
    // Selecting the current item again reports nothing, and index 3 is past the 3 items and is
    // refused without changing the text.
    const Step steps[] = {
        {"SelectItem1 without the event", true, 2, false, true, {}, "Gamma"},
        {"SelectItem tells", false, 0, true, true, {"itemselect:c(0,2)"}, "Alpha"},
        {"SelectItem1 tells too", true, 1, true, true, {"itemselect:c(1,0)"}, "Beta"},
        {"the same item again", true, 1, true, true, {}, "Beta"},
        {"past the end", false, 3, true, false, {}, "Beta"},
        {"-1 clears", true, -1, true, true, {"itemselect:c(-1,1)"}, ""},
    };
    LayoutWindow window(Window(kGreek));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    for (const Step& s : steps) {
        window.notifications.clear();
        // SelectItem1 is passed the same arguments as SelectItem, so the table alone decides which
        // one a step tests.
        const bool accepted = s.viaSelectItem1 ? combo->SelectItem1(s.index, false, s.triggerEvent)
                                               : combo->SelectItem(s.index, false, s.triggerEvent);
        EXPECT_EQ(accepted, s.accepted) << s.what;
        EXPECT_EQ(Seen(window), s.seen) << s.what;
        EXPECT_EQ(combo->GetText(), s.text) << s.what;
    }
    window.DestroyWindow();
}

TEST(Combo, ALongListScrollsInsideTheDropBoxSize) {
    std::string items;
    for (int i = 0; i < 8; ++i)
        items += R"(<ListLabelElement name="i)" + std::to_string(i) + R"(" text="item )" + std::to_string(i) +
                 "\"/>";
    LayoutWindow window(
        Window(R"(<Combo name="c" height="30" itemheight="30" dropboxsize="150,92">)" + items + "</Combo>"));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    EXPECT_EQ(combo->GetDropBoxSize(), (UiSize{150, 92}));
    UiDriver::Click(combo);
    QWidget* popup = combo->GetDropDownWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->size(), QSize(150, 92));
    QScrollBar* bar = nullptr;
    // Picks the popup's vertical scroll bar, skipping any horizontal one.
    for (QScrollBar* b : popup->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);

    combo->SelectItem(7);
    // Item 7 is the last, so showing it needs the largest scroll value.
    EXPECT_EQ(bar->value(), bar->maximum()) << "the selection is scrolled into view";
    window.notifications.clear();
    UiDriver::Click(window.Find("i6"));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:c(6,7)", "itemclick:i6"}));

    // The selected item is in view when the drop-down opens again.
    combo->SelectItem(0, false, false);
    UiDriver::Click(combo);
    ASSERT_NE(combo->GetDropDownWidget(), nullptr);
    // The bar found before is read again after the close and reopen, so the test relies on that
    // scroll bar object still existing; it shows item 0 again at value 0.
    EXPECT_EQ(bar->value(), 0);
    window.DestroyWindow();
}

TEST(Combo, ContainerItemsShowTheirTextAndArePickedByTheirChildren) {
    // The combo's text comes from the row's label. Row 1 holds a plain control before its label
    // and still shows "Second".
    LayoutWindow window(Window(R"(<Combo name="c" height="30">
        <ListContainerElement name="row0"><Label name="l0" text="First"/></ListContainerElement>
        <ListContainerElement name="row1" selected="true"><Control width="20"/><Label name="l1" text="Second"/>
        </ListContainerElement></Combo>)"));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    EXPECT_EQ(combo->GetCurSel(), 1) << "selected in the layout";
    EXPECT_EQ(combo->GetText(), "Second");
    UiDriver::Click(combo);
    ASSERT_NE(combo->GetDropDownWidget(), nullptr);
    window.notifications.clear();
    // A click on a label inside row 0 picks the row, and itemclick names the row, not the label.
    UiDriver::Click(window.Find("l0"));
    EXPECT_EQ(Seen(window), (std::vector<std::string>{"itemselect:c(0,1)", "itemclick:row0"}));
    EXPECT_EQ(combo->GetText(), "First");
    EXPECT_EQ(combo->GetDropDownWidget(), nullptr);
    window.DestroyWindow();
}

TEST(Combo, TheDropDownShowsItsItemsInTheDefaultLook) {
    LayoutWindow window(Window(kGreek));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    combo->SelectItem(1, false, false);
    UiDriver::Click(combo);
    QWidget* popup = combo->GetDropDownWidget();
    ASSERT_NE(popup, nullptr);
    const QImage image = popup->grab().toImage();
    // Samples 3 px in from an item's left edge, halfway down, in popup coordinates; that point is
    // on the item's background, not on its text.
    const auto at = [&](const char* item) {
        QWidget* shown = window.Find(item)->widget();
        return image.pixelColor(shown->mapTo(popup, QPoint(3, shown->height() / 2)));
    };
    EXPECT_EQ(at("a"), QColor::fromRgba(look::kPanel)) << "the popup's own panel behind a plain item";
    // Beta was selected before the combo opened, so its background must differ from Alpha's plain
    // panel.
    EXPECT_NE(at("b"), at("a")) << "the selected item stands out";
    // The popup's corner pixel is its frame, drawn in the default border colour.
    EXPECT_EQ(image.pixelColor(0, 0), QColor::fromRgba(look::kBorder));
    window.DestroyWindow();
}

TEST(Combo, RemovingItemsKeepsTheSelectionOnItsItem) {
    LayoutWindow window(Window(kGreek));
    ASSERT_TRUE(window.Open());
    auto* combo = window.Find<CComboUI>("c");
    combo->SelectItem(2);
    window.notifications.clear();
    // Removing item 0 moves Gamma from 2 to 1, and the selection moves with it.
    EXPECT_TRUE(combo->RemoveAt(0));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetText(), "Gamma");
    // Removing the selected item clears the selection and the text, and sends no itemselect.
    EXPECT_TRUE(combo->Remove(window.Find("g")));
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), "");
    EXPECT_TRUE(Seen(window).empty());
    combo->RemoveAll();
    UiDriver::Click(combo);
    // With no items, a click does not open anything and ShowDropDown returns false.
    EXPECT_EQ(combo->GetDropDownWidget(), nullptr) << "nothing to offer";
    EXPECT_FALSE(combo->ShowDropDown());
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
