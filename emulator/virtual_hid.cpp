/*
 * Simulates USB HID devices under a private root folder. Each device gets a sysfs-like tree of
 * folders and text files, plus one Unix seqpacket socket per interface, bound where a hidraw node
 * would be. VirtualHidRoot owns the devices and a single mutex that guards all their state. A
 * server thread waits with epoll on listening sockets, client connections, a wake eventfd and a
 * timerfd. Command reports read on the command interface pass through the device's fault rules and
 * firmware, and replies go out at once or through a time-ordered queue that drives the timerfd;
 * unplugging removes the listing link, the sockets, the connections and every file the build made.
 */
#include "emulator/virtual_hid.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "emulator/descriptors.h"
#include "platform/trace.h"

namespace nurak::emu {

namespace fs = std::filesystem;

namespace {

constexpr int kHidrawMajor = 241;

// Reads errno at the moment of the call, so the error must be built before anything else (such as
// close) can change errno. Build's bind path does this by creating the error first.
std::system_error ErrnoError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Always passes two unsigned arguments, and formats with a single conversion ignore the second.
// Output longer than 63 characters is cut by snprintf.
std::string Format(const char* fmt, unsigned a, unsigned b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Loops because write may take only part of the buffer. EINTR is retried, and any other error
// throws with the path named.
void WriteAll(int fd, const void* data, size_t size, const fs::path& path) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ErrnoError("write " + path.string());
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Each helper records what it made so that exactly that can be removed.
void MakeFile(const fs::path& path, const void* data, size_t size, std::vector<fs::path>& created) {
    // O_EXCL makes an existing entry an error instead of overwriting it. The path is recorded
    // before writing so that a file left half-written by a failed write is still removed on
    // teardown.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw ErrnoError("create " + path.string());
    created.push_back(path);
    try {
        WriteAll(fd, data, size, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void MakeText(const fs::path& path, const std::string& text, std::vector<fs::path>& created) {
    MakeFile(path, text.data(), text.size(), created);
}

void MakeDir(const fs::path& path, std::vector<fs::path>& created) {
    if (::mkdir(path.c_str(), 0755) != 0) throw ErrnoError("mkdir " + path.string());
    created.push_back(path);
}

void MakeLink(const fs::path& target, const fs::path& link, std::vector<fs::path>& created) {
    if (::symlink(target.c_str(), link.c_str()) != 0) throw ErrnoError("symlink " + link.string());
    created.push_back(link);
}

// Uses lstat rather than stat, so a dangling symlink still counts as taken.
bool PathTaken(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// "0003:0C45:7643.000A" -> 0x000A; -1 for other names.
int HidSerialOf(const std::string& name) {
    // Checks the exact shape: 19 characters, separators at positions 4, 9 and 14, and hex digits
    // everywhere else. Any other name, e.g. hidraw0, returns -1 and so never raises the highest
    // serial.
    if (name.size() != 19 || name[4] != ':' || name[9] != ':' || name[14] != '.') return -1;
    for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return -1;
    }
    return static_cast<int>(std::stoul(name.substr(15), nullptr, 16));
}

// Negative, zero and NaN all become zero, which OnMessage treats as handle-at-once. Larger values
// are capped at one hour and rounded, e.g. 1.5 ms gives 1'500'000 ns.
std::chrono::nanoseconds ToDuration(double ms) {
    if (!(ms > 0)) return std::chrono::nanoseconds(0);  // also NaN
    ms = std::min(ms, 3'600'000.0);
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(ms * 1e6)));
}

}  // namespace

// ---------------------------------------------------------------------------
// VirtualDevice

VirtualDevice::VirtualDevice(VirtualHidRoot& root, size_t id, Model model, const DeviceOptions& options)
    : root_(root),
      id_(id),
      model_(model),
      vendorId_(options.vendorId.value_or(InfoFor(model).vendorId)),
      productId_(options.productId.value_or(InfoFor(model).productId)),
      bcdDevice_(options.bcdDevice),
      firmware_(model),
      latency_(ToDuration(options.latencyMs)),
      random_(0x9E3779B97F4A7C15ull ^ (id * 0xBF58476D1CE4E5B9ull)) {
    // Goes through AddFault so that each rule gets the same FaultState setup as a rule added
    // later.
    for (const FaultRule& rule : options.faults) AddFault(rule);
}

VirtualDevice::~VirtualDevice() = default;

bool VirtualDevice::plugged() const {
    std::lock_guard lock(root_.mutex_);
    return plugged_;
}

const VirtualDevice::Node* VirtualDevice::FindNode(int interfaceNumber) const {
    for (const Node& n : nodes_) {
        if (n.interfaceNumber == interfaceNumber) return &n;
    }
    return nullptr;
}

// The non-const overload reuses the const lookup. The cast only removes the const that as_const
// added.
VirtualDevice::Node* VirtualDevice::FindNode(int interfaceNumber) {
    return const_cast<Node*>(std::as_const(*this).FindNode(interfaceNumber));
}

fs::path VirtualDevice::DevNode(int interfaceNumber) const {
    std::lock_guard lock(root_.mutex_);
    const Node* n = FindNode(interfaceNumber);
    return n ? n->devPath : fs::path();
}

std::string VirtualDevice::NodeName(int interfaceNumber) const {
    std::lock_guard lock(root_.mutex_);
    const Node* n = FindNode(interfaceNumber);
    return n ? "hidraw" + std::to_string(n->number) : std::string();
}

fs::path VirtualDevice::HidFolder(int interfaceNumber) const {
    std::lock_guard lock(root_.mutex_);
    const Node* n = FindNode(interfaceNumber);
    return n ? n->hidFolder : fs::path();
}

void VirtualDevice::WithFirmware(const std::function<void(Firmware&)>& fn) {
    std::lock_guard lock(root_.mutex_);
    fn(firmware_);
}

bool VirtualDevice::SendConsumerUsage(uint16_t usage) {
    std::lock_guard lock(root_.mutex_);
    // Models without a notify interface report a negative number and get false.
    const int notify = InfoFor(model_).notifyInterface;
    const Node* n = notify >= 0 ? FindNode(notify) : nullptr;
    if (!plugged_ || !n) return false;
    // Deliver takes the node's index, recovered here from the node's position in nodes_.
    const size_t node = static_cast<size_t>(n - nodes_.data());
    // The usage is sent low byte first, e.g. 0x00E9 becomes {id, 0xE9, 0x00}. The all-zero release
    // follows so the usage does not stay pressed.
    const uint8_t press[3] = {kConsumerReportId, static_cast<uint8_t>(usage & 0xFF),
                              static_cast<uint8_t>(usage >> 8)};
    const uint8_t release[3] = {kConsumerReportId, 0, 0};
    root_.Deliver(*this, node, press, sizeof press);
    root_.Deliver(*this, node, release, sizeof release);
    counters_.inputReportsSent += 2;
    return true;
}

bool VirtualDevice::SendInput(int interfaceNumber, std::span<const uint8_t> report) {
    std::lock_guard lock(root_.mutex_);
    const Node* n = FindNode(interfaceNumber);
    // An unplugged device, an unknown interface and an empty report all return false before
    // anything is delivered.
    if (!plugged_ || !n || report.empty()) return false;
    root_.Deliver(*this, static_cast<size_t>(n - nodes_.data()), report.data(), report.size());
    ++counters_.inputReportsSent;
    return true;
}

void VirtualDevice::SetLatency(double msEachWay) {
    std::lock_guard lock(root_.mutex_);
    latency_ = ToDuration(msEachWay);
}

// Converts back from nanoseconds to milliseconds, so a latency set as 1.5 reads back as 1.5.
double VirtualDevice::latency() const {
    std::lock_guard lock(root_.mutex_);
    return static_cast<double>(latency_.count()) / 1e6;
}

void VirtualDevice::AddFault(const FaultRule& rule) {
    std::lock_guard lock(root_.mutex_);
    FaultState state;
    state.rule = rule;
    // A remaining of -1 means no limit. UnplugAfter also keeps -1 here because it counts with seen
    // and done instead. A rule whose count is 0 gets remaining 0 and never fires.
    state.remaining = rule.kind == FaultKind::UnplugAfter ? -1 : (rule.count < 0 ? -1 : rule.count);
    faults_.push_back(state);
}

void VirtualDevice::ClearFaults() {
    std::lock_guard lock(root_.mutex_);
    faults_.clear();
}

size_t VirtualDevice::ConnectionCount(int interfaceNumber) {
    std::lock_guard lock(root_.mutex_);
    Node* n = FindNode(interfaceNumber);
    if (!n) return 0;
    // Count handles whose connect() returned but which the server has not taken yet.
    if (plugged_ && n->listenFd >= 0) root_.Accept(*this, static_cast<size_t>(n - nodes_.data()));
    return n->connections.size();
}

DeviceCounters VirtualDevice::counters() const {
    std::lock_guard lock(root_.mutex_);
    return counters_;
}

void VirtualDevice::Unplug() {
    root_.Unplug(*this);
}

// ---------------------------------------------------------------------------
// VirtualHidRoot: files

VirtualHidRoot::VirtualHidRoot(fs::path root) : root_(std::move(root)) {
    // Walks upward from dir until it meets an existing path, then creates the collected levels
    // outermost first. For example, with only root present, root/sys/class collects class and then
    // sys. Only directories this call actually made go into createdDirs_, so teardown leaves
    // pre-existing folders alone. EEXIST is tolerated in case another creator makes a level
    // meanwhile.
    auto ensure = [this](const fs::path& dir) {
        // Missing levels are created outermost first and remembered.
        std::vector<fs::path> missing;
        for (fs::path p = dir; !p.empty() && !PathTaken(p); p = p.parent_path()) {
            missing.push_back(p);
            // Stops at the filesystem root, whose parent is itself.
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0755) == 0) {
                createdDirs_.push_back(*it);
            } else if (errno != EEXIST) {
                throw ErrnoError("mkdir " + it->string());
            }
        }
        // Catches a level that exists but is not a directory.
        if (!fs::is_directory(dir)) {
            throw std::system_error(std::make_error_code(std::errc::not_a_directory), dir.string());
        }
    };
    try {
        ensure(root_);
        // Parents come before children in this list, although ensure would also create missing
        // parents on its own.
        for (const char* sub : {"sys", "dev", "sys/devices", "sys/devices/virtual-usb",
                                "sys/devices/virtual-usb/usb1", "sys/class", "sys/class/hidraw"}) {
            ensure(root_ / sub);
        }
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epollFd_ < 0) throw ErrnoError("epoll_create1");
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw ErrnoError("eventfd");
        timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd_ < 0) throw ErrnoError("timerfd_create");
        // Both are registered under device 0 and node 0, because Dispatch handles them by kind
        // alone.
        Watch(wakeFd_, FdKind::Wake, 0, 0);
        Watch(timerFd_, FdKind::Timer, 0, 0);
        // The thread starts last, once every descriptor it waits on exists.
        thread_ = std::thread(&VirtualHidRoot::Serve, this);
    } catch (...) {
        // Descriptors below zero were never opened and are skipped. createdDirs_ is then removed
        // innermost first.
        for (int fd : {epollFd_, wakeFd_, timerFd_}) {
            if (fd >= 0) ::close(fd);
        }
        std::error_code ec;
        for (auto it = createdDirs_.rbegin(); it != createdDirs_.rend(); ++it) fs::remove(*it, ec);
        throw;
    }
}

