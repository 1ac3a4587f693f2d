// The device scan against virtual devices in a temporary HID root: slots
// claimed and freed, the first-pass report, access problems, damaged roots,
// and the thread woken by hot-plug events and stopped without delay.
#include "device/device_scanner.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "device/virtual_device_fixture.h"
#include "support/permission_override.h"
#include "platform/tick.h"

namespace nurak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using emu::Model;

// Bounds that only a hang (or a 60 s fallback poll) can exceed.
constexpr int kWaitMs = 5000;
// A reaction within a second can only come from a hot-plug event or an explicit wake, not from the
// slow poll in kQuiet.
constexpr auto kEventDriven = Ms(1000);

// Passes driven by events only: the safety-net poll is far beyond any bound below.
constexpr DeviceScanner::Timing kQuiet{100, 300, 60000, 10};

enum class Kind { Arrival, Departure, FirstPass };

// One callback as recorded. The slot is empty for FirstPass, and at is when the recorder stored
// the event.
struct Seen {
    Kind kind;
    ScanSlot slot;
    Clock::time_point at;
};

// Builds text for failure messages; an inaccessible slot also shows its access error.
std::string Describe(const std::vector<Seen>& events) {
    std::ostringstream s;
    for (const Seen& e : events) {
        s << (e.kind == Kind::Arrival ? "arrival " : e.kind == Kind::Departure ? "departure " : "first pass");
        if (e.kind != Kind::FirstPass) {
            s << e.slot.index << " " << e.slot.entry.path;
            if (!e.slot.accessible()) s << " [" << e.slot.accessError << "]";
        }
        s << "; ";
    }
    return s.str();
}

// A multiset keeps repeats, so a slot reported twice gives {2, 2, 3} and fails a comparison with
// {2, 3}.
std::multiset<size_t> SlotsOf(const std::vector<Seen>& events, Kind kind) {
    std::multiset<size_t> slots;
    for (const Seen& e : events)
        if (e.kind == kind) slots.insert(e.slot.index);
    return slots;
}

// Everything the scanner reports, from whichever thread.
class Recorder {
  public:
    // Returns the arrival, departure and first-pass callbacks in that order. Each captures this
    // and records through Add, possibly from the scanner's thread.
    DeviceScanner::Callbacks Callbacks() {
        return {[this](const ScanSlot& s) { Add(Kind::Arrival, s); },
                [this](const ScanSlot& s) { Add(Kind::Departure, s); }, [this] { Add(Kind::FirstPass, {}); }};
    }
    // Runs inside the arrival callback, before it is recorded.
    std::function<void(const ScanSlot&)> onArrival;

    std::vector<Seen> All() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Empties the record, so later waits and checks see only what happens next.
    std::vector<Seen> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    // Waits until the events since the last Take hold these slots of this
    // kind (at least); the time of the last one that completed them.
    std::optional<Clock::time_point> WaitForSlots(Kind kind, std::multiset<size_t> slots,
                                                  int timeoutMs = kWaitMs) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> at;
        // Each wanted slot is matched by one event and then removed from missing, so {2, 2} needs
        // two events for slot 2. at ends as the time of the last matching event in record order.
        // For example, arrival 3 at t1 and then arrival 2 at t2 gives t2 for {2, 3}.
        changed_.wait_for(lock, Ms(timeoutMs), [&] {
            std::multiset<size_t> missing = slots;
            for (const Seen& e : events_) {
                if (e.kind != kind) continue;
                const auto it = missing.find(e.slot.index);
                if (it == missing.end()) continue;
                missing.erase(it);
                at = e.at;
            }
            return missing.empty();
        });
        // Success is decided again from the record as it stands after the wait. A timeout leaves
        // some slot missing and gives nullopt, even if a partial match had set at.
        std::multiset<size_t> got;
        for (const Seen& e : events_)
            if (e.kind == kind) got.insert(e.slot.index);
        if (!std::includes(got.begin(), got.end(), slots.begin(), slots.end())) return std::nullopt;
        return at;
    }
    // True once any FirstPass is recorded, false if the timeout ends first.
    bool WaitForFirstPass(int timeoutMs = kWaitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Ms(timeoutMs), [&] {
            return std::any_of(events_.begin(), events_.end(),
                               [](const Seen& e) { return e.kind == Kind::FirstPass; });
        });
    }

  private:
    void Add(Kind kind, const ScanSlot& slot) {
        // The hook runs before the mutex is taken, so it may call into the scanner or the
        // emulator, or block, without holding up Take or waits on other threads.
        if (kind == Kind::Arrival && onArrival) onArrival(slot);
        std::lock_guard lock(mutex_);
        events_.push_back({kind, slot, Clock::now()});
        // Wakes every waiter so that each predicate looks at the record again.
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> events_;
};

