// The nurak-emu program, run as a separate process.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "emu_test_util.h"
#include "emulator/firmware.h"

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own.
extern char** environ;

namespace nurak::emu {
namespace {

using namespace nurak::emu::testing;

// Runs the emulator as a child process with standard output and error on pipes, and optionally
// standard input. Tests can read lines, write commands, signal it and reap it. The destructor
// kills and reaps a child that was never waited for.
class EmuProcess {
  public:
    EmuProcess(const std::vector<std::string>& args, bool pipeStdin) {
        int out[2], err[2], in[2] = {-1, -1};
        // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions below still
        // give the child its copies on 0, 1 and 2, because dup2 creates them without the flag.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeStdin) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        } else {
            // Without a stdin pipe the child reads /dev/null, so it sees end of input at once
            // instead of sharing the test's standard input.
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // argv[0] is the program path, followed by the caller's arguments and, below, the
        // terminating null pointer.
        std::vector<std::string> all = {NURAK_EMU_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // a.data() points into the strings of all, which stays alive until posix_spawn has
        // returned.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, NURAK_EMU_PROGRAM, &actions, nullptr, argv.data(), environ);
        // The parent then closes its copies of the stdout and stderr write ends. Once the child
        // exits, the read ends see end of file instead of waiting on a writer the parent still
        // holds.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (pipeStdin) {
            ::close(in[0]);
            stdin_ = Fd(in[1]);
        }
        stdout_ = Fd(out[0]);
        stderr_ = Fd(err[0]);
        // The pipe ends are kept in members before the spawn result is checked. pid_ is reset so
        // it never names a process that was not started.
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("posix_spawn failed");
        }
    }

    // pid_ is still positive only while a child was spawned and not yet reaped by Wait. Killing
    // and reaping it here leaves no emulator or zombie behind after the test.
    ~EmuProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }

