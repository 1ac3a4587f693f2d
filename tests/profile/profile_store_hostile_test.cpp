// The profile list against what a hostile tester does to it: programs
// changing one folder at once, readers on folders they must not write,
// damaged and huge files, names full of control characters, leftovers of
// interrupted saves. Each case checks the exact state of the files.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "profile/basic_profile_data.h"
#include "profile/folder_lock.h"
#include "profile/json_file_store.h"
#include "profile/name_compare.h"
#include "profile/profile_list.h"
#include "profile/stored_names.h"
#include "profile/time_stamp_name.h"
#include "support/fifo_watchdog.h"
#include "support/file_text.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace nurak::profile {
namespace {

namespace fs = std::filesystem;
using nurak::testing::FileTree;
using nurak::testing::ReadFileText;
using nurak::testing::SnapshotTree;
using nurak::testing::TreeNames;
using nurak::testing::WriteFileText;
using R = ProfileListResult;
using namespace std::chrono_literals;

constexpr const char* kDefaultProfile = R"({"Device":[{"Shipped":1}]})";

// Builds a fixed-width, time-stamp-shaped identity: n / 1000 fills the seconds field and n % 1000
// the milliseconds. For example, Id(1) gives "2020_01_01_00_00_00_001" and Id(50) gives
// "2020_01_01_00_00_00_050". Seed numbers profiles from Id(1), so Id(1) is always the first seeded
// profile.
std::string Id(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2020_01_01_00_00_%02d_%03d", n / 1000, n % 1000);
    return text;
}

Json::Value ReadJson(const fs::path& file) {
    return ParseJsonText(ReadFileText(file));
}

// Moves the file's modification time back by age; 0s leaves it at about now. Because
// fs::last_write_time follows symbolic links, callers must not pass a link whose target should
// keep its own time.
void SetAge(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class ProfileStoreTest : public ::testing::Test {
  protected:
    // dir_ is declared before folder_ and defaults_, so both paths are already built from the
    // temporary folder when this body creates the data folder and the defaults file.
    ProfileStoreTest() {
        fs::create_directories(folder_);
        WriteFileText(defaults_, kDefaultProfile);
    }

    // Each call returns a model with nothing cached. Several models in one test therefore act like
    // separate programs sharing the same folder and defaults file.
    ProfileListModel Model() {
        ProfileListModel model;
        model.SetDeviceKind(2);
        model.SetProfilePaths(folder_, defaults_);
        return model;
    }

    fs::path ListFile() const { return folder_ / kProfileListFileName; }
    // Profile files use the ".Json" spelling. The adoption test writes a lowercase ".json" file to
    // show that it is never taken for a profile.
    fs::path ProfileFile(const std::string& identity) const { return folder_ / (identity + ".Json"); }

    // Profiles with files that carry their name; the folder holds nothing else.
    void Seed(const std::vector<std::string>& names, int select = 0) {
        // Wiping the folder first means the folder ends up holding exactly the list and one file
        // per name. Each file also records its name under Device[0].Mark, so a later check can
        // tell whether the original settings survived a write.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Json::Value list(Json::objectValue);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string identity = Id(static_cast<int>(i) + 1);
            Json::Value item;
            item["profilename"] = names[i];
            item["profileUUID"] = identity;
            list["profilelist"].append(item);
            Json::Value file;
            file["profilename"] = names[i];
            file["profileUUID"] = identity;
            file["Device"][0]["Mark"] = names[i];
            WriteFileText(ProfileFile(identity), FormatJsonText(file));
        }
        list["profileselect"] = select;
        WriteFileText(ListFile(), FormatJsonText(list));
    }

    // Reads the names from the list file on disk, not from a model's cache, so the checks see what
    // was actually stored.
    std::vector<std::string> ListedNames() const {
        std::vector<std::string> names;
        const Json::Value list = ReadJson(ListFile());
        for (const auto& item : list["profilelist"]) names.push_back(item["profilename"].asString());
        return names;
    }
    std::vector<std::string> ListedIdentities() const {
        std::vector<std::string> ids;
        const Json::Value list = ReadJson(ListFile());
        for (const auto& item : list["profilelist"]) ids.push_back(item["profileUUID"].asString());
        return ids;
    }

    // Every name in the folder other than the list: the profile files.
    std::set<std::string> OtherFiles() const {
        // directory_iterator yields folders, links and temporaries as well as regular files; any
        // of them left behind makes the comparison in ExpectListAndFilesAgree fail.
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(folder_))
            if (item.path().filename() != kProfileListFileName) names.insert(item.path().filename().string());
        return names;
    }