// A listening socket in a node's place whose backlog is full, so that a
// connect to it waits.
class StalledNode {
  public:
    explicit StalledNode(const fs::path& path) {
        // The socket listens with a backlog of 0 and is then sent non-blocking connects until one
        // is refused with EAGAIN, which means the backlog is full. ok_ is set only then; a failed
        // bind or listen leaves it false.
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 0) != 0)
            return;
        // At most 64 connects are tried. The accepted ones stay open in fillers_, so the backlog
        // stays full for the object's life.
        for (int i = 0; i < 64 && !ok_; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
                fillers_.push_back(fd);
                continue;
            }
            ok_ = errno == EAGAIN;
            ::close(fd);
        }
    }
    ~StalledNode() {
        for (int fd : fillers_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    // Copying is deleted because the object owns its descriptors and its destructor closes them.
    StalledNode(const StalledNode&) = delete;
    StalledNode& operator=(const StalledNode&) = delete;
    bool ok() const { return ok_; }

  private:
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

class DeviceScannerTest : public testing::VirtualDeviceTest {
  protected:
    DeviceScanner& MakeScanner(DeviceScanner::Timing timing = {}) {
        // Replaces any earlier scanner with one on the emulated root that reports to recorder_.
        // The new scanner is built before unique_ptr assignment destroys the old one.
        scanner_ = std::make_unique<DeviceScanner>(root(), recorder_.Callbacks(), timing);
        return *scanner_;
    }
    void TearDown() override { scanner_.reset(); }  // stops the thread before the devices go

    static void Chmod(const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }
    // Whole milliseconds, truncated.
    static int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration_cast<Ms>(to - from).count();
    }

    // Declared before scanner_, so it is destroyed after any scanner that still holds its
    // callbacks.
    Recorder recorder_;
    std::unique_ptr<DeviceScanner> scanner_;
};

// ---- claiming slots ---------------------------------------------------------

TEST_F(DeviceScannerTest, MouseFillsItsCommandAndNotificationSlots) {
    struct Case {
        const char* name;
        Model model;
        size_t commandSlot, notifySlot;
        uint16_t vendorId;
    };
    // Each model has its own pair of rows, the plain mouse at 2 and 3 and the other at 4 and 5,
    // with a vendor id of its own.
    const Case cases[] = {
        {"mouse", Model::Mouse, 2, 3, 0x0C45},
        {"mouse3389", Model::Mouse3389, 4, 5, 0x320F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its own mouse and builds a new scanner; the previous case unplugged its
        // mouse at the end.
        auto& mouse = Add(c.model);
        DeviceScanner& scanner = MakeScanner();
        ASSERT_TRUE(scanner.RunPass());
        const auto events = recorder_.Take();
        EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{c.commandSlot, c.notifySlot}))
            << Describe(events);
        for (const Seen& e : events) {
            if (e.kind != Kind::Arrival) continue;
            const bool command = e.slot.index == c.commandSlot;
            const DeviceMatchEntry& s = e.slot.entry;
            // The command slot's path is PathOf with 4 and the notification slot's path is PathOf
            // with 3. Their usage pages, 0xFF1C and 0x000C, tell them apart.
            EXPECT_EQ(s.path, PathOf(mouse, 1, command ? 4 : 3)) << e.slot.index;
            EXPECT_EQ(s.role, command ? InterfaceRole::Command : InterfaceRole::Notification);
            EXPECT_EQ(s.kind, DeviceKind::Mouse);
            EXPECT_EQ(s.vendorId, c.vendorId);
            EXPECT_EQ(s.usagePage, command ? 0xFF1C : 0x000C);
            EXPECT_EQ(s.connected, 1);
            EXPECT_TRUE(e.slot.accessible()) << e.slot.accessError;
            // The slot list agrees with what was reported.
            EXPECT_EQ(scanner.Slot(e.slot.index).entry.path, s.path);
        }
        // Nothing new on the next pass.
        ASSERT_TRUE(scanner.RunPass());
        EXPECT_TRUE(recorder_.Take().empty());
        // One pass after the unplug reports both slots departed, and every slot, claimed or not,
        // shows as disconnected.
        emu().Unplug(mouse);
        ASSERT_TRUE(scanner.RunPass());
        EXPECT_EQ(SlotsOf(recorder_.Take(), Kind::Departure),
                  (std::multiset<size_t>{c.commandSlot, c.notifySlot}));
        for (const ScanSlot& s : scanner.Slots()) EXPECT_FALSE(s.entry.connected) << s.index;
    }
}

