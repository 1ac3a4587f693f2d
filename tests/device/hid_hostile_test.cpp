// The device link against hostile devices and damaged HID roots: floods of
// other collections' reports, nodes that always read ready, sockets that
// never accept, files of the wrong kind in sysfs and /dev, devices that go.
// Every case asserts a generous bound or an exact result; cases that used to
// hang run under a watchdog that ends them, so that a regression fails
// instead of hanging the suite.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/hid_device.h"
#include "device/hid_enumerate.h"
#include "emulator/descriptors.h"
#include "support/temp_dir.h"
#include "virtual_device_fixture.h"

namespace nurak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a bounded call may take beyond its own limit on a loaded machine.
constexpr int64_t kMarginMs = 250;
// When a call that must be bounded is taken for hung and released.
constexpr auto kWatchdog = 5s;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Outcome {
    bool ok = false;
    int64_t ms = 0;
};

// Runs `op` on a thread of its own. When it is still running after the
// watchdog time the test fails, and `release` is called until it returns.
Outcome Watched(const std::function<bool()>& op, const std::function<void()>& release) {
    const auto start = Clock::now();
    auto done = std::async(std::launch::async, [&] {
        const bool ok = op();
        return Outcome{ok, MsSince(start)};
    });
    if (done.wait_for(kWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << "still running after " << kWatchdog.count() << " s";
        while (done.wait_for(100ms) != std::future_status::ready) release();
    }
    return done.get();
}

uint64_t ThreadCpuMicros() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000u +
           static_cast<uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void Replace(const fs::path& path, const std::function<void(const fs::path&)>& make) {
    std::error_code ec;
    fs::remove_all(path, ec);
    make(path);
}

void MakeFifo(const fs::path& p) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
}
void MakeFolder(const fs::path& p) {
    ASSERT_TRUE(fs::create_directory(p)) << p;
}
void MakeEmptyFile(const fs::path& p) {
    WriteFile(p, "");
}
std::function<void(const fs::path&)> LinkTo(const fs::path& target) {
    return [target](const fs::path& p) { fs::create_symlink(target, p); };
}

// Opens every FIFO under dir for writing and closes it again: a reader
// blocked opening one wakes up and reads end of file.
void ReleaseFifos(const fs::path& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_fifo(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

// A HID root made by hand, laid out as sysfs lays out a USB HID interface,
// so that any of its files can be replaced by something else.
class CraftedRoot {
  public:
    struct Node {
        std::string name;  // "hidrawM"
        fs::path hidDir, interfaceDir, usbDir, link, dev;
    };

    explicit CraftedRoot(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_ / "sys/class/hidraw");
        fs::create_directories(dir_ / "sys/devices/test/usb1");
        fs::create_directories(dir_ / "dev");
    }
    HidRoot root() const { return HidRoot::Under(dir_); }
    const fs::path& dir() const { return dir_; }

    // The sysfs entry of hidrawM with the vendor interface of the test mouse
    // (four collections, report ids 1 to 4); no node in dev.
    Node AddNode(int m, const std::vector<uint8_t>& descriptor = emu::DescriptorFor(emu::Model::Mouse, 1)) {
        Node n;
        n.name = "hidraw" + std::to_string(m);
        const std::string usb = "1-" + std::to_string(m + 1);
        char hid[32];
        std::snprintf(hid, sizeof hid, "0003:0C45:7643.%04X", m + 1);
        const fs::path relative = fs::path("devices/test/usb1") / usb / (usb + ":1.1") / hid;
        n.usbDir = dir_ / "sys/devices/test/usb1" / usb;
        n.interfaceDir = n.usbDir / (usb + ":1.1");
        n.hidDir = dir_ / "sys" / relative;
        n.link = dir_ / "sys/class/hidraw" / n.name;
        n.dev = dir_ / "dev" / n.name;
        fs::create_directories(n.hidDir / "hidraw" / n.name);
        WriteFile(n.usbDir / "bcdDevice", "0105\n");
        WriteFile(n.interfaceDir / "bInterfaceNumber", "01\n");
        WriteFile(n.hidDir / "uevent",
                  "DRIVER=hid-generic\nHID_ID=0003:00000C45:00007643\nHID_NAME=Test Mouse\n"
                  "HID_PHYS=usb-test-" +
                      std::to_string(m + 1) + "/input1\n");
        WriteFile(n.hidDir / "report_descriptor",
                  std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size()));
        fs::create_symlink("../..", n.hidDir / "hidraw" / n.name / "device");
        fs::create_symlink(fs::path("../..") / relative / "hidraw" / n.name, n.link);
        return n;
    }

    static std::string PathOf(const Node& n, int collection) {
        char keys[64];
        std::snprintf(keys, sizeof keys, "?vid_0c45&pid_7643&mi_01&col%02x", collection);
        return n.dev.string() + keys;
    }

  private:
    fs::path dir_;
};