    // The list and the folder agree: each listed profile has its file naming
    // it, and there is no other file (no unlisted profile, no temporary).
    void ExpectListAndFilesAgree() const {
        // names[i] and ids[i] come from the same list entry. If an identity appears twice, the
        // expected set is smaller than ids, which the next checks report. The final pairwise loop
        // also rejects two names that differ only in case.
        const auto names = ListedNames();
        const auto ids = ListedIdentities();
        std::set<std::string> expected;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            expected.insert(ids[i] + ".Json");
            const Json::Value file = ReadJson(ProfileFile(ids[i]));
            EXPECT_EQ(file["profilename"].asString(), names[i]) << ids[i];
            EXPECT_EQ(file["profileUUID"].asString(), ids[i]);
        }
        EXPECT_EQ(expected.size(), ids.size()) << "an identity listed twice";
        EXPECT_EQ(OtherFiles(), expected);
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(SameNameIgnoringCase(names[i], names[j])) << names[i];
    }

    // The declaration order matters: folder_ and defaults_ are initialised from dir_.path(), so
    // dir_ must come first.
    testing::TempDir dir_{"profile-store-test"};
    fs::path folder_ = dir_.path() / "data" / "mouse";
    fs::path defaults_ = dir_.path() / "defaults" / "mouse.Json";
};

// --- Concurrent writers -----------------------------------------------------

TEST_F(ProfileStoreTest, ModelsChangingOneFolderAtOnceLoseNothing) {
    // Five threads, each with its own model, change one folder at the same time. Every operation
    // must return Done. The list must end with Base plus 6 × 4 = 24 new entries, because renames
    // add nothing. All six imports read the same file with identity "x", so the duplicate check in
    // ExpectListAndFilesAgree shows that each import got an identity of its own.
    Seed({"Base"});
    const fs::path import = dir_.path() / "in.json";
    WriteFileText(import, R"({"profilename":"Imported","profileUUID":"x","Device":[{"Own":1}]})");
    struct Worker {
        const char* what;
        std::function<R(ProfileListModel&, int)> operation;
        int times;
    };
    const Worker workers[] = {
        {"add", [](ProfileListModel& m, int) { return m.AddProfile(); }, 6},
        {"add", [](ProfileListModel& m, int) { return m.AddProfile(); }, 6},
        {"copy", [](ProfileListModel& m, int) { return m.CopyProfile(); }, 6},
        {"import", [&](ProfileListModel& m, int) { return m.ImportProfile(import); }, 6},
        {"rename", [](ProfileListModel& m, int i) { return m.RenameProfile("Base " + std::to_string(i)); },
         6},
    };
    // Each worker gets its own result vector, so no two threads ever push to the same vector.
    std::vector<R> results[std::size(workers)];
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < std::size(workers); ++w) {
        threads.emplace_back([&, w] {
            auto model = Model();
            // If the model fails to start, the thread leaves without results, and the comparison
            // against six Done values below reports it.
            if (model.InitProfileList() != R::Done) return;
            // An ASSERT inside the lambda only returns from this thread's lambda; the failure is
            // still recorded for the test.
            ASSERT_EQ(model.SelectProfile(0), R::Done);  // the copies and renames work on Base
            for (int i = 0; i < workers[w].times; ++i) results[w].push_back(workers[w].operation(model, i));
        });
    }
    for (auto& t : threads) t.join();
    int added = 0;
    for (std::size_t w = 0; w < std::size(workers); ++w) {
        SCOPED_TRACE(workers[w].what);
        EXPECT_EQ(results[w], std::vector<R>(static_cast<std::size_t>(workers[w].times), R::Done));
        if (std::string(workers[w].what) != "rename") added += workers[w].times;
    }
    const auto names = ListedNames();
    ASSERT_EQ(names.size(), 1u + static_cast<std::size_t>(added)) << ::testing::PrintToString(names);
    // Seed puts Base first and renames keep its place, so the front entry carries the last rename,
    // i = 5. The two add workers make the 12 "profile" names, and the import worker makes the 6
    // "Imported" names.
    EXPECT_EQ(names.front(), "Base 5");
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("profile"); }),
        12);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("Imported"); }),
        6);
    ExpectListAndFilesAgree();
}

// The device page saving its settings while nurakctl renames the profile:
// neither undoes the other.
TEST_F(ProfileStoreTest, SavedSettingsAndRenamesAtOnceKeepBoth) {
    // Two writers touch one profile file: the rename thread changes profilename, while the device
    // page changes LightInfo through its own loaded copy. The final checks require all of these to
    // survive: the last name, the last SelectItem (39), and the seeded Mark "A".
    Seed({"A"});
    const fs::path file = ProfileFile(Id(1));
    std::thread renames([&] {
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(model.RenameProfile("Name " + std::to_string(i)), R::Done);
    });
    CBasicProfiledata page;
    page.SetProfilePath(file);
    page.SetDefaultProfilePath(defaults_);
    ASSERT_TRUE(page.LoadProfile(file).isObject());
    for (std::uint32_t i = 0; i < 40; ++i) {
        page.WriteLightInfo(i, 0, 0);
        ASSERT_EQ(page.Save(), 0);
    }
    renames.join();
    const Json::Value stored = ReadJson(file);
    EXPECT_EQ(stored["profilename"].asString(), "Name 39");
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"Name 39"});
    EXPECT_EQ(stored["Device"][0]["LightInfo"]["SelectItem"].asInt(), 39);
    EXPECT_EQ(stored["Device"][0]["Mark"].asString(), "A");
}

