// Geometry of layouts: small layouts and the rectangles their controls get.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/container.h"
#include "ui/scrollbar.h"
#include "ui/tab_layout.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;

struct Expect {
    const char* name;
    UiRect rect;
};

struct LayoutCase {
    const char* what;
    const char* xml;  // the window's content
    int cx;
    int cy;
    std::vector<Expect> expected;
    int dpi = 96;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.what;
}

std::string Window(const char* content, const char* extra = "") {
    return std::string("<Window size=\"200,100\" ") + extra + ">" + content + "</Window>";
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ControlsGetTheirRectangles) {
    const LayoutCase& c = GetParam();
    LayoutWindow window(Window(c.xml));
    ASSERT_TRUE(window.Open(c.cx, c.cy)) << window.GetSkinError();
    if (c.dpi != 96) {
        window.SetDPI(c.dpi);
        LayoutWindow::Settle();
    }
    for (const Expect& e : c.expected) {
        CControlUI* control = window.Find(e.name);
        ASSERT_NE(control, nullptr) << e.name;
        EXPECT_EQ(control->GetPos(), e.rect) << c.what << ": " << e.name;
    }
    window.DestroyWindow();
}

const LayoutCase kCases[] = {
    {"fixed and auto heights share the rest",
     R"(<VerticalLayout name="v">
          <Control name="a" height="20"/><Control name="b"/><Control name="c" height="30"/><Control name="d"/>
        </VerticalLayout>)",
     200, 100,
     {{"v", {0, 0, 200, 100}}, {"a", {0, 0, 200, 20}}, {"b", {0, 20, 200, 45}}, {"c", {0, 45, 200, 75}},
      {"d", {0, 75, 200, 100}}}},
    {"the last auto child takes the remainder",
     R"(<HorizontalLayout><Control name="a"/><Control name="b"/><Control name="c"/></HorizontalLayout>)", 100, 10,
     {{"a", {0, 0, 33, 10}}, {"b", {33, 0, 66, 10}}, {"c", {66, 0, 100, 10}}}},
    {"inset, child padding and padding",
     R"(<VerticalLayout inset="10,5,10,5" childpadding="4">
          <Control name="a" height="20" padding="2,1,3,1"/><Control name="b" width="50"/>
        </VerticalLayout>)",
     200, 100,
     {{"a", {12, 6, 187, 26}}, {"b", {10, 31, 60, 95}}}},
    {"min and max clamp auto sizes",
     R"(<HorizontalLayout><Control name="a" maxwidth="40"/><Control name="b" minwidth="150"/></HorizontalLayout>)",
     200, 50,
     {{"a", {0, 0, 40, 50}}, {"b", {40, 0, 200, 50}}}},
    {"fixed width and height across the axis",
     R"(<HorizontalLayout><Control name="a" width="30" height="10"/><Control name="b" width="40"/></HorizontalLayout>)",
     200, 50,
     {{"a", {0, 0, 30, 10}}, {"b", {30, 0, 70, 50}}}},
    {"float children sit at pos in their parent",
     R"(<Container><Container name="box" padding="20,10,0,0" width="100" height="60">
          <Control name="f" float="true" pos="5,6,25,16"/></Container></Container>)",
     200, 100,
     {{"box", {20, 10, 120, 70}}, {"f", {25, 16, 45, 26}}}},
    {"a float child is left out of the line",
     R"(<VerticalLayout><Control name="a" height="10"/><Control name="f" float="true" pos="0,0,5,5"/>
          <Control name="b" height="10"/></VerticalLayout>)",
     50, 50,
     {{"a", {0, 0, 50, 10}}, {"b", {0, 10, 50, 20}}, {"f", {0, 0, 5, 5}}}},
    {"hidden children take no room",
     R"(<VerticalLayout><Control name="a" height="10" visible="false"/><Control name="b" height="10"/></VerticalLayout>)",
     50, 50,
     {{"b", {0, 0, 50, 10}}}},
    {"a tab layout shows the selected page in the whole area",
     R"(<TabLayout name="tabs" selectedid="1" inset="1,1,1,1"><Control name="p0"/><Control name="p1" padding="2,2,2,2"/>
        </TabLayout>)",
     100, 50,
     {{"p1", {3, 3, 97, 47}}}},
    {"nested layouts",
     R"(<VerticalLayout><HorizontalLayout name="row" height="40" childpadding="10">
          <Control name="l" width="50"/><Control name="r"/></HorizontalLayout><Control name="rest"/></VerticalLayout>)",
     200, 100,
     {{"row", {0, 0, 200, 40}}, {"l", {0, 0, 50, 40}}, {"r", {60, 0, 200, 40}}, {"rest", {0, 40, 200, 100}}}},
    {"DPI 144 scales fixed sizes, paddings and the window",
     R"(<VerticalLayout inset="10,10,10,10"><Control name="a" height="20"/><Control name="b"/></VerticalLayout>)",
     200, 100,
     {{"a", {15, 15, 285, 45}}, {"b", {15, 45, 285, 135}}},
     144},
    {"DPI 144 scales float positions with the picture under them",
     R"(<Container name="c"><Control name="f" float="true" pos="20,10,60,30"/></Container>)",
     200, 100,
     {{"f", {30, 15, 90, 45}}},
     144},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::ValuesIn(kCases));