// Order matters. The stop flag is set before the wake write, so Serve, once it takes the lock,
// returns instead of handling more events. The thread is joined before devices are unplugged, so
// no handler runs while state is torn down.
VirtualHidRoot::~VirtualHidRoot() {
    stop_.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& d : devices_) UnplugLocked(*d);
    }
    ::close(timerFd_);
    ::close(wakeFd_);
    ::close(epollFd_);
    std::error_code ec;
    for (auto it = createdDirs_.rbegin(); it != createdDirs_.rend(); ++it) fs::remove(*it, ec);
}

size_t VirtualHidRoot::deviceCount() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}

VirtualDevice& VirtualHidRoot::device(size_t index) {
    std::lock_guard lock(mutex_);
    // at throws for an index past the end. The reference stays valid after the lock is released
    // because each device lives in its own heap object.
    return *devices_.at(index);
}

VirtualDevice& VirtualHidRoot::Add(Model model, const DeviceOptions& options) {
    std::lock_guard lock(mutex_);
    // The id is the device's index in devices_. Descriptor entries and timed items store it to
    // find the device again.
    const size_t id = devices_.size();
    devices_.push_back(std::unique_ptr<VirtualDevice>(new VirtualDevice(*this, id, model, options)));
    VirtualDevice& d = *devices_.back();
    d.plugged_ = true;  // so that a failed build is taken down like an unplug
    try {
        Build(d);
    } catch (...) {
        // Removes whatever Build made before it failed, then drops the device so the next Add
        // reuses the id.
        UnplugLocked(d);
        devices_.pop_back();
        throw;
    }
    return d;
}