// Another holder keeps the folder lock for every case. Each writer, given a 100 ms wait, must give
// up with FolderBusy well within 5 s, name the folder in Problem(), and leave the tree as it was.
// Load and export still succeed while the lock is held; the export target lies outside the folder.
TEST_F(ProfileStoreTest, AChangeWaitsForAnotherProgramsLockAndGivesUpAfterItsWait) {
    Seed({"A", "B"});
    FolderLock other;
    ASSERT_EQ(other.Acquire(folder_), FolderLock::Status::Held);
    const FileTree before = SnapshotTree(folder_);
    const fs::path target = dir_.path() / "out.json";

    struct Case {
        const char* what;
        std::function<R(ProfileListModel&)> operation;
        R result;
    };
    const Case cases[] = {
        {"init", [](ProfileListModel& m) { return m.InitProfileList(); }, R::FolderBusy},
        {"select", [](ProfileListModel& m) { return m.SelectProfile(1); }, R::FolderBusy},
        {"add", [](ProfileListModel& m) { return m.AddProfile(); }, R::FolderBusy},
        {"rename", [](ProfileListModel& m) { return m.RenameProfile("C"); }, R::FolderBusy},
        {"delete", [](ProfileListModel& m) { return m.DeleteProfile(); }, R::FolderBusy},
        // Readers take no lock.
        {"load", [](ProfileListModel& m) { return m.LoadProfileList(); }, R::Done},
        {"export", [&](ProfileListModel& m) { return m.ExportProfile(target); }, R::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Model();
        // Loading first gives select, rename and delete a list to act on. Loading also succeeds
        // under the lock, as the reader cases show.
        ASSERT_EQ(model.LoadProfileList(), R::Done);
        model.SetLockWait(100ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.operation(model), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        if (c.result == R::FolderBusy) {
            EXPECT_NE(model.Problem().find(folder_.string()), std::string::npos);
        }
        EXPECT_EQ(SnapshotTree(folder_), before);
    }

    // With the default wait the change goes ahead once the lock is free.
    auto model = Model();
    ASSERT_EQ(model.LoadProfileList(), R::Done);
    // The result starts as a value that AddProfile must overwrite, so a thread that never assigns
    // is caught. join() orders the thread's write before the read at the check.
    R result = R::WriteFailed;
    std::thread waiting([&] { result = model.AddProfile(); });
    // For 200 ms the add must wait without touching the folder. The expected Done also requires
    // the default wait to last longer than this sleep; otherwise the add would already have
    // returned FolderBusy.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(SnapshotTree(folder_), before) << "changed while another program held the lock";
    other.Release();
    waiting.join();
    EXPECT_EQ(result, R::Done);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"A", "B", "profile1"}));
}

// The next 30 millisecond names after now are occupied: every third by a folder, ms % 3 == 1 by a
// dangling link, and the rest by a regular file. AddProfile must pick a name later than first that
// is not among them. EXPECT_GT compares the names as strings. Every occupant must remain exactly
// as it was; only "." and the list, which the add rewrites, are skipped.
TEST_F(ProfileStoreTest, NewIdentitiesNeverReuseANameTakenOnDisk) {
    Seed({"A"});
    auto model = Model();
    ASSERT_EQ(model.InitProfileList(), R::Done);
    // Whatever is at the coming names: a file, a folder, a dangling link.
    const std::string first = MakeTimeStampName();
    const auto now = Clock::now();
    for (int ms = 1; ms <= 30; ++ms) {
        const fs::path taken = ProfileFile(FormatTimeStampName(now + std::chrono::milliseconds(ms)));
        if (ms % 3 == 0)
            fs::create_directory(taken);
        else if (ms % 3 == 1)
            fs::create_symlink("nowhere", taken);
        else
            WriteFileText(taken, "foreign");
    }
    const FileTree taken = SnapshotTree(folder_);
    ASSERT_EQ(model.AddProfile(), R::Done);
    const std::string identity = model.Identities().back();
    EXPECT_GT(identity, first);
    EXPECT_EQ(taken.count(identity + ".Json"), 0u) << identity;
    for (const auto& [name, entry] : taken) {
        if (name == "." || name == kProfileListFileName) continue;
        EXPECT_EQ(nurak::testing::DescribeEntry(folder_ / name), entry) << name;
    }
}

// --- Readers write nothing --------------------------------------------------

TEST_F(ProfileStoreTest, StartingOnATidyFolderWritesNothing) {
    // The first start may rewrite the list in the model's own form. The snapshot is therefore
    // taken only after it, and the second start must leave the tree unchanged while restoring
    // selection 1.
    Seed({"A", "B"}, 1);
    // The first start writes the list in its own form; later ones find it so.
    ASSERT_EQ(Model().InitProfileList(), ProfileListResult::Done);
    const FileTree before = SnapshotTree(folder_);
    auto model = Model();
    ASSERT_EQ(model.InitProfileList(), ProfileListResult::Done);
    EXPECT_EQ(model.GetSelectedIndex(), 1);
    EXPECT_EQ(SnapshotTree(folder_), before) << "an unchanged list was written again";
    // Selecting another profile is a change and reaches the file.
    ASSERT_EQ(model.SelectProfile(0), ProfileListResult::Done);
    EXPECT_EQ(ReadJson(ListFile())["profileselect"].asInt(), 0);
}

