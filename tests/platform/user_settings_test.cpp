/*
 * Exercises UserSettings, an INI-style store that loads a file, answers Get, takes Set and Remove
 * edits and writes the result back with Save. Saving rewrites only what was edited, so comments,
 * unknown lines, spacing, spelling and a byte order mark survive. Lookup ignores ASCII case and
 * treats repeated sections as one, and Set refuses names and values that would not read back
 * unchanged. A file that fails to load clears earlier settings and is never overwritten, while a
 * missing file is created along with its folders; the default path comes from XDG_CONFIG_HOME or
 * HOME.
 */
#include "platform/user_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nurak::platform {
namespace {

using nurak::testing::ReadFileText;
using nurak::testing::TempDir;
using nurak::testing::WriteFileText;

using nurak::testing::ScopedEnv;

class UserSettingsTest : public ::testing::Test {
  protected:
    // Writes the file and loads it into a fresh object.
    UserSettings LoadText(const std::string& text) {
        // Each call replaces the file, and Load must report success.
        WriteFileText(file, text);
        UserSettings settings(file);
        EXPECT_TRUE(settings.Load());
        return settings;
    }

    TempDir dir;
    // Each test gets its own folder and file path.
    std::filesystem::path file = dir.path() / "settings.ini";
};

// A hand-edited file with everything the format allows.
const char* const kHandEdited =
    "# written by hand\n"
    "top = level\n"
    "\n"
    "[General]\n"
    "; the interface language\n"
    "Language = 2052\n"
    "this line means nothing\n"
    "\n"
    "[Update]\n"
    "BaseUrl=https://example.invalid/a?b=c\n"
    "Empty=\n";

TEST_F(UserSettingsTest, SavingWhatWasReadGivesTheSameBytes) {
    const UserSettings settings = LoadText(kHandEdited);
    ASSERT_TRUE(settings.Save());
    // Nothing was edited, so the bytes must come back exactly, including the key above any section
    // and the meaningless line.
    EXPECT_EQ(ReadFileText(file), kHandEdited);
}

TEST_F(UserSettingsTest, EditsKeepCommentsUnknownLinesAndOrder) {
    UserSettings settings = LoadText(kHandEdited);
    // Section and key match in any ASCII case; the line keeps its spelling and spacing and only
    // the value changes.
    ASSERT_TRUE(settings.Set("general", "LANGUAGE", "1033"));
    // A new key goes after Language, the last key of General, and so before the meaningless line.
    ASSERT_TRUE(settings.Set("General", "Theme", "dark"));
    // A new section goes at the end, after a blank line.
    ASSERT_TRUE(settings.Set("Window", "Width", "800"));
    // Removing Empty drops its whole line.
    ASSERT_TRUE(settings.Remove("update", "empty"));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFileText(file),
              "# written by hand\n"
              "top = level\n"
              "\n"
              "[General]\n"
              "; the interface language\n"
              "Language = 1033\n"
              "Theme=dark\n"
              "this line means nothing\n"
              "\n"
              "[Update]\n"
              "BaseUrl=https://example.invalid/a?b=c\n"
              "\n"
              "[Window]\n"
              "Width=800\n");
}

TEST_F(UserSettingsTest, ReadsValuesOfEachLineForm) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // Keys above any header belong to the "" section; spaces around brackets, names and values are
    // trimmed; CRLF and a missing final line end are accepted; a line splits at its first '=';
    // lines starting with # or ; are comments; a header with text after its ']' is no header, so
    // the keys after it stay in the section before; the first copy of a key wins; sections
    // differing only in case are one section.
    const Case cases[] = {
        {"a=1\n", "", "a", "1"},
        {"a=1\n[S]\na=2\n", "", "a", "1"},
        {"a=1\n[S]\na=2\n", "S", "a", "2"},
        {"[S]\na=1\n", "", "a", std::nullopt},
        {"  [  S  ]  \n  a  =  x y  \n", "S", "a", "x y"},
        {"[S]\r\na=1\r\n", "S", "a", "1"},
        {"[S]\na=1", "S", "a", "1"},
        {"[S]\nurl=http://h/?x=1&y=2\n", "S", "url", "http://h/?x=1&y=2"},
        {"[S]\na=\n", "S", "a", ""},
        {"[S]\n#a=1\n;b=2\n", "S", "a", std::nullopt},
        {"[S]\n#a=1\n;b=2\n", "S", "#a", std::nullopt},
        {"[S]\n=1\n", "S", "", std::nullopt},
        {"[S]x\na=1\n", "S", "a", std::nullopt},
        {"[S]x\na=1\n", "", "a", "1"},
        {"[S]\na=1\n[T]\n", "T", "a", std::nullopt},
        {"[S]\na=first\na=second\n", "S", "a", "first"},
        {"[S]\na=1\n[T]\n[s]\nb=2\n", "S", "b", "2"},
        {"[Sprache]\nNäme=Größe 言語\n", "Sprache", "Näme", "Größe 言語"},
    };
    for (const Case& c : cases) {
        const UserSettings settings = LoadText(c.text);
        EXPECT_EQ(settings.Get(c.section, c.key), c.value) << c.text << " [" << c.section << "] " << c.key;
    }
}