TEST(LayoutRefresh, SizeAndVisibilityChangesLayOutAgain) {
    LayoutWindow window(Window(R"(<VerticalLayout><Control name="a" height="10"/><Control name="b"/></VerticalLayout>)"));
    ASSERT_TRUE(window.Open(100, 100));
    CControlUI* a = window.Find("a");
    CControlUI* b = window.Find("b");
    a->SetFixedHeight(30);
    LayoutWindow::Settle();
    EXPECT_EQ(b->GetPos(), (UiRect{0, 30, 100, 100}));
    a->SetVisible(false);
    LayoutWindow::Settle();
    EXPECT_EQ(b->GetPos(), (UiRect{0, 0, 100, 100}));
    window.ResizeClient(60, 80);
    LayoutWindow::Settle();
    EXPECT_EQ(b->GetPos(), (UiRect{0, 0, 60, 80}));
    window.DestroyWindow();
}

TEST(LayoutScroll, ContentTallerThanTheAreaScrolls) {
    LayoutWindow window(Window(R"(<VerticalLayout name="list" vscrollbar="true">
        <Control name="a" height="60"/><Control name="b" height="60"/><Control name="c" height="60"/>
        </VerticalLayout>)"));
    ASSERT_TRUE(window.Open(100, 100));
    auto* list = window.Find<CContainerUI>("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetScrollRange().cy, 80);
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    EXPECT_TRUE(list->GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(window.Find("a")->GetPos().right, 90) << "the bar takes its width off the children";
    list->ScrollIntoView(window.Find("c")->GetPos());
    EXPECT_EQ(list->GetScrollPos().cy, 80);
    EXPECT_EQ(window.Find("c")->GetPos(), (UiRect{0, 40, 90, 100}));
    list->SetScrollPos({0, 500});
    EXPECT_EQ(list->GetScrollPos().cy, 80) << "clamped to the range";
    list->HomeUp();
    EXPECT_EQ(window.Find("a")->GetPos().top, 0);
    window.DestroyWindow();
}

TEST(LayoutTabs, SelectingAPageSendsTabselectAndShowsOnlyIt) {
    LayoutWindow window(Window(R"(<TabLayout name="tabs"><Control name="p0"/><Control name="p1"/></TabLayout>)"));
    ASSERT_TRUE(window.Open(100, 50));
    auto* tabs = window.Find<CTabLayoutUI>("tabs");
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_FALSE(tabs->SelectItem(2));
    EXPECT_FALSE(window.Find("p0")->IsVisible());
    EXPECT_TRUE(window.Find("p1")->IsVisible());
    ASSERT_EQ(window.Count("tabselect"), 1u);
    EXPECT_EQ(window.notifications.back().wParam, 1u);
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