// A listening SOCK_SEQPACKET socket standing for a node, served by the test.
class SocketNode {
  public:
    SocketNode(const fs::path& path, int backlog) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, backlog) == 0;
        addr_ = addr;
    }
    ~SocketNode() {
        for (int fd : fillers_) ::close(fd);
        Close();
    }
    bool ok() const { return ok_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Takes the next connection; -1 when none came within the time.
    int Accept(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Connects until the backlog is full, so that the next connect must wait.
    bool FillBacklog() {
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0) {
                const bool full = errno == EAGAIN;
                ::close(fd);
                return full;
            }
            fillers_.push_back(fd);
        }
        return false;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    sockaddr_un addr_{};
    std::vector<int> fillers_;
};

// Sends reports on one connection from two threads until stopped, so that
// the queue stays as full as the socket allows: `foreign` over and over, and
// `ours` once after `oursAfter` of them.
class Flood {
  public:
    Flood(int fd, std::vector<uint8_t> foreign, std::vector<uint8_t> ours = {}, int oursAfter = 0)
        : fd_(fd), foreign_(std::move(foreign)), ours_(std::move(ours)), oursAfter_(oursAfter) {
        for (auto& t : threads_) t = std::thread([this] { Run(); });
    }
    ~Flood() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);  // ends a send waiting for room
        for (auto& t : threads_) t.join();
        ::close(fd_);
    }
    uint64_t sent() const { return sent_; }

  private:
    void Run() {
        while (!stop_) {
            const bool mine = !ours_.empty() && ticket_++ == static_cast<uint64_t>(oursAfter_);
            const auto& report = mine ? ours_ : foreign_;
            if (::send(fd_, report.data(), report.size(), MSG_NOSIGNAL) < 0) return;
            ++sent_;
        }
    }

    int fd_;
    std::vector<uint8_t> foreign_, ours_;
    int oursAfter_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> ticket_{0};
    std::atomic<uint64_t> sent_{0};
    std::thread threads_[2];
};

std::vector<uint8_t> Report(uint8_t id, size_t size) {
    std::vector<uint8_t> r(size, 0x5A);
    r[0] = id;
    return r;
}

class HidHostileTest : public testing::VirtualDeviceTest {
  protected:
    CraftedRoot crafted_{dir_.path() / "crafted"};
};

// ---- deadlines -------------------------------------------------------------

// Reads of the command collection (report id 4) on nodes that keep giving
// something else: each ends within its timeout, as a time-out.
TEST_F(HidHostileTest, ReadDeadlineHoldsWhateverTheNodeDelivers) {
    struct Case {
        const char* name;
        const char* node;  // what dev/hidrawM stands for
        uint32_t timeoutMs;
    };
    const Case cases[] = {
        // Reads ready forever with report id 0, which no collection here owns.
        {"always readable with foreign reports", "/dev/zero", 300},
        {"always readable, zero timeout", "/dev/zero", 0},
        // Polls ready forever and reads nothing.
        {"always ready without data", "/dev/null", 300},
    };
    int m = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = crafted_.AddNode(m++);
        fs::create_symlink(c.node, node.dev);
        HidDevice d(crafted_.root());
        ASSERT_TRUE(d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false)) << d.lastErrorText();
        uint64_t cpuMicros = 0;
        const auto r = Watched(
            [&] {
                const uint64_t cpu = ThreadCpuMicros();
                uint8_t buf[64];
                uint32_t got = 77;
                const bool ok = d.ReadReport(buf, sizeof buf, c.timeoutMs, &got);
                cpuMicros = ThreadCpuMicros() - cpu;
                return ok || got != 0;
            },
            [&] { d.Close(); });
        EXPECT_FALSE(r.ok);
        EXPECT_LE(r.ms, c.timeoutMs + kMarginMs);
        EXPECT_EQ(d.lastError(), ETIMEDOUT) << d.lastErrorText();
        EXPECT_FALSE(d.Gone());
        // A node that is ready without data is not spun on.
        if (std::string_view(c.node) == "/dev/null") {
            EXPECT_LT(cpuMicros, c.timeoutMs * 1000u / 2);
        }
    }
}

