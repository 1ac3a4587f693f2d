#include "device/hid_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <span>

#include "device/device_path.h"
#include "device/hid_enumerate.h"

namespace nurak {

namespace {

// Largest report hidraw hands out, plus room for the id byte we prepend.
constexpr size_t kMaxReport = 4096 + 1;
// Bounds of the decoding entries of one report type. A descriptor can
// declare far more than any device reports (value ranges of 65536 usages,
// thousands of button items on one page); real devices stay far below both.
// Past kMaxHidData entries a table stops growing (the entries kept keep
// their order); the usage lists of the button entries share kMaxUsageSlots.
constexpr size_t kMaxHidData = 8192;
constexpr size_t kMaxUsageSlots = 65536;

// The largest list length that keeps the lists' total within `budget` when
// every list is cut to it.
uint32_t ListLevel(const std::vector<uint32_t>& wanted, size_t budget) {
    uint64_t total = 0;
    uint32_t top = 0;
    for (uint32_t w : wanted) {
        total += w;
        top = std::max(top, w);
    }
    if (total <= budget) return top;
    uint32_t lo = 0, hi = top;  // Σ min(w, lo) fits, Σ min(w, hi) does not
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        uint64_t sum = 0;
        for (uint32_t w : wanted) sum += std::min(w, mid);
        (sum <= budget ? lo : hi) = mid;
    }
    return lo;
}

using Clock = std::chrono::steady_clock;

// After the deadline, reports already queued are still looked through so that
// an answer that arrived in time behind other collections' reports is taken;
// a flood of them cannot keep a read going past this many.
constexpr int kLateReads = 64;
// A node that polls ready with nothing to read is asked again after a pause
// that grows to this, so that it cannot spin the processor.
constexpr int kMaxIdlePauseMs = 20;

int MsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: a wait that ends just before the deadline would poll again at once.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

// Connects to a socket node. A listener whose backlog is full answers EAGAIN
// at once on a non-blocking socket; that is retried until `timeoutMs` has
// passed, and a connect that would block is waited for as long. The socket is
// left non-blocking. A set abort event (abortFd, -1 for none) ends the wait
// at once with ECANCELED.
int ConnectSocket(const char* node, uint32_t timeoutMs, int abortFd, int& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(node) >= sizeof addr.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(addr.sun_path, node);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int pauseMs = 1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EISCONN) return fd;  // an interrupted connect completed meanwhile
        if (e == EAGAIN || e == EWOULDBLOCK) {
            const int left = MsUntil(deadline);
            if (left == 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd a{abortFd, POLLIN, 0};
            if (::poll(&a, abortFd >= 0 ? 1 : 0, std::min(pauseMs, left)) > 0 && (a.revents & POLLIN)) {
                error = ECANCELED;
                break;
            }
            pauseMs = std::min(pauseMs * 2, kMaxIdlePauseMs);
            continue;
        }
        if (e == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
            int n;
            do {
                n = ::poll(p, abortFd >= 0 ? 2 : 1, MsUntil(deadline));
            } while (n < 0 && errno == EINTR);
            if (n > 0 && abortFd >= 0 && (p[1].revents & POLLIN)) {
                error = ECANCELED;
                break;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            if (n >= 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0)
                return fd;
            error = n == 0 ? ETIMEDOUT : soError ? soError : errno;
            break;
        }
        error = e;
        break;
    }
    ::close(fd);
    return -1;
}

// Errors of read and write that mean the other end is gone for good.
bool IsGoneError(int error) {
    return error == ENODEV || error == ENXIO || error == ESHUTDOWN || error == ECONNRESET ||
           error == ENOTCONN;
}

// True when fd shows a hang-up or error right now.
bool HungUp(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

}  // namespace

void BuildHidData(const hid::Collection& c, hid::ReportType type, std::vector<HidData>& out) {
    out.clear();
    const auto& buttons = c.Buttons(type);
    const auto& values = c.Values(type);
    // A value range has entries only for the usages that have a field: the
    // others have nothing to read, and decoding them would fail the report.
    auto valueUsages = [](const hid::ValueCaps& v) -> uint32_t {
        const uint32_t span = v.isRange ? uint32_t{v.usageMax} - v.usageMin + 1 : 1;
        return std::min<uint32_t>(span, v.field.reportCount);
    };
    size_t total = buttons.size();
    for (const auto& v : values) total += valueUsages(v);
    out.reserve(std::min(total, kMaxHidData));

    // A button entry's list holds what GetUsages can return for its page and
    // report, never more than MaxUsageListLength; past kMaxUsageSlots in all
    // the longest lists are cut evenly.
    const size_t buttonEntries = std::min(buttons.size(), kMaxHidData);
    const std::vector<hid::UsageBound> bounds = hid::UsageBounds(c, type);
    std::vector<uint32_t> wanted(buttonEntries, 0);
    for (size_t i = 0; i < buttonEntries; ++i) {
        const hid::UsageBound key{buttons[i].usagePage, buttons[i].reportId, 0};
        const auto at = std::lower_bound(bounds.begin(), bounds.end(), key, [](const auto& a, const auto& b) {
            return a.usagePage != b.usagePage ? a.usagePage < b.usagePage : a.reportId < b.reportId;
        });
        if (at != bounds.end() && at->usagePage == key.usagePage && at->reportId == key.reportId)
            wanted[i] = at->count;
    }
    const uint32_t level = ListLevel(wanted, kMaxUsageSlots);

    for (size_t i = 0; i < buttonEntries; ++i) {
        const auto& b = buttons[i];
        HidData d;
        d.isButton = true;
        d.usagePage = b.usagePage;
        d.usageMin = b.usageMin;
        d.usageMax = b.isRange ? b.usageMax : b.usageMin;
        d.maxUsageListLength = std::min(wanted[i], level);
        d.usages.assign(d.maxUsageListLength, 0);
        d.reportId = b.reportId;
        out.push_back(std::move(d));
    }
    for (const auto& v : values) {
        const uint32_t count = valueUsages(v);
        for (uint32_t k = 0; k < count; ++k) {
            if (out.size() >= kMaxHidData) return;
            HidData d;
            d.usagePage = v.usagePage;
            d.usage = static_cast<uint16_t>(v.usageMin + k);
            d.reportId = v.reportId;
            out.push_back(std::move(d));
        }
    }
}

HidDevice::HidDevice() : HidDevice(CurrentHidRoot()) {}

HidDevice::HidDevice(const HidRoot& root) : root_(root), readScratch_(kMaxReport) {}

HidDevice::~HidDevice() {
    Close();
    FreePaths();
}

bool HidDevice::FindInterfaces() {
    cursor_ = 0;
    paths_.clear();
    std::vector<HidInterfaceInfo> interfaces;
    if (!EnumerateHidInterfaces(root_, interfaces)) return false;
    paths_.reserve(interfaces.size());
    for (auto& i : interfaces) paths_.push_back(std::move(i.path));
    return true;
}

const char* HidDevice::NextPath() {
    if (cursor_ >= paths_.size()) return nullptr;
    return paths_[cursor_++].c_str();
}

void HidDevice::FreePaths() {
    paths_.clear();
    paths_.shrink_to_fit();
    cursor_ = 0;
}

bool HidDevice::LoadDeviceInformation(std::string_view node, std::string_view path) {
    const size_t slash = node.rfind('/');
    const std::string name(slash == std::string_view::npos ? node : node.substr(slash + 1));
    HidNodeInfo info;
    if (!ReadHidNodeInfo(root_, name, info)) {
        SetError(ENODEV, info.skipReason);
        return false;
    }
    hid::ReportDescriptor descriptor;
    if (!hid::ParseReportDescriptor(info.descriptor, descriptor) || descriptor.collections.empty()) {
        lastError_ = EINVAL;
        return false;
    }
    // A path without "&col" names a node with a single top-level collection.
    const bool hasCollectionKey = PathHasKey(path, "&col");
    size_t index;
    if (collectionNumber_ > 0) {
        index = collectionNumber_ - 1;
    } else if (!hasCollectionKey && descriptor.collections.size() == 1) {
        index = 0;
    } else {
        lastError_ = EINVAL;
        return false;
    }
    if (index >= descriptor.collections.size()) {
        lastError_ = ENOENT;
        return false;
    }
    preparsed_ = std::move(descriptor.collections[index]);
    stripReportId_ = !descriptor.usesReportIds;
    attributes_.vendorId = info.vendorId;
    attributes_.productId = info.productId;
    attributes_.versionNumber = info.version;
    for (int t = 0; t < hid::kReportTypeCount; ++t) {
        const auto type = static_cast<hid::ReportType>(t);
        const uint16_t len = t == 0   ? preparsed_.caps.inputReportByteLength
                             : t == 1 ? preparsed_.caps.outputReportByteLength
                                      : preparsed_.caps.featureReportByteLength;
        reports_[t].buffer.assign(len, 0);
        BuildHidData(preparsed_, type, reports_[t].data);
    }
    return true;
}

bool HidDevice::Open(std::string_view path, bool forRead, bool forWrite, bool overlapped, bool exclusive) {
    Close();
    forRead_ = forRead;
    forWrite_ = forWrite;
    overlapped_ = overlapped;
    exclusive_ = exclusive;
    path_.assign(path);  // whole paths are kept, however long
    SetError(0);
    gone_ = false;
    interfaceNumber_ = PathInterfaceNumber(path);
    collectionNumber_ = PathCollectionNumber(path);

    const std::string node(PathNode(path));
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        const int error = errno;
        SetError(error, node + ": " + std::strerror(error));
        path_.clear();
        return false;
    }
    // Only a device node (or a virtual device's socket) is ever opened: a
    // FIFO would block or take our writes, a file would read back as reports.
    if (!S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) {
        SetError(S_ISDIR(st.st_mode) ? EISDIR : ENXIO,
                 node + " is " + FileKindName(st.st_mode) + ", not a character device or socket");
        path_.clear();
        return false;
    }
    if (!LoadDeviceInformation(node, path)) {
        ReleaseOpenState();
        return false;
    }

