// Layout files: resource ids, paths with backslashes, fonts, defaults,
// styles, includes, parse errors, and language texts.

#include <gtest/gtest.h>

#include <string>

#include "support/ui_harness.h"
#include "ui/attribute_text.h"
#include "ui/button.h"
#include "ui/dialog_builder.h"
#include "ui/image_string.h"
#include "ui/resource_manager.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;

// Root of the fixture skins; the string literal is joined with NURAK_SOURCE_DIR at compile time,
// so the tests find their files wherever the build runs.
const std::string kFixtures = NURAK_SOURCE_DIR "/tests/ui/fixtures/";

// Points the framework at the fixtures for one test.
class FixtureSkin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Keeps the previous resource path so TearDown can put it back; the path is process-wide
        // and would otherwise leak into later tests.
        oldPath_ = CPaintManagerUI::GetResourcePath();
        CPaintManagerUI::SetResourcePath(kFixtures);
        // An ASSERT in SetUp ends the test before its body runs, so a bad res.xml shows its own
        // error message rather than a chain of null controls.
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"))
            << CResourceManager::GetInstance()->LastError();
    }
    void TearDown() override {
        // Releases the shared resource manager first, so the next test's LoadResource starts from
        // nothing, then restores the path it was loaded against.
        CResourceManager::GetInstance()->Release();
        CPaintManagerUI::SetResourcePath(oldPath_);
    }
    std::string oldPath_;
};

TEST_F(FixtureSkin, ResourceIdsPathsStylesDefaultsAndIncludes) {
    // The same layout is reached three ways: by resource id, by a path with backslashes and by a
    // path with forward slashes. Every assertion below must hold for each of them.
    for (const std::string skin : {"XML_PANEL", "XML\\panel.xml", "XML/panel.xml"}) {
        LayoutWindow window(skin);
        ASSERT_TRUE(window.Open()) << skin << ": " << window.GetSkinError();
        EXPECT_EQ(window.GetWindowRect().width(), 200) << "the layout's size";
        auto* plain = window.Find<CButtonUI>("plain");
        auto* styled = window.Find<CButtonUI>("styled");
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(styled, nullptr);
        EXPECT_EQ(plain->GetFixedHeight(), 24) << "from <Default>";
        EXPECT_EQ(plain->GetTextColor(), 0xFF112233u);
        EXPECT_EQ(styled->GetFixedWidth(), 150) << "from the style";
        EXPECT_EQ(styled->GetBkColor(), 0xFF445566u);
        // The style gives a width and the default gives a height of 24, yet this button's own
        // height of 30 is what it keeps.
        EXPECT_EQ(styled->GetFixedHeight(), 30) << "its own attribute wins over the default";
        ASSERT_NE(window.Find("part_b"), nullptr) << "included";
        // The included file's controls are placed under the control that held the include, not at
        // the window's root.
        EXPECT_EQ(window.Find("part")->GetParent(), window.Find("panel"));
        // Font 3 is defined in the fixture with size 20 and bold; both fields are checked, so a
        // font read only in part fails here.
        EXPECT_EQ(window.GetPaintManager().GetFontSpec(3).size, 20);
        EXPECT_TRUE(window.GetPaintManager().GetFontSpec(3).bold);
        window.DestroyWindow();
    }
}

TEST_F(FixtureSkin, BrokenLayoutsNameTheFileAndLine) {
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"XML\\broken.xml", "XML/broken.xml:"},
        {"XML\\unknown.xml", "XML/unknown.xml:4: unknown control <Gizmo>"},
        {"XML\\loop.xml", "nest deeper than"},
        {"XML\\missing.xml", "XML/missing.xml: cannot read"},
        {"<Window><VerticalLayout>", "<layout text>:1:"},
    };
    for (const Case& c : cases) {
        CDialogBuilder builder;
        // Create returns null on every failure, so only the message tells the cases apart.
        EXPECT_EQ(builder.Create(c.file), nullptr) << c.file;
        EXPECT_NE(builder.GetLastErrorMessage().find(c.expected), std::string::npos)
            << c.file << ": " << builder.GetLastErrorMessage();
    }
    // The same broken file through a window: Open fails and the window's skin error still names
    // the file.
    LayoutWindow window("XML\\broken.xml");
    EXPECT_FALSE(window.Open()) << "a window without its layout is not made";
    EXPECT_NE(window.GetSkinError().find("broken.xml"), std::string::npos);
}