TEST_F(HidHostileTest, FloodOfForeignReportsFromASocketNode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> foreign;
        int oursAfter;  // -1: never; else the command report follows this many foreign ones
        uint32_t timeoutMs;
    };
    const Case cases[] = {
        {"keyboard reports only", Report(1, 9), -1, 300},
        {"consumer reports only", Report(3, 3), -1, 300},
        {"large foreign reports", Report(2, 4096), -1, 300},
        {"answer behind a flood", Report(1, 9), 500, 3000},
    };
    int m = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = crafted_.AddNode(m++);
        SocketNode server(node.dev, 4);
        ASSERT_TRUE(server.ok());
        HidDevice d(crafted_.root());
        ASSERT_TRUE(d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false)) << d.lastErrorText();
        const int conn = server.Accept(1000);
        ASSERT_GE(conn, 0);
        auto ours = Report(4, 64);
        ours[3] = 0x42;
        Flood flood(conn, c.foreign, c.oursAfter >= 0 ? ours : std::vector<uint8_t>{},
                    std::max(c.oursAfter, 0));
        uint8_t buf[64] = {};
        uint32_t got = 0;
        const auto r =
            Watched([&] { return d.ReadReport(buf, sizeof buf, c.timeoutMs, &got); }, [&] { d.Close(); });
        EXPECT_LE(r.ms, c.timeoutMs + kMarginMs);
        if (c.oursAfter < 0) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(d.lastError(), ETIMEDOUT) << d.lastErrorText();
            EXPECT_GT(flood.sent(), 0u);
        } else {
            ASSERT_TRUE(r.ok) << d.lastErrorText();
            EXPECT_EQ(got, 64u);
            EXPECT_EQ(buf[0], 4);
            EXPECT_EQ(buf[3], 0x42);
        }
        EXPECT_FALSE(d.Gone());
    }
}

TEST_F(HidHostileTest, FloodFromAVirtualDeviceDoesNotStretchARead) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(CommandPath(mouse), true, true, true, false));
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        const auto press = Report(emu::kKeyboardReportId, 9);
        while (!stop) mouse.SendInput(1, press);
    });
    for (uint32_t timeoutMs : {0u, 100u, 400u}) {
        SCOPED_TRACE(timeoutMs);
        uint8_t buf[64];
        const auto r = Watched([&] { return d.ReadReport(buf, sizeof buf, timeoutMs); }, [&] { d.Close(); });
        EXPECT_FALSE(r.ok);
        EXPECT_LE(r.ms, timeoutMs + kMarginMs);
        EXPECT_EQ(d.lastError(), ETIMEDOUT);
    }
    stop = true;
    keys.join();
    EXPECT_GT(mouse.counters().inputReportsSent, 0u);
}

