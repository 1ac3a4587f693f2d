/*
 * Tests RecoilFiles, which keeps one JSON gun file per gun in a data folder and can restore it
 * from a copy in a default (factory) folder. Each fixture test prepares files in a TempDir through
 * JsonFileStore or raw text, calls SaveBullet, ReadBullet, ImportGun, ExportGun, ResetGun or Init,
 * then reads the files back to compare. A bullet is six consecutive entries of the "Events" array,
 * so bullet b is entries 6b to 6b+5. Entries 6b+2 and 6b+3 carry the horizontal distance, and the
 * vertical distance with the delay. Every other member of a gun file is expected to survive edits.
 */
#include "profile/recoil_files.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "profile/json_file_store.h"
#include "support/fifo_watchdog.h"
#include "support/file_text.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace nurak::profile;
using nurak::testing::TempDir;

using nurak::testing::ReadFileText;
using nurak::testing::WriteFileText;

namespace {

// Builds one event with the exact member names and value types of a gun file; tests compare whole
// objects, so a stray or retyped member would fail.
Json::Value Event(const char* action, int button, int delay, int type) {
    Json::Value event;
    event["Action"] = action;
    event["Button"] = button;
    event["Delay"] = delay;
    event["Type"] = type;
    return event;
}

// A full gun file whose bullet b pulls b + base to the left, 2b + base up and
// waits 100 + b, with a member of its own that must survive every edit.
Json::Value GunDocument(int base, const char* tag) {
    Json::Value root;
    root["Name"] = tag;
    root["Version"] = 64;
    // With kBulletCount bullets of six events each (30 bullets, going by the clamp test), the
    // document has 180 events; for example base 0, bullet 3 puts Button 3 in entry 20 and Button 6
    // with Delay 103 in entry 21.
    for (int b = 0; b < kBulletCount; ++b) {
        // operator[] creates "Events" as null on first use, and jsoncpp's append turns a null
        // value into an array.
        Json::Value& events = root["Events"];
        events.append(Event("down", 1, 10, 1));
        events.append(Event("up", 1, 0, 1));
        events.append(Event("down", b + base, 5, 4));
        events.append(Event("down", 2 * b + base, 100 + b, 5));
        events.append(Event("down", 0, 0, 4));
        events.append(Event("down", 0, 0, 5));
    }
    return root;
}

class RecoilFilesTest : public ::testing::Test {
  protected:
    // Both folders exist before each test, so tests that write no factory files see an empty
    // default folder rather than a missing one.
    RecoilFilesTest() {
        fs::create_directories(data());
        fs::create_directories(factory());
        files_.SetDataFolder(data());
        files_.SetDefaultFolder(factory());
    }
    fs::path data() const { return dir_.path() / "data"; }
    fs::path factory() const { return dir_.path() / "DefaultData"; }
    void PutFactoryGuns() {
        for (int gun = 0; gun < kGunCount; ++gun) {
            // Factory gun g uses base 10g, so each factory file differs from the others and from
            // the data files tagged "mine".
            ASSERT_EQ(store_.WriteJsonFile(factory() / ShootFileName(gun), GunDocument(gun * 10, "factory")),
                      0);
        }
    }
    void PutDataGun(int gun, int base) {
        ASSERT_EQ(store_.WriteJsonFile(data() / ShootFileName(gun), GunDocument(base, "mine")), 0);
    }
    Json::Value ReadDataGun(int gun) { return store_.ReadJsonFile(data() / ShootFileName(gun)); }