TEST_F(FixtureSkin, LanguageSwitchRetextsEveryResourceText) {
    CResourceManager* resources = CResourceManager::GetInstance();
    LayoutWindow window("XML_PANEL");
    ASSERT_TRUE(window.Open());
    CControlUI* title = window.Find("title");
    // No language is loaded yet, so the raw key is shown.
    EXPECT_EQ(title->GetText(), "hello_key") << "a missing key shows the key";

    ASSERT_TRUE(resources->LoadLanguage("lang_en.xml"));
    resources->ReloadText();
    EXPECT_EQ(title->GetText(), "Hello");
    // The tooltip is set after the language load and is still translated, so a key is looked up
    // when it is set, not only on ReloadText.
    title->SetToolTip("tip_key");
    EXPECT_EQ(title->widget()->toolTip().toStdString(), "A tip");

    ASSERT_TRUE(resources->LoadLanguage("lang_zh.xml"));
    resources->ReloadText();
    EXPECT_EQ(title->GetText(), "你好");
    // lang_zh.xml has no tip_key, so after the reload the tooltip falls back to the key itself.
    EXPECT_EQ(title->GetToolTip(), "tip_key") << "not in this language";

    // LoadLanguage reports false for a missing file and leaves the texts from the last good load
    // in place.
    EXPECT_FALSE(resources->LoadLanguage("missing.xml"));
    EXPECT_EQ(title->GetText(), "你好") << "a failed load keeps the texts";
    window.DestroyWindow();
}

TEST_F(FixtureSkin, IconsComeFromTheResourceFile) {
    // Icon 107 is listed in res.xml, and its file comes back joined to the resource path; an id
    // that is not listed gives an empty string.
    EXPECT_EQ(CResourceManager::GetInstance()->GetIconFile(107), kFixtures + "icon.svg");
    EXPECT_EQ(CResourceManager::GetInstance()->GetIconFile(1), "");
}

TEST(AttributeText, ParsesTheSkinsValueForms) {
    EXPECT_EQ(ParseRect("1,2,3,4"), (UiRect{1, 2, 3, 4}));
    // Blanks around the numbers are allowed, and the parts that are left out come back as 0.
    EXPECT_EQ(ParseRect(" 5 ,6"), (UiRect{5, 6, 0, 0}));
    EXPECT_EQ(ParseSize("800,572"), (UiSize{800, 572}));
    EXPECT_EQ(ParseColor("#FF102030"), 0xFF102030u);
    // Six hex digits get an opaque alpha of FF, while five digits and colour names are refused.
    EXPECT_EQ(ParseColor("#102030"), 0xFF102030u);
    EXPECT_EQ(ParseColor("0x80FFFFFF"), 0x80FFFFFFu);
    EXPECT_FALSE(ParseColor("red").has_value());
    EXPECT_FALSE(ParseColor("#12345").has_value());
    // A string that is not a number gives back the fallback, here 7.
    EXPECT_EQ(ParseInt("x", 7), 7);
    EXPECT_TRUE(ParseBool("TRUE"));
    // The trailing "broken" has no value and is dropped, so 2 pairs are left. Single quotes let
    // the value hold double quotes as they are.
    const auto list = ParseAttributeList(R"(width="80" text='say "hi"' broken)");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].second, "say \"hi\"");
}

TEST(ImageString, BareNamesAndAttributeForms) {
    // A string of only blanks is no image.
    EXPECT_FALSE(ParseImageString("  ").has_value());
    // A bare file name is accepted and its backslashes become forward slashes.
    EXPECT_EQ(ParseImageString("img\\a.png")->file, "img/a.png");
    const auto image = ParseImageString("file='b.png' source='0,0,10,20' corner='2,2,2,2' dest='1,1,9,9' fade='300'");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->file, "b.png");
    EXPECT_EQ(image->source, (UiRect{0, 0, 10, 20}));
    EXPECT_EQ(image->corner, (UiRect{2, 2, 2, 2}));
    EXPECT_EQ(image->dest, (UiRect{1, 1, 9, 9}));
    // A fade of 300 is stored as 255.
    EXPECT_EQ(image->fade, 255) << "clamped";
    // The attribute form needs a file attribute; a source alone gives no image.
    EXPECT_FALSE(ParseImageString("source='0,0,1,1'").has_value()) << "no file";
}

}  // namespace
}  // namespace nurak::ui
