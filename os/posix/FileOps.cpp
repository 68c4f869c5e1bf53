#include "os/posix/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>

#include "os/FileNames.h"
#include "os/posix/FileChecks.h"
#include "os/posix/SystemCalls.h"

namespace os::posix {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

// Hard links refused by the file system itself (FAT, exFAT).
bool NoHardLinks(ErrorCode error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// An unnamed file can be given a name only through /proc without a
// capability (linkat's AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
bool CanNameUnnamedFiles() {
    static const bool can = Calls().access("/proc/self/fd", X_OK) == 0;
    return can;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ErrorCode ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = Calls().readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return target.empty() ? ENOENT : 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

ErrorCode Truncate(int fd, std::size_t length) {
    return Uninterrupted([&] { return Calls().ftruncate(fd, static_cast<off_t>(length)); }) == 0 ? 0 : errno;
}

// Claims the blocks for count bytes without changing the length, so that a
// full disk shows before the first byte changes.
ErrorCode Reserve(int fd, std::size_t count) {
    if (count == 0) return 0;
    if (Uninterrupted([&] { return Calls().fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count)); }) == 0) {
        return 0;
    }
    // A file system without it has nothing to reserve with.
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

}  // namespace

bool NoRoomBeside(ErrorCode error) noexcept {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EACCES:
    case EPERM:
    case EEXIST:  // a name that is not ours to remove
    case ENAMETOOLONG:
    case EMLINK:
        return true;
    default:
        return false;
    }
}

void IgnoreFileSizeSignal() noexcept {
    // Every time: a child process may have been given the default back.
    std::signal(SIGXFSZ, SIG_IGN);
}

ErrorCode ResolveLinks(std::string path, Target& target) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        bool isLink = false;
        if (Calls().fstatat(AT_FDCWD, path.c_str(), &target.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            target.exists = false;
        } else {
            target.exists = true;
            isLink = S_ISLNK(target.st.st_mode);
        }
        if (!isLink) {
            const std::size_t slash = path.rfind('/');
            target.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            target.name = slash == std::string::npos ? path : path.substr(slash + 1);
            return 0;
        }
        std::string link;
        if (const ErrorCode error = ReadLink(path, link)) return error;
        if (link.front() != '/') {
            // Relative to the link's own folder; the kernel resolves any
            // "../" in it against the real folders, as it would for the link.
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) link.insert(0, path, 0, slash + 1);
        }
        path = std::move(link);
    }
    return ELOOP;
}