int VirtualHidRoot::NextHidSerial() {
    // The serial is unique across the root, whoever made the other folders.
    int highest = hidSerial_;
    std::error_code ec;
    // A scan error ends the scan quietly, and the serial then rests on what was seen so far.
    fs::recursive_directory_iterator it(sysRoot() / "devices", fs::directory_options::skip_permission_denied,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        highest = std::max(highest, HidSerialOf(it->path().filename().string()));
    }
    // Wraps within 16 bits because the name holds four hex digits, e.g. a highest of 0xFFFF gives
    // 0.
    hidSerial_ = (highest + 1) & 0xFFFF;
    return hidSerial_;
}

void VirtualHidRoot::Build(VirtualDevice& d) {
    const ModelInfo& info = InfoFor(d.model_);
    std::vector<fs::path>& made = d.created_;

    const fs::path usbBase = sysRoot() / "devices" / "virtual-usb" / "usb1";
    // Claims the first free 1-N folder by mkdir, which fails with EEXIST on a taken name. Any
    // other error, or reaching n = 100000, throws.
    for (int n = 1;; ++n) {
        const fs::path p = usbBase / ("1-" + std::to_string(n));
        if (::mkdir(p.c_str(), 0755) == 0) {
            made.push_back(p);
            d.usbNumber_ = n;
            d.usbFolder_ = p;
            break;
        }
        if (errno != EEXIST || n >= 100000) throw ErrnoError("mkdir " + p.string());
    }
    const std::string N = std::to_string(d.usbNumber_);
    MakeText(d.usbFolder_ / "idVendor", Format("%04x\n", d.vendorId_), made);
    MakeText(d.usbFolder_ / "idProduct", Format("%04x\n", d.productId_), made);
    MakeText(d.usbFolder_ / "bcdDevice", Format("%04x\n", d.bcdDevice_), made);
    MakeText(d.usbFolder_ / "manufacturer", std::string(info.manufacturer) + "\n", made);
    MakeText(d.usbFolder_ / "product", std::string(info.product) + "\n", made);

    // Each interface gets its socket node, an interface folder, a HID folder and a hidraw class
    // folder. Nothing is listed under sys/class until the loop below.
    for (int iface : info.interfaces) {
        VirtualDevice::Node node;
        node.interfaceNumber = iface;

        // The node number is claimed by binding the socket: bind fails on a
        // name someone else holds, so two roots on one folder cannot clash.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw ErrnoError("socket");
        for (int m = 0;; ++m) {
            const std::string name = "hidraw" + std::to_string(m);
            const fs::path devPath = devRoot() / name;
            // A name present in either place is skipped without trying to bind it.
            if (PathTaken(sysRoot() / "class" / "hidraw" / name) || PathTaken(devPath)) continue;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string s = devPath.string();
            // sun_path must also hold the terminating NUL, hence the >= comparison.
            if (s.size() >= sizeof addr.sun_path) {
                ::close(fd);
                throw std::runtime_error("node path too long for a socket: " + s);
            }
            std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
                made.push_back(devPath);
                node.number = m;
                node.devPath = devPath;
                break;
            }
            // Only EADDRINUSE moves on to the next number. The error is built before close so that
            // errno still describes the bind failure.
            if (errno != EADDRINUSE || m >= 100000) {
                auto error = ErrnoError("bind " + s);
                ::close(fd);
                throw error;
            }
        }
        node.listenFd = fd;
        d.nodes_.push_back(node);  // owns the descriptor from here on
        VirtualDevice::Node& nd = d.nodes_.back();
        // From this point a failure is cleaned up by UnplugLocked, which closes listenFd through
        // the node.
        if (::listen(fd, 64) != 0) throw ErrnoError("listen " + nd.devPath.string());

        const std::string ifaceName = "1-" + N + ":1." + std::to_string(iface);
        const fs::path ifaceDir = d.usbFolder_ / ifaceName;
        MakeDir(ifaceDir, made);
        // Interface 0 is shown as a boot interface: subclass 01, with protocol 01 for the keyboard
        // model and 02 otherwise. Other interfaces show 00 for both.
        const bool boot = iface == 0;
        const bool keyboard = d.model_ == Model::Keyboard;
        MakeText(ifaceDir / "bInterfaceNumber", Format("%02x\n", static_cast<unsigned>(iface)), made);
        MakeText(ifaceDir / "bInterfaceClass", "03\n", made);
        MakeText(ifaceDir / "bInterfaceSubClass", boot ? "01\n" : "00\n", made);
        MakeText(ifaceDir / "bInterfaceProtocol", boot ? (keyboard ? "01\n" : "02\n") : "00\n", made);

        // Each interface's HID folder gets its own serial, e.g. vendor 0x1234, product 0x5678 and
        // serial 3 give 0003:1234:5678.0003.
        const int serial = NextHidSerial();
        const std::string hidName =
            Format("0003:%04X:", d.vendorId_) + Format("%04X.", d.productId_) + Format("%04X", serial);
        nd.hidFolder = ifaceDir / hidName;
        MakeDir(nd.hidFolder, made);
        std::string uevent = "DRIVER=hid-generic\n";
        uevent += Format("HID_ID=0003:%08X:%08X\n", d.vendorId_, d.productId_);
        uevent += "HID_NAME=" + std::string(info.manufacturer) + " " + std::string(info.product) + "\n";
        uevent += "HID_PHYS=usb-virtual-" + N + "/input" + std::to_string(iface) + "\n";
        uevent += "HID_UNIQ=\n";
        uevent += Format("MODALIAS=hid:b0003g0001v%08Xp%08X\n", d.vendorId_, d.productId_);
        MakeText(nd.hidFolder / "uevent", uevent, made);
        const std::vector<uint8_t> descriptor = DescriptorFor(d.model_, iface);
        MakeFile(nd.hidFolder / "report_descriptor", descriptor.data(), descriptor.size(), made);

        const std::string nodeName = "hidraw" + std::to_string(nd.number);
        MakeDir(nd.hidFolder / "hidraw", made);
        const fs::path classDir = nd.hidFolder / "hidraw" / nodeName;
        MakeDir(classDir, made);
        MakeText(classDir / "uevent",
                 "MAJOR=" + std::to_string(kHidrawMajor) + "\nMINOR=" + std::to_string(nd.number) +
                     "\nDEVNAME=" + nodeName + "\n",
                 made);
        // The device link climbs two levels from classDir, back to the HID folder.
        MakeLink("../..", classDir / "device", made);

        // The node index is narrowed to uint8_t, so a device must have fewer than 256 interfaces.
        Watch(fd, FdKind::Listen, static_cast<uint32_t>(d.id_), static_cast<uint8_t>(d.nodes_.size() - 1));
    }

    // The class links go last: a scan that sees one finds everything behind it.
    for (VirtualDevice::Node& nd : d.nodes_) {
        const std::string nodeName = "hidraw" + std::to_string(nd.number);
        // Resolved from sys/class/hidraw, the target climbs to sys and then descends through the
        // USB folder, the interface folder and the HID folder to the class folder made above.
        const fs::path target = fs::path("../../devices/virtual-usb/usb1") / ("1-" + N) /
                                nd.hidFolder.parent_path().filename() / nd.hidFolder.filename() / "hidraw" /
                                nodeName;
        nd.classLink = sysRoot() / "class" / "hidraw" / nodeName;
        MakeLink(target, nd.classLink, made);
    }
    if (trace::Enabled()) {
        trace::Write("emu: plugged " + std::string(info.name) + " as " + d.usbFolder_.string());
    }
}

