// nurak-skinview run as its own process on the shipped skin and on layouts
// written by the test.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using nurak::testing::RunResult;

// Runs the skinview program as a separate process, whose path is fixed at build time through
// NURAK_SKINVIEW_PROGRAM, and hands back its exit code and captured stderr for the checks.
RunResult Skinview(const std::vector<std::string>& args) {
    return nurak::testing::RunProgram(NURAK_SKINVIEW_PROGRAM, args);
}

// Linear search of a dump array by its "name" field, returning the first match or nullptr. The
// pointer points into list, so it is only usable while that array is alive.
const Json::Value* Named(const Json::Value& list, const std::string& name) {
    for (const Json::Value& c : list)
        if (c["name"].asString() == name) return &c;
    return nullptr;
}

TEST(Skinview, DumpsNamedControlsAndWritesAPicture) {
    nurak::testing::TempDir dir;
    const std::string dump = (dir.path() / "msg.json").string();
    const std::string png = (dir.path() / "msg.png").string();
    // XML_MSG is passed as a bare layout name rather than a file path, laid out at 500x300 with
    // the English language file, and both a picture and a JSON dump are requested.
    const RunResult r = Skinview({"XML_MSG", "--lang", "lang/en.xml", "--size", "500x300", "--png", png, "--dump", dump});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value list = nurak::profile::ParseJsonText(nurak::testing::ReadFileText(dump));
    ASSERT_TRUE(list.isArray());
    const Json::Value* confirm = Named(list, "confirm_btn");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ((*confirm)["class"].asString(), "ButtonUI");
    EXPECT_EQ((*confirm)["text"].asString(), "OK");
    // With the width of 96 checked below, this places the button's left edge at x = 384.
    EXPECT_EQ((*confirm)["x"].asInt() + (*confirm)["w"].asInt(), 480) << "20 px inset from the right of 500";
    EXPECT_EQ((*confirm)["w"].asInt(), 96);
    // Only checks that a PNG of some size was written, not what it shows.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST(Skinview, TheGalleryBuildsEveryControlKind) {
    nurak::testing::TempDir dir;
    const std::string dump = (dir.path() / "gallery.json").string();
    const RunResult r = Skinview({"XML_GALLERY", "--lang", "lang/zh_CN.xml", "--dump", dump});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value list = nurak::profile::ParseJsonText(nurak::testing::ReadFileText(dump));
    std::set<std::string> classes;
    // The set drops duplicates, so the checks below test only that each class appears at least
    // once.
    for (const Json::Value& c : list) classes.insert(c["class"].asString());
    for (const char* cls : {"ButtonUI", "OptionUI", "CheckBoxUI", "LabelUI", "TextUI", "EditUI", "RichEditUI",
                            "ComboUI", "ListUI", "SliderUI", "ProgressUI", "ColorPaletteUI", "TabLayoutUI"})
        EXPECT_TRUE(classes.count(cls)) << cls;
    // The program's own controls too.
    for (const char* cls : {"SelectPanel", "DeviceKeyButton", "HandImgButton", "HandImgSelectButton",
                            "RedioMacroButton", "CircleProgress", "ChartView", "ComboEditContainerElement", "Wnd"})
        EXPECT_TRUE(classes.count(cls)) << cls;
    const Json::Value* combo = Named(list, "combo");
    ASSERT_NE(combo, nullptr);
    // The run loaded lang/zh_CN.xml, yet the expected combo text is this English string.
    EXPECT_EQ((*combo)["text"].asString(), "Profile 1");
}

TEST(Skinview, ScaleDoublesTheLayout) {
    nurak::testing::TempDir dir;
    const std::string layout = (dir.path() / "l.xml").string();
    // At scale 2 the 100x50 window becomes 200x100 and each inset becomes 10. Control a starts at
    // x = 10 with width 40, so label b starts at x = 50. It takes the rest of the width, 200 - 10
    // - 10 - 40 = 140, and the height 100 - 20 = 80.
    nurak::testing::WriteFileText(layout, R"(<Window size="100,50"><HorizontalLayout inset="5,5,5,5">
        <Control name="a" width="20"/><Label name="b" text="x"/></HorizontalLayout></Window>)");
    const std::string dump = (dir.path() / "l.json").string();
    const RunResult r = Skinview({layout, "--scale", "2", "--dump", dump});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value list = nurak::profile::ParseJsonText(nurak::testing::ReadFileText(dump));
    const Json::Value* b = Named(list, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((*b)["x"].asInt(), 50);
    EXPECT_EQ((*b)["w"].asInt(), 140);
    EXPECT_EQ((*b)["h"].asInt(), 80);
}

TEST(Skinview, BadLayoutsAndUsageFail) {
    nurak::testing::TempDir dir;
    const std::string layout = (dir.path() / "bad.xml").string();
    // VerticalLayout is never closed, so the mismatch shows up at the closing Window tag on the
    // third line, which the first case expects as "bad.xml:3:".
    nurak::testing::WriteFileText(layout, "<Window>\n<VerticalLayout>\n</Window>\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // A layout that fails to load exits with 1, while usage errors such as a missing layout, a
    // malformed size or a zero scale exit with 2.
    const Case cases[] = {
        {{layout, "--dump", (dir.path() / "x.json").string()}, 1, "bad.xml:3:"},
        {{}, 2, "no layout given"},
        {{"XML_MSG", "--size", "big"}, 2, "--size takes WxH"},
        {{"XML_MSG", "--scale", "0"}, 2, "--scale takes"},
    };
    for (const Case& c : cases) {
        const RunResult r = Skinview(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Only a substring of stderr is matched, so the rest of the message may change freely.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