ErrorCode Folder::Open(const std::string& path) {
    folder_ = File(Calls().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    readable_ = folder_.IsOpen();
    // A folder that may be searched but not listed can still be written.
    if (!readable_ && errno == EACCES) folder_ = File(Calls().open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    return folder_.IsOpen() ? 0 : errno;
}

ErrorCode Folder::Sync(int onSameFileSystem) const {
    const int result = readable_ ? Calls().fsync(Fd()) : Calls().syncfs(onSameFileSystem);
    return result == 0 ? 0 : errno;
}

ErrorCode ReadAt(int fd, unsigned char* bytes, std::size_t count, off_t offset, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = Uninterrupted(
            [&] { return Calls().pread(fd, bytes + got, count - got, offset + static_cast<off_t>(got)); });
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

ErrorCode WriteAt(int fd, const unsigned char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = Uninterrupted([&] { return Calls().pwrite(fd, bytes, count, offset); });
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

ErrorCode Sync(int fd) {
    return Uninterrupted([fd] { return Calls().fdatasync(fd); }) == 0 ? 0 : errno;
}

ErrorCode FullSync(int fd) {
    return Uninterrupted([fd] { return Calls().fsync(fd); }) == 0 ? 0 : errno;
}

ErrorCode WriteOver(int fd, const std::vector<unsigned char>& saved, const std::vector<unsigned char>& bytes) {
    const std::size_t count = bytes.size();
    const std::size_t old = saved.size();
    if (const ErrorCode error = Reserve(fd, count)) return error;
    if (count > old) {
        if (const ErrorCode error = WriteAt(fd, bytes.data() + old, count - old, static_cast<off_t>(old))) {
            return error;
        }
    }
    if (const ErrorCode error = WriteAt(fd, bytes.data(), std::min(count, old), 0)) return error;
    if (count < old) {
        if (const ErrorCode error = Truncate(fd, count)) return error;
    }
    return Sync(fd);
}

ErrorCode PutBack(int fd, std::span<const unsigned char> saved) {
    ErrorCode error = WriteAt(fd, saved.data(), saved.size(), 0);
    if (error == 0) error = Truncate(fd, saved.size());
    if (error == 0) error = Sync(fd);
    return error;
}

TempFile::~TempFile() {
    if (!name_.empty()) RemoveOwn(folder_, name_, Fd());
}

ErrorCode TempFile::Create(const std::string& stem, mode_t mode) {
    stem_ = stem;
    if (CanNameUnnamedFiles()) {
        // Nobody can open it before it has a name: it may have its mode at once.
        const int fd = Calls().openat(folder_.Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
        if (fd >= 0) {
            file_ = File(fd);
            unnamed_ = true;
            return 0;
        }
        // Only a file system without them sends us to a named file.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
    }
    std::string name = TempName(stem_);
    int fd = -1;
    for (int tries = 0; tries < 2 && fd < 0; ++tries) {
        fd = Calls().openat(folder_.Fd(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        // What a conversion of this file left when it was cut short.
        if (fd < 0 && errno == EEXIST && tries == 0) {
            RemoveLeftover(folder_, stem_);
            swept_ = true;
            errno = EEXIST;
        }
    }
    if (fd < 0) return errno;
    name_ = std::move(name);
    file_ = File(fd);
    // Tells RemoveLeftover that it is at work; where the file system has
    // no locks, nothing else runs on the file beside the conversion's own.
    Calls().flock(Fd(), LOCK_EX | LOCK_NB);
    return 0;
}

ErrorCode TempFile::NameIt() {
    std::string name = TempName(stem_);
    for (int tries = 0;; ++tries) {
        if (Calls().linkat(AT_FDCWD, ProcPath(Fd()).c_str(), folder_.Fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        // A rename cut short here before left its new file under this name.
        if (errno != EEXIST || tries > 0) return errno;
        RemoveLeftover(folder_, stem_);
        swept_ = true;
    }
    name_ = std::move(name);
    unnamed_ = false;
    return 0;
}

ErrorCode TempFile::Replace(const std::string& name) {
    // A kill between the two steps leaves the named file behind: the one
    // moment a crash leaves anything, and the next conversion removes it.
    if (unnamed_) {
        if (const ErrorCode error = NameIt()) return error;
    }
    if (Calls().renameat(folder_.Fd(), name_.c_str(), folder_.Fd(), name.c_str()) != 0) return errno;
    name_.clear();
    return 0;
}

ErrorCode TempFile::Publish(const std::string& name) {
    if (unnamed_) {
        if (Calls().linkat(AT_FDCWD, ProcPath(Fd()).c_str(), folder_.Fd(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return errno;
        }
        unnamed_ = false;
        return 0;
    }
    if (Calls().linkat(folder_.Fd(), name_.c_str(), folder_.Fd(), name.c_str(), 0) == 0) {
        if (Calls().unlinkat(folder_.Fd(), name_.c_str(), 0) == 0) name_.clear();
        return 0;
    }
    if (!NoHardLinks(errno)) return errno;
    // Without hard links, a rename that never replaces a name does.
    if (Calls().renameat2(folder_.Fd(), name_.c_str(), folder_.Fd(), name.c_str(), RENAME_NOREPLACE) != 0) {
        return errno;
    }
    name_.clear();
    return 0;
}

namespace {

// Whether the folder lists name byte for byte; none where we may search the
// folder but not list it.
std::optional<bool> ListedExactly(const Folder& folder, const std::string& name) noexcept {
    // A descriptor of its own: the folder's own position stays where it is.
    const File listing(Calls().openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!listing.IsOpen()) return errno == EACCES ? std::nullopt : std::optional<bool>(false);
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t size =
            Uninterrupted([&] { return Calls().getdents64(Descriptor(listing), entries, sizeof entries); });
        if (size <= 0) return false;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (name == entry->d_name) return true;
            at += entry->d_reclen;
        }
    }
}

}  // namespace

void RemoveLeftover(const Folder& folder, const std::string& stem) noexcept {
    const std::string name = TempName(stem);
    struct stat there, mine;
    if (Calls().fstatat(folder.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode)) {
        return;
    }
    const File file(
        Calls().openat(folder.Fd(), name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0));
    // One that another conversion still holds is at work, not left over.
    if (!file.IsOpen() || Calls().flock(Descriptor(file), LOCK_EX | LOCK_NB) != 0) return;
    // Found at all, it may be a user's file that differs in case only. Where
    // no listing can tell, it is taken as found, or every new file named
    // from then on would meet it.
    if (ListedExactly(folder, name) == false) return;
    if (Calls().fstat(Descriptor(file), &mine) == 0 && SameFile(mine, there)) RemoveOwn(folder, name, Descriptor(file));
}

ErrorCode RemoveOwn(const Folder& folder, const std::string& name, int fd) noexcept {
    if (Calls().unlinkat(folder.Fd(), name.c_str(), 0) == 0) return 0;
    if (errno != ENOSPC) return errno;
    File opened;
    if (fd < 0) {
        opened = File(
            Calls().openat(folder.Fd(), name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0));
        if (!opened.IsOpen()) return errno;
        fd = Descriptor(opened);
    }
    // Emptied only where no other name keeps its bytes: a new file just
    // linked under the backup's name is that backup.
    struct stat st;
    if (Calls().fstat(fd, &st) != 0) return errno;
    if (st.st_nlink != 1) return ENOSPC;
    if (const ErrorCode error = Truncate(fd, 0)) return error;
    return Calls().unlinkat(folder.Fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace os::posix
