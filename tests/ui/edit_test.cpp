// Text fields driven as a user drives them: click in, type, press keys,
// click elsewhere; and what the program sees of it.

#include <QClipboard>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/edit.h"
#include "ui/resource_manager.h"
#include "ui/rich_edit.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;

// A field, a second field and a button to go to.
std::string Form(const std::string& field) {
    // The second field and the button are places to move the focus to; a click on btn makes the
    // tested field lose it.
    return R"(<Window size="300,160"><VerticalLayout>)" + field +
           R"(<Edit name="other" height="30"/><Button name="btn" height="30" text="OK"/></VerticalLayout></Window>)";
}

// Every notification except windowinit, as "type:sender", in the order it was sent.
std::vector<std::string> Types(const LayoutWindow& window) {
    std::vector<std::string> out;
    for (const auto& n : window.notifications)
        if (n.type != "windowinit") out.push_back(n.type + ":" + n.sender);
    return out;
}

struct TypingCase {
    const char* what;
    const char* attributes;
    const char* typed;
    const char* shown;  // after leaving the field
    size_t edits;       // "textchanged" notifications
};

void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << c.what;
}

class EditTyping : public ::testing::TestWithParam<TypingCase> {};

// One row of kTypingCases per run: type into the field, count textchanged, then click the button
// and check the text both after the field loses focus and at the moment killfocus is sent.
TEST_P(EditTyping, TypedTextIsKeptAndClampedOnLeaving) {
    const TypingCase& c = GetParam();
    LayoutWindow window(Form(std::string(R"(<Edit name="e" height="30" )") + c.attributes + "/>"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* edit = window.Find<CEditUI>("e");
    std::string textAtKillFocus = "(none)";
    // Reads the text while killfocus is being handled, to show the clamp has already been applied
    // by then.
    window.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "killfocus" && msg.pSender == edit) textAtKillFocus = edit->GetText();
    };

    UiDriver::ClickInside(edit);
    ASSERT_TRUE(edit->IsFocused());
    ASSERT_TRUE(UiDriver::Type(QString::fromUtf8(c.typed)));
    // Counted before leaving, so this is one per accepted character; the clamp on leaving is not
    // counted.
    EXPECT_EQ(window.Count("textchanged"), c.edits);
    UiDriver::Click(window.Find("btn"));

    EXPECT_EQ(edit->GetText(), c.shown);
    EXPECT_EQ(textAtKillFocus, c.shown) << "killfocus comes after the clamp";
    EXPECT_FALSE(edit->IsFocused());
    const auto types = Types(window);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "setfocus:e");
    // The last two entries are checked from the end, so notifications in between are allowed but
    // the order killfocus then click is not.
    EXPECT_EQ(types[types.size() - 2], "killfocus:e");
    EXPECT_EQ(types.back(), "click:btn") << "the field is left before the click arrives";
    window.DestroyWindow();
}

const TypingCase kTypingCases[] = {
    {"plain text", "", "abc", "abc", 3},
    {"maxchar refuses extra characters", R"(maxchar="4")", "abcdef", "abcd", 4},
    {"number-only takes digits only", R"(numberonly="true")", "1a2-b", "12", 2},
    {"below the minimum goes up to it", R"(numberonly="true" minvalue="10" maxvalue="99")", "5", "10", 1},
    {"above the maximum goes down to it", R"(numberonly="true" minvalue="10" maxvalue="99")", "150", "99", 3},
    {"a value in range stays as typed", R"(numberonly="true" minvalue="10" maxvalue="99")", "042", "042", 3},
    {"only a maximum", R"(numberonly="true" maxvalue="100")", "500", "100", 3},
    {"a number past any integer", R"(numberonly="true" maxvalue="500" maxchar="40")",
     "123456789012345678901234567890", "500", 30},
    {"bounds without number-only do nothing", R"(minvalue="10" maxvalue="99")", "5", "5", 1},
    {"password mode keeps the real text", R"(password="true")", "pw1", "pw1", 3},
    {"read-only takes nothing", R"(readonly="true" text="fixed")", "xyz", "fixed", 0},
};

INSTANTIATE_TEST_SUITE_P(Edit, EditTyping, ::testing::ValuesIn(kTypingCases));

