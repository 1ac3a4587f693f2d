/*
 * Checks the helpers that place profile data on disk: which names count as one plain path
 * component, where per-device folders and shipped default profiles land, how the XDG base
 * directory variables resolve, and that identified file names stay inside their folder. The last
 * test checks that copying replaces the target's bytes in full or leaves it untouched. Each test
 * works in its own TempDir and sets variables through ScopedEnv, which puts them back when it goes
 * out of scope.
 */
#include "profile/data_places.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/user_dirs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nurak::profile {
namespace {

using nurak::testing::ScopedEnv;

TEST(DataPlaces, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Empty, "." and ".." are refused, and so is anything holding a slash; "..hidden" is accepted,
    // so the check is on the whole name and not on a leading dot pair.
    const Case cases[] = {{"mouse", true}, {"MousePad", true}, {"a b", true},
                          {"", false},     {".", false},       {"..", false},
                          {"a/b", false},  {"/abs", false},    {"..hidden", true}};
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
    // The three-byte view keeps the NUL inside; a C string would stop at "a", so only a
    // length-aware view tests that an embedded NUL is refused.
    EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
}

TEST(DataPlaces, DeviceDataFolderIsCreatedUnderDataHome) {
    testing::TempDir home;
    ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    // The folder is built from XDG_DATA_HOME, a fixed application folder name and the device name,
    // and the call creates it as well as returning it.
    const std::filesystem::path folder = DeviceDataFolder("mouse3389");
    EXPECT_EQ(folder, home.path() / "Brakk 400100 Gaming Mouse" / "mouse3389");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A name that is not plain gives an empty path, and the next check shows the refusal comes
    // before any folder is made, so nothing appears above the data home.
    EXPECT_TRUE(DeviceDataFolder("../escape").empty());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "escape"));
}

TEST(DataPlaces, BaseDirectoriesFollowTheXdgRules) {
    testing::TempDir home;
    ScopedEnv homeVar("HOME", home.path().c_str());
    {
        // Under the XDG rules a relative value is ignored as if unset, so the data home falls back
        // to HOME/.local/share just like the unset config home.
        ScopedEnv relative("XDG_DATA_HOME", "relative/path");
        ScopedEnv unsetConfig("XDG_CONFIG_HOME", nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", "/var/cache-x");
        EXPECT_EQ(platform::DataHome(), home.path() / ".local/share");
        EXPECT_EQ(platform::ConfigHome(), home.path() / ".config");
        // Only an absolute value is taken as it stands.
        EXPECT_EQ(platform::CacheHome(), "/var/cache-x");
    }
    ScopedEnv unsetRuntime("XDG_RUNTIME_DIR", nullptr);
    // Unlike the three homes, the runtime directory has no fallback under HOME: unset gives an
    // empty path.
    EXPECT_TRUE(platform::RuntimeDir().empty());
}

TEST(DataPlaces, ShippedDataFolderOverrideAndDefaultProfile) {
    testing::TempDir shipped;
    // The override is process-wide state; it is cleared again below so that later tests see the
    // default folder and not a removed temp folder.
    SetShippedDataFolder(shipped.path());
    EXPECT_EQ(DefaultProfilePath("mouse"), shipped.path() / "DefaultData" / "mouse.Json");
    SetShippedDataFolder({});
    // Without an override a program of the build tree finds the source tree's data.
    EXPECT_TRUE(std::filesystem::is_directory(DefaultDataFolder())) << DefaultDataFolder();
}

TEST(DataPlaces, IdentifiedFilesStayInsideTheFolder) {
    const std::filesystem::path folder = "/data/mouse";
    // The identifier must have the time stamp shape; among the refused ones a month field of 13
    // and a last field one digit short show the shape is checked field by field, not only for path
    // safety.
    EXPECT_EQ(IdentifiedFile(folder, "2026_12_11_15_04_05_042", ".Json"),
              std::filesystem::path("/data/mouse/2026_12_11_15_04_05_042.Json"));
    for (const char* bad : {"", "..", "../2026_12_11_15_04_05_042", "2026_12_11_15_04_05_042/..", "a/b",
                            "/etc/passwd", "2026_13_11_15_04_05_042", "2026_12_11_15_04_05_04"})
        EXPECT_FALSE(IdentifiedFile(folder, bad, ".mac").has_value()) << bad;
}

TEST(FileIo, CopyReplacesTheTargetWholeOrNotAtAll) {
    testing::TempDir dir;
    const auto from = dir.path() / "from";
    const auto to = dir.path() / "to";
    // Eighteen bytes with a CR, a control byte and a 0xff byte, so any text-mode or encoding
    // change during the copy would show in the comparison.
    ASSERT_TRUE(platform::ReplaceFileContents(from, std::string("line 1\r\nbytes \x01\xff\n", 18)));
    ASSERT_TRUE(platform::ReplaceFileContents(to, "old"));
    ASSERT_TRUE(platform::CopyFileContents(from, to));
    std::string copied;
    ASSERT_TRUE(platform::ReadWholeFile(to, 1024, copied));
    EXPECT_EQ(copied, std::string("line 1\r\nbytes \x01\xff\n", 18));

    // A missing source or an over-limit source leaves the target as it was.
    EXPECT_FALSE(platform::CopyFileContents(dir.path() / "missing", to));
    // A limit of 4 bytes is below the 18-byte source, so the copy is refused and the target must
    // still hold all 18 bytes.
    EXPECT_FALSE(platform::CopyFileContents(from, to, 4));
    ASSERT_TRUE(platform::ReadWholeFile(to, 1024, copied));
    EXPECT_EQ(copied.size(), 18u);
    // Nothing but the two files is left behind.
    int entries = 0;
    // A temporary file left by the copy would raise this count above the two files written.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace nurak::profile