    int fd = -1;
    if (!forRead && !forWrite) {
        // Opened for attributes only, like a handle without access rights.
        pathOnly_ = true;
        return true;
    }
    if (S_ISSOCK(st.st_mode)) {
        int error = 0;
        fd = ConnectSocket(node.c_str(), kConnectTimeoutMs, abort_ ? abort_->fd() : -1, error);
        if (fd < 0) {
            SetError(error, error == ETIMEDOUT ? node + " did not take the connection within " +
                                                     std::to_string(kConnectTimeoutMs) + " ms"
                                               : "cannot connect to " + node + ": " + std::strerror(error));
        }
    } else {
        const int mode = forRead && forWrite ? O_RDWR : forWrite ? O_WRONLY : O_RDONLY;
        fd = ::open(node.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            SetError(error, node + ": " + std::strerror(error));
        }
        // The node may have been replaced since it was looked at.
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode))) {
            SetError(ENXIO, node + " is " + FileKindName(opened.st_mode) + ", not a character device");
            ::close(fd);
            fd = -1;
        } else if (fd >= 0) {
            st = opened;
        }
        // Sharing: an exclusive handle keeps every other of ours out, and the other way round.
        if (fd >= 0 && ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            SetError(EBUSY,
                     node + " is open elsewhere " +
                         std::string(exclusive ? "(an exclusive open needs it alone)" : "exclusively"));
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        ReleaseOpenState();
        return false;
    }
    node_ = node;
    isSocket_ = S_ISSOCK(st.st_mode);
    nodeDevice_ = st.st_dev;
    nodeInode_ = st.st_ino;
    nodeRdev_ = st.st_rdev;
    std::lock_guard lock(ioMutex_);
    fd_ = fd;
    return true;
}