    TempDir dir_;
    JsonFileStore store_;
    RecoilFiles files_;
};

// Guns clamp to 0..3 and bullets to 0..29; INT_MIN and INT_MAX check that clamping does no
// arithmetic that could overflow.
TEST(RecoilClampTest, IndicesStayInsideTheTables) {
    struct Case {
        int in;
        int gun;
        int bullet;
    };
    const Case cases[] = {
        {INT_MIN, 0, 0}, {-1, 0, 0},  {0, 0, 0},   {3, 3, 3},
        {4, 3, 4},       {29, 3, 29}, {30, 3, 29}, {INT_MAX, 3, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ClampGun(c.in), c.gun);
        EXPECT_EQ(ClampBullet(c.in), c.bullet);
    }
    // Next on the last bullet and previous on the first stay where they are.
    EXPECT_EQ(ClampBullet(29 + 1), 29);
    EXPECT_EQ(ClampBullet(0 - 1), 0);
}

// The file name clamps its gun index the same way, so 9 names gun 3 and -2 names gun 0.
TEST(RecoilClampTest, FileNamesOfTheGuns) {
    EXPECT_EQ(ShootFileName(0), "ShootData_0.Shoot");
    EXPECT_EQ(ShootFileName(3), "ShootData_3.Shoot");
    EXPECT_EQ(ShootFileName(9), "ShootData_3.Shoot");
    EXPECT_EQ(ShootFileName(-2), "ShootData_0.Shoot");
}

// Bullet 0 is entries 0 to 5. Only entries 2 and 3 take the setting; the fixed button-1 pair and
// the two trailing zero events stay as they were.
TEST_F(RecoilFilesTest, SaveWritesTheSixEventsOfTheBullet) {
    PutFactoryGuns();
    PutDataGun(0, 50);
    // xDistance 3 becomes entry 2's Button while its Delay stays 5; yDistance 7 and delay 90
    // become entry 3's Button and Delay.
    const BulletSetting setting{.xLeft = true, .xDistance = 3, .yUp = true, .yDistance = 7, .delay = 90};
    ASSERT_TRUE(files_.SaveBullet(0, 0, setting));

    const Json::Value root = ReadDataGun(0);
    const Json::Value expected[] = {
        Event("down", 1, 10, 1), Event("up", 1, 0, 1),   Event("down", 3, 5, 4),
        Event("down", 7, 90, 5), Event("down", 0, 0, 4), Event("down", 0, 0, 5),
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(root["Events"][i], expected[i]);
    }
    // Everything else of the file is as it was.
    Json::Value untouched = GunDocument(50, "mine");
    for (int i = 0; i < 6; ++i) untouched["Events"][i] = expected[i];
    EXPECT_EQ(root, untouched);
}

// Bullet 5 is entries 30 to 35. With both directions false, all four movement events get Action
// "up", while the fixed button-1 pair keeps its own actions.
TEST_F(RecoilFilesTest, RightAndDownAreUp) {
    PutDataGun(1, 0);
    const BulletSetting setting{.xLeft = false, .xDistance = 4, .yUp = false, .yDistance = 2, .delay = 30};
    ASSERT_TRUE(files_.SaveBullet(1, 5, setting));
    const Json::Value events = ReadDataGun(1)["Events"];
    EXPECT_EQ(events[32], Event("up", 4, 5, 4));
    EXPECT_EQ(events[33], Event("up", 2, 30, 5));
    EXPECT_EQ(events[34], Event("up", 0, 0, 4));
    EXPECT_EQ(events[35], Event("up", 0, 0, 5));
    EXPECT_EQ(events[30], Event("down", 1, 10, 1));
    EXPECT_EQ(events[31], Event("up", 1, 0, 1));
}

// Settings go to bullets 0, 7, 14 and 21; negative values and the int limits must read back
// unchanged.
TEST_F(RecoilFilesTest, SavedBulletReadsBackAsGiven) {
    PutDataGun(2, 0);
    const BulletSetting cases[] = {
        {true, 3, true, 7, 90},
        {false, 0, false, 0, 0},
        {true, -12, false, -1, -5},
        {false, INT_MAX, true, INT_MIN, INT_MAX},
    };
    int bullet = 0;
    for (const BulletSetting& setting : cases) {
        SCOPED_TRACE(bullet);
        ASSERT_TRUE(files_.SaveBullet(2, bullet, setting));
        EXPECT_EQ(files_.ReadBullet(2, bullet), setting);
        bullet += 7;
    }
    // Bullets that were not saved still read from the file.
    EXPECT_EQ(files_.ReadBullet(2, 1), (BulletSetting{true, 1, true, 2, 101}));
}

// The file holds one event and an extra "Keep" member. Saving bullet 2 needs entries 12 to 17, so
// the array grows to 18 entries. Entries 1 to 11 are filled with whole event objects, not nulls,
// and bullets 0 and 1 read as BulletSetting{}.
TEST_F(RecoilFilesTest, SavingIntoAShortFileLeavesNoHoles) {
    WriteFileText(data() / ShootFileName(0),
                  R"({"Events": [{"Action": "down", "Button": 1, "Delay": 10, "Type": 1}],
                                       "Keep": [1, 2]})");
    const BulletSetting setting{true, 9, true, 8, 70};
    ASSERT_TRUE(files_.SaveBullet(0, 2, setting));

