/*
 * Lists the hidraw nodes under a root's sysfs class folder and collects, for each one, the bus,
 * vendor and product ids, name, report descriptor, interface number and device version from sysfs.
 * EnumerateHidNodes sorts the node names by number and calls ReadNodeInfo for each. ReadNodeInfo
 * resolves the node's device link, reads uevent and report_descriptor through ReadSmallFile, and
 * then looks one and two folders up for USB attributes. Every reader returns Ok, Missing or
 * Refused: Missing nodes are dropped quietly, and Refused ones go to the skipped list with their
 * reason. EnumerateHidInterfaces then parses each descriptor and gives one entry per top-level
 * collection.
 */
#include "device/hid_enumerate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "device/device_path.h"

namespace nurak {

namespace {

namespace fs = std::filesystem;

// Larger than any descriptor the kernel hands out (4096).
constexpr size_t kMaxFileBytes = 8192;

// Missing means the file is absent (ENOENT), which callers treat as a node that went away. Refused
// covers every other failure, and `why` carries the reason.
enum class FileRead { Ok, Missing, Refused };

// Reads a sysfs attribute. It is opened without blocking and read only when it
// is a regular file: a FIFO, device or folder in its place is never waited on.
FileRead ReadSmallFile(const std::string& path, std::string& out, std::string& why) {
    // Cleared first, so every failing return leaves the text empty.
    out.clear();
    // O_NONBLOCK keeps the open of a FIFO placed where an attribute belongs from waiting for a
    // writer. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            why = "no " + path;
            return FileRead::Missing;
        }
        why = "cannot open " + path + ": " + std::strerror(error);
        return FileRead::Refused;
    }
    struct stat st {};
    // When fstat fails, st stays zeroed and FileKindName(0) gives "a file of unknown kind".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is " + FileKindName(st.st_mode) + ", not a regular file";
        ::close(fd);
        return FileRead::Refused;
    }
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return FileRead::Refused;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // The cap is checked only after each chunk of up to 1024 bytes, so the text can pass
        // kMaxFileBytes by less than one buffer.
        if (out.size() >= kMaxFileBytes) break;
    }
    ::close(fd);
    return FileRead::Ok;
}

// Skips leading spaces and tabs, then reads hex digits up to the first other character, such as
// the trailing newline of a sysfs file: "0c45\n" gives 0xC45. It returns false when there are no
// digits or more than eight.
bool ParseHex(std::string_view text, uint32_t& value) {
    value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // i - start is the number of digits already taken. A ninth digit would shift bits out of
        // 32, so "123456789" fails here.
        if (i - start >= 8) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    // Text after the digits is ignored, so only an empty digit run fails.
    return i > start;
}

// An optional attribute: Missing when absent or not a hex number, Refused
// when something other than a regular file stands in its place.
FileRead ReadHexFile(const std::string& path, uint32_t& value, std::string& why) {
    std::string text;
    const FileRead r = ReadSmallFile(path, text, why);
    if (r != FileRead::Ok) return r;
    // A file that reads but holds no hex number counts as Missing, so callers treat it like an
    // absent attribute.
    return ParseHex(text, value) ? FileRead::Ok : FileRead::Missing;
}

// "HID_ID=0003:00000C45:00007643" and "HID_PHYS=usb-0000:00:14.0-1/input1".
void ParseUevent(std::string_view text, HidNodeInfo& info, int& physInterface) {
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // A last line without a newline is still handled, and then the loop ends.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.starts_with("HID_ID=")) {
            std::string_view v = line.substr(7);
            uint32_t bus = 0, vid = 0, pid = 0;
            const size_t c1 = v.find(':');
            const size_t c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
            if (c2 != std::string_view::npos && ParseHex(v.substr(0, c1), bus) &&
                ParseHex(v.substr(c1 + 1, c2 - c1 - 1), vid) && ParseHex(v.substr(c2 + 1), pid)) {
                info.bus = static_cast<uint16_t>(bus);
                info.vendorId = static_cast<uint16_t>(vid);
                info.productId = static_cast<uint16_t>(pid);
            }
        } else if (line.starts_with("HID_NAME=")) {
            info.hidName = std::string(line.substr(9));
        } else if (line.starts_with("HID_PHYS=")) {
            const std::string_view phys = line.substr(9);
            const size_t at = phys.rfind("/input");
            uint32_t n = 0;
            if (at != std::string_view::npos) {
                const std::string_view digits = phys.substr(at + 6);
                if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; })) {
                    for (char c : digits) n = n * 10 + static_cast<uint32_t>(c - '0');
                    // Only an all-digit suffix after the last "/input" that is below 256 counts.
                    // Otherwise physInterface keeps -1.
                    if (n < 256) physInterface = static_cast<int>(n);
                }
            }
        }
    }
}