TEST_F(HidHostileTest, SocketThatNeverAcceptsIsBounded) {
    {
        SCOPED_TRACE("backlog full");
        const auto node = crafted_.AddNode(0);
        SocketNode server(node.dev, 0);
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(server.FillBacklog());
        HidDevice d(crafted_.root());
        const auto r = Watched([&] { return d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false); },
                               [&] { server.Close(); });  // wakes a connect that waits
        EXPECT_FALSE(r.ok);
        EXPECT_LE(r.ms, int64_t{HidDevice::kConnectTimeoutMs} + kMarginMs);
        EXPECT_EQ(d.lastError(), ETIMEDOUT);
        EXPECT_NE(d.lastErrorText().find("did not take the connection"), std::string::npos)
            << d.lastErrorText();
        EXPECT_FALSE(d.IsOpen());
    }
    {
        SCOPED_TRACE("connected, never accepted");
        const auto node = crafted_.AddNode(1);
        SocketNode server(node.dev, 8);
        ASSERT_TRUE(server.ok());
        HidDevice d(crafted_.root());
        ASSERT_TRUE(d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false)) << d.lastErrorText();
        uint8_t buf[64];
        auto r = Watched([&] { return d.ReadReport(buf, sizeof buf, 200); }, [&] { d.Close(); });
        EXPECT_FALSE(r.ok);
        EXPECT_LE(r.ms, 200 + kMarginMs);
        // Writes go into the queue until it is full; then each one times out.
        const auto request = Report(4, 64);
        bool timedOut = false;
        for (int i = 0; i < 10000 && !timedOut; ++i) {
            r = Watched([&] { return d.WriteReport(request.data(), 64, 50); }, [&] { d.Close(); });
            ASSERT_LE(r.ms, 50 + kMarginMs) << "write " << i;
            timedOut = !r.ok;
        }
        EXPECT_TRUE(timedOut);
        EXPECT_EQ(d.lastError(), ETIMEDOUT);
        EXPECT_FALSE(d.Gone());
    }
}

// ---- files of the wrong kind -----------------------------------------------

TEST_F(HidHostileTest, NodeOfTheWrongKindIsNeverOpened) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        int error;
        const char* mentions;
    };
    const Case cases[] = {
        {"FIFO", MakeFifo, ENXIO, "is a FIFO, not a character device or socket"},
        {"regular file", MakeEmptyFile, ENXIO, "is a regular file, not a character device or socket"},
        {"folder", MakeFolder, EISDIR, "is a folder, not a character device or socket"},
    };
    int m = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = crafted_.AddNode(m++);
        c.make(node.dev);
        // A reader on the FIFO would see anything written into it (held open
        // for writing too, so that an empty FIFO reads EAGAIN, not end of file).
        const int reader =
            std::string_view(c.name) == "FIFO" ? ::open(node.dev.c_str(), O_RDWR | O_NONBLOCK) : -1;
        HidDevice d(crafted_.root());
        const auto r = Watched([&] { return d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false); },
                               [&] { ReleaseFifos(crafted_.dir()); });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(d.lastError(), c.error);
        EXPECT_NE(d.lastErrorText().find(node.dev.string() + " " + c.mentions), std::string::npos)
            << d.lastErrorText();
        const auto request = Report(4, 64);
        EXPECT_FALSE(d.WriteReport(request.data(), 64, 50));
        if (reader >= 0) {
            uint8_t buf[64];
            EXPECT_EQ(::read(reader, buf, sizeof buf), -1);
            EXPECT_EQ(errno, EAGAIN);  // nothing was written
            ::close(reader);
        }
        if (fs::is_regular_file(node.dev)) {
            EXPECT_EQ(fs::file_size(node.dev), 0u);
        }
        // The listing leaves the node out too, and says why.
        std::vector<HidInterfaceInfo> interfaces;
        std::vector<HidSkippedNode> skipped;
        ASSERT_TRUE(EnumerateHidInterfaces(crafted_.root(), interfaces, &skipped));
        bool found = false;
        for (const auto& s : skipped)
            found |= s.name == node.name && s.reason.find(c.mentions) != std::string::npos;
        EXPECT_TRUE(found);
        for (const auto& i : interfaces) EXPECT_NE(i.node, node.dev);
    }
}