    const Json::Value root = ReadDataGun(0);
    ASSERT_EQ(root["Events"].size(), 18u);
    EXPECT_EQ(root["Keep"], ParseJsonText("[1, 2]"));
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(root["Events"][i].isObject());
    }
    EXPECT_EQ(root["Events"][1], Event("up", 1, 0, 1));
    EXPECT_EQ(root["Events"][9], Event("up", 0, 0, 5));
    EXPECT_EQ(files_.ReadBullet(0, 0), BulletSetting{});
    EXPECT_EQ(files_.ReadBullet(0, 1), BulletSetting{});
    EXPECT_EQ(files_.ReadBullet(0, 2), setting);
}

// Covers a missing file, non-JSON text, a non-object root, a non-array "Events" and non-object
// entries. In each case SaveBullet writes a file whose bullet 0 reads back and whose first entry
// is the fixed button-1 "down".
TEST_F(RecoilFilesTest, SavingCreatesAMissingOrBrokenFile) {
    const char* files[] = {nullptr, "not json", "[1, 2, 3]", R"({"Events": 5})", R"({"Events": [3, "x"]})"};
    for (const char* text : files) {
        SCOPED_TRACE(text ? text : "missing");
        // The file is removed first so that each case starts from only its own text.
        fs::remove(data() / ShootFileName(3));
        if (text) WriteFileText(data() / ShootFileName(3), text);
        const BulletSetting setting{true, 1, false, 2, 3};
        ASSERT_TRUE(files_.SaveBullet(3, 0, setting));
        EXPECT_EQ(files_.ReadBullet(3, 0), setting);
        EXPECT_EQ(ReadDataGun(3)["Events"][0], Event("down", 1, 10, 1));
    }
}

// Gun 7 clamps to 3 and bullet 40 to 29, the last bullet (entries 174 to 179), so the array keeps
// its 180 entries and gets no new ones.
TEST_F(RecoilFilesTest, OutOfRangeIndicesAreClamped) {
    PutDataGun(0, 0);
    PutDataGun(3, 0);
    const BulletSetting setting{true, 11, true, 22, 33};
    ASSERT_TRUE(files_.SaveBullet(7, 40, setting));
    EXPECT_EQ(files_.ReadBullet(3, 29), setting);
    EXPECT_EQ(ReadDataGun(3)["Events"].size(), 180u);
    // -5 clamps to gun 0 and bullet 0; at base 0 that bullet holds Buttons 0 and 0 with Delay 100.
    EXPECT_EQ(files_.ReadBullet(-5, -5), files_.ReadBullet(0, 0));
    EXPECT_EQ(files_.ReadBullet(0, 0), (BulletSetting{true, 0, true, 0, 100}));
}