void VirtualHidRoot::Unplug(VirtualDevice& device) {
    std::lock_guard lock(mutex_);
    UnplugLocked(device);
}

// Returns at once for a device that is already down, so a second unplug (a fault, then the
// destructor) does nothing.
void VirtualHidRoot::UnplugLocked(VirtualDevice& d) {
    if (!d.plugged_) return;
    d.plugged_ = false;
    std::error_code ec;
    // Out of the listing first, then the nodes, then the open handles.
    for (VirtualDevice::Node& n : d.nodes_) {
        if (!n.classLink.empty()) fs::remove(n.classLink, ec);
    }
    // Closing the listener makes new connects fail, and removing the socket path frees the hidraw
    // name for later devices.
    for (VirtualDevice::Node& n : d.nodes_) {
        if (n.listenFd >= 0) {
            Unwatch(n.listenFd);
            ::close(n.listenFd);
            n.listenFd = -1;
        }
        if (!n.devPath.empty()) {
            fs::remove(n.devPath, ec);
            // Clients lock a socket node through "<node>.lock" beside it; it
            // goes with the node, so a later device of that name starts afresh.
            fs::remove(fs::path(n.devPath.string() + ".lock"), ec);
        }
    }
    for (VirtualDevice::Node& n : d.nodes_) {
        // Each connection is unwatched before close, so a reused descriptor number carries no
        // stale entry.
        for (int fd : n.connections) {
            Unwatch(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        n.connections.clear();
    }
    // created_ is in creation order, so walking it backwards removes files before the folders that
    // hold them. Errors, such as an entry that is already gone, are ignored.
    for (auto it = d.created_.rbegin(); it != d.created_.rend(); ++it) fs::remove(*it, ec);
    d.created_.clear();
    if (trace::Enabled()) trace::Write("emu: unplugged " + d.usbFolder_.string());
}

// ---------------------------------------------------------------------------
// VirtualHidRoot: serving

void VirtualHidRoot::Watch(int fd, FdKind kind, uint32_t device, uint8_t node) {
    // fds_ is indexed by descriptor number and grows with 64 spare slots, e.g. fd 70 on a 10-slot
    // table resizes it to 135.
    if (static_cast<size_t>(fd) >= fds_.size()) fds_.resize(static_cast<size_t>(fd) + 64);
    FdEntry& e = fds_[static_cast<size_t>(fd)];
    e.kind = kind;
    // The generation rises on every Watch, so a descriptor that is closed and reused gets a
    // different token.
    e.generation = nextGeneration_++;
    e.device = device;
    e.node = node;
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The generation tells a stale event for a reused descriptor apart.
    ev.data.u64 = (static_cast<uint64_t>(e.generation) << 32) | static_cast<uint32_t>(fd);
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        // The entry is reset so that a failed registration leaves no kind behind for Dispatch to
        // act on.
        e = FdEntry{};
        throw ErrnoError("epoll_ctl");
    }
}

void VirtualHidRoot::Unwatch(int fd) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    if (static_cast<size_t>(fd) < fds_.size()) fds_[static_cast<size_t>(fd)] = FdEntry{};
}

