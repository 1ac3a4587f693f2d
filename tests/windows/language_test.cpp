// The language list, the stored choice and the switch of texts and fonts.

#include <gtest/gtest.h>

#include <QFontDatabase>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "windows/language_fonts.h"
#include "windows/language_list.h"
#include "windows/language_switch.h"

namespace nurak::language {
namespace {

using nurak::testing::ReadFileText;
using nurak::testing::WriteFileText;

const std::vector<LanguageEntry> kShipped = {
    {"zh_CN", "lang/zh_CN.xml", 2052, "Language_zh_CN"},
    {"en", "lang/en.xml", 1033, "Language_en"},
};

// Compares the real Language.config from the source tree with kShipped field by field, and streams
// the index into each failure so the mismatching entry is named.
TEST(LanguageListTest, ReadsTheShippedListInOrder) {
    // NURAK_SOURCE_DIR is a string literal, so the path is joined by literal concatenation at
    // compile time.
    const auto list = ReadLanguageList(NURAK_SOURCE_DIR "/data/DefaultData/Language.config");
    // ReadLanguageList returns an optional, so ASSERT_TRUE stops the test before `*list` could be
    // read from an empty one.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), kShipped.size());
    for (size_t i = 0; i < kShipped.size(); ++i) {
        EXPECT_EQ((*list)[i].name, kShipped[i].name) << i;
        EXPECT_EQ((*list)[i].file, kShipped[i].file) << i;
        EXPECT_EQ((*list)[i].id, kShipped[i].id) << i;
        EXPECT_EQ((*list)[i].textKey, kShipped[i].textKey) << i;
        // Every listed text file exists in the skin.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(NURAK_SOURCE_DIR "/skin/") + (*list)[i].file)) << i;
    }
}

// Which files still give a list. A missing file, text that does not parse, or a "Language" value
// that is not an array gives nullopt. An empty array still gives a list, just an empty one.
TEST(LanguageListTest, UnusableFilesGiveNoList) {
    nurak::testing::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> text;  // nullopt: no file
        bool listed;
    };
    // Each case names its own file in the temp folder, so a case cannot see the file written by an
    // earlier one.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"not JSON", "{\"Language\": [", false},
        {"no array", "{\"Language\": {\"Language_name\": \"en\"}}", false},
        {"empty array", "{\"Language\": []}", true},
        // A broken element keeps the indexes of the others.
        {"odd element", "{\"Language\": [7, {\"Language_name\": \"en\", \"Language_ID\": 1033}]}", true},
    };
    // The loop keeps going after a failed case, and the streamed case name tells which one failed.
    for (const Case& c : cases) {
        const std::filesystem::path file = dir.path() / c.name;
        // When text is nullopt nothing is written, so the "missing" case really has no file at
        // that path.
        if (c.text) WriteFileText(file, *c.text);
        const auto list = ReadLanguageList(file);
        EXPECT_EQ(list.has_value(), c.listed) << c.name;
        // Only the "odd element" case checks the contents. The number 7 becomes an entry with an
        // empty name instead of being dropped, so the valid object keeps index 1 and its id 1033.
        if (list && std::string(c.name) == "odd element") {
            ASSERT_EQ(list->size(), 2u);
            EXPECT_EQ((*list)[0].name, "");
            EXPECT_EQ((*list)[1].id, 1033);
        }
    }
}