    // One line of standard output, without the line break.
    std::optional<std::string> ReadLine(int timeoutMs = 30000) {
        // A complete line already in outBuffer_ is returned before the pipe is polled. Bytes after
        // the line break stay buffered for the next call or for RestOfStdout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (size_t eol = outBuffer_.find('\n'); eol != std::string::npos) {
                std::string line = outBuffer_.substr(0, eol);
                outBuffer_.erase(0, eol + 1);
                return line;
            }
            // The time left is recomputed each turn, so reads that bring only part of a line never
            // stretch the total wait past timeoutMs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            pollfd p{stdout_.get(), POLLIN, 0};
            // A poll timeout or interruption loops back, and the deadline check above then ends
            // the wait.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(stdout_.get(), buf, sizeof buf);
            // End of file or a read error means no further line can come. Any partial line stays
            // in outBuffer_.
            if (n <= 0) return std::nullopt;
            outBuffer_.append(buf, static_cast<size_t>(n));
        }
    }

    void Write(const std::string& text) {
        // On a short write ASSERT returns only from Write, so the calling test goes on with a
        // recorded failure.
        ASSERT_EQ(::write(stdin_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Closing the write end is what gives the child end of input.
    void CloseStdin() { stdin_.Reset(); }
    void Signal(int sig) { ::kill(pid_, sig); }

    // The exit code, or nothing when it did not exit normally in time.
    std::optional<int> Wait(int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            // WNOHANG lets the loop check every 5 ms until the deadline instead of blocking on a
            // hung child.
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // Once reaped, pid_ is cleared so the destructor neither kills nor waits again. A
                // death by signal returns nothing, the same as a timeout.
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Everything left on a stream; call after the process ended.
    static std::string Drain(const Fd& fd) {
        // The read loop stops only at end of file or error, so on a running child it would block
        // until the child closes the stream.
        std::string s;
        char buf[1024];
        ssize_t n;
        while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    // Prepends the bytes ReadLine already took from the pipe but has not returned.
    std::string RestOfStdout() { return outBuffer_ + Drain(stdout_); }
    std::string Stderr() { return Drain(stderr_); }

  private:
    pid_t pid_ = -1;
    Fd stdin_, stdout_, stderr_;
    // Bytes read from stdout but not yet returned as a line.
    std::string outBuffer_;
};

// The node of an interface whose USB device folder satisfies match.
fs::path FindNode(const fs::path& root, int iface, const std::function<bool(const fs::path&)>& match) {
    std::error_code ec;
    // Each hidraw class entry has a device link. Its canonical target's parent is the USB
    // interface folder, and that folder's parent is the USB device folder handed to match.
    for (const auto& entry : fs::directory_iterator(root / "sys/class/hidraw", ec)) {
        const fs::path hid = fs::canonical(entry.path() / "device", ec);
        // Entries whose link does not resolve are skipped; the error_code overloads also keep the
        // iteration from throwing.
        if (ec) continue;
        // bInterfaceNumber is compared as a whole file, so iface is formatted as two hex digits
        // and a line break; 1 gives "01\n".
        char want[8];
        std::snprintf(want, sizeof want, "%02x\n", iface);
        if (ReadText(hid.parent_path() / "bInterfaceNumber") != want) continue;
        // Returns the /dev path of the first matching node, or an empty path when none matches.
        // Callers test that with empty().
        if (match(hid.parent_path().parent_path())) return root / "dev" / entry.path().filename();
    }
    return {};
}

// Sends one request and takes the next message as its reply. A reply of the wrong size fails the
// check and leaves the returned report zeroed instead of copying a short or long buffer.
Report Ask(const Fd& fd, const Report& request) {
    EXPECT_TRUE(SendBytes(fd, request));
    Received r = RecvMessage(fd);
    Report reply{};
    EXPECT_EQ(r.data.size(), kReportSize);
    if (r.data.size() == kReportSize) std::copy(r.data.begin(), r.data.end(), reply.begin());
    return reply;
}

// One run configured on the command line. A status-fe fault with count 1 corrupts exactly one
// reply, the headset reports the given bcdDevice, and SIGTERM ends the program with exit 0. Open
// connections then see end of file, and the root it created is removed.
TEST(NurakEmu, ServesUntilTerminatedThenCleansUp) {
    TempDir temp;
    const fs::path root = temp.path() / "emu";
    EmuProcess emu({"--root", root.string(), "--model", "mouse", "--model", "headset", "--fault",
                    "status-fe:170:1", "--version-bcd", "0203", "--latency-ms", "1"},
                   false);
    // Waiting for the ready line keeps the node lookups below from running before the program has
    // set up.
    ASSERT_EQ(emu.ReadLine(), "ready");

    const fs::path mouse = FindNode(root, 1, [](const fs::path& usb) {
        return ReadText(usb / "idVendor") == "0c45\n" && ReadText(usb / "idProduct") == "7643\n";
    });
    ASSERT_FALSE(mouse.empty());
    Fd c = Connect(mouse);
    ASSERT_TRUE(c.valid());
    // Index 3 of the reply echoes the command and index 7 holds the status, as the checks here
    // read them.
    Report begin = Ask(c, MakeRequest(command::kBegin, 0, 0));
    EXPECT_EQ(begin[3], command::kBegin);
    EXPECT_EQ(begin[7], kStatusOk);
    EXPECT_TRUE(ChecksumValid(begin));
    EXPECT_EQ(Ask(c, MakeRequest(command::kProbe, 0, 0))[7], kStatusBadChecksum) << "the fault applies";
    EXPECT_EQ(Ask(c, MakeRequest(command::kProbe, 0, 0))[7], kStatusOk) << "once";

    // The first interface-3 node found is taken as the headset's.
    const fs::path headset = FindNode(root, 3, [](const fs::path&) { return true; });
    ASSERT_FALSE(headset.empty());
    // The node's device link ends two levels below the USB device folder, where bcdDevice must
    // show the --version-bcd value.
    EXPECT_EQ(ReadText(fs::canonical(root / "sys/class/hidraw" / headset.filename() / "device") /
                       "../../bcdDevice"),
              "0203\n");
    Fd h = Connect(headset);
    EXPECT_EQ(Ask(h, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);

    emu.Signal(SIGTERM);
    EXPECT_EQ(emu.Wait(), 0);
    // A connection opened before the signal sees end of file, so the program closed it on the way
    // out.
    EXPECT_EQ(RecvMessage(c).status, RecvStatus::Eof);
    EXPECT_FALSE(fs::exists(root)) << "it created the root, so it removed it";
}

TEST(NurakEmu, TakesCommandsOnStandardInput) {
    TempDir temp;
    const fs::path root = temp.path() / "r";
    // The root exists before the run, so at the end the program must leave it in place but empty.
    fs::create_directory(root);
    EmuProcess emu({"--root", root.string()}, true);
    ASSERT_EQ(emu.ReadLine(), "ready");
    const fs::path mouseUsb = root / "sys/devices/virtual-usb/usb1/1-1";
    EXPECT_TRUE(fs::exists(mouseUsb / "idProduct")) << "one mouse by default";

    emu.Write("plug keyboard\n");
    // Each accepted stdin command is answered by one stdout line. "plugged 1" gives the new
    // keyboard index 1, after the default mouse at 0.
    EXPECT_EQ(emu.ReadLine(), "plugged 1");
    const fs::path keyboard = FindNode(root, 1, [](const fs::path& usb) {
        return ReadText(usb / "product").find("Keyboard") != std::string::npos;
    });
    ASSERT_FALSE(keyboard.empty());
    Fd k = Connect(keyboard);
    ASSERT_TRUE(k.valid());
    // A command channel that answers shows the connection has been taken.
    EXPECT_EQ(Ask(k, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);

    // The usage is given in hex. The keyboard's connection receives a report with its low byte
    // first, 0x12 then 0x05, followed by a report with zeros.
    emu.Write("notify 1 0512\n");
    EXPECT_EQ(emu.ReadLine(), "notified 1");
    EXPECT_EQ(RecvMessage(k).data, (std::vector<uint8_t>{3, 0x12, 0x05}));
    EXPECT_EQ(RecvMessage(k).data, (std::vector<uint8_t>{3, 0x00, 0x00}));

    // Memories the protocol cannot read back, as hex.
    emu.Write("memory 0 recoil\n");
    // value_or turns a missing line into an empty string, so starts_with fails with a message
    // instead of value() throwing.
    const std::string recoil = emu.ReadLine().value_or("");
    ASSERT_TRUE(recoil.starts_with("memory 0 recoil ")) << recoil;
    const std::string hex = recoil.substr(std::string("memory 0 recoil ").size());
    // Only the form is checked: an even, non-zero number of lowercase hex digits.
    EXPECT_TRUE(!hex.empty() && hex.size() % 2 == 0) << hex.size();
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;

    // None of these four bad commands writes a stdout line, so the next line read must be the
    // answer to "unplug 0". Their complaints are checked on stderr at the end.
    emu.Write("frobnicate 3\nunplug 9\nnotify 1 xyz\nmemory 0 brains\n");
    emu.Write("unplug 0\n");
    EXPECT_EQ(emu.ReadLine(), "unplugged 0");
    // Unplugging removes the device's folder under the root.
    EXPECT_FALSE(fs::exists(mouseUsb));

    // A last line without a break still counts; end of input does not stop it.
    emu.Write("plug mousepad");
    // Closing stdin right after a line with no break checks that the program still runs that line
    // and keeps serving afterwards.
    emu.CloseStdin();
    EXPECT_EQ(emu.ReadLine(), "plugged 2");
    // The keyboard's connection still answers after stdin closed and another device was plugged.
    EXPECT_EQ(Ask(k, MakeRequest(command::kReadInfo, 34, 0))[8 + 5], 126);

    // SIGINT must end the program with exit 0, just as SIGTERM did in the first test.
    emu.Signal(SIGINT);
    EXPECT_EQ(emu.Wait(), 0);
    const std::string err = emu.Stderr();
    EXPECT_NE(err.find("frobnicate"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown memory 'brains'"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(root)) << "the root was there before, so it stays";
    // is_empty shows the program removed everything it created inside the kept root.
    EXPECT_TRUE(fs::is_empty(root));
}

// Each bad command line must end the program with exit code 2, exactly one stderr line, nothing on
// stdout and no root created.
TEST(NurakEmu, BadArgumentsExitWithTwoAndOneLine) {
    TempDir temp;
    const std::string root = (temp.path() / "never").string();
    // The cases cover no arguments, --root with no value, no --root at all, an unknown model,
    // fault specs the parser refuses, a non-numeric or negative latency, a five-digit bcd and an
    // unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--root"},
        {"--model", "mouse"},
        {"--root", root, "--model", "trackball"},
        {"--root", root, "--fault", "explode"},
        {"--root", root, "--fault", "status-ff"},
        {"--root", root, "--latency-ms", "fast"},
        {"--root", root, "--latency-ms", "-3"},
        {"--root", root, "--version-bcd", "12345"},
        {"--root", root, "--bogus"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        // stdin is /dev/null here, so the program cannot be left waiting for input.
        EmuProcess emu(args, false);
        EXPECT_EQ(emu.Wait(), 2);
        const std::string err = emu.Stderr();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // This is read after Wait, so draining stdout reaches end of file instead of blocking.
        EXPECT_EQ(emu.RestOfStdout(), "");
        EXPECT_FALSE(fs::exists(root));
    }
}

// --help must exit with 0 and name each option, fault form and stdin command, each matched as a
// substring of stdout.
TEST(NurakEmu, HelpDescribesTheOptionsAndFaults) {
    EmuProcess emu({"--help"}, false);
    EXPECT_EQ(emu.Wait(), 0);
    const std::string out = emu.RestOfStdout();
    for (const char* text :
         {"--root DIR", "--model", "--latency-ms", "--version-bcd", "noreply[:CMD[:COUNT]]",
          "late:MS[:CMD[:COUNT]]", "stale[:CMD[:COUNT]]", "status-ff:CMD[:COUNT]", "status-fe:CMD[:COUNT]",
          "garbage[:CMD[:COUNT]]", "unplug-after:N", "plug MODEL", "unplug INDEX", "notify INDEX USAGE",
          "memory INDEX WHICH"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace nurak::emu