// Sysfs entries replaced by something else: the listing skips that node with
// a reason, lists the others, and never waits; opening the node says why.
TEST_F(HidHostileTest, DamagedSysfsEntriesAreSkippedWithAReason) {
    struct Case {
        const char* name;
        std::function<void(const CraftedRoot::Node&)> damage;
        const char* reason;  // empty: the node is left out silently
    };
    const auto replace = [](fs::path CraftedRoot::Node::*dir, const char* file,
                            std::function<void(const fs::path&)> make) {
        return [=](const CraftedRoot::Node& n) { Replace(n.*dir / file, make); };
    };
    using N = CraftedRoot::Node;
    const Case cases[] = {
        {"uevent is a FIFO", replace(&N::hidDir, "uevent", MakeFifo), "uevent is a FIFO, not a regular file"},
        {"uevent is a folder", replace(&N::hidDir, "uevent", MakeFolder),
         "uevent is a folder, not a regular file"},
        {"report_descriptor is a FIFO", replace(&N::hidDir, "report_descriptor", MakeFifo),
         "report_descriptor is a FIFO, not a regular file"},
        {"report_descriptor is a folder", replace(&N::hidDir, "report_descriptor", MakeFolder),
         "report_descriptor is a folder, not a regular file"},
        {"report_descriptor is a device", replace(&N::hidDir, "report_descriptor", LinkTo("/dev/zero")),
         "report_descriptor is a character device, not a regular file"},
        {"bInterfaceNumber is a FIFO", replace(&N::interfaceDir, "bInterfaceNumber", MakeFifo),
         "bInterfaceNumber is a FIFO, not a regular file"},
        {"bcdDevice is a FIFO", replace(&N::usbDir, "bcdDevice", MakeFifo),
         "bcdDevice is a FIFO, not a regular file"},
        {"bcdDevice is a folder", replace(&N::usbDir, "bcdDevice", MakeFolder),
         "bcdDevice is a folder, not a regular file"},
        {"device link leads to a FIFO",
         [](const N& n) {
             const fs::path device = n.hidDir / "hidraw" / n.name / "device";
             fs::remove(device);
             MakeFifo(n.hidDir / "elsewhere");
             fs::create_symlink("../../elsewhere", device);
         },
         "leads to a FIFO, not a folder"},
        {"descriptor does not parse",
         replace(&N::hidDir, "report_descriptor", [](const fs::path& p) { WriteFile(p, "\xC0\xC0\xC0"); }),
         "report descriptor does not parse"},
        // Unplugged while listing: the class link is there, the device is not.
        {"entry vanished", [](const N& n) { fs::remove_all(n.usbDir); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir("nurak-sysfs");
        CraftedRoot tree(dir.path());
        const auto good = tree.AddNode(0);
        const auto bad = tree.AddNode(1);
        const auto later = tree.AddNode(2);
        c.damage(bad);

        std::vector<HidInterfaceInfo> interfaces;
        std::vector<HidSkippedNode> skipped;
        const auto r = Watched([&] { return EnumerateHidInterfaces(tree.root(), interfaces, &skipped); },
                               [&] { ReleaseFifos(dir.path()); });
        ASSERT_TRUE(r.ok);
        EXPECT_LE(r.ms, 1000);
        ASSERT_EQ(interfaces.size(), 8u);  // four collections each of the two sound nodes
        EXPECT_EQ(interfaces.front().path, CraftedRoot::PathOf(good, 1));
        EXPECT_EQ(interfaces.back().path, CraftedRoot::PathOf(later, 4));
        if (*c.reason == '\0') {
            EXPECT_TRUE(skipped.empty());
            continue;
        }
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].name, bad.name);
        EXPECT_EQ(skipped[0].node, bad.dev);
        EXPECT_NE(skipped[0].reason.find(c.reason), std::string::npos) << skipped[0].reason;

        // Opening the node reads the same entries and stops at the same place.
        fs::create_symlink("/dev/null", bad.dev);
        HidDevice d(tree.root());
        const auto opened =
            Watched([&] { return d.Open(CraftedRoot::PathOf(bad, 4), true, true, true, false); },
                    [&] { ReleaseFifos(dir.path()); });
        EXPECT_FALSE(opened.ok);
        EXPECT_FALSE(d.lastErrorText().empty());
        if (std::string_view(c.name) != "descriptor does not parse") {
            EXPECT_NE(d.lastErrorText().find(c.reason), std::string::npos) << d.lastErrorText();
        }
    }
}

// ---- device gone -----------------------------------------------------------