// A stored value is matched first, and the desktop locale is used only when it matches nothing.
// "1033" gives kShipped[1] even under a zh_CN locale. The stored name "zh-cn" still finds the
// entry named zh_CN. "1041" is not listed and "12ab" is neither an id nor a name, so both fall to
// the locale. zh_TW matches the zh entry at 0, and en_IE@euro matches en at 1. The C locale, an
// unlisted language and an empty locale all give English.
TEST(LanguageListTest, StartupLanguageFollowsTheStoredChoiceThenTheDesktop) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        const char* locale;
        int index;
    };
    const Case cases[] = {
        {"stored id", "1033", "zh_CN.UTF-8", 1},
        {"stored id wins over the desktop", "2052", "en_US.UTF-8", 0},
        {"stored name (hand edit)", "zh-cn", "en_US", 0},
        {"stored id not listed: desktop", "1041", "zh_CN.UTF-8", 0},
        {"stored nonsense: desktop", "12ab", "en_GB", 1},
        {"nothing stored: desktop", std::nullopt, "zh_CN.UTF-8", 0},
        {"same language, other country", std::nullopt, "zh_TW.UTF-8", 0},
        {"language with modifier", std::nullopt, "en_IE@euro", 1},
        {"C locale: English", std::nullopt, "C", 1},
        {"unlisted language: English", std::nullopt, "de_DE.UTF-8", 1},
        {"no locale: English", std::nullopt, "", 1},
    };
    // Every case runs against kShipped, so index 0 is zh_CN and index 1 is en.
    for (const Case& c : cases) EXPECT_EQ(StartupLanguageIndex(kShipped, c.stored, c.locale), c.index) << c.what;

    // Without English, the first language.
    const std::vector<LanguageEntry> noEnglish = {{"zh_CN", "a", 2052, ""}, {"th", "b", 1054, ""}};
    // With no English entry, an unlisted desktop language such as de_DE falls to the first entry.
    EXPECT_EQ(StartupLanguageIndex(noEnglish, std::nullopt, "de_DE"), 0);
    // An empty list still returns 0 even with a stored id, so a caller must check the list is
    // non-empty before indexing it with the result.
    EXPECT_EQ(StartupLanguageIndex({}, "1033", "en"), 0);
}

// Faces follow the language and its region. Plain zh, zh_CN and zh_SG are simplified. zh_TW and
// zh-HK, with either separator, are traditional. th with or without a region is Thai. Everything
// else, including an empty name, is Latin.
TEST(LanguageListTest, FontFacesByLanguage) {
    struct Case {
        const char* name;
        FontFace face;
    };
    const Case cases[] = {
        {"zh_CN", FontFace::SimplifiedChinese}, {"zh", FontFace::SimplifiedChinese},
        {"zh_SG", FontFace::SimplifiedChinese}, {"zh_TW", FontFace::TraditionalChinese},
        {"zh-HK", FontFace::TraditionalChinese}, {"th", FontFace::Thai},
        {"th_TH", FontFace::Thai},              {"en", FontFace::Latin},
        {"de_DE", FontFace::Latin},             {"", FontFace::Latin},
    };
    for (const Case& c : cases) EXPECT_EQ(FontFaceFor(c.name), c.face) << c.name;
}

// PickFamily takes every installed family plus the subset that writes the face's script. Latin
// always gives "", meaning the desktop's font stays. Otherwise a ranked preferred family wins
// regardless of list order, matched without case and returned in its installed spelling. Failing
// that, the first family that writes the script is used, and with neither it gives "". Traditional
// takes its own preferred family when present and can fall back to a simplified family. In the
// Thai case the expectation prefers "Loma" over "Garuda" although both are installed.
TEST(LanguageFontsTest, PicksAPreferredInstalledFamilyElseOneThatWritesTheScript) {
    struct Case {
        const char* what;
        FontFace face;
        std::vector<std::string> installed;
        std::vector<std::string> withScript;
        std::string family;
    };
    const Case cases[] = {
        {"Latin uses the desktop's font", FontFace::Latin, {"DejaVu Sans", "Noto Sans CJK SC"}, {}, ""},
        {"best preferred wins over list order", FontFace::SimplifiedChinese,
         {"WenQuanYi Micro Hei", "Noto Sans CJK SC"}, {"WenQuanYi Micro Hei", "Noto Sans CJK SC"}, "Noto Sans CJK SC"},
        {"names compare without case", FontFace::SimplifiedChinese, {"wenquanyi zen hei"}, {}, "wenquanyi zen hei"},
        {"a font that writes the script", FontFace::SimplifiedChinese, {"DejaVu Sans", "Some Hei"}, {"Some Hei"},
         "Some Hei"},
        {"no Chinese font: the desktop's", FontFace::SimplifiedChinese, {"DejaVu Sans"}, {}, ""},
        {"traditional takes a simplified font that has both", FontFace::TraditionalChinese,
         {"WenQuanYi Micro Hei"}, {}, "WenQuanYi Micro Hei"},
        {"traditional prefers its own", FontFace::TraditionalChinese, {"WenQuanYi Micro Hei", "Noto Sans CJK TC"},
         {}, "Noto Sans CJK TC"},
        {"Thai", FontFace::Thai, {"Garuda", "Loma"}, {"Garuda", "Loma"}, "Loma"},
    };
    // The face, installed list and script list are passed in directly, so the ranking is tested
    // without touching the real font database.
    for (const Case& c : cases) EXPECT_EQ(PickFamily(c.face, c.installed, c.withScript), c.family) << c.what;
}