// Reads the digits after the six characters of "hidraw": "hidraw12" gives 12, while "hidraw" and
// "hidraw1x" give -1. The 1000000 guard stops before int overflow.
int NodeNumber(const std::string& name) {
    int n = 0;
    for (size_t i = 6; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return name.size() > 6 ? n : -1;
}

// Text before the last slash: "/sys/devices/a/b" gives "/sys/devices/a". A path with no slash, or
// one directly under "/", gives "/".
std::string Parent(const std::string& dir) {
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// Missing when the node's sysfs entry is not (or no longer) there.
FileRead ReadNodeInfo(const HidRoot& root, const std::string& name, HidNodeInfo& out) {
    // Reset so nothing of an earlier node remains. name and node are set before any failure so
    // that skipped entries can still name the node.
    out = HidNodeInfo{};
    out.name = name;
    out.node = root.dev / name;
    // realpath in place of std::filesystem::canonical: the listing runs every
    // 100 ms and the path objects cost more than the system calls.
    const std::string link = (root.sys / "class" / "hidraw" / name / "device").string();
    char resolved[PATH_MAX];
    // Follows the device link to the real device folder, whose parent folders hold the USB
    // attributes.
    if (!::realpath(link.c_str(), resolved)) {
        const int error = errno;
        out.skipReason = "no HID device folder behind " + link + ": " + std::strerror(error);
        // ENOENT means the node disappeared while listing, so it is Missing. Any other error is
        // Refused.
        return error == ENOENT ? FileRead::Missing : FileRead::Refused;
    }
    const std::string hidDir = resolved;
    struct stat st {};
    // A failed stat is let through, and the uevent read below then reports the problem.
    if (::stat(hidDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        out.skipReason = link + " leads to " + FileKindName(st.st_mode) + ", not a folder";
        return FileRead::Refused;
    }

    std::string text;
    // uevent and report_descriptor are both required, and a failure of either ends the node with
    // its reason in skipReason.
    FileRead r = ReadSmallFile(hidDir + "/uevent", text, out.skipReason);
    if (r != FileRead::Ok) return r;
    int physInterface = -1;
    ParseUevent(text, out, physInterface);

    r = ReadSmallFile(hidDir + "/report_descriptor", text, out.skipReason);
    if (r != FileRead::Ok) return r;
    out.descriptor.assign(text.begin(), text.end());

    // A USB HID device sits in its interface folder, which sits in the device
    // folder. Devices on other buses have neither attribute.
    const std::string interfaceDir = Parent(hidDir);
    uint32_t value = 0;
    std::string why;
    // A Refused attribute fails the whole node. Missing, meaning absent or not hex, only means the
    // device is not a USB interface.
    r = ReadHexFile(interfaceDir + "/bInterfaceNumber", value, why);
    if (r == FileRead::Refused) {
        out.skipReason = why;
        return r;
    }
    // An interface number must fit a byte. When it does not, or the attribute is missing, the
    // number comes from HID_PHYS instead.
    if (r == FileRead::Ok && value < 256) {
        out.interfaceNumber = static_cast<int>(value);
        // bcdDevice sits in the USB device folder, two levels above the HID folder. When it is
        // missing, version stays 0.
        r = ReadHexFile(Parent(interfaceDir) + "/bcdDevice", value, why);
        if (r == FileRead::Refused) {
            out.skipReason = why;
            return r;
        }
        if (r == FileRead::Ok) out.version = static_cast<uint16_t>(value);
    } else {
        out.interfaceNumber = physInterface;
    }
    out.skipReason.clear();
    return FileRead::Ok;
}

}  // namespace

// Maps the S_IFMT bits to a phrase for messages. Unknown kinds, and mode 0 from a failed fstat,
// give "a file of unknown kind".
const char* FileKindName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "a file of unknown kind";
    }
}

