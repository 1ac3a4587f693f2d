#pragma once

// Serialises the changes of one device data folder across processes: the
// GUI and nurakctl (or two nurakctl runs) re-read a list, change it and write
// it back under this lock, so neither loses the other's change.
//
// The lock is an advisory flock on the folder itself, so taking it creates
// no file. It is not re-entrant: whoever holds it must not take it again,
// in this thread or another one of the same process. On a file system that
// cannot lock a folder, changes go ahead unserialised.

#include <chrono>
#include <filesystem>

namespace nurak::profile {

// How long a change waits for another program's change to finish.
inline constexpr std::chrono::milliseconds kFolderLockWait{10000};

class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Status {
        Held,
        Busy,      // another holder kept it for the whole wait
        NoFolder,  // the folder is missing or cannot be opened
    };

    // Waits at most `wait` for the lock of an existing folder. errno tells
    // why when the folder cannot be opened.
    Status Acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait = kFolderLockWait);
    bool Held() const { return fd_ >= 0; }
    void Release();

  private:
    int fd_ = -1;
};

}  // namespace nurak::profile