TEST_F(DeviceScannerTest, UsagePageMismatchIsNotClaimed) {
    auto& mouse = Add(Model::Mouse);
    // The command collection announces the vendor page 0xFF00 instead of 0xFF1C.
    const fs::path descriptorFile = mouse.HidFolder(1) / "report_descriptor";
    std::vector<char> bytes;
    {
        std::ifstream in(descriptorFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A two-byte Usage Page item, prefix 0x06, stores its value low byte first, so 0xFF1C appears
    // as 1C FF. Zeroing the byte after the prefix turns it into 0xFF00.
    const char vendorPage[] = {0x06, 0x1C, static_cast<char>(0xFF)};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(vendorPage), std::end(vendorPage));
    ASSERT_NE(at, bytes.end());
    at[1] = 0x00;
    std::ofstream(descriptorFile, std::ios::binary | std::ios::trunc).write(bytes.data(), std::ssize(bytes));

    DeviceScanner& scanner = MakeScanner();
    // Two passes show the command slot is refused rather than merely left for a later pass: only
    // the notification slot 3 is ever claimed.
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(scanner.RunPass());
    const auto events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), std::multiset<size_t>{3}) << Describe(events);
    EXPECT_FALSE(scanner.Slot(2).entry.connected);
}

TEST_F(DeviceScannerTest, SecondIdenticalMouseWaitsUntilTheFirstLeaves) {
    auto& first = Add(Model::Mouse);
    auto& second = Add(Model::Mouse);
    DeviceScanner& scanner = MakeScanner();
    ASSERT_TRUE(scanner.RunPass());
    // Even on a second pass the second mouse gets no slot while the first holds the rows it would
    // match.
    ASSERT_TRUE(scanner.RunPass());
    auto events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{2, 3})) << Describe(events);
    EXPECT_EQ(scanner.Slot(2).entry.path, CommandPath(first));

    emu().Unplug(first);
    ASSERT_TRUE(scanner.RunPass());  // the departures
    ASSERT_TRUE(scanner.RunPass());  // the second mouse takes the free slots
    events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Departure), (std::multiset<size_t>{2, 3})) << Describe(events);
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{2, 3})) << Describe(events);
    EXPECT_EQ(scanner.Slot(2).entry.path, CommandPath(second));
}