TEST_F(UserSettingsTest, LookupIgnoresAsciiCaseOnly) {
    const UserSettings settings = LoadText("[General]\nLanguage=2052\n[Straße]\nÄpfel=1\n");
    EXPECT_EQ(settings.Get("GENERAL", "language"), "2052");
    EXPECT_EQ(settings.Get("general", "LaNgUaGe"), "2052");
    // ß is not ASCII, so it matches itself byte for byte while the ASCII letters around it are
    // folded.
    EXPECT_EQ(settings.Get("STRAßE", "Äpfel"), "1");
    // Non-ASCII letters are compared byte for byte.
    EXPECT_EQ(settings.Get("Straße", "äpfel"), std::nullopt);
}

TEST_F(UserSettingsTest, RefusesWhatCouldNotBeReadBack) {
    struct Case {
        std::string section;
        std::string key;
        std::string value;
    };
    // Refused: an empty section or key; a CR or LF anywhere; '=', '[' or ']' in a section or key;
    // a key starting with # or ;; and spaces or tabs at either end of any of the three, which
    // reading would trim away.
    const Case cases[] = {
        {"", "Key", "v"},
        {"S", "", "v"},
        {"S\nT", "Key", "v"},
        {"S\rT", "Key", "v"},
        {"S=T", "Key", "v"},
        {"S[T", "Key", "v"},
        {"S]T", "Key", "v"},
        {" S", "Key", "v"},
        {"S\t", "Key", "v"},
        {"S", "K\ney", "v"},
        {"S", "K\rey", "v"},
        {"S", "K=ey", "v"},
        {"S", "[Key", "v"},
        {"S", "Key]", "v"},
        {"S", "#Key", "v"},
        {"S", ";Key", "v"},
        {"S", "Key ", "v"},
        {"S", "Key", "line\nbreak"},
        {"S", "Key", "line\rbreak"},
        {"S", "Key", " padded"},
        {"S", "Key", "padded\t"},
    };
    const std::string original = "[S]\nKey=old\n";
    UserSettings settings = LoadText(original);
    for (const Case& c : cases) {
        EXPECT_FALSE(settings.Set(c.section, c.key, c.value))
            << "[" << c.section << "] " << c.key << "=" << c.value;
    }
    // Every refused Set leaves the old value and the file untouched.
    EXPECT_EQ(settings.Get("S", "Key"), "old");
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFileText(file), original);
}

TEST_F(UserSettingsTest, AcceptedNamesAndValuesReadBackUnchanged) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // These pass because only the first '=' splits a line and a section line starts with '[', so #
    // does no harm in a section name or a value.
    const Case cases[] = {
        {"S", "Key", ""},       {"S", "Key", "a = b"}, {"S", "Key", "[x]"}, {"S", "Key", "# not a comment"},
        {"S", "Key", "in ner"}, {"S p", "K ey", "v"},  {"#S", "Key", "v"},  {"语言", "名字", "值 ü"},
    };
    // The same file is reused, so each case loads what the one before saved; the first Load finds
    // no file, which is why its result goes unchecked.
    for (const Case& c : cases) {
        UserSettings settings(file);
        settings.Load();
        ASSERT_TRUE(settings.Set(c.section, c.key, c.value)) << c.section << " " << c.key;
        ASSERT_TRUE(settings.Save());
        UserSettings reread(file);
        ASSERT_TRUE(reread.Load());
        EXPECT_EQ(reread.Get(c.section, c.key), c.value) << ReadFileText(file);
    }
}

