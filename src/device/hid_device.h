#pragma once

// One HID interface (one top-level collection of a hidraw node): listing of
// interface paths, open with access flags, capabilities, report buffers and
// whole-report I/O with a timeout that Close from another thread cuts short.
//
// Time limits hold whatever the node does meanwhile: reports of other
// collections, a flood of them, or a node that polls ready without data end a
// read within its timeout plus a few milliseconds. A device that goes away
// is reported as gone (Gone(), lastError() == ENODEV), not as a time-out.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_descriptor.h"
#include "device/hid_root.h"
#include "platform/event.h"

namespace nurak {

// One decoded item of a received report: a button capability or a single value usage.
struct HidData {
    bool isButton = false;
    uint16_t usagePage = 0;
    uint32_t status = hid::kStatusSuccess;  // the last decoding status for this entry
    uint32_t reportId = 0;
    bool isSet = false;  // filled by the last unpack
    // Button entry.
    uint32_t usageMin = 0;
    uint32_t usageMax = 0;
    uint32_t maxUsageListLength = 0;  // what the report can fill, bounded (see BuildHidData)
    std::vector<uint16_t> usages;     // maxUsageListLength entries, 0 after the last usage that is on
    // Value entry.
    uint16_t usage = 0;
    uint32_t rawValue = 0;
    int32_t scaledValue = 0;
};

// The decoding entries of one report type, as Open builds them: one per
// button capability, then one per value usage that has a field, in
// capability order, at most 8192. A button entry's list is as long as the
// usages GetUsages can return for its page and report id (never more than
// MaxUsageListLength), and the lists of one type share at most 65536 slots:
// past that the longest are cut evenly. The tables grow with what reports
// can hold, not with the ranges a descriptor declares.
void BuildHidData(const hid::Collection& c, hid::ReportType type, std::vector<HidData>& out);

struct HidAttributes {
    uint32_t size = 12;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

class HidDevice {
public:
    HidDevice();
    explicit HidDevice(const HidRoot& root);
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Lists one path per top-level collection of every hidraw node. Resets the
    // cursor. True when the listing reached its end normally.
    bool FindInterfaces();
    // The path under the cursor, then advances; null at the end. Owned here.
    const char* NextPath();
    void FreePaths();
    size_t PathCount() const { return paths_.size(); }
    const std::vector<std::string>& Paths() const { return paths_; }

    // How long Open waits for a socket node to take the connection (a
    // listener whose backlog is full) before it fails with ETIMEDOUT.
    static constexpr uint32_t kConnectTimeoutMs = 1000;

    // While `abort` is set, an Open waiting for a socket node to take the
    // connection gives up at once (ECANCELED). Null for none; the event must
    // outlive this object or be replaced first.
    void SetAbortEvent(const Event* abort) { abort_ = abort; }

    // Opens a path of FindInterfaces. The node must be a character device or
    // (in a private root) a socket; anything else fails without being opened
    // for I/O, with lastErrorText() saying what was found.
    bool Open(std::string_view path, bool forRead, bool forWrite, bool overlapped, bool exclusive);
    // Safe from any thread and when already closed; a read or write waiting in
    // another thread returns false at once.
    void Close();
    bool IsOpen() const { return fd_ >= 0 || pathOnly_; }

    bool ReadReport(uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred = nullptr);
    bool WriteReport(const uint8_t* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred = nullptr);

    static bool UnpackInputReport(HidData* data, size_t count, const uint8_t* report, uint32_t length,
                                  hid::ReportType type, const hid::Collection& preparsed);

    // Open state.
    const std::string& path() const { return path_; }
    const hid::Capabilities& caps() const { return preparsed_.caps; }
    const HidAttributes& attributes() const { return attributes_; }
    const hid::Collection& preparsed() const { return preparsed_; }
    uint32_t interfaceNumber() const { return interfaceNumber_; }
    uint32_t collectionNumber() const { return collectionNumber_; }
    std::vector<uint8_t>& reportBuffer(hid::ReportType t) { return reports_[Index(t)].buffer; }
    std::vector<HidData>& data(hid::ReportType t) { return reports_[Index(t)].data; }
    const std::vector<hid::ButtonCaps>& buttonCaps(hid::ReportType t) const { return preparsed_.Buttons(t); }
    const std::vector<hid::ValueCaps>& valueCaps(hid::ReportType t) const { return preparsed_.Values(t); }
    bool openedForRead() const { return forRead_; }
    bool openedForWrite() const { return forWrite_; }
    bool openedOverlapped() const { return overlapped_; }
    bool openedExclusive() const { return exclusive_; }

