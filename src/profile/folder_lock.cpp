#include "profile/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace nurak::profile {

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FolderLock::Release() {
    // Closing the only descriptor of the open folder drops the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FolderLock::Status FolderLock::Acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
    Release();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::NoFolder;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Status::Held;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // A file system that cannot lock a folder (ENOLCK, EOPNOTSUPP, or
            // EBADF where NFS wants a writable file): the change goes ahead
            // unserialised, as it did before there was a lock at all.
            fd_ = fd;
            return Status::Held;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // Changes take a few milliseconds; poll briefly, then less often.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ::close(fd);
    errno = EWOULDBLOCK;
    return Status::Busy;
}

}  // namespace nurak::profile