TEST_F(UserSettingsTest, NewKeysGoAfterTheLastKeyOfTheirSection) {
    UserSettings settings = LoadText(
        "[A]\n"
        "a=1\n"
        "\n"
        "# about B\n"
        "[B]\n"
        "b=1\n"
        "[a]\n"
        "c=1\n"
        "\n"
        "; tail\n");
    // The last key of A is c in the later [a] part, so d goes after it, before the blank line and
    // tail comment.
    ASSERT_TRUE(settings.Set("A", "d", "4"));
    ASSERT_TRUE(settings.Set("B", "e", "5"));
    // [a] and [A] are one section.
    EXPECT_EQ(settings.Get("A", "c"), "1");
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFileText(file),
              "[A]\n"
              "a=1\n"
              "\n"
              "# about B\n"
              "[B]\n"
              "b=1\n"
              "e=5\n"
              "[a]\n"
              "c=1\n"
              "d=4\n"
              "\n"
              "; tail\n");
}

TEST_F(UserSettingsTest, SetReplacesInPlaceAndKeepsTheFirstSpelling) {
    UserSettings settings = LoadText("[General]\nLanguage  =  2052\nOther=x\n");
    ASSERT_TRUE(settings.Set("GENERAL", "LANGUAGE", "1033"));
    EXPECT_EQ(settings.Get("general", "language"), "1033");
    ASSERT_TRUE(settings.Save());
    // The spacing around '=' and the first spelling of the key stay.
    EXPECT_EQ(ReadFileText(file), "[General]\nLanguage  =  1033\nOther=x\n");
}

TEST_F(UserSettingsTest, RemoveDropsEveryCopyOfTheKey) {
    UserSettings settings = LoadText("top=1\n[S]\nk=1\nK=2\nother=3\n[T]\nk=4\n[s]\nk=5\n");
    // Removes k and K from [S] and k from [s] but not k in [T]; true because something was
    // removed.
    EXPECT_TRUE(settings.Remove("s", "K"));
    EXPECT_EQ(settings.Get("S", "k"), std::nullopt);
    EXPECT_EQ(settings.Get("T", "k"), "4");
    // Nothing left to remove gives false, as does a missing section.
    EXPECT_FALSE(settings.Remove("S", "k"));
    EXPECT_FALSE(settings.Remove("Missing", "k"));
    EXPECT_TRUE(settings.Remove("", "top"));
    ASSERT_TRUE(settings.Save());
    // Section headers stay even when all their keys are gone.
    EXPECT_EQ(ReadFileText(file), "[S]\nother=3\n[T]\nk=4\n[s]\n");
}

TEST_F(UserSettingsTest, MissingFileGivesEmptySettingsAndSaveCreatesFolders) {
    const std::filesystem::path nested = dir.path() / "a" / "b" / "settings.ini";
    UserSettings settings(nested);
    // Load reports false for a missing file but leaves usable empty settings.
    EXPECT_FALSE(settings.Load());
    EXPECT_EQ(settings.Get("General", "Language"), std::nullopt);
    ASSERT_TRUE(settings.Set("General", "Language", "2052"));
    ASSERT_TRUE(settings.Save());
    // Save first makes the missing folders a and b.
    EXPECT_EQ(ReadFileText(nested), "[General]\nLanguage=2052\n");
}

TEST_F(UserSettingsTest, ByteOrderMarkIsSkippedAndKept) {
    const std::string text = "\xEF\xBB\xBF[General]\nLanguage=2052\n";
    UserSettings settings = LoadText(text);
    EXPECT_EQ(settings.Get("General", "Language"), "2052");
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFileText(file), text);

    // A mark in front of a key outside any section must not become part of it.
    EXPECT_EQ(LoadText("\xEF\xBB\xBFkey=1\n").Get("", "key"), "1");
}

TEST_F(UserSettingsTest, RefusedFilesLeaveNoSettings) {
    struct Case {
        const char* what;
        bool directory;
        std::size_t size;
    };
    const Case cases[] = {
        {"directory", true, 0},
        {"over the limit", false, UserSettings::kMaxFileSize + 1},
    };
    for (const Case& c : cases) {
        const std::string valid = "[S]\nk=v\n";
        // Loaded first so the test can see that a failed Load discards what was there.
        UserSettings settings = LoadText(valid);
        ASSERT_EQ(settings.Get("S", "k"), "v");
        std::filesystem::remove(file);
        if (c.directory) {
            std::filesystem::create_directory(file);
        } else {
            std::string big = valid;
            // Padding with '#' turns the rest of the file into one comment line.
            big.resize(c.size, '#');
            WriteFileText(file, big);
        }
        EXPECT_FALSE(settings.Load()) << c.what;
        EXPECT_EQ(settings.Get("S", "k"), std::nullopt) << c.what;
        std::filesystem::remove_all(file);
    }
}