void HidDevice::ReleaseOpenState() {
    preparsed_ = hid::Collection{};
    attributes_ = HidAttributes{};
    for (auto& r : reports_) {
        r.buffer.clear();
        r.data.clear();
    }
    interfaceNumber_ = 0;
    collectionNumber_ = 0;
    stripReportId_ = false;
    pathOnly_ = false;
    path_.clear();
    node_.clear();
    isSocket_ = false;
}

void HidDevice::Close() {
    int fd;
    {
        std::unique_lock lock(ioMutex_);
        closing_ = true;
        if (reading_.load() || writing_.load() || activeIo_ > 0) cancel_.Set();
        ioIdle_.wait(lock, [this] { return activeIo_ == 0; });
        fd = fd_;
        fd_ = -1;
        cancel_.Reset();
        closing_ = false;
    }
    if (fd >= 0) ::close(fd);
    if (fd >= 0 || pathOnly_ || !path_.empty()) ReleaseOpenState();
}

bool HidDevice::BeginIo(std::atomic<bool>& waitingFlag, int& fd) {
    std::lock_guard lock(ioMutex_);
    if (fd_ < 0 || closing_) return false;
    ++activeIo_;
    waitingFlag = true;
    fd = fd_;
    return true;
}

void HidDevice::EndIo(std::atomic<bool>& waitingFlag) {
    std::lock_guard lock(ioMutex_);
    waitingFlag = false;
    if (--activeIo_ == 0) ioIdle_.notify_all();
}

std::string HidDevice::lastErrorText() const {
    std::lock_guard lock(errorMutex_);
    if (!errorText_.empty()) return errorText_;
    const int error = lastError_.load();
    return error ? std::strerror(error) : std::string();
}

void HidDevice::SetError(int error, std::string text) {
    std::lock_guard lock(errorMutex_);
    lastError_ = error;
    errorText_ = std::move(text);
}