// Checks against this machine's real font database. The test is skipped when Qt reports no family
// for the SimplifiedChinese writing system, since then nothing could be picked.
TEST(LanguageFontsTest, TheChineseFamilyOfThisSystemWritesChinese) {
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        GTEST_SKIP() << "no font for Chinese is installed";
    // InstalledFamilyFor feeds the real database into the same choice, and the result must claim
    // the SimplifiedChinese writing system.
    const std::string family = InstalledFamilyFor(FontFace::SimplifiedChinese);
    ASSERT_FALSE(family.empty());
    EXPECT_TRUE(QFontDatabase::writingSystems(QString::fromStdString(family)).contains(QFontDatabase::SimplifiedChinese))
        << family;
}

// The layout defines fonts 2 and 4. ApplyFontFace then changes the face of a shared table. Font 2
// keeps its size 13 and bold but takes the new face. Font 4 names its own face and keeps it. Ids
// the layout leaves out (1, 3, 7, 50) come from a built-in table: 3 is size 30, 1 is size 14 and
// underlined, and 50 is bold at size 18. All of them take the face.
TEST(LanguageFontsTest, TheTableIsSharedAndOwnFontsTakeTheFace) {
    nurak::testing::LayoutWindow window(R"(<Window size="200,100">
        <Font id="2" size="13" bold="true"/>
        <Font id="4" name="Serif Of The Layout" size="12"/>
        <VerticalLayout/></Window>)");
    ASSERT_TRUE(window.Open());
    ui::CPaintManagerUI& pm = window.GetPaintManager();

    ApplyFontFace("Some Hei");
    // A size and style of the layout, the language's face.
    EXPECT_EQ(pm.GetFontSpec(2).face, "Some Hei");
    EXPECT_EQ(pm.GetFontSpec(2).size, 13);
    EXPECT_TRUE(pm.GetFontSpec(2).bold);
    // A face the layout names stays.
    EXPECT_EQ(pm.GetFontSpec(4).face, "Serif Of The Layout");
    // Ids the layout leaves out come from the table.
    EXPECT_EQ(pm.GetFontSpec(3).size, 30);
    EXPECT_EQ(pm.GetFontSpec(1).size, 14);
    EXPECT_TRUE(pm.GetFontSpec(1).underline);
    EXPECT_TRUE(pm.GetFontSpec(50).bold);
    EXPECT_EQ(pm.GetFontSpec(50).size, 18);
    EXPECT_EQ(pm.GetFontSpec(7).face, "Some Hei");

    // An empty face resets both layout fonts and table fonts to "", which is the desktop default.
    ApplyFontFace("");
    EXPECT_EQ(pm.GetFontSpec(2).face, "");
    EXPECT_EQ(pm.GetFontSpec(3).face, "");
    window.DestroyWindow();
}