// The keyboard, mousepad and headset report ids 0:0, so their paths carry no
// ids and only the rows with ids 0 take them; the mouse rows never do. The
// mousepad's interfaces equal the keyboard's in every number the table
// compares, so alone it lands in the keyboard's slots.
TEST_F(DeviceScannerTest, OtherModelsTakeOnlyTheRowsWithoutIds) {
    struct Case {
        const char* name;
        std::vector<Model> models;
        std::multiset<size_t> slots;
    };
    // Keyboard and mousepad together need two pairs of rows, 0 and 1 and then 6 and 7. With all
    // five models, each of the nine slots 0 to 8 is taken.
    const Case cases[] = {
        {"keyboard", {Model::Keyboard}, {0, 1}},
        {"mousepad", {Model::Mousepad}, {0, 1}},
        {"headset", {Model::Headset}, {8}},
        {"keyboard and mousepad", {Model::Keyboard, Model::Mousepad}, {0, 1, 6, 7}},
        {"one of each: every slot",
         {Model::Keyboard, Model::Mouse, Model::Mouse3389, Model::Mousepad, Model::Headset},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<emu::VirtualDevice*> devices;
        for (Model m : c.models) devices.push_back(&Add(m));
        DeviceScanner& scanner = MakeScanner();
        ASSERT_TRUE(scanner.RunPass());
        const auto events = recorder_.Take();
        EXPECT_EQ(SlotsOf(events, Kind::Arrival), c.slots) << Describe(events);
        for (const Seen& e : events) {
            if (e.kind != Kind::Arrival) continue;
            // Each arrival carries the device kind of the table row with the same index.
            EXPECT_EQ(e.slot.entry.kind, IdentificationTable()[e.slot.index].kind) << e.slot.index;
            EXPECT_TRUE(e.slot.accessible()) << e.slot.accessError;
        }
        // With every slot taken nothing is listed, but departures still come.
        emu().Unplug(*devices.front());
        ASSERT_TRUE(scanner.RunPass());
        EXPECT_FALSE(SlotsOf(recorder_.Take(), Kind::Departure).empty());
        // Every device is unplugged and the scanner dropped, so the next case starts from an empty
        // root and a new first pass.
        for (auto* d : devices) emu().Unplug(*d);
        scanner_.reset();
    }
}

TEST_F(DeviceScannerTest, FirstPassIsReportedOnceAfterItsArrivals) {
    {
        SCOPED_TRACE("no device");
        DeviceScanner& scanner = MakeScanner();
        // Three passes over an empty root report the first pass once and nothing else.
        for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(scanner.RunPass());
        const auto events = recorder_.Take();
        ASSERT_EQ(events.size(), 1u) << Describe(events);
        EXPECT_EQ(events[0].kind, Kind::FirstPass);
    }
    {
        SCOPED_TRACE("a mouse, later unplugged");
        auto& mouse = Add(Model::Mouse);
        // This replaces the first block's scanner, so this scanner reports a first pass of its
        // own.
        DeviceScanner& scanner = MakeScanner();
        ASSERT_TRUE(scanner.RunPass());
        emu().Unplug(mouse);
        ASSERT_TRUE(scanner.RunPass());
        Add(Model::Mouse);
        ASSERT_TRUE(scanner.RunPass());
        const auto events = recorder_.Take();
        std::vector<Kind> kinds;
        for (const Seen& e : events) kinds.push_back(e.kind);
        // The first-pass callback follows the arrivals of that pass and is not repeated. The
        // departures and the new mouse's arrivals come on the two later passes.
        const std::vector<Kind> expected = {Kind::Arrival,   Kind::Arrival, Kind::FirstPass, Kind::Departure,
                                            Kind::Departure, Kind::Arrival, Kind::Arrival};
        EXPECT_EQ(kinds, expected) << Describe(events);
    }
}

// ---- departures --------------------------------------------------------------

TEST_F(DeviceScannerTest, NodeTakenOverByAnotherDeviceIsADepartureAndAnArrival) {
    auto& before = Add(Model::Mouse);
    DeviceScanner& scanner = MakeScanner();
    ASSERT_TRUE(scanner.RunPass());
    recorder_.Take();
    // Unplugged and another mouse plugged before the next look: the node
    // names, and so the paths, are the same.
    emu().Unplug(before);
    auto& after = Add(Model::Mouse);
    // The paths match, yet the checks below expect a departure and then an arrival, so the same
    // path must not count as the same device.
    ASSERT_EQ(CommandPath(after), CommandPath(before));
    // The pass that finds the change reports only the departures, and the new mouse arrives on the
    // following pass.
    ASSERT_TRUE(scanner.RunPass());
    auto events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Departure), (std::multiset<size_t>{2, 3})) << Describe(events);
    ASSERT_TRUE(scanner.RunPass());
    events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{2, 3})) << Describe(events);
    EXPECT_EQ(scanner.Slot(2).entry.path, CommandPath(after));
    // And that one stays.
    ASSERT_TRUE(scanner.RunPass());
    EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(DeviceScannerTest, DeviceGoneWhileTheOwnerHandlesAnArrivalIsStillReported) {
    auto& mouse = Add(Model::Mouse);
    DeviceScanner& scanner = MakeScanner();
    // The notification collection comes first; the device leaves while the
    // owner is busy with it, before the command collection was opened.
    recorder_.onArrival = [&](const ScanSlot&) {
        // The check makes the unplug happen only once, on the first arrival.
        if (mouse.plugged()) emu().Unplug(mouse);
    };
    ASSERT_TRUE(scanner.RunPass());
    const auto events = recorder_.Take();
    // Only slot 3 arrives, and it departs in the same pass; slot 2 is never reported.
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), std::multiset<size_t>{3}) << Describe(events);
    EXPECT_EQ(SlotsOf(events, Kind::Departure), std::multiset<size_t>{3}) << Describe(events);
    for (const ScanSlot& s : scanner.Slots()) EXPECT_FALSE(s.entry.connected) << s.index;
}

