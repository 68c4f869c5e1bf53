// The steps that replacing a file and restoring one from its backup share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/File.h"

namespace os::posix {

// A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by
// default; ignored, the write fails with EFBIG like any other.
void IgnoreFileSizeSignal() noexcept;

inline bool SameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a path leads once the links in its last part are followed, so that
// the link stays and its target is what gets replaced; a dangling link
// leads to the file to create.
struct Target {
    std::string folder;
    std::string name;
    bool exists = false;
    struct stat st {};  // where it exists
};
ErrorCode ResolveLinks(std::string path, Target& target);

// A folder held open: for the names in it, and for syncing it.
class Folder {
public:
    ErrorCode Open(const std::string& path);
    int Fd() const noexcept { return static_cast<int>(folder_.Handle()); }
    // Makes the names given or taken in it durable; a folder that could not
    // be opened for that is synced with its whole file system, through a
    // file on it.
    ErrorCode Sync(int onSameFileSystem) const;

private:
    File folder_;
    bool readable_ = false;  // else opened for its names only, and synced with its file system
};

// Whole reads and writes at an offset, retried where the system did only part.
ErrorCode ReadAt(int fd, unsigned char* bytes, std::size_t count, off_t offset, std::size_t& got);
ErrorCode WriteAt(int fd, const unsigned char* bytes, std::size_t count, off_t offset);
// The data and what it takes to read it back (fdatasync), or everything (fsync).
ErrorCode Sync(int fd);
ErrorCode FullSync(int fd);

// Rewrites the file in place from saved (its old bytes) to bytes, synced.
// The new tail goes first where it grows, so that a size limit or a full
// disk stops it before any old byte changes; blocks are claimed first.
ErrorCode WriteOver(int fd, const std::vector<unsigned char>& saved, const std::vector<unsigned char>& bytes);
// Puts the old bytes back after a failed WriteOver; whatever failed there
// may fail again.
ErrorCode PutBack(int fd, std::span<const unsigned char> saved);

// Whether a new file could not be made beside another for want of room
// (space, inodes, quota, a file-size limit) or because the folder refuses
// one: the only failures that leave a rewrite in place as the way out.
// Others (no descriptors, no memory, I/O) are failures of their own.
bool NoRoomBeside(ErrorCode error) noexcept;

// A new file in a folder, removed unless it was given a name of its own.
class TempFile {
public:
    explicit TempFile(const Folder& folder) noexcept : folder_(folder) {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Without a name where the file system allows, with mode then, else
    // as ".<stem>.<hash of the stem>.tmp", private to the owner and
    // locked while it is at work. What a conversion of stem cut short left
    // under that name is removed where it stands in the way.
    ErrorCode Create(const std::string& stem, mode_t mode = 0600);
    int Fd() const noexcept { return static_cast<int>(file_.Handle()); }
    // Whether what a conversion cut short left under that name is seen to
    // already: its name is taken by this file, or it was removed in the way.
    bool LeftoverSeenTo() const noexcept { return swept_ || !name_.empty(); }
    // Puts the file in place of name, which may exist.
    ErrorCode Replace(const std::string& name);
    // Gives the file name, which must not exist yet; where the file system
    // can do that neither by a link nor by a rename that replaces nothing,
    // EINVAL or ENOSYS.
    ErrorCode Publish(const std::string& name);

private:
    ErrorCode NameIt();
    const Folder& folder_;
    File file_;
    std::string stem_;
    std::string name_;  // its name while it has one of its own
    bool unnamed_ = false;
    bool swept_ = false;
};

// Removes the new file that a conversion of stem, cut short, left in the
// folder, unless another conversion is still at work on it, or the name the
// folder lists is not ours byte for byte (FAT and exFAT find a name
// whatever its case).
void RemoveLeftover(const Folder& folder, const std::string& stem) noexcept;

// Removes name, a file of our own making whose only name it is; fd is that
// file open for writing, or -1 to open it by name if need be. ntfs-3g on a
// full disk refuses the unlink (ENOSPC) until the file's blocks are free:
// then it is emptied first.
ErrorCode RemoveOwn(const Folder& folder, const std::string& name, int fd) noexcept;

}  // namespace os::posix