// A reader (load, then export) must show a sensible list yet write nothing under "data". The whole
// "data" tree is snapshotted, not just the folder, so even creating the missing folder in the
// fresh-device case would be caught. Afterwards a writer must store exactly what the reader
// showed.
TEST_F(ProfileStoreTest, ReadersWriteNothingInTheDataFolder) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::vector<std::string> names;  // what a reader shows
        bool folderExists;
    };
    const Case cases[] = {
        {"fresh device", [&] { fs::remove_all(folder_); }, {"profile1"}, false},
        {"broken entry to drop",
         [&] {
             // The second entry's identity "../x" points outside the folder; the reader drops it
             // and shows only A.
             Seed({"A"});
             WriteFileText(ListFile(),
                           R"({"profileselect":0,"profilelist":[{"profilename":"A","profileUUID":")" + Id(1) +
                               R"("},{"profilename":"E","profileUUID":"../x"}]})");
         },
         {"A"},
         true},
        {"list missing, profile files there",
         [&] {
             Seed({"A", "B"});
             fs::remove(ListFile());
         },
         {"A", "B"},
         true},
        {"unlisted file and stale temporaries",
         [&] {
             Seed({"A"});
             WriteFileText(ProfileFile(Id(9)), R"({"profilename":"Lost","profileUUID":")" + Id(9) + R"("})");
             // The stale temporary is an hour old. A reader still leaves it in place, because any
             // removal would change the snapshot. Only a start with InitProfileList clears such
             // files, as the leftovers test shows.
             WriteFileText(folder_ / ".ProfileList.ini.tmp-99999-0", "half");
             SetAge(folder_ / ".ProfileList.ini.tmp-99999-0", 3600s);
         },
         {"A", "Lost"},
         true},
        {"empty list", [&] { Seed({}); }, {"profile1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const FileTree before = SnapshotTree(dir_.path() / "data");
        auto model = Model();
        ASSERT_EQ(model.LoadProfileList(), R::Done);
        EXPECT_EQ(model.Names(), c.names);
        EXPECT_EQ(model.GetSelectedIndex(), 0);
        const fs::path target = dir_.path() / "exported.json";
        ASSERT_EQ(model.ExportProfile(target), R::Done) << model.Problem();
        // Selection 0 is exported, so the exported name is the first shown name. The identity must
        // be time-stamp shaped even for the fresh device, which has no files at all.
        EXPECT_EQ(ReadJson(target)["profilename"].asString(), c.names[0]);
        EXPECT_TRUE(IsTimeStampName(ReadJson(target)["profileUUID"].asString()));
        EXPECT_EQ(SnapshotTree(dir_.path() / "data"), before)
            << TreeNames(SnapshotTree(dir_.path() / "data"));
        EXPECT_EQ(fs::exists(folder_), c.folderExists);

        // A change afterwards writes what the reader showed.
        auto writer = Model();
        ASSERT_EQ(writer.InitProfileList(), R::Done);
        EXPECT_EQ(writer.Names(), c.names);
        EXPECT_EQ(ListedNames(), c.names);
        ExpectListAndFilesAgree();
    }
}

// --- Damaged files ----------------------------------------------------------

