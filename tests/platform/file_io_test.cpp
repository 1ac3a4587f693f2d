/*
 * Checks the platform file helpers against paths that are not regular files and against their own
 * leftover temporaries. The first two tests aim ReplaceFileContents, CopyFileContents and
 * ReadWholeFile at FIFOs, folders, links and a character device. Each call must fail with a fixed
 * errno, leave the FIFO unopened and leave the folder tree unchanged. The last two tests pin down
 * which names IsReplacementTemporaryName accepts and which files RemoveStaleTemporaries deletes,
 * going by age, lock, file type and name.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/fifo_watchdog.h"
#include "support/file_text.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace nurak::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nurak::testing::ReadFileText;
using nurak::testing::SnapshotTree;
using nurak::testing::TempDir;
using nurak::testing::TreeNames;
using nurak::testing::WriteFileText;

// A character device of our own (the null device's numbers) where the system
// lets us make one; else /dev/null itself, but only where no temporary
// could be created beside it should a refusal ever regress.
fs::path CharacterDevice(const fs::path& folder) {
    const fs::path node = folder / "null-device";
    // Making a device node usually needs privilege, so this often fails in ordinary runs.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return node;
    if (::access("/dev", W_OK) != 0) return "/dev/null";
    // An empty path makes the case loop record a failure for the device case instead of testing
    // it.
    return {};
}

// Every kind of thing that is not a regular file, at an export target.
TEST(ReplaceFileContents, OnlyRegularFilesAreEverReplaced) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder" / "inside");
    fs::create_symlink("fifo", dir.path() / "link-to-fifo");
    fs::create_symlink("folder", dir.path() / "link-to-folder");
    // May be empty; the case loop checks for that first.
    const fs::path device = CharacterDevice(dir.path());

    struct Case {
        const char* what;
        fs::path target;
        int error;
        const char* kind;
    };
    const Case cases[] = {
        {"FIFO", fifo, EINVAL, "a FIFO"},
        {"folder", dir.path() / "folder", EISDIR, "a directory"},
        {"link to a FIFO", dir.path() / "link-to-fifo", EINVAL, "a FIFO"},
        {"link to a folder", dir.path() / "link-to-folder", EISDIR, "a directory"},
        {"character device", device, EINVAL, "a character device"},
    };
    const fs::path source = dir.path() / "source.json";
    WriteFileText(source, "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target.empty()) {
            ADD_FAILURE() << "no character device to try";
            continue;
        }
        EXPECT_EQ(NonRegularFileKind(c.target), c.kind);
        const auto before = SnapshotTree(dir.path());
        // The tree snapshot covers only the temporary folder, so the target's inode and mode are
        // compared separately; for /dev/null that comparison is the only proof it was not
        // replaced.
        struct stat devBefore {};
        ASSERT_EQ(::stat(c.target.c_str(), &devBefore), 0);
        const std::function<bool()> writes[] = {
            [&] { return ReplaceFileContents(c.target, "data"); },
            [&] { return CopyFileContents(source, c.target); },
        };
        for (const auto& write : writes) {
            // A fresh watchdog guards each write for up to three seconds; Stop must return false,
            // which the assertion message treats as the write never having opened the FIFO.
            testing::FifoWatchdog watchdog(fifo, 3s);
            // Cleared so the errno check below can only see a value the write itself set.
            errno = 0;
            EXPECT_FALSE(write());
            EXPECT_EQ(errno, c.error);
            EXPECT_FALSE(watchdog.Stop()) << "opened the FIFO";
        }
        // Not replaced, not written, nothing created beside it.
        EXPECT_EQ(SnapshotTree(dir.path()), before) << TreeNames(SnapshotTree(dir.path()));
        struct stat devAfter {};
        ASSERT_EQ(::stat(c.target.c_str(), &devAfter), 0);
        EXPECT_EQ(devAfter.st_ino, devBefore.st_ino);
        EXPECT_EQ(devAfter.st_mode, devBefore.st_mode);
    }

    // Regular files and new names are written; a link to a file is replaced
    // by the file, as before.
    EXPECT_EQ(NonRegularFileKind(source), "");
    // An existing regular file and a name with nothing behind it both have no kind, and a new name
    // is created with the given contents.
    EXPECT_EQ(NonRegularFileKind(dir.path() / "new"), "");
    EXPECT_TRUE(ReplaceFileContents(dir.path() / "new", "fresh"));
    EXPECT_EQ(ReadFileText(dir.path() / "new"), "fresh");
}

TEST(ReplaceFileContents, ReadingAFifoNeverWaits) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::FifoWatchdog watchdog(fifo, 3s);
    std::string text;
    errno = 0;
    // The 1024 is a size cap; the FIFO must be refused with EINVAL rather than opened for reading,
    // which would wait for a writer.
    EXPECT_FALSE(ReadWholeFile(fifo, 1024, text));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(CopyFileContents(fifo, dir.path() / "copy"));
    // A failed copy must leave no target behind.
    EXPECT_FALSE(fs::exists(dir.path() / "copy"));
    EXPECT_FALSE(watchdog.Stop());
}

TEST(ReplacementTemporaries, OnlyOurOwnNamesAreRecognised) {
    // Accepted names are a leading dot, a non-empty target name, ".tmp-", digits, "-" and more
    // digits, with nothing after; the suffix is matched case-sensitively, and a target name may
    // itself end in such a suffix.
    const std::pair<const char*, bool> cases[] = {
        {".ProfileList.ini.tmp-123-0", true},
        {".a.tmp-1-2", true},
        {".2020_01_01_00_00_00_001.Json.tmp-99999-123456", true},
        {".x.tmp-1-2.tmp-3-4", true},
        {"ProfileList.ini.tmp-123-0", false},  // no leading dot
        {".tmp-1-2", false},                   // no target name
        {".a.tmp-1", false},
        {".a.tmp-1-", false},
        {".a.tmp--1", false},
        {".a.tmp-x-1", false},
        {".a.tmp-1-2x", false},
        {".a.tmp-1-2 ", false},
        {".a.TMP-1-2", false},
        {"", false},
        {".", false},
    };
    for (const auto& [name, ours] : cases) EXPECT_EQ(IsReplacementTemporaryName(name), ours) << name;
}

TEST(ReplacementTemporaries, SweepRemovesOnlyStaleUnlockedFilesOfOurPattern) {
    TempDir dir;
    // Backdates each file's modification time by the given age, since the sweep goes by age.
    const auto make = [&](const std::string& name, std::chrono::seconds age) {
        WriteFileText(dir.path() / name, "partial");
        fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - age);
    };
    make(".a.tmp-1-1", 3600s);
    // .b at 11 seconds is removed while .c at 2 seconds is kept, so the default age cut-off lies
    // between the two; .d is old but locked below.
    make(".b.tmp-2-2", 11s);
    make(".c.tmp-3-3", 2s);
    make(".d.tmp-4-4", 3600s);
    make("a.tmp-5-5", 3600s);
    // A folder and a link with matching names, both of which the sweep keeps.
    fs::create_directory(dir.path() / ".e.tmp-6-6");
    fs::create_symlink(".a.tmp-1-1", dir.path() / ".f.tmp-7-7");
    // A writer at work holds its temporary locked.
    const int held = ::open((dir.path() / ".d.tmp-4-4").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Only .a and .b go: .c is too young, .d is locked, a.tmp-5-5 lacks the leading dot, and the
    // folder and link are not regular files.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 2);
    std::string names;
    for (const auto& [name, entry] : SnapshotTree(dir.path())) names += name + " ";
    // SnapshotTree lists the root itself as "."; the link .f now dangles but stays.
    EXPECT_EQ(names, ". .c.tmp-3-3 .d.tmp-4-4 .e.tmp-6-6 .f.tmp-7-7 a.tmp-5-5 ");
    ::close(held);
    // With the lock released, .d is stale and removed.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
    // A zero age makes the young .c stale too.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path(), 0s), 1);
    // A missing folder is no error and removes nothing.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path() / "missing"), 0);
}

}  // namespace
}  // namespace nurak::platform