// Each shape must read bullet 0 as BulletSetting{}. The shapes include arrays too short to reach
// entries 2 and 3, the actions "down2" and "Down", buttons given as a string, a fraction or 1e40,
// a delay past 32 bits, and non-string actions.
TEST_F(RecoilFilesTest, MalformedEventsReadAsZero) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"missing file", nullptr},
        {"not json", "{\"Events\": ["},
        {"events not an array", R"({"Events": {"2": {"Action": "down", "Button": 3}}})"},
        {"events not objects", R"({"Events": [0, 0, "down", [3], 0, 0]})"},
        {"too short", R"({"Events": [{}, {}]})"},
        {"numbers of other types",
         R"({"Events": [{}, {}, {"Action": "down2", "Button": "3", "Delay": 5},
                        {"Action": "Down", "Button": 1.5, "Delay": 4294967296}]})"},
        {"action not a string", R"({"Events": [{}, {}, {"Action": true, "Button": 1e40}, {"Action": 1}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data() / ShootFileName(1));
        if (c.file) WriteFileText(data() / ShootFileName(1), c.file);
        EXPECT_EQ(files_.ReadBullet(1, 0), BulletSetting{});
    }
}

// The imported file has base 200, so bullet 4 holds 204 and 208 with Delay 104; the data file must
// also match the chosen file byte for byte.
TEST_F(RecoilFilesTest, ImportThenReadShowsTheImportedFile) {
    PutDataGun(1, 0);
    const fs::path chosen = dir_.path() / "chosen.shoot";
    ASSERT_EQ(store_.WriteJsonFile(chosen, GunDocument(200, "imported")), 0);

    ASSERT_TRUE(files_.ImportGun(1, chosen));
    EXPECT_EQ(files_.ReadBullet(1, 4), (BulletSetting{true, 204, true, 208, 104}));
    EXPECT_EQ(ReadFileText(data() / ShootFileName(1)), ReadFileText(chosen));

    // An edit afterwards keeps the imported file's other members.
    ASSERT_TRUE(files_.SaveBullet(1, 4, BulletSetting{}));
    const Json::Value root = ReadDataGun(1);
    EXPECT_EQ(root["Name"], "imported");
    EXPECT_EQ(root["Version"], 64);
    EXPECT_EQ(files_.ReadBullet(1, 5), (BulletSetting{true, 205, true, 210, 105}));
}

// A missing, unparsable, empty or non-object source and an empty path are all refused, with the
// gun file left byte-identical.
TEST_F(RecoilFilesTest, RefusedImportLeavesTheGunAlone) {
    PutDataGun(2, 5);
    const std::string before = ReadFileText(data() / ShootFileName(2));
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file at the path
    };
    const Case cases[] = {
        {"missing", nullptr}, {"not json", "{\"Events\": [1,"},
        {"array", "[1, 2]"},  {"number", "42"},
        {"null", "null"},     {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = dir_.path() / "chosen.shoot";
        fs::remove(chosen);
        if (c.text) WriteFileText(chosen, c.text);
        EXPECT_FALSE(files_.ImportGun(2, chosen));
        EXPECT_EQ(ReadFileText(data() / ShootFileName(2)), before);
    }
    EXPECT_FALSE(files_.ImportGun(2, fs::path()));
    EXPECT_EQ(ReadFileText(data() / ShootFileName(2)), before);
}

TEST_F(RecoilFilesTest, ExportCopiesTheGunFile) {
    PutDataGun(3, 1);
    const fs::path chosen = dir_.path() / "out.shoot";
    ASSERT_TRUE(files_.ExportGun(3, chosen));
    EXPECT_EQ(ReadFileText(chosen), ReadFileText(data() / ShootFileName(3)));

    EXPECT_FALSE(files_.ExportGun(3, fs::path()));
    // Gun 0 has no data file here, so the export fails and must not create the target.
    EXPECT_FALSE(files_.ExportGun(0, dir_.path() / "none.shoot"));
    EXPECT_FALSE(fs::exists(dir_.path() / "none.shoot"));
}