TEST_F(DeviceScannerTest, ReportGoneFreesTheSlotAndTheDeviceArrivesAgain) {
    auto& mouse = Add(Model::Mouse);
    {
        SCOPED_TRACE("pass by pass");
        DeviceScanner& scanner = MakeScanner();
        ASSERT_TRUE(scanner.RunPass());
        recorder_.Take();
        scanner.ReportGone(2, PathOf(mouse, 1, 3));  // not the path this slot holds
        scanner.ReportGone(7);                       // a free slot
        scanner.ReportGone(99);                      // no such slot
        ASSERT_TRUE(scanner.RunPass());
        // Reports that match no held slot and path are dropped, so the next pass has nothing to
        // report.
        EXPECT_TRUE(recorder_.Take().empty());

        // With the path the slot holds, the next pass reports only slot 2 departed. The device is
        // still plugged, so it takes the slot again on the pass after that.
        scanner.ReportGone(2, CommandPath(mouse));
        ASSERT_TRUE(scanner.RunPass());
        auto events = recorder_.Take();
        EXPECT_EQ(SlotsOf(events, Kind::Departure), std::multiset<size_t>{2}) << Describe(events);
        EXPECT_TRUE(SlotsOf(events, Kind::Arrival).empty()) << Describe(events);
        ASSERT_TRUE(scanner.RunPass());
        events = recorder_.Take();
        EXPECT_EQ(SlotsOf(events, Kind::Arrival), std::multiset<size_t>{2}) << Describe(events);
    }
    {
        SCOPED_TRACE("the thread is woken at once");
        // kQuiet leaves only events and wakes to start passes, so a departure within a second
        // shows that ReportGone woke the thread.
        DeviceScanner& scanner = MakeScanner(kQuiet);
        scanner.Start();
        ASSERT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2, 3}));
        SleepMs(500);  // past the fast passes that follow the start
        recorder_.Take();
        const auto reported = Clock::now();
        // No path is given here, unlike in the first part.
        scanner.ReportGone(2);
        const auto gone = recorder_.WaitForSlots(Kind::Departure, {2});
        ASSERT_TRUE(gone);
        EXPECT_LT(MsBetween(reported, *gone), kEventDriven.count());
        // Still plugged: back in its slot on one of the passes that follow a departure.
        EXPECT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2}));
    }
}

// ---- access -----------------------------------------------------------------