void VirtualHidRoot::Serve() {
    epoll_event events[64];
    for (;;) {
        // Waits with no timeout. The timerfd and the wake eventfd are what end the wait, for timed
        // work and for shutdown.
        int n = ::epoll_wait(epollFd_, events, 64, -1);
        // On EINTR n is negative, so no events are dispatched, but due items and the timer are
        // still handled.
        if (n < 0 && errno != EINTR) {
            trace::Write("emu: epoll_wait failed: " + std::string(std::strerror(errno)));
            return;
        }
        std::lock_guard lock(mutex_);
        // Checked under the lock, so the destructor's flag is seen before any further work is
        // done.
        if (stop_.load()) return;
        for (int i = 0; i < n; ++i) Dispatch(events[i].data.u64);
        // Due queue items run after the events, and then the timer is set for the next item.
        RunDue();
        Rearm();
    }
}

void VirtualHidRoot::Dispatch(uint64_t token) {
    const int fd = static_cast<int>(token & 0xFFFFFFFFu);
    const auto generation = static_cast<uint32_t>(token >> 32);
    if (static_cast<size_t>(fd) >= fds_.size()) return;
    // Copied because handlers may Unwatch the descriptor and reset its slot while they run.
    const FdEntry e = fds_[static_cast<size_t>(fd)];
    // A token whose generation no longer matches belongs to a descriptor that was closed and
    // reused, so it is dropped.
    if (e.kind == FdKind::None || e.generation != generation) return;
    switch (e.kind) {
        case FdKind::Wake:
        case FdKind::Timer: {
            uint64_t value;
            // Reading resets the counter. Otherwise the level-triggered descriptor would wake
            // epoll_wait again at once.
            [[maybe_unused]] ssize_t r = ::read(fd, &value, sizeof value);
            break;
        }
        case FdKind::Listen:
            Accept(*devices_[e.device], e.node);
            break;
        case FdKind::Connection:
            ReadConnection(fd, *devices_[e.device], e.node);
            break;
        case FdKind::None:
            break;
    }
}