// The targets are a directory, a FIFO and a symlink to a directory; every call must fail without
// changing the tree under out or the gun file.
TEST_F(RecoilFilesTest, ExportAndImportTouchOnlyRegularFiles) {
    PutDataGun(1, 2);
    const fs::path out = dir_.path() / "out";
    fs::create_directories(out / "folder" / "inside");
    const fs::path fifo = out / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The relative target "folder" resolves inside out, so the link points at the directory
    // created above.
    fs::create_symlink("folder", out / "link");
    const auto before = nurak::testing::SnapshotTree(out);
    const std::string gun = ReadFileText(data() / ShootFileName(1));
    for (const fs::path& target : {out / "folder", fifo, out / "link"}) {
        SCOPED_TRACE(target.filename().string());
        // Opening a FIFO with no peer blocks under POSIX; the watchdog, given three seconds, is
        // stopped after both calls, and Stop reports whether the FIFO was opened.
        nurak::testing::FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
        EXPECT_FALSE(files_.ExportGun(1, target));
        EXPECT_FALSE(files_.ImportGun(1, target));
        EXPECT_FALSE(watchdog.Stop()) << "opened the FIFO";
        EXPECT_EQ(nurak::testing::SnapshotTree(out), before);
        EXPECT_EQ(ReadFileText(data() / ShootFileName(1)), gun);
    }
}