// With nothing typed there is no number to bring up to 10, so the field stays empty, and killfocus
// is still sent once.
TEST(Edit, AnEmptyNumberFieldStaysEmpty) {
    LayoutWindow window(
        Form(R"(<Edit name="e" height="30" numberonly="true" minvalue="10" maxvalue="99"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    UiDriver::ClickInside(edit);
    UiDriver::Click(window.Find("btn"));
    EXPECT_EQ(edit->GetText(), "");
    EXPECT_EQ(window.Count("killfocus"), 1u);
    window.DestroyWindow();
}

TEST(Edit, SetTextSendsNothingAndTypingGoesOnFromIt) {
    LayoutWindow window(Form(R"(<Edit name="e" height="30" maxchar="6"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    edit->SetText("abc");
    EXPECT_EQ(edit->GetText(), "abc");
    // Ten characters against maxchar 6 keep the first six.
    edit->SetText("0123456789");
    EXPECT_EQ(edit->GetText(), "012345") << "the limit holds for the program too";
    EXPECT_EQ(Types(window), std::vector<std::string>{});

    UiDriver::ClickInside(edit);
    // Set while the field has focus; End moves the caret after "ab", so the typed "c" is added at
    // the end.
    edit->SetText("ab");
    ASSERT_TRUE(UiDriver::Key(Qt::Key_End));
    ASSERT_TRUE(UiDriver::Type("c"));
    EXPECT_EQ(edit->GetText(), "abc");
    // Only the typed character is counted; SetText sends nothing even while focused.
    EXPECT_EQ(window.Count("textchanged"), 1u);
    window.DestroyWindow();
}

TEST(Edit, EnterSendsReturnWithTheClampedValueAndKeepsTheFocus) {
    LayoutWindow window(Form(R"(<Edit name="e" height="30" numberonly="true" maxvalue="255"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    std::string textAtReturn;
    window.onNotify = [&](TNotifyUI& msg) {
        // Reads the text while return is being handled, to check the value is clamped before
        // return is sent.
        if (msg.sType == "return") textAtReturn = edit->GetText();
    };
    UiDriver::ClickInside(edit);
    ASSERT_TRUE(UiDriver::Type("300"));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    EXPECT_EQ(window.Senders("return"), std::vector<std::string>{"e"});
    // 300 is above maxvalue 255, so Enter applies the clamp without leaving the field.
    EXPECT_EQ(textAtReturn, "255");
    EXPECT_TRUE(edit->IsFocused());
    EXPECT_EQ(window.Count("killfocus"), 0u);
    window.DestroyWindow();
}

TEST(Edit, FocusMovesBetweenFieldsByClickAndByProgram) {
    LayoutWindow window(Form(R"(<Edit name="e" height="30"/>)"));
    ASSERT_TRUE(window.Open());
    auto* first = window.Find<CEditUI>("e");
    auto* second = window.Find<CEditUI>("other");
    UiDriver::ClickInside(first);
    UiDriver::ClickInside(second);
    // Clicking the second field takes the focus from the first; killfocus:e is sent before
    // setfocus:other.
    EXPECT_EQ(Types(window), (std::vector<std::string>{"setfocus:e", "killfocus:e", "setfocus:other"}));
    EXPECT_FALSE(first->IsFocused());
    EXPECT_TRUE(second->IsFocused());
    EXPECT_EQ(window.GetPaintManager().GetFocus(), second);

    window.notifications.clear();
    // Focus set from code sends the same pair of notifications as a click and also moves keyboard
    // input.
    first->SetFocus();
    EXPECT_EQ(Types(window), (std::vector<std::string>{"killfocus:other", "setfocus:e"}));
    ASSERT_TRUE(UiDriver::Type("x"));
    EXPECT_EQ(first->GetText(), "x") << "the keyboard follows the program's focus";

    window.notifications.clear();
    // Hiding the focused field takes its focus away and sends killfocus.
    first->SetVisible(false);
    EXPECT_EQ(Types(window), std::vector<std::string>{"killfocus:e"});
    window.DestroyWindow();
}

TEST(Edit, AnotherWindowTakesTheFieldsFocusAndGivesItBack) {
    LayoutWindow window(Form(R"(<Edit name="e" height="30" numberonly="true" maxvalue="9"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    UiDriver::ClickInside(edit);
    ASSERT_TRUE(UiDriver::Type("12"));
    window.notifications.clear();

    // A second window with its own name; activating it takes keyboard focus away from the first
    // window.
    LayoutWindow other(R"(<Window size="100,50"><Control/></Window>)", "OtherWnd");
    ASSERT_TRUE(other.Open());
    other.widget()->activateWindow();
    LayoutWindow::Settle();
    ASSERT_TRUE(other.widget()->isActiveWindow());
    EXPECT_EQ(Types(window), std::vector<std::string>{"killfocus:e"});
    // Losing focus to another window applies the clamp too: 12 against maxvalue 9 gives 9.
    EXPECT_EQ(edit->GetText(), "9");

    window.widget()->activateWindow();
    LayoutWindow::Settle();
    ASSERT_TRUE(window.widget()->isActiveWindow());
    // Going back to the window gives the field its focus again and sends setfocus.
    EXPECT_EQ(Types(window), (std::vector<std::string>{"killfocus:e", "setfocus:e"}));
    ASSERT_TRUE(UiDriver::Type("0"));
    // The caret is at the end of "9", so typing 0 gives "90".
    EXPECT_EQ(edit->GetText(), "90");
    other.DestroyWindow();
    window.DestroyWindow();
}

TEST(Edit, SelectionIsReplacedByTyping) {
    struct Step {
        int start;
        int end;
        bool all;
        const char* typed;
        const char* result;
    };
    // Each step starts from the text the previous step left, beginning with "hello". End −1 means
    // to the end of the text, and a range past the end selects nothing.
    const Step steps[] = {
        {1, 3, false, "X", "hXlo"},  // characters 1 and 2
        {2, -1, false, "Y", "hXY"},  // to the end
        {0, 0, true, "Z", "Z"},      // everything
        {-1, 0, false, "W", "ZW"},   // nothing selected: the caret stays at the end
        {5, 9, false, "V", "ZWV"},   // past the end selects nothing
    };
    LayoutWindow window(Form(R"(<Edit name="e" height="30" text="hello"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    UiDriver::ClickInside(edit);
    for (const Step& s : steps) {
        if (s.all)
            edit->SetSelAll();
        else
            edit->SetSel(s.start, s.end);
        ASSERT_TRUE(UiDriver::Type(s.typed));
        EXPECT_EQ(edit->GetText(), s.result) << s.start << ".." << s.end;
    }
    window.DestroyWindow();
}

// Translations from a table the test switches, like a language file.
class Translations : public IQueryControlText {
  public:
    std::map<std::string, std::string> texts;
    std::string QueryControlText(const std::string& key, const std::string&) override {
        const auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    }
};

TEST(Edit, LanguageSwitchRefreshesAResourceTextUntilTheUserEdits) {
    Translations language;
    language.texts = {{"greeting", "Hello"}};
    // The manager asks this object for every resource text from here on.
    CResourceManager::GetInstance()->SetTextQueryInterface(&language);
    LayoutWindow window(Form(R"(<Edit name="e" height="30" resourcetext="true" text="greeting"/>)"));
    ASSERT_TRUE(window.Open());
    auto* edit = window.Find<CEditUI>("e");
    EXPECT_EQ(edit->GetText(), "Hello");

    language.texts = {{"greeting", "Hallo"}};
    // A reload with a different table changes the shown text without sending any notification.
    CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(edit->GetText(), "Hallo");
    EXPECT_TRUE(Types(window).empty());

    UiDriver::ClickInside(edit);
    ASSERT_TRUE(UiDriver::Key(Qt::Key_End));
    // Once the user has typed, the field holds text of its own and later reloads leave it alone.
    ASSERT_TRUE(UiDriver::Type("!"));
    language.texts = {{"greeting", "Bonjour"}};
    CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(edit->GetText(), "Hallo!") << "the user's text is not replaced";

    // language is a local, so the shared manager must stop pointing at it before the test ends.
    CResourceManager::GetInstance()->SetTextQueryInterface(nullptr);
    window.DestroyWindow();
}

TEST(RichEdit, EnterStartsALineAndTheLimitHolds) {
    LayoutWindow window(Form(R"(<RichEdit name="r" height="60" maxchar="8"/>)"));
    ASSERT_TRUE(window.Open()) << window.GetSkinError();
    auto* rich = window.Find<CRichEditUI>("r");
    ASSERT_NE(rich, nullptr);
    UiDriver::ClickInside(rich);
    ASSERT_TRUE(UiDriver::Type("ab"));
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Return));
    ASSERT_TRUE(UiDriver::Type("cdefghij"));
    // maxchar 8 counts the line break: a, b, newline and c to g make 8, so h, i and j are refused.
    EXPECT_EQ(rich->GetText(), "ab\ncdefg");
    EXPECT_EQ(window.Count("textchanged"), 8u) << "one per accepted key, none for refused ones";
    // In a RichEdit, Enter starts a new line and sends no return notification.
    EXPECT_EQ(window.Count("return"), 0u);
    UiDriver::Click(window.Find("btn"));
    EXPECT_EQ(Types(window).back(), "click:btn");
    EXPECT_EQ(window.Count("killfocus"), 1u);
    // One setfocus and one killfocus in all: the Enter did not make the field lose focus.
    EXPECT_EQ(window.Count("setfocus"), 1u);
    window.DestroyWindow();
}

TEST(RichEdit, PastedTextIsCutToTheLimitAndSetTextSendsNothing) {
    LayoutWindow window(Form(R"(<RichEdit name="r" height="60" maxchar="5"/>)"));
    ASSERT_TRUE(window.Open());
    auto* rich = window.Find<CRichEditUI>("r");
    rich->SetText("line one\nline two");
    // SetText keeps only the first 5 characters, and what it keeps may end in a blank.
    EXPECT_EQ(rich->GetText(), "line ");
    EXPECT_TRUE(Types(window).empty());

    rich->SetText("ab");
    UiDriver::ClickInside(rich);
    // Ctrl+Home puts the caret at the start, so the paste goes in before "ab".
    ASSERT_TRUE(UiDriver::Key(Qt::Key_Home, Qt::ControlModifier));
    QApplication::clipboard()->setText("12345");
    ASSERT_TRUE(UiDriver::Key(Qt::Key_V, Qt::ControlModifier));
    // "ab" uses 2 of the 5 characters, so only 3 are taken from the clipboard's 5.
    EXPECT_EQ(rich->GetText(), "123ab") << "the paste is cut, what was there stays";
    // The paste is one change and is reported once.
    EXPECT_EQ(window.Count("textchanged"), 1u);
    rich->SetReadOnly(true);
    // Type still reports the key as delivered, but a read-only field does not change.
    ASSERT_TRUE(UiDriver::Type("x"));
    EXPECT_EQ(rich->GetText(), "123ab");
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
