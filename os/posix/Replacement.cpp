// Replacing a file's content on Linux.
//
// An ordinary file gets a new file beside it, written and synced in full and
// then renamed over it, so a crash leaves either the old or the new content.
// Where a new file could not stand in for the old one (more than one link,
// an owner, mode or attribute it cannot be given, a folder that takes no new
// file), the file is rewritten in place instead: space is reserved first, the
// old bytes are kept in memory, and any failure puts them back.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/File.h"
#include "os/posix/FileChecks.h"

namespace os {
namespace {

using posix::CheckRegular;
using posix::Descriptor;

std::uint64_t RandomBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // Early in boot: the name needs only to be unlikely, O_EXCL does the rest.
    static std::uint64_t counter = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec)) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15u);
}

// The new content on its way in, removed unless kept.
class TempFile {
public:
    explicit TempFile(int folder) noexcept : folder_(folder) {}
    ~TempFile() {
        if (file_.IsOpen() && !kept_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // ".<name>.<random>.tmp", private to the owner until it is done.
    bool Create(const std::string& target) {
        const std::string stem = "." + target.substr(0, 200) + ".";
        for (int attempt = 0; attempt < 16; ++attempt) {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string name = stem;
            for (std::uint64_t bits = RandomBits(), i = 0; i < 16; ++i, bits >>= 4) {
                name += kDigits[bits & 15];
            }
            name += ".tmp";
            const int fd = ::openat(folder_, name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                    0600);
            if (fd >= 0) {
                name_ = std::move(name);
                file_ = File(fd);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int Fd() const noexcept { return Descriptor(file_); }
    const std::string& Name() const noexcept { return name_; }
    void Keep() noexcept { kept_ = true; }

private:
    int folder_;
    File file_;
    std::string name_;
    bool kept_ = false;
};

}  // namespace

struct Replacement::State {
    File folder;       // where the file lives; temporary files go here too
    File file;         // the file itself, locked exclusively
    std::string name;  // its name in folder
    bool created = false;  // made by BeginReplace: removed again unless committed
    // The new content goes into a file beside the old one where it can,
    // else it is held here until the old file is rewritten in place.
    std::unique_ptr<TempFile> temp;
    std::vector<unsigned char> held;
    std::uint64_t written = 0;
};

namespace {

// Not an errno value: the new file could not carry the old one's identity.
constexpr ErrorCode kRewriteInPlace = -1;

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

constexpr int kFileFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

void IgnoreFileSizeSignal() {
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by
    // default; ignored, the write fails with EFBIG like any other.
    static const bool ignored = (std::signal(SIGXFSZ, SIG_IGN), true);
    (void)ignored;
}

bool Writable(const struct stat& st) {
    // Even root is refused a file that nobody may write, as Windows refuses a
    // read-only file to everyone.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveCreated(Replacement::State& state) {
    // Only if the name still leads to the file this replacement made.
    struct stat mine, there;
    if (::fstat(Descriptor(state.file), &mine) == 0 &&
        ::fstatat(Descriptor(state.folder), state.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(mine, there)) {
        ::unlinkat(Descriptor(state.folder), state.name.c_str(), 0);
    }
}

struct Abandon {
    void operator()(Replacement::State* state) const noexcept {
        if (state == nullptr) return;
        if (state->created) RemoveCreated(*state);
        delete state;  // closing the file releases its lock
    }
};

using StatePtr = std::unique_ptr<Replacement::State, Abandon>;

ErrorCode ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return target.empty() ? ENOENT : 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Follows links in the last part of the path, so that the link stays and its
// target is what gets replaced; a dangling link leads to the file to create.
ErrorCode ResolveLinks(std::string path, std::string& target, struct stat& st, bool& exists) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            target = std::move(path);
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            target = std::move(path);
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

ErrorCode ReadAt(int fd, unsigned char* bytes, std::size_t count, off_t offset, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

ErrorCode WriteAt(int fd, const unsigned char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

ErrorCode Truncate(int fd, std::size_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

ErrorCode Sync(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Claims the blocks for count bytes without changing the length, so that a
// full disk shows before the first byte changes.
ErrorCode Reserve(int fd, std::size_t count) {
    if (count == 0) return 0;
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count)) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) return 0;  // nothing to reserve with
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The names of a file's extended attributes, each ending in a zero byte.
bool ListAttributes(int fd, std::vector<char>& names) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;  // a file system without them has none to keep
        }
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

std::vector<std::string_view> SplitNames(const std::vector<char>& list) {
    std::vector<std::string_view> names;
    for (std::size_t pos = 0; pos < list.size();) {
        const std::string_view name(list.data() + pos);
        if (!name.empty()) names.push_back(name);
        pos += name.size() + 1;
    }
    return names;
}

bool GetAttribute(int fd, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// ACLs are attributes too (system.posix_acl_access), so they come along.
bool CopyAttributes(int from, int to) {
    std::vector<char> fromList, toList, value;
    if (!ListAttributes(from, fromList) || !ListAttributes(to, toList)) return false;
    const std::vector<std::string_view> wanted = SplitNames(fromList);
    // What the new file got by itself (a folder's default ACL) must go.
    for (const std::string_view name : SplitNames(toList)) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.data()) != 0) {
            return false;
        }
    }
    for (const std::string_view name : wanted) {
        if (!GetAttribute(from, name.data(), value) ||
            ::fsetxattr(to, name.data(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Owner and group first, since fchown may clear set-id bits and file
// capabilities, then the attributes, then the mode; the result is checked
// because a set-group-id bit can be dropped without an error.
bool GiveIdentity(int from, int to, const struct stat& st) {
    if (::fchown(to, st.st_uid, st.st_gid) != 0) return false;
    if (!CopyAttributes(from, to)) return false;
    if (::fchmod(to, st.st_mode & 07777) != 0) return false;
    struct stat now;
    return ::fstat(to, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
           (now.st_mode & 07777) == (st.st_mode & 07777);
}

ErrorCode RenameOver(Replacement::State& state, const struct stat& st) {
    TempFile& temp = *state.temp;
    if (st.st_nlink != 1 || !GiveIdentity(Descriptor(state.file), temp.Fd(), st)) return kRewriteInPlace;
    if (const ErrorCode error = Sync(temp.Fd())) return error;
    if (::renameat(Descriptor(state.folder), temp.Name().c_str(), Descriptor(state.folder),
                   state.name.c_str()) != 0) {
        return errno;
    }
    temp.Keep();
    return 0;
}

// The new file could not stand in for the old one after all: its bytes come
// back into memory for a rewrite in place.
ErrorCode TakeBackFromTemp(Replacement::State& state) {
    state.held.resize(static_cast<std::size_t>(state.written));
    std::size_t got = 0;
    if (const ErrorCode error = ReadAt(state.temp->Fd(), state.held.data(), state.held.size(), 0, got)) return error;
    state.temp.reset();
    return got == state.held.size() ? 0 : EIO;
}

void PutBack(int fd, const std::vector<unsigned char>& saved) {
    // Best effort: whatever failed before may fail again.
    WriteAt(fd, saved.data(), saved.size(), 0);
    Truncate(fd, saved.size());
    Sync(fd);
}

ErrorCode RewriteInPlace(int fd, const struct stat& st, const unsigned char* bytes, std::size_t count) {
    std::vector<unsigned char> saved(static_cast<std::size_t>(st.st_size));
    std::size_t old = 0;
    if (const ErrorCode error = ReadAt(fd, saved.data(), saved.size(), 0, old)) return error;
    saved.resize(old);

    if (const ErrorCode error = Reserve(fd, count)) return error;
    // Growing: the new tail first, so that a size limit or a full disk stops
    // the write before any old byte has changed.
    if (count > old) {
        if (const ErrorCode error = WriteAt(fd, bytes + old, count - old, static_cast<off_t>(old))) {
            Truncate(fd, old);
            return error;
        }
    }
    ErrorCode error = WriteAt(fd, bytes, std::min(count, old), 0);
    if (error == 0 && count < old) error = Truncate(fd, count);
    if (error == 0) error = Sync(fd);
    if (error != 0) PutBack(fd, saved);
    return error;
}

}  // namespace

Replacement::Replacement() noexcept : state_(nullptr) {}

Replacement::~Replacement() {
    Abandon()(state_);
}

Replacement::Replacement(Replacement&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this != &other) Abandon()(std::exchange(state_, std::exchange(other.state_, nullptr)));
    return *this;
}

ErrorCode BeginReplace(const String& path, Replacement& replacement) {
    IgnoreFileSizeSignal();
    Abandon()(std::exchange(replacement.state_, nullptr));

    std::string target;
    struct stat st;
    bool exists = false;
    if (const ErrorCode error = ResolveLinks(PathBytesFromString(path), target, st, exists)) return error;
    if (exists) {
        if (const ErrorCode error = CheckRegular(st)) return error;
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
    StatePtr state(new Replacement::State);
    state->name = slash == std::string::npos ? target : target.substr(slash + 1);
    state->folder = File(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!state->folder.IsOpen()) return errno;

    // No sharing mode on Linux: an exclusive advisory lock stands in, which
    // every reader and writer here asks for.
    const int flags = exists ? kFileFlags : kFileFlags | O_CREAT | O_EXCL;
    state->file = File(::openat(Descriptor(state->folder), state->name.c_str(), flags, 0666));
    if (!state->file.IsOpen()) return errno;
    state->created = !exists;

    const int fd = Descriptor(state->file);
    if (::fstat(fd, &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;
    if (exists && !Writable(st)) return EACCES;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;

    if (st.st_nlink == 1) {
        state->temp = std::make_unique<TempFile>(Descriptor(state->folder));
        if (!state->temp->Create(state->name)) state->temp.reset();
    }
    replacement.state_ = state.release();
    return 0;
}

ErrorCode WriteReplace(Replacement& replacement, const void* data, std::size_t count) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return EINVAL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!state->temp) {
        state->held.insert(state->held.end(), bytes, bytes + count);
        state->written += count;
        return 0;
    }
    if (const ErrorCode error = WriteAt(state->temp->Fd(), bytes, count, static_cast<off_t>(state->written))) {
        Abandon()(std::exchange(replacement.state_, nullptr));
        return error;
    }
    state->written += count;
    return 0;
}

ErrorCode CommitReplace(Replacement& replacement) {
    // Done with either way: a failure below releases the file and removes
    // one that BeginReplace made.
    StatePtr state(std::exchange(replacement.state_, nullptr));
    if (!state) return EINVAL;
    const int fd = Descriptor(state->file);

    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    ErrorCode error = state->temp ? RenameOver(*state, st) : kRewriteInPlace;
    if (error == kRewriteInPlace) {
        error = state->temp ? TakeBackFromTemp(*state) : 0;
        if (error == 0) error = RewriteInPlace(fd, st, state->held.data(), state->held.size());
    }
    if (error == 0) state->created = false;
    return error;
}

ErrorCode CommitReplace(Replacement& replacement, const void* data, std::size_t count) {
    if (const ErrorCode error = WriteReplace(replacement, data, count)) return error;
    return CommitReplace(replacement);
}

}  // namespace os