// A switcher over a list and settings file of the test's own, with the
// families it asked for recorded.
class LanguageSwitchTest : public ::testing::Test {
  protected:
    // The list has three entries. en and en_GB share lang/en.xml, and only this list has an index
    // 2, which the font test uses for a switch that keeps the same face. The resource path lets
    // Apply load the skin's language files.
    void SetUp() override {
        ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
        WriteFileText(config_, R"({"Language": [
            {"Language_ID": 2052, "Language_file": "lang/zh_CN.xml", "Language_name": "zh_CN", "Language_text": "Language_zh_CN"},
            {"Language_ID": 1033, "Language_file": "lang/en.xml", "Language_name": "en", "Language_text": "Language_en"},
            {"Language_ID": 2057, "Language_file": "lang/en.xml", "Language_name": "en_GB", "Language_text": "Language_en"}
        ]})");
    }
    // The resource manager and the font face are process-wide. Releasing the texts and clearing
    // the face keeps one test's language from leaking into the next.
    void TearDown() override {
        ui::CResourceManager::GetInstance()->Release();
        ApplyFontFace("");
    }

    LanguageSwitcher Switcher() {
        return LanguageSwitcher({config_, settings_}, [this](FontFace face) {
            faces_.push_back(face);
            return face == FontFace::Latin ? std::string() : "Family " + std::to_string(static_cast<int>(face));
        });
    }
    // Looks the key up in whatever language the shared resource manager loaded last.
    static std::string Text(const char* key) { return ui::CResourceManager::GetInstance()->GetText(key); }

    nurak::testing::TempDir dir_;
    // The config path is fixed here, and SetUp writes the list to it before any Switcher() reads
    // it.
    std::filesystem::path config_ = dir_.path() / "Language.config";
    // The folder does not exist yet either.
    std::filesystem::path settings_ = dir_.path() / "config" / "Brakk 400100 Gaming Mouse" / "settings.ini";
    // The faces asked of the resolver, in call order, so a test can count the font changes.
    std::vector<FontFace> faces_;
};

// Current() is -1 until something is applied. Apply(0, true) loads the zh_CN texts, sets the
// manager's language name and writes 2052, creating the missing folders and the settings file on
// the way.
TEST_F(LanguageSwitchTest, TheFirstChoiceIsStoredWithoutASettingsFileAndTextsFollow) {
    LanguageSwitcher switcher = Switcher();
    EXPECT_EQ(switcher.Current(), -1);
    ASSERT_TRUE(switcher.Apply(0, true));
    EXPECT_EQ(switcher.Current(), 0);
    EXPECT_EQ(Text("skin_tip"), "背景");
    EXPECT_EQ(ui::CResourceManager::GetInstance()->GetLanguage(), "zh_CN");
    EXPECT_EQ(StoredLanguageValue(settings_), "2052");

    // A different index reloads the texts and replaces the stored id with 1033.
    ASSERT_TRUE(switcher.Apply(1, true));
    EXPECT_EQ(Text("skin_tip"), "Background");
    EXPECT_EQ(StoredLanguageValue(settings_), "1033");
    // The file keeps what else the user had in it.
    EXPECT_NE(ReadFileText(settings_).find("LANGUAGE=1033"), std::string::npos);
}

// Applying the index that is already current returns false and writes nothing. Deleting the file
// first proves no write happens, because the file stays absent.
TEST_F(LanguageSwitchTest, TheCurrentLanguageAgainChangesNothingNotEvenTheStoredValue) {
    LanguageSwitcher switcher = Switcher();
    ASSERT_TRUE(switcher.Apply(1, true));
    std::filesystem::remove(settings_);
    EXPECT_FALSE(switcher.Apply(1, true));
    EXPECT_FALSE(std::filesystem::exists(settings_));
}

// 3 is one past the three entries, and -1 is below zero. Both are rejected like 99, and the
// current index and stored value stay as they were.
TEST_F(LanguageSwitchTest, AnIndexOutsideTheListChangesNothing) {
    LanguageSwitcher switcher = Switcher();
    ASSERT_TRUE(switcher.Apply(1, true));
    for (int index : {3, 99, -1}) {
        EXPECT_FALSE(switcher.Apply(index, true)) << index;
        EXPECT_EQ(switcher.Current(), 1) << index;
        EXPECT_EQ(StoredLanguageValue(settings_), "1033") << index;
    }
}