bool ReadHidNodeInfo(const HidRoot& root, const std::string& name, HidNodeInfo& out) {
    // Missing and Refused both give false.
    return ReadNodeInfo(root, name, out) == FileRead::Ok;
}

bool EnumerateHidNodes(const HidRoot& root, std::vector<HidNodeInfo>& out,
                       std::vector<HidSkippedNode>* skipped) {
    out.clear();
    if (skipped) skipped->clear();
    const fs::path classDir = root.sys / "class" / "hidraw";
    DIR* dir = ::opendir(classDir.c_str());
    // A class folder that is absent, or is not a folder, means no hidraw devices: the result is
    // true with an empty list. Other errors, such as EACCES, give false.
    if (!dir) return errno == ENOENT || errno == ENOTDIR;  // no hidraw devices at all

    std::vector<std::pair<int, std::string>> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Entries such as "." and ".." are skipped here, and names without a valid number are
        // dropped by NodeNumber.
        if (!name.starts_with("hidraw")) continue;
        const int n = NodeNumber(name);
        if (n >= 0) names.emplace_back(n, std::move(name));
    }
    ::closedir(dir);
    // Pairs sort by number first, so hidraw2 comes before hidraw10. Sorting by name alone would
    // put them the other way round.
    std::sort(names.begin(), names.end());

    out.reserve(names.size());
    for (const auto& [number, name] : names) {
        HidNodeInfo info;
        const FileRead r = ReadNodeInfo(root, name, info);
        if (r == FileRead::Ok) {
            // The node itself is not opened here, only looked at: a node that
            // is not there yet stays listed (opening it says so), one of the
            // wrong kind is left out.
            struct stat st {};
            // A node that stat cannot find yet is kept. Only one that exists with the wrong kind
            // is skipped.
            if (::stat(info.node.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) {
                info.skipReason = info.node.string() + " is " + FileKindName(st.st_mode) +
                                  ", not a character device or socket";
            } else {
                out.push_back(std::move(info));
                continue;
            }
        } else if (r == FileRead::Missing) {
            continue;  // unplugged while listing
        }
        // Reached for Refused attributes and for nodes of the wrong kind.
        if (skipped) skipped->push_back({name, info.node, std::move(info.skipReason)});
    }
    return true;
}

bool EnumerateHidInterfaces(const HidRoot& root, std::vector<HidInterfaceInfo>& out,
                            std::vector<HidSkippedNode>* skipped) {
    out.clear();
    std::vector<HidNodeInfo> nodes;
    if (!EnumerateHidNodes(root, nodes, skipped)) return false;
    for (auto& node : nodes) {
        hid::ReportDescriptor descriptor;
        if (!hid::ParseReportDescriptor(node.descriptor, descriptor)) {
            if (skipped) skipped->push_back({node.name, node.node, "its report descriptor does not parse"});
            continue;
        }
        const size_t count = descriptor.collections.size();
        for (size_t i = 0; i < count; ++i) {
            HidInterfaceInfo info;
            InterfacePathParts parts;
            parts.node = node.node.string();
            parts.vendorId = node.vendorId;
            parts.productId = node.productId;
            parts.interfaceNumber = node.interfaceNumber;
            // Collections are numbered from 1 only when a node has several of them. A node with a
            // single collection gets 0.
            parts.collection = count > 1 ? static_cast<int>(i + 1) : 0;
            info.path = FormatInterfacePath(parts);
            info.node = node.node;
            info.vendorId = node.vendorId;
            info.productId = node.productId;
            info.version = node.version;
            info.interfaceNumber = node.interfaceNumber;
            info.collection = parts.collection;
            // The collection is moved out of the descriptor, which is dropped after this node
            // anyway.
            info.tlc = std::move(descriptor.collections[i]);
            out.push_back(std::move(info));
        }
    }
    return true;
}

}  // namespace nurak