// Two programs saving bullets of one gun at once: every bullet saved is there.
TEST_F(RecoilFilesTest, BulletsSavedAtOnceAreAllKept) {
    PutDataGun(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Each thread uses its own RecoilFiles on the same folder and saves bullets t, t+3, t+6
        // and so on, so the three threads together cover all 30 bullets once each. A save that
        // overwrote another thread's bullet would leave base values such as {true, b, true, 2b,
        // 100+b} behind.
        threads.emplace_back([&, t] {
            // No default folder is set; saving needs only the data folder.
            RecoilFiles files;
            files.SetDataFolder(data());
            for (int bullet = t; bullet < kBulletCount; bullet += 3)
                EXPECT_TRUE(
                    files.SaveBullet(2, bullet, BulletSetting{true, 90 + bullet, true, 60 + bullet, 7}));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int bullet = 0; bullet < kBulletCount; ++bullet)
        EXPECT_EQ(files_.ReadBullet(2, bullet), (BulletSetting{true, 90 + bullet, true, 60 + bullet, 7}))
            << bullet;
    // The Name member surviving shows that the concurrent saves kept the rest of the document.
    EXPECT_EQ(ReadDataGun(2)["Name"].asString(), "mine");
}

// The factory file of gun 2 has base 20, so after the reset bullet 3 reads 23, 26 and 103, and
// guns 0, 1 and 3 keep their edited bytes.
TEST_F(RecoilFilesTest, ResetRestoresOnlyTheSelectedGun) {
    PutFactoryGuns();
    for (int gun = 0; gun < kGunCount; ++gun) PutDataGun(gun, 77);
    const std::string edited = ReadFileText(data() / ShootFileName(0));

    ASSERT_TRUE(files_.ResetGun(2));
    EXPECT_EQ(ReadFileText(data() / ShootFileName(2)), ReadFileText(factory() / ShootFileName(2)));
    EXPECT_EQ(files_.ReadBullet(2, 3), (BulletSetting{true, 23, true, 26, 103}));
    for (int gun : {0, 1, 3}) {
        SCOPED_TRACE(gun);
        EXPECT_EQ(ReadFileText(data() / ShootFileName(gun)), edited);
    }
}

// A missing, empty, unparsable or array factory file makes the reset fail without touching the
// data file.
TEST_F(RecoilFilesTest, ResetWithoutAUsableFactoryFileChangesNothing) {
    PutDataGun(1, 9);
    const std::string before = ReadFileText(data() / ShootFileName(1));
    for (const char* factoryText : {static_cast<const char*>(nullptr), "", "garbage", "[]"}) {
        SCOPED_TRACE(factoryText ? factoryText : "missing");
        fs::remove(factory() / ShootFileName(1));
        if (factoryText) WriteFileText(factory() / ShootFileName(1), factoryText);
        EXPECT_FALSE(files_.ResetGun(1));
        EXPECT_EQ(ReadFileText(data() / ShootFileName(1)), before);
    }
    // Nor is an empty gun file left behind.
    EXPECT_FALSE(files_.ResetGun(0));
    EXPECT_FALSE(fs::exists(data() / ShootFileName(0)));
}

// Init copies the factory file only where the data file is missing, unparsable or not an object; a
// valid user file is kept.
TEST_F(RecoilFilesTest, InitReplacesOnlyUnusableGunFiles) {
    PutFactoryGuns();
    // gun 0 missing, gun 1 unreadable, gun 2 the user's own, gun 3 no object
    WriteFileText(data() / ShootFileName(1), "{\"Events\": [");
    PutDataGun(2, 40);
    WriteFileText(data() / ShootFileName(3), "[]");
    const std::string own = ReadFileText(data() / ShootFileName(2));

    files_.Init();
    for (int gun : {0, 1, 3}) {
        SCOPED_TRACE(gun);
        EXPECT_EQ(ReadFileText(data() / ShootFileName(gun)), ReadFileText(factory() / ShootFileName(gun)));
    }
    EXPECT_EQ(ReadFileText(data() / ShootFileName(2)), own);
}

TEST_F(RecoilFilesTest, InitWithoutFactoryFilesCreatesNothing) {
    files_.Init();
    for (int gun = 0; gun < kGunCount; ++gun) EXPECT_FALSE(fs::exists(data() / ShootFileName(gun)));
}

// Without folders, GunFile is empty, writes fail, reads give defaults, and nothing appears
// relative to the working directory.
TEST(RecoilFilesNoFolderTest, NothingHappensUntilTheFoldersAreSet) {
    RecoilFiles files;
    EXPECT_TRUE(files.GunFile(0).empty());
    EXPECT_FALSE(files.SaveBullet(0, 0, BulletSetting{true, 1, true, 1, 1}));
    EXPECT_FALSE(files.ResetGun(0));
    EXPECT_EQ(files.ReadBullet(0, 0), BulletSetting{});
    EXPECT_FALSE(fs::exists(ShootFileName(0)));
}

// Every regular file of the JSON parsing corpus is used at once as the gun file, the factory copy
// and an import source, and no operation may crash on it.
TEST_F(RecoilFilesTest, NoCorpusFileCrashesAnyOperation) {
    const fs::path corpus = fs::path(NURAK_TESTDATA_DIR) / "json-parsing";
    ASSERT_TRUE(fs::is_directory(corpus));
    const BulletSetting setting{true, 6, false, 4, 20};
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path gun = data() / ShootFileName(0);
        const fs::path factoryGun = factory() / ShootFileName(0);
        fs::copy_file(entry.path(), gun, fs::copy_options::overwrite_existing);
        fs::copy_file(entry.path(), factoryGun, fs::copy_options::overwrite_existing);

        // The file read as a gun file, as an import, and as a factory copy.
        const bool usable = store_.ReadJsonFile(entry.path()).isObject();
        // Bullet 0 must read as BulletSetting{} for every corpus file, including those that parse
        // to an object.
        EXPECT_EQ(files_.ReadBullet(0, 0), BulletSetting{});
        // Gun 1 is removed first so that its existence afterwards reflects only this import.
        fs::remove(data() / ShootFileName(1));
        EXPECT_EQ(files_.ImportGun(1, entry.path()), usable);
        EXPECT_EQ(fs::exists(data() / ShootFileName(1)), usable);
        // When the file is unusable, the factory copy is unusable too, so Init and the failed
        // reset leave the gun file as copied.
        files_.Init();
        EXPECT_EQ(files_.ResetGun(0), usable);
        if (!usable) {
            EXPECT_EQ(ReadFileText(gun), ReadFileText(entry.path()));
        }

        // Saving must succeed whatever the gun file held, replacing it if needed.
        ASSERT_TRUE(files_.SaveBullet(0, 1, setting));
        EXPECT_EQ(files_.ReadBullet(0, 1), setting);
    }
}

}  // namespace
