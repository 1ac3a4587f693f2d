#pragma once

// A HID root with a single node, for descriptors no virtual device model has.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>

#include "device/hid_root.h"
#include "support/temp_dir.h"

namespace nurak::testing {

// A HID root with one node whose sysfs entry holds the given descriptor. The
// node is a listening socket, as the nodes of virtual devices are.
class OneNodeRoot {
  public:
    explicit OneNodeRoot(std::span<const uint8_t> descriptor) {
        const std::filesystem::path hid = dir_.path() / "sys" / "devices" / "0003:1234:5678.0001";
        std::filesystem::create_directories(hid);
        std::filesystem::create_directories(dir_.path() / "sys" / "class" / "hidraw" / "hidraw0");
        std::filesystem::create_directories(dir_.path() / "dev");
        std::ofstream(hid / "uevent") << "HID_ID=0003:00001234:00005678\nHID_NAME=crafted\n";
        std::ofstream(hid / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        std::filesystem::create_directory_symlink(
            hid, dir_.path() / "sys" / "class" / "hidraw" / "hidraw0" / "device");

        node_ = dir_.path() / "dev" / "hidraw0";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, node_.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot serve " + node_.string());
    }
    ~OneNodeRoot() {
        if (fd_ >= 0) ::close(fd_);
    }
    OneNodeRoot(const OneNodeRoot&) = delete;
    OneNodeRoot& operator=(const OneNodeRoot&) = delete;

    HidRoot root() const { return HidRoot::Under(dir_.path()); }
    // Collection 0 names the node's only collection.
    std::string Path(int collection) const {
        std::string p = node_.string() + "?vid_1234&pid_5678";
        if (collection > 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&col%02x", collection);
            p += buf;
        }
        return p;
    }

  private:
    TempDir dir_{"nurak-bounds"};
    std::filesystem::path node_;
    int fd_ = -1;
};

}  // namespace nurak::testing