    // errno of the last failed Open or transfer (EACCES points at the udev
    // rule, ETIMEDOUT a time-out, ENODEV a device that is gone).
    int lastError() const { return lastError_.load(); }
    // The same failure in words, naming what was wrong where that is known
    // (e.g. "/dev/hidraw3 is a FIFO, not a character device or socket").
    std::string lastErrorText() const;
    // True once this handle saw its device go (the node closed, hung up or
    // vanished); every read and write fails at once with ENODEV from then on.
    // Cleared by the next Open.
    bool Gone() const { return gone_.load(); }
    // Bytes the node delivered for the last report ReadReport handed out,
    // report id included, before padding: a reply shorter than its collection
    // shows here, not in the transferred count.
    uint32_t lastReportLength() const { return lastReportLength_; }
    const HidRoot& root() const { return root_; }

private:
    struct ReportSet {
        std::vector<uint8_t> buffer;
        std::vector<HidData> data;
    };
    static int Index(hid::ReportType t) { return static_cast<int>(t); }

    void ReleaseOpenState();
    bool LoadDeviceInformation(std::string_view node, std::string_view path);
    // Registers an I/O call; false when the handle is closed or closing.
    bool BeginIo(std::atomic<bool>& waitingFlag, int& fd);
    void EndIo(std::atomic<bool>& waitingFlag);
    // Waits until fd is ready for `events` or the cancel event is raised; past
    // the deadline it only looks.
    using Clock = std::chrono::steady_clock;
    enum class WaitResult { Ready, Cancelled, TimedOut, Failed };
    WaitResult WaitFor(int fd, short events, Clock::time_point deadline, bool infinite);
    // Sleeps up to ms unless the cancel event is raised first (Cancelled).
    WaitResult Pause(int ms);
    void SetError(int error, std::string text = {});
    void SetGone(std::string_view how);
    // After an error from read or write: marks the device gone when the error
    // or the node's state says so, else records the error.
    void TransferFailed(int fd, int error, const char* what);
    // Time-out or device gone: a node that vanished or was replaced while we
    // waited means the device went away.
    void TimedOut(const char* what, uint32_t timeoutMs);
    bool NodeVanished() const;

    HidRoot root_;
    std::vector<std::string> paths_;
    size_t cursor_ = 0;

    bool forRead_ = false;
    bool forWrite_ = false;
    bool overlapped_ = false;
    bool exclusive_ = false;

    int fd_ = -1;
    bool pathOnly_ = false;  // opened without access rights: nothing to read or write
    std::string path_;
    hid::Collection preparsed_;
    HidAttributes attributes_;
    ReportSet reports_[hid::kReportTypeCount];
    uint32_t interfaceNumber_ = 0;
    uint32_t collectionNumber_ = 0;
    bool stripReportId_ = false;  // node without report ids: reads carry no id byte

    Event cancel_{true};
    const Event* abort_ = nullptr;
    std::atomic<bool> reading_{false};
    std::atomic<bool> writing_{false};

    // Keeps the fd alive while a read or write in another thread uses it.
    std::mutex ioMutex_;
    std::condition_variable ioIdle_;
    int activeIo_ = 0;
    bool closing_ = false;

    std::vector<uint8_t> readScratch_;
    uint32_t lastReportLength_ = 0;
    std::atomic<int> lastError_{0};
    std::atomic<bool> gone_{false};
    mutable std::mutex errorMutex_;
    std::string errorText_;
    // The node as opened, to notice it vanish or be replaced.
    std::string node_;
    bool isSocket_ = false;
    dev_t nodeDevice_ = 0;
    ino_t nodeInode_ = 0;
    dev_t nodeRdev_ = 0;
};

}  // namespace nurak