TEST_F(UserSettingsTest, AFileThatCouldNotBeReadIsNeverReplaced) {
    // Too large to read: the values set afterwards must not replace it.
    std::string big = "[S]\nkeep=me\n";
    big.resize(UserSettings::kMaxFileSize + 1, '#');
    WriteFileText(file, big);
    UserSettings settings(file);
    EXPECT_FALSE(settings.Load());
    // Set still works in memory after the failed load.
    ASSERT_TRUE(settings.Set("S", "k", "v"));
    // Save refuses, so the file that could not be read stays byte for byte.
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(ReadFileText(file), big);

    // A missing file is no such case: it is created.
    std::filesystem::remove(file);
    // A missing file fails Load as well, but Save then creates it.
    EXPECT_FALSE(settings.Load());
    ASSERT_TRUE(settings.Set("S", "k", "v"));
    EXPECT_TRUE(settings.Save());
}

TEST_F(UserSettingsTest, FileAtTheLimitIsRead) {
    std::string text = "[S]\nk=v\n";
    // The limit is inclusive: a file of exactly kMaxFileSize bytes loads.
    text.resize(UserSettings::kMaxFileSize, '#');
    EXPECT_EQ(LoadText(text).Get("S", "k"), "v");
}

TEST_F(UserSettingsTest, SaveReportsFailure) {
    // The parent "folder" is a plain file.
    WriteFileText(dir.path() / "plain", "x");
    UserSettings underFile(dir.path() / "plain" / "settings.ini");
    ASSERT_TRUE(underFile.Set("S", "k", "v"));
    EXPECT_FALSE(underFile.Save());

    // The target is a folder.
    std::filesystem::create_directory(file);
    UserSettings onFolder(file);
    ASSERT_TRUE(onFolder.Set("S", "k", "v"));
    EXPECT_FALSE(onFolder.Save());
    // The failed Save leaves the folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(UserSettingsTest, SetSaveLoadRoundTrip) {
    {
        UserSettings settings(file);
        EXPECT_FALSE(settings.Load());
        ASSERT_TRUE(settings.Set("General", "Language", "2052"));
        ASSERT_TRUE(settings.Set("Update", "BaseUrl", "https://example.invalid/"));
        // A second Set of the same key replaces the value in place.
        ASSERT_TRUE(settings.Set("General", "Language", "1033"));
        ASSERT_TRUE(settings.Save());
    }
    UserSettings reread(file);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Get("general", "language"), "1033");
    EXPECT_EQ(reread.Get("update", "baseurl"), "https://example.invalid/");
    // A key belongs only to its own section.
    EXPECT_EQ(reread.Get("General", "BaseUrl"), std::nullopt);
    // Sections appear in the order first set, with a blank line between them.
    EXPECT_EQ(ReadFileText(file), "[General]\nLanguage=1033\n\n[Update]\nBaseUrl=https://example.invalid/\n");
}

TEST_F(UserSettingsTest, EmptySettingsSaveAnEmptyFile) {
    UserSettings settings = LoadText("[S]\nk=v\n");
    ASSERT_TRUE(settings.Remove("S", "k"));
    ASSERT_TRUE(settings.Save());
    // Removing the last key leaves its header behind.
    EXPECT_EQ(ReadFileText(file), "[S]\n");

    UserSettings none(dir.path() / "none.ini");
    // Settings never loaded or set still save, as an empty regular file.
    ASSERT_TRUE(none.Save());
    EXPECT_EQ(ReadFileText(dir.path() / "none.ini"), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "none.ini"));
}

TEST(UserSettingsPathTest, FollowsXdgConfigHome) {
    TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
    // The file sits in the application's own folder below XDG_CONFIG_HOME.
    const std::filesystem::path expected = home.path() / "Brakk 400100 Gaming Mouse" / "settings.ini";
    EXPECT_EQ(UserSettingsPath(), expected);
    // The default constructor uses UserSettingsPath.
    EXPECT_EQ(UserSettings().file(), expected);

    UserSettings settings;
    ASSERT_TRUE(settings.Set("General", "Language", "2052"));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFileText(expected), "[General]\nLanguage=2052\n");
}

TEST(UserSettingsPathTest, FallsBackBelowHomeWithoutXdgConfigHome) {
    TempDir home;
    ScopedEnv homeVar("HOME", home.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // With XDG_CONFIG_HOME unset, the same folder goes below $HOME/.config.
    EXPECT_EQ(UserSettingsPath(), home.path() / ".config" / "Brakk 400100 Gaming Mouse" / "settings.ini");
}

}  // namespace
}  // namespace nurak::platform