void HidDevice::SetGone(std::string_view how) {
    gone_ = true;
    SetError(ENODEV, "the device is gone (" + std::string(how) + ")");
}

bool HidDevice::NodeVanished() const {
    if (node_.empty()) return false;
    struct stat st {};
    if (::stat(node_.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return st.st_dev != nodeDevice_ || st.st_ino != nodeInode_ || st.st_rdev != nodeRdev_;
}

void HidDevice::TransferFailed(int fd, int error, const char* what) {
    // A socket's peer closing is final; a device node's EPIPE or EIO may be
    // a stalled transfer, so its state decides.
    if (IsGoneError(error) || (isSocket_ && error == EPIPE) ||
        ((error == EPIPE || error == EIO) && (HungUp(fd) || NodeVanished()))) {
        SetGone(std::string(what) + ": " + std::strerror(error));
        return;
    }
    SetError(error, std::string(what) + " failed: " + std::strerror(error));
}

void HidDevice::TimedOut(const char* what, uint32_t timeoutMs) {
    if (NodeVanished())
        SetGone("its node was removed");
    else
        SetError(ETIMEDOUT, std::string(what) + " timed out after " + std::to_string(timeoutMs) + " ms");
}

HidDevice::WaitResult HidDevice::WaitFor(int fd, short events, Clock::time_point deadline, bool infinite) {
    for (;;) {
        const int waitMs = infinite ? -1 : MsUntil(deadline);
        pollfd fds[2] = {{cancel_.fd(), POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(fds, 2, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(errno, std::string("poll failed: ") + std::strerror(errno));
            return WaitResult::Failed;
        }
        if (fds[0].revents & POLLIN) {
            SetError(ECANCELED, "the handle was closed");
            return WaitResult::Cancelled;
        }
        // Ready comes first: what was queued before a hang-up is still read.
        if (fds[1].revents & events) return WaitResult::Ready;
        if (fds[1].revents & (POLLERR | POLLHUP)) {
            SetGone("the node hung up");
            return WaitResult::Failed;
        }
        if (fds[1].revents & POLLNVAL) {
            SetError(EBADF, "the handle is not valid");
            return WaitResult::Failed;
        }
        if (n == 0) return WaitResult::TimedOut;
    }
}

HidDevice::WaitResult HidDevice::Pause(int ms) {
    if (ms <= 0) return WaitResult::TimedOut;
    pollfd p{cancel_.fd(), POLLIN, 0};
    if (::poll(&p, 1, ms) == 1 && (p.revents & POLLIN)) {
        SetError(ECANCELED, "the handle was closed");
        return WaitResult::Cancelled;
    }
    return WaitResult::TimedOut;
}

bool HidDevice::ReadReport(uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!buffer || length == 0 || !forRead_) return false;
    int fd;
    if (!BeginIo(reading_, fd)) return false;

    const bool infinite = timeoutMs == kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    bool ok = false;
    uint32_t count = 0;
    int lateReads = 0;
    int idlePauseMs = 0;
    while (!gone_) {
        const WaitResult ready = WaitFor(fd, POLLIN, deadline, infinite);
        if (ready == WaitResult::TimedOut) TimedOut("read", timeoutMs);
        if (ready != WaitResult::Ready) break;
        // Without report ids the node gives the data alone; callers expect an id byte of 0 first.
        uint8_t* const into = stripReportId_ ? readScratch_.data() + 1 : readScratch_.data();
        const size_t room = stripReportId_ ? readScratch_.size() - 1 : readScratch_.size();
        const ssize_t n = ::read(fd, into, room);
        bool idle = false;
        if (n < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
                TransferFailed(fd, error, "read");
                break;
            }
            idle = true;
        } else if (n == 0) {
            // End of file on a socket: the virtual device closed the handle.
            if (isSocket_ && HungUp(fd)) {
                SetGone("the node closed the connection");
                break;
            }
            idle = true;  // an empty report carries nothing for anyone
        } else {
            readScratch_[0] = stripReportId_ ? 0 : readScratch_[0];
            const size_t got = static_cast<size_t>(n) + (stripReportId_ ? 1 : 0);
            // The node delivers every collection's reports; keep only this one's.
            if (stripReportId_ || preparsed_.OwnsReportId(readScratch_[0])) {
                // A short report is padded to the collection's input length, as Windows does.
                const size_t full = std::max<size_t>(got, preparsed_.caps.inputReportByteLength);
                count = static_cast<uint32_t>(std::min<size_t>(length, full));
                const size_t copied = std::min<size_t>(count, got);
                std::memcpy(buffer, readScratch_.data(), copied);
                std::memset(buffer + copied, 0, count - copied);
                lastReportLength_ = static_cast<uint32_t>(got);
                ok = true;
                break;
            }
        }
        // Nothing for this collection: the deadline holds whatever keeps arriving.
        if (!infinite && Clock::now() >= deadline && (idle || ++lateReads > kLateReads)) {
            TimedOut("read", timeoutMs);
            break;
        }
        if (!idle) {
            idlePauseMs = 0;
            continue;
        }
        // Ready without data: once may be a race, again means a node that
        // always polls ready.
        const int pauseMs = infinite ? idlePauseMs : std::min(idlePauseMs, MsUntil(deadline));
        if (Pause(pauseMs) == WaitResult::Cancelled) break;
        idlePauseMs = std::min(std::max(idlePauseMs * 2, 1), kMaxIdlePauseMs);
    }
    if (!ok && gone_) SetError(ENODEV, lastErrorText());
    EndIo(reading_);
    if (transferred) *transferred = ok ? count : 0;
    return ok;
}

bool HidDevice::WriteReport(const uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!buffer || length == 0 || !forWrite_) return false;
    int fd;
    if (!BeginIo(writing_, fd)) return false;

    const bool infinite = timeoutMs == kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    bool ok = false;
    uint32_t count = 0;
    int idlePauseMs = 0;
    while (!gone_) {
        const WaitResult ready = WaitFor(fd, POLLOUT, deadline, infinite);
        if (ready == WaitResult::TimedOut) TimedOut("write", timeoutMs);
        if (ready != WaitResult::Ready) break;
        // A socket whose reader went away must not raise SIGPIPE in this process.
        const ssize_t n = isSocket_ ? ::send(fd, buffer, length, MSG_NOSIGNAL) : ::write(fd, buffer, length);
        if (n >= 0) {
            count = static_cast<uint32_t>(n);
            ok = count == length;
            if (!ok)
                SetError(EIO,
                         "the node took " + std::to_string(n) + " of " + std::to_string(length) + " bytes");
            break;
        }
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            TransferFailed(fd, error, "write");
            break;
        }
        if (!infinite && Clock::now() >= deadline) {
            TimedOut("write", timeoutMs);
            break;
        }
        const int pauseMs = infinite ? idlePauseMs : std::min(idlePauseMs, MsUntil(deadline));
        if (Pause(pauseMs) == WaitResult::Cancelled) break;
        idlePauseMs = std::min(std::max(idlePauseMs * 2, 1), kMaxIdlePauseMs);
    }
    if (!ok && gone_) SetError(ENODEV, lastErrorText());
    EndIo(writing_);
    if (transferred) *transferred = ok ? count : 0;
    return ok;
}