void VirtualHidRoot::Accept(VirtualDevice& d, size_t node) {
    VirtualDevice::Node& n = d.nodes_[node];
    for (;;) {
        // Takes every pending connection until accept4 fails, and watches each one as a connection
        // of this node.
        int fd = ::accept4(n.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN, or a connection that went away before it was taken
        }
        try {
            Watch(fd, FdKind::Connection, static_cast<uint32_t>(d.id_), static_cast<uint8_t>(node));
        } catch (const std::exception&) {
            ::close(fd);
            continue;
        }
        n.connections.push_back(fd);
    }
}

void VirtualHidRoot::ReadConnection(int fd, VirtualDevice& d, size_t node) {
    uint8_t buf[256];
    // A bounded batch per wake-up keeps one chatty client from starving the rest.
    for (int i = 0; i < 32; ++i) {
        // MSG_TRUNC makes recv return the datagram's full length even when it was longer than buf,
        // so the size check in OnMessage sees the real length.
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
            OnMessage(d, node, buf, static_cast<size_t>(n));
            if (!d.plugged_) return;  // a fault unplugged the device meanwhile
            continue;
        }
        // Zero means the peer closed its end.
        if (n == 0) {
            CloseConnection(d, node, fd);
            return;
        }
        if (errno == EINTR) continue;
        // EAGAIN ends the batch and keeps the connection open, while any other error closes it.
        if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConnection(d, node, fd);
        return;
    }
}

void VirtualHidRoot::CloseConnection(VirtualDevice& d, size_t node, int fd) {
    Unwatch(fd);
    ::close(fd);
    auto& conns = d.nodes_[node].connections;
    // Removes the descriptor from the node's list and keeps the other connections in order.
    std::erase(conns, fd);
}

