#pragma once

// The exact state of a folder tree: every entry's kind, inode, mode, times
// and content. Two snapshots compare equal only when nothing was written,
// created, removed or replaced, even a temporary file that came and went
// (the folder's own modification time records that). Works as root, where a
// read-only mode bit stops no write.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

namespace nurak::testing {

struct FileEntry {
    char kind = '?';  // f file, d folder, l symbolic link, p FIFO, c/b device, s socket
    ino_t inode = 0;
    mode_t mode = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    std::string content;  // a file's bytes, a link's target

    bool operator==(const FileEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileEntry& e) {
    return out << e.kind << " inode " << e.inode << " mode " << std::oct << e.mode << std::dec << " mtime "
               << e.modifiedNs << " ctime " << e.changedNs << " " << e.content.size() << " bytes";
}

using FileTree = std::map<std::string, FileEntry>;

inline FileEntry DescribeEntry(const std::filesystem::path& path) {
    FileEntry e;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return e;
    e.inode = st.st_ino;
    e.mode = st.st_mode;
    e.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    e.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        e.kind = 'f';
        std::ifstream in(path, std::ios::binary);
        e.content.resize(static_cast<std::size_t>(st.st_size));
        in.read(e.content.data(), static_cast<std::streamsize>(e.content.size()));
        e.content.resize(static_cast<std::size_t>(in.gcount()));
    } else if (S_ISDIR(st.st_mode)) {
        e.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        e.kind = 'l';
        e.content = std::filesystem::read_symlink(path).string();
    } else if (S_ISFIFO(st.st_mode)) {
        e.kind = 'p';
    } else if (S_ISCHR(st.st_mode)) {
        e.kind = 'c';
    } else if (S_ISBLK(st.st_mode)) {
        e.kind = 'b';
    } else if (S_ISSOCK(st.st_mode)) {
        e.kind = 's';
    }
    return e;
}

// The root itself and everything below it, keyed by path relative to the
// root ("." for the root). A missing root gives an empty tree.
inline FileTree SnapshotTree(const std::filesystem::path& root) {
    FileTree tree;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, error))) return tree;
    tree["."] = DescribeEntry(root);
    if (tree["."].kind != 'd') return tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        tree[std::filesystem::relative(it->path(), root).string()] = DescribeEntry(it->path());
    }
    return tree;
}

// The names of the entries, for failure messages and simple checks.
inline std::string TreeNames(const FileTree& tree) {
    std::string names;
    for (const auto& [name, entry] : tree) names += name + (entry.kind == 'd' ? "/ " : " ");
    return names;
}

}  // namespace nurak::testing