bool HidDevice::UnpackInputReport(HidData* data, size_t count, const uint8_t* report, uint32_t length,
                                  hid::ReportType type, const hid::Collection& preparsed) {
    if (!data || !report || length == 0) return false;
    const std::span<const uint8_t> bytes(report, length);
    const uint8_t reportId = report[0];
    // Decoded once for all button entries: a descriptor can give thousands
    // of entries on one page, and decoding the report for each would cost
    // their number times the report's length.
    std::optional<hid::UsageDecoder> decoder;
    for (size_t i = 0; i < count; ++i) {
        HidData& d = data[i];
        if (d.reportId != reportId) continue;
        if (d.isButton) {
            if (!decoder) decoder.emplace(preparsed, type, bytes);
            std::span<const uint16_t> usages;
            d.status = decoder->Get(d.usagePage, usages);
            // Entries hold 16-bit usages; anything above cannot match.
            size_t kept = 0;
            if (d.usageMin <= d.usageMax && d.usageMin <= 0xFFFF)
                kept = decoder->Keep(d.usagePage, static_cast<uint16_t>(d.usageMin),
                                     static_cast<uint16_t>(std::min<uint32_t>(d.usageMax, 0xFFFF)), d.usages);
            if (kept < d.usages.size()) d.usages[kept] = 0;
        } else {
            uint32_t raw = 0;
            const uint32_t status = hid::GetUsageValue(preparsed, type, d.usagePage, d.usage, bytes, raw);
            if (status != hid::kStatusSuccess) {
                d.status = status;
                return false;
            }
            d.rawValue = raw;
            int32_t scaled = 0;
            d.status = hid::GetScaledUsageValue(preparsed, type, d.usagePage, d.usage, bytes, scaled);
            d.scaledValue = scaled;
        }
        d.isSet = true;
    }
    return true;
}

}  // namespace nurak
