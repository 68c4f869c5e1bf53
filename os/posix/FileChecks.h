// What the readers and the writers of os/posix agree on about a file.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>

#include "os/File.h"
#include "os/posix/SystemCalls.h"

namespace os::posix {

// The byte count of a read is a signed 32-bit number.
constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 31;

inline int Descriptor(const File& file) noexcept { return static_cast<int>(file.Handle()); }

// Only plain files are read or written; anything else is refused before an
// open that could block or act on a device.
inline ErrorCode CheckRegular(const struct stat& st) noexcept {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return ENXIO;
    return 0;
}

inline FileStamp StampOf(const struct stat& st) noexcept {
    constexpr std::int64_t kNano = 1000000000;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * kNano + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * kNano + st.st_ctim.tv_nsec};
}

// What a file system's type tells the file layer; one it does not know is
// taken at its worst.
struct FileSystemKind {
    // Its own clocks show every change: times to the nanosecond and a
    // change time (the kernel's own file systems for Linux).
    bool fineClocks = false;
    // No owners, and modes that come from the mount (FAT, exFAT, NTFS):
    // a new file has the only owner and mode there are.
    bool ownerless = false;
    // A rename over a file held open is two steps there (libfuse's
    // high-level layer moves the open file aside first), so a cut between
    // them would leave no file under the name.
    bool renameMovesOpenFileAside = true;
    // A syncfs of it reaches its device. FUSE passes none on to its
    // daemon, so there (and where we cannot tell) each file is synced.
    bool syncfsReachesDevice = false;
    // A file keeps its inode number through a remount. FAT and exFAT make
    // them up at each mount, in the kernel as through FUSE, and a FUSE
    // driver need not pass on the file system's own.
    bool lastingInodes = false;
};

inline FileSystemKind KindOf(int fd) noexcept {
    struct statfs fs;
    if (Calls().fstatfs(fd, &fs) != 0) return {};
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFu) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
        return {.fineClocks = true,
                .ownerless = false,
                .renameMovesOpenFileAside = false,
                .syncfsReachesDevice = true,
                .lastingInodes = true};
    case 0x7366746E:  // NTFS (ntfs3)
    case 0x5346544E:  // NTFS (ntfs)
        return {.fineClocks = false,
                .ownerless = true,
                .renameMovesOpenFileAside = false,
                .syncfsReachesDevice = true,
                .lastingInodes = true};
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
        return {.fineClocks = false,
                .ownerless = true,
                .renameMovesOpenFileAside = false,
                .syncfsReachesDevice = true,
                .lastingInodes = false};
    default:  // FUSE (0x65735546) and whatever else
        return {};
    }
}

}  // namespace os::posix