TEST_F(HidHostileTest, UnplugMidReadIsGoneNotATimeOut) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(CommandPath(mouse), true, true, true, false));
    auto unplug = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        emu().Unplug(mouse);
    });
    uint8_t buf[64];
    const auto r = Watched([&] { return d.ReadReport(buf, sizeof buf, 4000); }, [&] { d.Close(); });
    unplug.get();
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.ms, 2000);  // well before the read's own limit
    EXPECT_TRUE(d.Gone());
    EXPECT_EQ(d.lastError(), ENODEV);
    EXPECT_NE(d.lastErrorText().find("gone"), std::string::npos) << d.lastErrorText();
    // Once gone, every transfer fails at once, whatever its timeout.
    const auto request = Report(4, 64);
    const auto start = Clock::now();
    EXPECT_FALSE(d.WriteReport(request.data(), 64, 4000));
    EXPECT_FALSE(d.ReadReport(buf, sizeof buf, 4000));
    EXPECT_LT(MsSince(start), kMarginMs);
    EXPECT_EQ(d.lastError(), ENODEV);

    // The next Open starts afresh.
    auto& other = Add(emu::Model::Mouse);
    ASSERT_TRUE(d.Open(CommandPath(other), true, true, true, false));
    EXPECT_FALSE(d.Gone());
    EXPECT_EQ(d.lastError(), 0);
}

// The other end of a socket node going away in its several ways.
TEST_F(HidHostileTest, NodeClosingIsReportedAsGone) {
    enum class Peer { Closes, StopsSending, ClosesAfterAReport };
    enum class Op { Read, Write };
    struct Case {
        const char* name;
        Peer peer;
        Op op;
    };
    const Case cases[] = {
        {"read, peer closes", Peer::Closes, Op::Read},
        {"read, peer stops sending", Peer::StopsSending, Op::Read},
        {"read, a report queued before the close is still read", Peer::ClosesAfterAReport, Op::Read},
        // Writing to a closed socket must not raise SIGPIPE in this process.
        {"write, peer closes", Peer::Closes, Op::Write},
    };
    int m = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = crafted_.AddNode(m++);
        SocketNode server(node.dev, 4);
        ASSERT_TRUE(server.ok());
        HidDevice d(crafted_.root());
        ASSERT_TRUE(d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false)) << d.lastErrorText();
        const int conn = server.Accept(1000);
        ASSERT_GE(conn, 0);
        uint8_t buf[64] = {};
        if (c.peer == Peer::ClosesAfterAReport) {
            const auto reply = Report(4, 64);
            ASSERT_EQ(::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL), 64);
        }
        if (c.peer == Peer::StopsSending) {
            ::shutdown(conn, SHUT_WR);
        } else {
            ::close(conn);
        }
        if (c.peer == Peer::ClosesAfterAReport) {
            ASSERT_TRUE(d.ReadReport(buf, sizeof buf, 1000));
            EXPECT_EQ(buf[0], 4);
            EXPECT_FALSE(d.Gone());
        }
        const auto request = Report(4, 64);
        const auto r = Watched(
            [&] {
                return c.op == Op::Read ? d.ReadReport(buf, sizeof buf, 3000)
                                        : d.WriteReport(request.data(), 64, 3000);
            },
            [&] { d.Close(); });
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.ms, 1000);
        EXPECT_TRUE(d.Gone());
        EXPECT_EQ(d.lastError(), ENODEV) << d.lastErrorText();
        if (c.peer == Peer::StopsSending) ::close(conn);
    }
}

TEST_F(HidHostileTest, NodeRemovedDuringAReadIsGone) {
    const auto node = crafted_.AddNode(0);
    fs::create_symlink("/dev/null", node.dev);  // a device node that never delivers
    HidDevice d(crafted_.root());
    ASSERT_TRUE(d.Open(CraftedRoot::PathOf(node, 4), true, true, true, false)) << d.lastErrorText();
    auto remove = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        fs::remove(node.dev);
    });
    uint8_t buf[64];
    const auto r = Watched([&] { return d.ReadReport(buf, sizeof buf, 300); }, [&] { d.Close(); });
    remove.get();
    EXPECT_FALSE(r.ok);
    EXPECT_LE(r.ms, 300 + kMarginMs);
    EXPECT_TRUE(d.Gone());
    EXPECT_EQ(d.lastError(), ENODEV);
}

}  // namespace
}  // namespace nurak