TEST_F(ProfileStoreTest, DamagedListsAreNeverReplaced) {
    // Each damaged list must make every operation, on a model that had loaded the list earlier and
    // on a fresh one, return DamagedList with "<list path>: <reason>". The folder must stay as it
    // was, no export target may appear, and the earlier model keeps its cached names.
    const fs::path import = dir_.path() / "in.json";
    WriteFileText(import, R"({"profilename":"I","profileUUID":"x"})");
    const fs::path target = dir_.path() / "out.json";
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", [&] { WriteFileText(ListFile(), R"({"profilelist":[{"profilename":"A")"); },
         "not valid JSON"},
        {"profilelist a number", [&] { WriteFileText(ListFile(), R"({"profilelist":5})"); },
         "\"profilelist\" is not a list"},
        {"profilelist an object", [&] { WriteFileText(ListFile(), R"({"profilelist":{"a":1}})"); },
         "\"profilelist\" is not a list"},
        {"root a number", [&] { WriteFileText(ListFile(), "42"); }, "not a profile list"},
        {"root a text", [&] { WriteFileText(ListFile(), "\"text\""); }, "not a profile list"},
        {"root an array", [&] { WriteFileText(ListFile(), R"([{"profilename":"A"}])"); },
         "not a profile list"},
        {"only broken entries",
         [&] {
             WriteFileText(ListFile(),
                           R"({"profilelist":[{"profilename":"E","profileUUID":"../../x"},3,null]})");
         },
         "no usable profile entry"},
        {"larger than 16 MiB",
         [&] { WriteFileText(ListFile(), "{" + std::string(kMaxJsonFileSize, ' ') + "}"); },
         "larger than 16 MiB"},
        {"too deep", [&] { WriteFileText(ListFile(), std::string(300, '[') + std::string(300, ']')); },
         "not valid JSON"},
        {"a folder",
         [&] {
             fs::remove(ListFile());
             // The entry inside makes the folder at the list path non-empty.
             fs::create_directories(ListFile() / "inside");
         },
         "not a regular file"},
        {"a FIFO",
         [&] {
             fs::remove(ListFile());
             // Opening a FIFO for reading can block while no writer exists. The watchdog around
             // each operation covers that, and Stop() returning true is reported as a block.
             ASSERT_EQ(::mkfifo(ListFile().c_str(), 0600), 0);
         },
         "not a regular file"},
    };
    const std::pair<const char*, std::function<R(ProfileListModel&)>> operations[] = {
        {"init", [](ProfileListModel& m) { return m.InitProfileList(); }},
        {"load", [](ProfileListModel& m) { return m.LoadProfileList(); }},
        {"select", [](ProfileListModel& m) { return m.SelectProfile(0); }},
        {"add", [](ProfileListModel& m) { return m.AddProfile(); }},
        {"copy", [](ProfileListModel& m) { return m.CopyProfile(); }},
        {"rename", [](ProfileListModel& m) { return m.RenameProfile("New"); }},
        {"delete", [](ProfileListModel& m) { return m.DeleteProfile(); }},
        {"reset", [](ProfileListModel& m) { return m.ResetProfile(); }},
        {"import", [&](ProfileListModel& m) { return m.ImportProfile(import); }},
        {"export", [&](ProfileListModel& m) { return m.ExportProfile(target); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reseeding per case and starting the known model before the damage lets it hold a good
        // cache while the disk is damaged.
        Seed({"A", "B"});
        // A model that knew the list before it was damaged.
        auto known = Model();
        ASSERT_EQ(known.InitProfileList(), R::Done);
        c.damage();
        const FileTree before = SnapshotTree(folder_);
        for (const auto& [what, operation] : operations) {
            SCOPED_TRACE(what);
            testing::FifoWatchdog watchdog(ListFile(), 3s);
            // Each operation runs twice: first on the model that knew the list, then, through
            // nullptr, on the fresh model made in this iteration.
            for (ProfileListModel* model : std::initializer_list<ProfileListModel*>{&known, nullptr}) {
                auto fresh = Model();
                ProfileListModel& m = model ? *model : fresh;
                EXPECT_EQ(operation(m), R::DamagedList);
                EXPECT_EQ(m.Problem(), ListFile().string() + ": " + c.says);
            }
            EXPECT_FALSE(watchdog.Stop()) << "blocked on the FIFO";
            EXPECT_EQ(SnapshotTree(folder_), before) << TreeNames(SnapshotTree(folder_));
            EXPECT_FALSE(fs::exists(target));
        }
        // The cache of the model that knew the list stays as it was.
        EXPECT_EQ(known.Names(), (std::vector<std::string>{"A", "B"}));
    }
}

TEST_F(ProfileStoreTest, DamagedProfileFilesAreNeverReplaced) {
    const fs::path target = dir_.path() / "out.json";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", [](const fs::path& f) { WriteFileText(f, R"({"profilename":"A","Device":[{)"); },
         "not valid JSON"},
        {"larger than 16 MiB",
         [](const fs::path& f) { WriteFileText(f, "{" + std::string(kMaxJsonFileSize, '\n') + "}"); },
         "larger than 16 MiB"},
        {"root an array", [](const fs::path& f) { WriteFileText(f, R"([{"Device":[]}])"); }, "not a profile"},
        {"root a number", [](const fs::path& f) { WriteFileText(f, "7"); }, "not a profile"},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directories(f / "x");
         },
         "not a regular file"},
    };
    const std::pair<const char*, std::function<R(ProfileListModel&)>> operations[] = {
        {"rename", [](ProfileListModel& m) { return m.RenameProfile("New"); }},
        {"copy", [](ProfileListModel& m) { return m.CopyProfile(); }},
        {"export", [&](ProfileListModel& m) { return m.ExportProfile(target); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed({"A", "B"}, 1);
        c.damage(ProfileFile(Id(2)));
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        const FileTree before = SnapshotTree(folder_);
        for (const auto& [what, operation] : operations) {
            SCOPED_TRACE(what);
            EXPECT_EQ(operation(model), R::DamagedProfileFile);
            EXPECT_EQ(model.Problem(), ProfileFile(Id(2)).string() + ": " + c.says);
            EXPECT_EQ(SnapshotTree(folder_), before);
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_EQ(model.Names(), (std::vector<std::string>{"A", "B"}));
    }
}

// --- Limits -----------------------------------------------------------------

TEST_F(ProfileStoreTest, NewNamesHaveAtMost64Characters) {
    // Limits count characters, not bytes. For example, 64 faces are 256 bytes yet are accepted,
    // while 65 are refused.
    const std::string check = "\xE2\x9C\x93";     // ✓, 3 bytes
    const std::string face = "\xF0\x9F\x98\x80";  // 😀, 4 bytes
    const auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name;
        R result;
    };
    const Case renames[] = {
        {std::string(64, 'a'), R::Done},
        {std::string(65, 'a'), R::NameTooLong},
        {times(check, 64), R::Done},
        {times(check, 65), R::NameTooLong},
        {times(face, 64), R::Done},
        {times(face, 65), R::NameTooLong},
        {std::string(100000, 'x'), R::NameTooLong},
        // Control characters removed first do not count.
        {std::string(64, 'b') + "\x1b\x07", R::Done},
    };
    for (const Case& c : renames) {
        // The trace shows the size because some names are 100000 bytes long.
        SCOPED_TRACE(c.name.size());
        Seed({"A", "B"});
        const FileTree before = SnapshotTree(folder_);
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        // Refused renames are compared with the tree after InitProfileList, since that start may
        // itself rewrite the list; before is never compared.
        const FileTree initialised = SnapshotTree(folder_);
        EXPECT_EQ(model.RenameProfile(c.name), c.result);
        if (c.result == R::Done) {
            // Every accepted case here ends at exactly 64 characters. In the last one, the two
            // control characters are removed from 66 bytes, leaving 64 'b's.
            EXPECT_EQ(CountCharacters(ListedNames()[0]), 64u);
            ExpectListAndFilesAgree();
        } else {
            EXPECT_EQ(SnapshotTree(folder_), initialised);
            EXPECT_EQ(ListedNames(), (std::vector<std::string>{"A", "B"}));
        }
        (void)before;
    }

    // Names made from others grow: copies and imports stop at the limit.
    const fs::path import = dir_.path() / "in.json";
    struct Made {
        const char* what;
        std::vector<std::string> names;
        std::string imported;  // empty: copy the first profile
        R result;
    };
    // The expected results give the lengths of the suffixes. A copy adds " copy", 5 characters: 59
    // + 5 = 64 is accepted and 60 + 5 = 65 is refused. An import whose name is taken is accepted
    // at 61 but refused at 62, so its added text is exactly 3 characters. An import whose name is
    // not taken keeps its name and is limited to 64.
    const Made made[] = {
        {"copy within", {std::string(59, 'c')}, "", R::Done},
        {"copy beyond", {std::string(60, 'c')}, "", R::NameTooLong},
        {"copy of a copy beyond", {std::string(55, 'c'), std::string(55, 'c') + " copy"}, "", R::NameTooLong},
        {"import at the limit", {"A"}, std::string(64, 'i'), R::Done},
        {"import beyond", {"A"}, std::string(65, 'i'), R::NameTooLong},
        {"import suffix beyond", {std::string(62, 'i')}, std::string(62, 'i'), R::NameTooLong},
        {"import suffix within", {std::string(61, 'i')}, std::string(61, 'i'), R::Done},
    };
    for (const Made& c : made) {
        SCOPED_TRACE(c.what);
        Seed(c.names);
        WriteFileText(import, R"({"profilename":")" + c.imported + R"(","profileUUID":"x"})");
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        const FileTree before = SnapshotTree(folder_);
        // An empty imported name selects a copy of the first profile instead of an import.
        EXPECT_EQ(c.imported.empty() ? model.CopyProfile() : model.ImportProfile(import), c.result);
        if (c.result == R::Done) {
            EXPECT_LE(CountCharacters(ListedNames().back()), 64u);
            ExpectListAndFilesAgree();
        } else {
            EXPECT_EQ(SnapshotTree(folder_), before);
            EXPECT_FALSE(model.Problem().empty());
        }
    }
}

TEST_F(ProfileStoreTest, NothingIsWrittenThatTheReaderWouldRefuse) {
    // Small as compact text, but each of the 30000 numbers sits on a line of
    // its own indented 200 levels deep: over 16 MiB once stored.
    std::string deep = R"({"profilename":"Deep","profileUUID":"x","Device":)";
    // One opening bracket plus 199 more gives 200 levels. 16 MiB spread over 30000 lines is about
    // 559 bytes a line, so the stored form passes 16 MiB once each level is indented by three or
    // more characters.
    deep += std::string(199, '[') + "[";
    for (int i = 0; i < 30000; ++i) deep += (i ? ",0" : "0");
    deep += std::string(200, ']') + "}";
    ASSERT_LT(deep.size(), 200000u);
    ASSERT_TRUE(ParseJsonText(deep).isObject());
    const fs::path import = dir_.path() / "deep.json";
    WriteFileText(import, deep);

    Seed({"A"});
    auto model = Model();
    ASSERT_EQ(model.InitProfileList(), R::Done);
    const FileTree before = SnapshotTree(folder_);
    EXPECT_EQ(model.ImportProfile(import), R::TooLarge);
    EXPECT_NE(model.Problem().find("larger than 16 MiB"), std::string::npos) << model.Problem();
    // A refused import must add no file. Only the seeded profile file may remain next to the list,
    // and neither the list nor the model's cache may gain the name.
    EXPECT_EQ(SnapshotTree(folder_).size(), before.size());
    EXPECT_EQ(OtherFiles(), (std::set<std::string>{Id(1) + ".Json"}));
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(model.Names(), std::vector<std::string>{"A"});
}

// --- Names on screen and in files ------------------------------------------

TEST_F(ProfileStoreTest, RenamedNamesLoseTheirControlCharactersAndMustBeUtf8) {
    // Renaming strips control characters but refuses invalid UTF-8 outright, unlike import, which
    // repairs it. A name that is empty after stripping is refused as EmptyName. Refused renames
    // leave the folder exactly as the start left it.
    struct Case {
        std::string name;
        R result;
        std::string stored;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b[31mRed", R::Done, "[2J[31mRed"},
        {std::string("cut\0short", 9), R::Done, "cutshort"},
        {"tab\there\nline\r", R::Done, "tabhereline"},
        {"del\x7f and c1 \xC2\x9B"
         "x",
         R::Done, "del and c1 x"},
        {"\x1b\x07\x01", R::EmptyName, ""},
        {"bad \xFF byte", R::NameNotUtf8, ""},
        {"overlong \xC0\xAF", R::NameNotUtf8, ""},
        {"surrogate \xED\xA0\x80", R::NameNotUtf8, ""},
        {"cut \xE2\x9C", R::NameNotUtf8, ""},
        {"Grüße ✓", R::Done, "Grüße ✓"},
    };
    for (const Case& c : cases) {
        // The name is traced through TerminalText instead of raw, since many cases hold terminal
        // control bytes.
        SCOPED_TRACE(TerminalText(c.name));
        Seed({"A", "B"});
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        const FileTree before = SnapshotTree(folder_);
        EXPECT_EQ(model.RenameProfile(c.name), c.result);
        if (c.result == R::Done) {
            EXPECT_EQ(ListedNames(), (std::vector<std::string>{c.stored, "B"}));
            EXPECT_EQ(model.Names()[0], c.stored);
            // The name field, the model's cache and the list on disk must all show the same stored
            // form.
            EXPECT_EQ(model.GetNameFieldText(), c.stored);
            ExpectListAndFilesAgree();
        } else {
            EXPECT_EQ(SnapshotTree(folder_), before);
        }
    }
}

// Imported names are repaired rather than refused, and ImportedNameRepaired() reports whether
// anything changed. A name with nothing left after stripping makes the import fail with
// BadImportFile and no write; that case skips the repaired check.
TEST_F(ProfileStoreTest, ImportedNamesAreRepairedAndSaySo) {
    struct Case {
        std::string name;
        std::string stored;  // empty: refused
        bool repaired;
    };
    const Case cases[] = {
        {"Plain", "Plain", false},
        {"Bad \xFF\xFE end", "Bad \xEF\xBF\xBD\xEF\xBF\xBD end", true},
        {"\x1b]0;title\x07Name", "]0;titleName", true},
        {std::string("Nul\0Inside", 10), "NulInside", true},
        {"Lone \xC3", "Lone \xEF\xBF\xBD", true},
        {"\x1b\x1b", "", false},
    };
    const fs::path import = dir_.path() / "in.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(TerminalText(c.name));
        Seed({"A"});
        // Written byte by byte: a JSON writer would escape what matters here.
        std::string text = "{\"profileUUID\":\"x\",\"profilename\":\"";
        for (const char ch : c.name) {
            if (static_cast<unsigned char>(ch) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(ch));
                text += escaped;
            } else {
                text += ch;
            }
        }
        WriteFileText(import, text + "\"}");
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        const FileTree before = SnapshotTree(folder_);
        if (c.stored.empty()) {
            EXPECT_EQ(model.ImportProfile(import), R::BadImportFile);
            EXPECT_EQ(SnapshotTree(folder_), before);
            continue;
        }
        ASSERT_EQ(model.ImportProfile(import), R::Done);
        EXPECT_EQ(model.ImportedNameRepaired(), c.repaired);
        EXPECT_EQ(ListedNames().back(), c.stored);
        const std::string list = ReadFileText(ListFile());
        // The whole list file must be valid UTF-8, not just the new name.
        EXPECT_TRUE(IsValidUtf8(list));
        EXPECT_FALSE(HasControlCharacters(ListedNames().back()));
        ExpectListAndFilesAgree();
    }
}

// --- Leftovers --------------------------------------------------------------

TEST_F(ProfileStoreTest, TemporariesOfInterruptedSavesAreRemovedAtStart) {
    // The cases define which leftovers a start removes. Only regular files named "." + a base name
    // + ".tmp-" + digits + "-" + digits qualify, and only if they are not locked and not brand
    // new. One at 60 s is removed while one at 0 s is kept, so the age limit lies between the two.
    // Folders, links and names that break the pattern are kept.
    struct Case {
        const char* name;
        char kind;  // f file, d folder, l link
        std::chrono::seconds age;
        bool locked;  // a writer still holds it
        bool removed;
    };
    const Case cases[] = {
        {".ProfileList.ini.tmp-4242-0", 'f', 3600s, false, true},
        {".2020_01_01_00_00_00_001.Json.tmp-17-3", 'f', 60s, false, true},
        {".macro.config.tmp-1-99", 'f', 86400s, false, true},
        {".ProfileList.ini.tmp-4242-1", 'f', 0s, false, false},  // a save may be at work
        {".ProfileList.ini.tmp-4242-2", 'f', 3600s, true, false},
        {".ProfileList.ini.tmp-x-1", 'f', 3600s, false, false},  // not our pattern
        {"ProfileList.ini.tmp-1-1", 'f', 3600s, false, false},
        {".tmp-1-1", 'f', 3600s, false, false},
        {".ProfileList.ini.tmp-1-", 'f', 3600s, false, false},
        {".ProfileList.ini.tmp-5-5", 'd', 3600s, false, false},
        {".ProfileList.ini.tmp-6-6", 'l', 3600s, false, false},
        {"notes.txt", 'f', 3600s, false, false},
    };
    Seed({"A"});
    std::vector<int> locks;
    for (const Case& c : cases) {
        const fs::path path = folder_ / c.name;
        if (c.kind == 'f') WriteFileText(path, "partial");
        if (c.kind == 'd') fs::create_directory(path);
        // The link targets the real profile file. Removing it must not touch the target.
        if (c.kind == 'l') fs::create_symlink(Id(1) + ".Json", path);
        // Links are not aged, because last_write_time would follow the link and change the profile
        // file's time.
        if (c.kind != 'l') SetAge(path, c.age);
        if (c.locked) {
            // An exclusive flock can be taken on a read-only descriptor. The descriptor stays open
            // until the end, so the start sees the file as still in use.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    auto model = Model();
    ASSERT_EQ(model.InitProfileList(), R::Done);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder_ / c.name)), !c.removed) << c.name;
    // Id(1)'s stale temporary holds "partial". The profile file must not contain it, so the
    // temporary was deleted rather than moved into place.
    EXPECT_EQ(ReadFileText(ProfileFile(Id(1))).find("partial"), std::string::npos);
    for (int fd : locks) ::close(fd);
}

// A profile file missing from the list is adopted only if it parses to an object; its name is kept
// when it is text that is unused, even ignoring case, and not too long. Otherwise the name falls
// back to "profile1", with control characters stripped. Unreadable files stay unlisted and
// byte-for-byte unchanged.
TEST_F(ProfileStoreTest, ProfileFilesTheListLacksAreListedAtStart) {
    struct Case {
        const char* what;
        std::string file;      // content of the unlisted profile file
        std::string listedAs;  // empty: left alone, unlisted
    };
    const Case cases[] = {
        {"an add cut short", R"({"profilename":"profile2","profileUUID":")" + Id(50) + R"(","Device":[{}]})",
         "profile2"},
        {"name taken", R"({"profilename":"a","profileUUID":")" + Id(50) + R"("})", "profile1"},
        {"no name", R"({"profileUUID":")" + Id(50) + R"("})", "profile1"},
        {"name not text", R"({"profilename":7})", "profile1"},
        {"name with controls", R"({"profilename":"\u001b[1mBold"})", "[1mBold"},
        {"name too long", R"({"profilename":")" + std::string(65, 'n') + R"("})", "profile1"},
        {"not JSON", "{\"profilename\":", ""},
        {"not an object", "[1,2]", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed({"A"});
        WriteFileText(ProfileFile(Id(50)), c.file);
        // Files of other names are never taken for profiles.
        WriteFileText(folder_ / "2020_01_01_00_00_00_051.json", "{}");
        WriteFileText(folder_ / "backup.Json", "{}");
        auto model = Model();
        ASSERT_EQ(model.InitProfileList(), R::Done);
        if (c.listedAs.empty()) {
            EXPECT_EQ(ListedNames(), std::vector<std::string>{"A"});
            EXPECT_EQ(ReadFileText(ProfileFile(Id(50))), c.file);
            continue;
        }
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"A", c.listedAs}));
        EXPECT_EQ(ListedIdentities().back(), Id(50));
        EXPECT_EQ(model.Names(), ListedNames());
        // The file names itself as the list does, and keeps its settings.
        const Json::Value file = ReadJson(ProfileFile(Id(50)));
        // The adopted file is rewritten to carry the listed name and its identity, which comes
        // from its file name even when the file had none. The cut-short add also keeps its Device
        // settings.
        EXPECT_EQ(file["profilename"].asString(), c.listedAs);
        EXPECT_EQ(file["profileUUID"].asString(), Id(50));
        if (c.what == std::string("an add cut short")) {
            EXPECT_TRUE(file["Device"][0].isObject());
        }
        EXPECT_TRUE(fs::exists(folder_ / "backup.Json"));
        // Adoption appends at the end, so the selection stays on A.
        EXPECT_EQ(model.GetSelectedIndex(), 0);
    }
}

}  // namespace
}  // namespace nurak::profile