TEST_F(DeviceScannerTest, NodeWithoutPermissionArrivesWithoutAccessUntilFixed) {
    auto& mouse = Add(Model::Mouse);
    const fs::path node = mouse.DevNode(1);
    Chmod(node, 0);
    testing::WithoutPermissionOverride asUser;
    {
        HidDevice probe(root());
        // The test is skipped if the probe opens the node or fails with an error other than
        // EACCES, because mode 0 is then not what refuses it.
        if (probe.Open(CommandPath(mouse), true, true, true, false) || probe.lastError() != EACCES)
            GTEST_SKIP() << "file permissions cannot be enforced here: " << probe.lastErrorText();
    }
    DeviceScanner& scanner = MakeScanner();
    ASSERT_TRUE(scanner.RunPass());
    auto events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{2, 3})) << Describe(events);
    for (const Seen& e : events) {
        if (e.kind != Kind::Arrival) continue;
        EXPECT_FALSE(e.slot.accessible()) << e.slot.index;
        // The access error names the udev rules file and the refused node, so it points to both
        // the remedy and the node.
        EXPECT_NE(e.slot.accessError.find("packaging/udev/70-nurak.rules"), std::string::npos)
            << e.slot.accessError;
        EXPECT_NE(e.slot.accessError.find(node.string()), std::string::npos) << e.slot.accessError;
        // The ids and the usage still came from sysfs.
        EXPECT_EQ(e.slot.entry.path, PathOf(mouse, 1, e.slot.index == 2 ? 4 : 3));
    }
    EXPECT_FALSE(scanner.Slot(2).accessible());

    // Still refused: tried again, nothing new to report.
    ASSERT_TRUE(scanner.RunPass());
    EXPECT_TRUE(recorder_.Take().empty());

    // Once the node can be opened, the same slots arrive again, this time accessible.
    Chmod(node, 0755);
    ASSERT_TRUE(scanner.RunPass());
    events = recorder_.Take();
    EXPECT_EQ(SlotsOf(events, Kind::Arrival), (std::multiset<size_t>{2, 3})) << Describe(events);
    for (const Seen& e : events) EXPECT_TRUE(e.slot.accessible()) << e.slot.accessError;
    EXPECT_TRUE(scanner.Slot(2).accessible());
    EXPECT_TRUE(scanner.Slot(2).entry.connected);
}

// ---- damaged roots ----------------------------------------------------------

TEST_F(DeviceScannerTest, DamagedClassFolderDoesNotEndTheScan) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage, repair;
        // listingFails marks the case where listing the folder fails and is counted in stats; the
        // replaced folder is not checked for that.
        bool listingFails;
    };
    const Case cases[] = {
        {"unreadable", [](const fs::path& d) { Chmod(d, 0); }, [](const fs::path& d) { Chmod(d, 0755); },
         true},
        {"replaced by a file",
         [](const fs::path& d) {
             fs::rename(d, d.string() + ".away");
             std::ofstream(d) << "not a folder\n";
         },
         [](const fs::path& d) {
             fs::remove(d);
             fs::rename(d.string() + ".away", d);
         },
         false},
    };
    Add(Model::Mouse);
    const fs::path classDir = emu().sysRoot() / "class" / "hidraw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The thread keeps this thread's reduced rights for its life.
            testing::WithoutPermissionOverride asUser;
            // The scanner is started inside the block so that its thread runs with asUser's
            // reduced rights; only with those rights does the mode-0 folder refuse a listing.
            MakeScanner().Start();
        }
        ASSERT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2, 3}));
        recorder_.Take();
        c.damage(classDir);
        // Damage makes both slots depart while the thread keeps running.
        EXPECT_TRUE(recorder_.WaitForSlots(Kind::Departure, {2, 3})) << Describe(recorder_.All());
        if (c.listingFails) {
            const uint64_t before = scanner_->stats().listingFailures;
            // Polls in 10 ms steps for up to kWaitMs until two more failed listings are counted,
            // which shows the thread keeps trying after a failure.
            for (int i = 0; i < kWaitMs / 10 && scanner_->stats().listingFailures < before + 2; ++i)
                SleepMs(10);
            EXPECT_GE(scanner_->stats().listingFailures, before + 2);
        }
        c.repair(classDir);
        // After the repair the same mouse comes back into slots 2 and 3.
        EXPECT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2, 3})) << Describe(recorder_.All());
        // The scanner is destroyed and the record cleared, so the next case starts fresh.
        scanner_.reset();
        recorder_.Take();
    }
}

// ---- the thread -------------------------------------------------------------