void VirtualHidRoot::OnMessage(VirtualDevice& d, size_t node, const uint8_t* data, size_t size) {
    ++d.counters_.reportsReceived;
    // A report counts as a command only if it carries kCommandReportId and arrives on the model's
    // command interface. Everything else is counted as ignored.
    const bool commandNode = d.nodes_[node].interfaceNumber == InfoFor(d.model_).commandInterface;
    if (!commandNode || data[0] != kCommandReportId) {
        ++d.counters_.ignoredReports;
        return;
    }
    // A command report of the wrong size is dropped without a reply.
    if (size != kReportSize) {
        ++d.counters_.malformedReports;
        if (trace::Enabled())
            trace::Write("emu: command report of " + std::to_string(size) + " bytes dropped");
        return;
    }
    Report request;
    std::memcpy(request.data(), data, kReportSize);
    ++d.counters_.commandRequests;
    // With latency L, the request is handled L after arrival and its reply is emitted after
    // another L, so e.g. 5 ms gives a 10 ms round trip. Zero latency handles the request inline.
    if (d.latency_.count() == 0) {
        ProcessRequest(d, node, request);
    } else {
        Schedule({Clock::now() + d.latency_, 0, static_cast<uint32_t>(d.id_), static_cast<uint8_t>(node),
                  Action::Handle, false, request, static_cast<uint8_t>(kReportSize)});
    }
}

void VirtualHidRoot::ProcessRequest(VirtualDevice& d, size_t node, const Report& request) {
    // Byte 3 is the echo byte: the command code that rules match and that stale replies alter.
    const uint8_t cmd = request[3];
    auto applies = [cmd](const FaultRule& r) { return r.command < 0 || r.command == cmd; };

    // At most one ordinary fault fires per request: the first rule, in insertion order, that
    // applies and has firings left. For example, with noreply:any:1 followed by late:20, the first
    // request gets no reply and later ones are late.
    std::optional<FaultRule> fault;
    for (VirtualDevice::FaultState& f : d.faults_) {
        if (f.rule.kind == FaultKind::UnplugAfter || f.remaining == 0 || !applies(f.rule)) continue;
        if (f.remaining > 0) --f.remaining;
        fault = f.rule;
        ++d.counters_.faultsFired;
        break;
    }
    bool unplug = false;
    // Every UnplugAfter rule that applies and is not yet done counts the request, even when
    // another fault fired on it. A rule that reaches its count marks the device to unplug after
    // this reply.
    for (VirtualDevice::FaultState& f : d.faults_) {
        if (f.rule.kind != FaultKind::UnplugAfter || f.done || !applies(f.rule)) continue;
        if (++f.seen >= f.rule.count) {
            f.done = true;
            unplug = true;
            ++d.counters_.faultsFired;
        }
    }
    const std::optional<FaultKind> kind = fault ? std::optional(fault->kind) : std::nullopt;
    if (kind && trace::Enabled()) {
        trace::Write("emu: fault " + std::to_string(static_cast<int>(*kind)) + " on command " +
                     std::to_string(cmd));
    }

    Report reply;
    // Refusals skip the firmware, so the request changes nothing. Every other kind lets the
    // firmware handle the request first.
    if (kind == FaultKind::StatusFF) {
        reply = MakeRefusal(request, kStatusRefused);
    } else if (kind == FaultKind::StatusFE) {
        reply = MakeRefusal(request, kStatusBadChecksum);
    } else {
        reply = d.firmware_.Handle(request);
    }

    std::chrono::nanoseconds delay = d.latency_;
    // The firmware has already acted and only the reply is dropped. A due unplug happens now,
    // because no reply will carry it.
    if (kind == FaultKind::NoReply) {
        if (unplug) UnplugLocked(d);
        return;
    }
    // LateReply adds to the one-way latency, e.g. 5 ms latency with late:20 sends the reply 25 ms
    // after handling.
    if (kind == FaultKind::LateReply) delay += std::chrono::milliseconds(fault->delayMs);
    if (kind == FaultKind::StaleEcho) {
        Report stale = reply;
        // Flipping the top bit gives an echo the request did not have, e.g. command 0x12 becomes
        // 0x92. The copy is resealed after the change.
        stale[3] = static_cast<uint8_t>(cmd ^ 0x80);
        SealReport(stale);
        Emit(d, node, stale, delay, false);
    }
    if (kind == FaultKind::Flood) {
        const auto spacing = std::chrono::milliseconds(fault->delayMs);
        // Copy i goes out at delay + i * spacing, and the real reply follows the last copy. For
        // example, flood:3:10 with no latency sends copies at 0, 10 and 20 ms and the real reply
        // at 30 ms.
        for (int i = 0; i < fault->copies; ++i) {
            Report stale = reply;
            stale[3] = static_cast<uint8_t>(cmd ^ 0x80);
            SealReport(stale);
            Emit(d, node, stale, delay + i * spacing, false);
        }
        delay += fault->copies * spacing;
    }
    if (kind == FaultKind::WrongOffset || kind == FaultKind::WrongLength) {
        // Looks like the reply to a neighbouring chunk of the same command.
        reply[kind == FaultKind::WrongOffset ? 5 : 4] ^= 0x01;
        SealReport(reply);
    }
    if (kind == FaultKind::ShortReply) {
        // Returns here so that the reply is emitted only once, cut to the clamped length.
        Emit(d, node, reply, delay, unplug, static_cast<size_t>(std::clamp(fault->bytes, 1, 63)));
        return;
    }
    if (kind == FaultKind::Garbage) {
        // Xorshift steps fill every byte after the report id, each byte taking bits 24-31 of the
        // state. Because the state is per device and seeded from the id, devices produce different
        // sequences.
        for (size_t i = 1; i < kReportSize; ++i) {
            d.random_ ^= d.random_ << 13;
            d.random_ ^= d.random_ >> 7;
            d.random_ ^= d.random_ << 17;
            reply[i] = static_cast<uint8_t>(d.random_ >> 24);
        }
        reply[0] = kCommandReportId;  // still a report of the command collection
        // Makes sure the garbage never echoes the request's command by chance.
        if (reply[3] == cmd) reply[3] = static_cast<uint8_t>(cmd ^ 0x80);
    }
    Emit(d, node, reply, delay, unplug);
}

