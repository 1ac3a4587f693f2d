// nurakctl descriptor: the top-level collections of a report descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "device/device_path.h"
#include "device/hid_descriptor.h"
#include "device/hid_enumerate.h"

namespace nurak::ctl {

namespace {

// What a FILE or PATH argument names: the bytes of a descriptor file, or
// the descriptor sysfs holds for a node or interface path.
struct Source {
    std::vector<uint8_t> bytes;
    bool isFile = false;
};

// A regular file of at most the longest descriptor there is. It is opened
// without blocking and checked again once open, so that a FIFO or a device
// put in its place is refused instead of waited on; one byte more than the
// limit is read to tell a longer file, never the whole of it.
std::vector<uint8_t> ReadDescriptorFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw CtlError("cannot read " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CtlError(path + " is not a regular file");
    }
    std::vector<uint8_t> bytes(hid::kMaxReportDescriptorSize + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw CtlError("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > hid::kMaxReportDescriptorSize)
        throw CtlError(path + " is larger than " + std::to_string(hid::kMaxReportDescriptorSize) +
                       " bytes, the longest report descriptor there is");
    bytes.resize(got);
    return bytes;
}

Source LoadDescriptor(const HidRoot& root, const std::string& source) {
    struct stat st {};
    const bool exists = ::stat(source.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode)) return {ReadDescriptorFile(source), true};
    const std::string node(PathNode(source));
    const std::string name = std::filesystem::path(node).filename().string();
    HidNodeInfo info;
    if (name.starts_with("hidraw") && ReadHidNodeInfo(root, name, info))
        return {std::move(info.descriptor), false};
    if (exists) throw CtlError(source + " is not a regular file");
    throw CtlError("no descriptor file or HID node named " + source);
}

std::string IdList(const std::vector<uint8_t>& ids, const char* sep) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? sep : "") + std::to_string(ids[i]);
    return out;
}

}  // namespace

int RunDescriptor(const Args& args) {
    OptionReader options(args.words);
    const bool json = options.Flag("--json");
    const auto rest = options.Positionals();
    if (rest.size() != 1) throw UsageError("descriptor takes one FILE or PATH");

    const Source source = LoadDescriptor(args.root, rest[0]);
    hid::ReportDescriptor descriptor;
    std::string error;
    if (!hid::ParseReportDescriptor(source.bytes, descriptor, &error)) {
        if (json) {
            std::printf("{\"error\":%s}\n", JsonString(error).c_str());
            return 1;
        }
        throw CtlError("malformed descriptor: " + error);
    }

    // When a path names one collection, show that one only.
    const int only = source.isFile ? 0 : static_cast<int>(PathCollectionNumber(rest[0]));
    std::string out = json ? "{\"collections\":[" : "";
    bool first = true;
    for (const auto& c : descriptor.collections) {
        if (only > 0 && c.index != only) continue;
        const auto& caps = c.caps;
        if (json) {
            out += first ? "" : ",";
            out += "{\"index\":" + std::to_string(c.index) + ",\"usage_page\":" + std::to_string(c.usagePage) +
                   ",\"usage\":" + std::to_string(c.usage) + ",\"report_ids\":[" + IdList(c.reportIds, ",") +
                   "],\"input_len\":" + std::to_string(caps.inputReportByteLength) +
                   ",\"output_len\":" + std::to_string(caps.outputReportByteLength) +
                   ",\"feature_len\":" + std::to_string(caps.featureReportByteLength) + "}";
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "collection %d: usage page %s usage %s  report ids [%s]  in %u out %u feature %u  "
                          "buttons %zu/%zu/%zu values %zu/%zu/%zu  link collections %u\n",
                          c.index, Hex4(c.usagePage).c_str(), Hex4(c.usage).c_str(), IdList(c.reportIds, " ").c_str(),
                          caps.inputReportByteLength, caps.outputReportByteLength, caps.featureReportByteLength,
                          c.buttonCaps[0].size(), c.buttonCaps[1].size(), c.buttonCaps[2].size(),
                          c.valueCaps[0].size(), c.valueCaps[1].size(), c.valueCaps[2].size(),
                          caps.numberLinkCollectionNodes);
            out += line;
        }
        first = false;
    }
    // A path naming a collection the node lacks names nothing: not an empty success.
    if (only > 0 && first)
        throw CtlError("the descriptor has no collection " + std::to_string(only) + " (" + rest[0] + ")");
    if (json) out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace nurak::ctl