TEST_F(DeviceScannerTest, UnplugAndReplugAreSeenAtOnceWithTheThreadRunning) {
    auto& mouse = Add(Model::Mouse);
    DeviceScanner& scanner = MakeScanner(kQuiet);
    scanner.Start();
    ASSERT_TRUE(recorder_.WaitForFirstPass());
    ASSERT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2, 3}));
    // The root is watched through inotify here, and with kQuiet's slow poll no reaction under a
    // second can come from polling.
    EXPECT_EQ(scanner.monitorMode(), HotplugMonitor::Mode::Inotify);
    SleepMs(500);  // past the fast passes that follow the start: only an event wakes it now
    recorder_.Take();

    // Timing starts before the unplug, so the measured time covers both the event and the pass
    // that follows it.
    const auto unplugged = Clock::now();
    emu().Unplug(mouse);
    const auto gone = recorder_.WaitForSlots(Kind::Departure, {2, 3});
    ASSERT_TRUE(gone) << Describe(recorder_.All());
    EXPECT_LT(MsBetween(unplugged, *gone), kEventDriven.count());
    SleepMs(500);
    recorder_.Take();

    const auto plugged = Clock::now();
    auto& again = Add(Model::Mouse);
    const auto back = recorder_.WaitForSlots(Kind::Arrival, {2, 3});
    ASSERT_TRUE(back) << Describe(recorder_.All());
    EXPECT_LT(MsBetween(plugged, *back), kEventDriven.count());
    EXPECT_EQ(scanner.Slot(2).entry.path, CommandPath(again));
    EXPECT_GT(scanner.stats().hotplugEvents, 0u);

    // Everything recorded since the Take after the start must hold no second first pass.
    const auto all = recorder_.Take();
    EXPECT_TRUE(SlotsOf(all, Kind::FirstPass).empty()) << "reported once, at the start";
}

TEST_F(DeviceScannerTest, StopReturnsPromptly) {
    auto& first = Add(Model::Mouse);
    {
        SCOPED_TRACE("idle");
        DeviceScanner& scanner = MakeScanner();
        scanner.Start();
        ASSERT_TRUE(recorder_.WaitForSlots(Kind::Arrival, {2, 3}));
        SleepMs(50);
        const auto t0 = Clock::now();
        // Stop must end the idle thread within 200 ms rather than waiting for its next pass.
        scanner.Stop();
        EXPECT_LT(MsBetween(t0, Clock::now()), 200);
        EXPECT_FALSE(scanner.running());
        // A stopped scanner passes on the caller's thread, and starts again.
        EXPECT_TRUE(scanner.RunPass());
        scanner.Start();
        // RunPass returns false while the thread is running; it does not run a pass on the
        // caller's thread then.
        EXPECT_FALSE(scanner.RunPass());
        scanner.Stop();
    }
    recorder_.Take();
    {
        SCOPED_TRACE("while the owner holds up an arrival until the stop event");
        std::atomic<bool> inside{false};
        DeviceScanner& scanner = MakeScanner();
        // The hook blocks the scanner's thread inside an arrival until the stop event is set, and
        // only Stop sets it.
        recorder_.onArrival = [&](const ScanSlot&) {
            inside = true;
            scanner.stopEvent().Wait(kInfinite);
        };
        scanner.Start();
        // Waits up to about kWaitMs, in 1 ms steps, for the thread to enter the hook.
        for (int i = 0; i < kWaitMs && !inside; ++i) SleepMs(1);
        ASSERT_TRUE(inside);
        const auto t0 = Clock::now();
        scanner.Stop();
        EXPECT_LT(MsBetween(t0, Clock::now()), 200);
        // The pass was abandoned after the arrival that was under way.
        EXPECT_EQ(SlotsOf(recorder_.Take(), Kind::Arrival).size(), 1u);
    }
    {
        SCOPED_TRACE("while a node keeps the connection waiting");
        // The hook from the block above refers to that block's inside flag, which is gone, so the
        // hook is cleared.
        recorder_.onArrival = nullptr;
        emu().Unplug(first);
        auto& mouse = Add(Model::Mouse);
        const fs::path node = mouse.DevNode(1);
        // The mouse's node is replaced by a socket whose backlog is full, so the scanner's connect
        // to it waits.
        ASSERT_TRUE(fs::remove(node));
        StalledNode stalled(node);
        ASSERT_TRUE(stalled.ok());
        DeviceScanner& scanner = MakeScanner();
        scanner.Start();
        SleepMs(100);  // the first pass now waits to connect, for up to a second
        const auto t0 = Clock::now();
        scanner.Stop();
        EXPECT_LT(MsBetween(t0, Clock::now()), 200);
    }
}

}  // namespace
}  // namespace nurak