void VirtualHidRoot::Emit(VirtualDevice& d, size_t node, const Report& reply, std::chrono::nanoseconds delay,
                          bool unplugAfter, size_t size) {
    // The size can shorten the report but never exceed it.
    size = std::min(size, kReportSize);
    // A zero delay delivers within the current call, and a due unplug follows right after the
    // reply.
    if (delay.count() == 0) {
        Deliver(d, node, reply.data(), size);
        ++d.counters_.repliesSent;
        if (unplugAfter) UnplugLocked(d);
        return;
    }
    Schedule({Clock::now() + delay, 0, static_cast<uint32_t>(d.id_), static_cast<uint8_t>(node), Action::Send,
              unplugAfter, reply, static_cast<uint8_t>(size)});
}

void VirtualHidRoot::Deliver(VirtualDevice& d, size_t node, const uint8_t* data, size_t size) {
    // A client whose connect() returned holds an open handle, as after open()
    // of a hidraw node; take it before the report goes out so it is not missed.
    if (d.nodes_[node].listenFd >= 0) Accept(d, node);
    // Every open connection of the node receives the report.
    for (int fd : d.nodes_[node].connections) {
        if (::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            // hidraw drops reports for a reader that does not keep up; so do we.
            ++d.counters_.droppedDeliveries;
        }
        // Other errors mean the reader has gone; its hang-up closes it.
    }
}

// Callers pass seq 0, and it is replaced here with a value that rises on every call.
void VirtualHidRoot::Schedule(Timed item) {
    item.seq = nextSeq_++;
    queue_.push(item);
}

void VirtualHidRoot::RunDue() {
    const Clock::time_point now = Clock::now();
    // Items are popped in due order. The copy is taken before pop, because top's reference becomes
    // invalid once the item is popped.
    while (!queue_.empty() && queue_.top().at <= now) {
        const Timed t = queue_.top();
        queue_.pop();
        VirtualDevice& d = *devices_[t.device];
        // Work for a device that has been unplugged meanwhile is dropped, including replies
        // already scheduled.
        if (!d.plugged_) continue;
        if (t.action == Action::Handle) {
            // Replies this schedules fall due after now, so they wait for a later pass.
            ProcessRequest(d, t.node, t.data);
        } else {
            Deliver(d, t.node, t.data.data(), t.size);
            ++d.counters_.repliesSent;
            if (t.unplugAfter) UnplugLocked(d);
        }
    }
}

// Leaves the timer alone when the earliest due time has not changed. An empty queue disarms the
// timer with an all-zero setting.
void VirtualHidRoot::Rearm() {
    std::optional<Clock::time_point> want;
    if (!queue_.empty()) want = queue_.top().at;
    if (want == armedAt_) return;
    itimerspec when{};
    if (want) {
        // steady_clock counts CLOCK_MONOTONIC, which the timer uses too.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(want->time_since_epoch()).count();
        when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        // An all-zero it_value would disarm the timer, so a due time at the clock's zero is moved
        // one nanosecond later.
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
    armedAt_ = want;
}

}  // namespace nurak::emu