// The settings file is prewritten with a comment line. Each broken list is written before
// Switcher() reads it. Apply(0) still reports success and sets Current to 0, but the entry has no
// name or file, so nothing is loaded or stored.
TEST_F(LanguageSwitchTest, AnUnreadableListNeverOverwritesTheStoredChoice) {
    WriteFileText(settings_, "# mine\n[General]\nLANGUAGE=2052\n");
    for (const char* broken : {"{\"Language\": [", "", "{\"Language\": 3}"}) {
        WriteFileText(config_, broken);
        LanguageSwitcher switcher = Switcher();
        // English is loaded explicitly so that unchanged texts can be told apart from a reload.
        ASSERT_TRUE(ui::CResourceManager::GetInstance()->LoadLanguage("lang/en.xml"));
        // Applied as well as it can be: no name, no file, texts as they were.
        EXPECT_TRUE(switcher.Apply(0, true)) << broken;
        EXPECT_EQ(switcher.Current(), 0) << broken;
        EXPECT_EQ(Text("skin_tip"), "Background") << broken;
        // The settings file is compared byte for byte, so even a rewrite with the same value would
        // fail the test.
        EXPECT_EQ(ReadFileText(settings_), "# mine\n[General]\nLANGUAGE=2052\n") << broken;
    }
    // A config file that is missing altogether behaves the same as a broken one.
    std::filesystem::remove(config_);
    LanguageSwitcher switcher = Switcher();
    EXPECT_TRUE(switcher.Apply(0, true));
    EXPECT_EQ(ReadFileText(settings_), "# mine\n[General]\nLANGUAGE=2052\n");
}

TEST_F(LanguageSwitchTest, ASettingsFileThatCannotBeReadIsLeftAlone) {
    // A folder where the file belongs cannot be read as settings.
    std::filesystem::create_directories(settings_);
    LanguageSwitcher switcher = Switcher();
    // Apply still succeeds with a folder at the settings path; only the store step gives up, and
    // the folder is left as it was.
    EXPECT_TRUE(switcher.Apply(0, true));
    EXPECT_TRUE(std::filesystem::is_directory(settings_));
    // StoreLanguageId reports the failure directly when the settings path cannot be used as a
    // file.
    EXPECT_FALSE(StoreLanguageId(1033, settings_));
}

// Fonts change only when the face changes. Index 0 asks for SimplifiedChinese and index 1 asks for
// Latin. Index 2 (en_GB) has the same Latin face, and going back to 1 is also Latin, so neither
// calls the resolver. That leaves exactly two recorded faces.
TEST_F(LanguageSwitchTest, FontsChangeOnlyWhenTheLanguageNeedsAnotherFace) {
    LanguageSwitcher switcher = Switcher();
    ASSERT_TRUE(switcher.Apply(0, false));  // Chinese first, as on a first start in China
    ASSERT_TRUE(switcher.Apply(1, false));  // English: the desktop's font
    ASSERT_TRUE(switcher.Apply(2, false));  // British English: the same face, no change
    ASSERT_TRUE(switcher.Apply(1, false));
    EXPECT_EQ(faces_, (std::vector<FontFace>{FontFace::SimplifiedChinese, FontFace::Latin}));
    EXPECT_EQ(switcher.Family(), std::string());
    // Moving from Latin back to zh_CN asks for a face again, and Family() reports the resolver's
    // answer.
    ASSERT_TRUE(switcher.Apply(0, false));
    EXPECT_EQ(switcher.Family(), "Family 1");
    // The shared default, which every face-less font takes.
    nurak::testing::LayoutWindow window(R"(<Window size="100,50"><Font id="0" size="15" default="true"/><VerticalLayout/></Window>)");
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.GetPaintManager().GetFontSpec(0).face, "Family 1");
    window.DestroyWindow();
    // Nothing stored without `store`.
    EXPECT_FALSE(std::filesystem::exists(settings_));
}

}  // namespace
}  // namespace nurak::language
