// Replacing a file's content on Linux.
//
// An ordinary file gets a new file beside it, written and synced in full and
// then renamed over it, so a crash leaves either the old or the new content.
// The new file has no name while it is written (O_TMPFILE) where the file
// system allows, so a crash leaves nothing behind either; it is named just
// before the rename. After the rename the folder is synced, so that the
// rename survives a power cut.
//
// Where a new file cannot stand in for the old one (more than one link, an
// owner, mode, attribute or flag it cannot be given), the file is rewritten
// in place instead, after its old bytes are made durable in a backup beside
// it (see Backup.h), which the next conversion puts back if the rewrite
// was cut short. Where not even that can be made (a folder that takes no
// new file), the rewrite in place keeps the old bytes in memory only and
// puts them back on a failure, which no crash survives.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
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
#include "os/posix/Backup.h"
#include "os/posix/FileChecks.h"
#include "os/posix/FileOps.h"
#include "os/posix/SystemCalls.h"

namespace os {

using namespace posix;

struct Replacement::State {
    Folder folder;  // where the file lives; the new file goes there too
    std::string folderPath;
    dev_t device = 0;      // of the file system it is on
    File file;             // the file itself, locked exclusively
    std::string name;      // its name in folder
    bool created = false;  // made by BeginReplace: removed again unless committed
    // The new content goes into a file beside the old one where it can,
    // else it is held here until the old file is rewritten in place.
    std::unique_ptr<TempFile> temp;
    std::vector<unsigned char> held;
    std::uint64_t written = 0;
    FileSystemKind kind;     // of the file system the new file is on, once sealed
    bool sealed = false;     // the new file has the old one's identity
    bool renamable = false;  // and can be renamed over it
    bool placed = false;     // and was: only the folder's sync is left
};

namespace {

constexpr int kFileFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// The chattr flags that a new file can be given as well; the others are
// either refused for writing (immutable, append-only) or not ours to set.
constexpr int kCarriedFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL;

bool Writable(const struct stat& st) {
    // Even root is refused a file that nobody may write, as Windows refuses a
    // read-only file to everyone.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

void RemoveCreated(Replacement::State& state) {
    // Only if the name still leads to the file this replacement made.
    struct stat mine, there;
    if (Calls().fstat(Descriptor(state.file), &mine) == 0 &&
        Calls().fstatat(state.folder.Fd(), state.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(mine, there)) {
        Calls().unlinkat(state.folder.Fd(), state.name.c_str(), 0);
    }
}

struct AbandonState {
    void operator()(Replacement::State* state) const noexcept {
        if (state == nullptr) return;
        if (state->created) RemoveCreated(*state);
        delete state;  // closing the file releases its lock
    }
};

using StatePtr = std::unique_ptr<Replacement::State, AbandonState>;

// The names of a file's extended attributes, each ending in a zero byte.
bool ListAttributes(int fd, std::vector<char>& names) {
    for (;;) {
        const ssize_t size = Calls().flistxattr(fd, nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;  // a file system without them has none to keep
        }
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = Calls().flistxattr(fd, names.data(), names.size());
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
        const ssize_t size = Calls().fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = Calls().fgetxattr(fd, name, value.data(), value.size());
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
            Calls().fremovexattr(to, name.data()) != 0) {
            return false;
        }
    }
    for (const std::string_view name : wanted) {
        if (!GetAttribute(from, name.data(), value) ||
            Calls().fsetxattr(to, name.data(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

bool CopyFlags(int from, int to) {
    int flags = 0;
    // A file system without them has none to keep.
    if (Calls().getflags(from, &flags) != 0) return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
    const int carried = flags & kCarriedFlags;
    if (carried == 0) return true;
    int now = 0;
    if (Calls().getflags(to, &now) != 0) return false;
    const int wanted = (now & ~kCarriedFlags) | carried;
    return Calls().setflags(to, &wanted) == 0 && Calls().getflags(to, &now) == 0 && (now & kCarriedFlags) == carried;
}

// A refusal to set what the file system does not keep: it does not
// implement it, or it has no owners and takes modes from the mount.
bool Immaterial(ErrorCode error, const FileSystemKind& kind) {
    return error == ENOSYS || error == EOPNOTSUPP || (error == EPERM && kind.ownerless);
}

// Owner and group first, since fchown may clear set-id bits and file
// capabilities, then the attributes, flags and mode; the result is checked
// because a set-group-id bit can be dropped without an error. What the new
// file has already is not set again.
bool GiveIdentity(int from, int to, const struct stat& st, const FileSystemKind& kind) {
    struct stat now;
    if (Calls().fstat(to, &now) != 0) return false;
    bool owner = true, mode = true;  // whether each must come out as the old file's
    if (now.st_uid != st.st_uid || now.st_gid != st.st_gid) {
        if (Calls().fchown(to, st.st_uid, st.st_gid) != 0) {
            if (!Immaterial(errno, kind)) return false;
            owner = false;
        } else if (Calls().fstat(to, &now) != 0) {
            return false;
        }
    }
    if (!CopyAttributes(from, to)) return false;
    if (!CopyFlags(from, to)) return false;
    if ((now.st_mode & 07777) != (st.st_mode & 07777)) {
        if (Calls().fchmod(to, st.st_mode & 07777) != 0) {
            if (!Immaterial(errno, kind)) return false;
            mode = false;
        } else if (Calls().fstat(to, &now) != 0) {
            return false;
        }
    }
    return (!owner || (now.st_uid == st.st_uid && now.st_gid == st.st_gid)) &&
           (!mode || (now.st_mode & 07777) == (st.st_mode & 07777));
}

// The file's bytes as they are now, as a digest.
ErrorCode DigestOf(int fd, std::uint64_t& digest) {
    ContentDigest content;
    std::vector<unsigned char> piece(std::size_t{1} << 16);
    for (off_t offset = 0;;) {
        std::size_t got = 0;
        if (const ErrorCode error = ReadAt(fd, piece.data(), piece.size(), offset, got)) return error;
        content.Add(piece.data(), got);
        if (got < piece.size()) break;
        offset += static_cast<off_t>(got);
    }
    digest = content.Value();
    return 0;
}

// Whether the name still leads to the file as it was read.
ErrorCode CheckName(const Replacement::State& state, const FileStamp& read, struct stat& there) {
    if (Calls().fstatat(state.folder.Fd(), state.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? kFileChanged : errno;
    }
    FileStamp now = StampOf(there);
    now.coarse = read.coarse;
    now.digest = read.digest;
    return now == read ? 0 : kFileChanged;
}

// Right before the file is replaced: it must still be the one read, and
// still stand under its name (another program may have put a new file
// there, and the rename would lose it). Where the clocks cannot show a
// change, its bytes must be too: they are read again, held locked.
ErrorCode CheckUnchanged(const Replacement::State& state, const FileStamp* unchangedSince) {
    if (unchangedSince == nullptr) return 0;
    struct stat mine, there;
    if (Calls().fstat(Descriptor(state.file), &mine) != 0) return errno;
    if (const ErrorCode error = CheckName(state, *unchangedSince, there)) return error;
    if (!SameFile(mine, there)) return kFileChanged;
    if (!unchangedSince->coarse) return 0;
    std::uint64_t digest = 0;
    if (const ErrorCode error = DigestOf(Descriptor(state.file), digest)) return error;
    return digest == unchangedSince->digest ? 0 : kFileChanged;
}

// Whether the new file can stand in for the old one, given its identity.
bool Seal(Replacement::State& state, const struct stat& st) {
    state.sealed = true;
    if (state.temp) state.kind = KindOf(state.temp->Fd());
    state.renamable =
        state.temp && st.st_nlink == 1 && GiveIdentity(Descriptor(state.file), state.temp->Fd(), st, state.kind);
    return state.renamable;
}

// The synced new file renamed over the old one while that is unchanged.
ErrorCode Place(Replacement::State& state, const FileStamp* unchangedSince) {
    TempFile& temp = *state.temp;
    if (const ErrorCode error = CheckUnchanged(state, unchangedSince)) return error;
    if (state.kind.renameMovesOpenFileAside) {
        // Let go of it first, or a cut inside the rename leaves no file
        // under its name; what the lock kept off, the name's stamp now
        // checks for, right before the rename.
        state.file.Close();
        struct stat there;
        if (unchangedSince != nullptr) {
            if (const ErrorCode error = CheckName(state, *unchangedSince, there)) return error;
        }
    }
    if (const ErrorCode error = temp.Replace(state.name)) return error;
    // The new bytes are in place and the old ones gone from here on; only
    // the rename's own durability is still open.
    state.placed = true;
    state.created = false;
    return 0;
}

// The new file could not stand in for the old one after all: its bytes come
// back into memory for a rewrite in place.
ErrorCode TakeBackFromTemp(Replacement::State& state) {
    state.held.resize(static_cast<std::size_t>(state.written));
    std::size_t got = 0;
    if (const ErrorCode error = ReadAt(state.temp->Fd(), state.held.data(), state.held.size(), 0, got)) {
        return error;
    }
    state.temp.reset();
    return got == state.held.size() ? 0 : EIO;
}

ErrorCode RewriteInPlace(Replacement::State& state, const struct stat& st, const FileStamp* unchangedSince) {
    const int fd = Descriptor(state.file);
    std::vector<unsigned char> saved(static_cast<std::size_t>(st.st_size));
    std::size_t old = 0;
    if (const ErrorCode error = ReadAt(fd, saved.data(), saved.size(), 0, old)) return error;
    saved.resize(old);

    Backup backup(state.folder, state.name);
    if (const ErrorCode error = backup.Make(fd, st, saved, state.held)) return error;
    // As late as can be: a change after the old bytes were read shows too.
    if (const ErrorCode error = CheckUnchanged(state, unchangedSince)) {
        backup.Remove();
        return error;
    }
    ErrorCode error = WriteOver(fd, saved, state.held);
    if (error != 0) {
        if (PutBack(fd, saved) == 0) backup.Remove();
        return error;
    }
    // Another program that wrote the file meanwhile (the lock holds off
    // only those that ask for it) leaves a mix: then the backup stays, as
    // after a crash, and the next conversion tells.
    std::vector<unsigned char> now(state.held.size() + 1);
    std::size_t got = 0;
    if ((error = ReadAt(fd, now.data(), now.size(), 0, got)) != 0) {
        if (PutBack(fd, saved) == 0) backup.Remove();
        return error;
    }
    if (got != state.held.size() || !std::equal(state.held.begin(), state.held.end(), now.begin())) return kFileChanged;
    backup.Remove();
    return 0;
}

}  // namespace

void Replacement::Abandon(State* state) noexcept { AbandonState()(state); }

ErrorCode BeginReplace(const String& path, Replacement& replacement) {
    IgnoreFileSizeSignal();
    AbandonState()(std::exchange(replacement.state_, nullptr));

    Target target;
    if (const ErrorCode error = ResolveLinks(PathBytesFromString(path), target)) return error;
    if (target.exists) {
        if (const ErrorCode error = CheckRegular(target.st)) return error;
    }

    StatePtr state(new Replacement::State);
    if (const ErrorCode error = state->folder.Open(target.folder)) return error;
    state->folderPath = target.folder;
    state->name = target.name;

    // No sharing mode on Linux: an exclusive advisory lock stands in, which
    // every reader and writer here asks for.
    const int flags = target.exists ? kFileFlags : kFileFlags | O_CREAT | O_EXCL;
    state->file = File(Calls().openat(state->folder.Fd(), state->name.c_str(), flags, 0666));
    if (!state->file.IsOpen()) return errno;
    state->created = !target.exists;

    const int fd = Descriptor(state->file);
    struct stat st;
    if (Calls().fstat(fd, &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;
    if (target.exists && !Writable(st)) return EACCES;
    state->device = st.st_dev;
    if (Calls().flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;

    // What an earlier conversion of this file left when it was cut short.
    RemoveLeftover(state->folder, state->name);
    if (st.st_nlink == 1) {
        state->temp = std::make_unique<TempFile>(state->folder);
        if (const ErrorCode error = state->temp->Create(state->name)) {
            if (!NoRoomBeside(error)) return error;
            state->temp.reset();
        }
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
    } else if (const ErrorCode error = WriteAt(state->temp->Fd(), bytes, count, static_cast<off_t>(state->written))) {
        AbandonState()(std::exchange(replacement.state_, nullptr));
        return error;
    }
    state->written += count;
    return 0;
}

ErrorCode CommitReplace(Replacement& replacement, const FileStamp* unchangedSince) {
    // Done with either way: a failure below releases the file and removes
    // one that BeginReplace made.
    StatePtr state(std::exchange(replacement.state_, nullptr));
    if (!state) return EINVAL;

    struct stat st;
    if (Calls().fstat(Descriptor(state->file), &st) != 0) return errno;
    if (state->sealed ? state->renamable : Seal(*state, st)) {
        // Data, size and identity on disk before the file has a name.
        if (const ErrorCode error = FullSync(state->temp->Fd())) return error;
        if (const ErrorCode error = Place(*state, unchangedSince)) return error;
        return state->folder.Sync(state->temp->Fd());
    }
    ErrorCode error = state->temp ? TakeBackFromTemp(*state) : 0;
    if (error == 0) error = RewriteInPlace(*state, st, unchangedSince);
    if (error == 0) state->created = false;
    return error;
}

ErrorCode SealReplace(Replacement& replacement, bool& renamable) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return EINVAL;
    struct stat st;
    if (Calls().fstat(Descriptor(state->file), &st) != 0) {
        const ErrorCode error = errno;
        AbandonState()(std::exchange(replacement.state_, nullptr));
        return error;
    }
    renamable = Seal(*state, st);
    return 0;
}

ErrorCode SyncSealed(std::span<Replacement* const> replacements) {
    // One sync of each file system they are on, where that reaches its
    // device: the whole of it, others' writes too, but once for all of
    // them. Elsewhere (FUSE) only a sync of the file itself gets through.
    std::vector<dev_t> synced;
    for (Replacement* replacement : replacements) {
        const Replacement::State* state = replacement->state_;
        if (state == nullptr || !state->renamable) return EINVAL;
        const int fd = state->temp->Fd();
        if (!state->kind.syncfsReachesDevice) {
            if (const ErrorCode error = FullSync(fd)) return error;
            continue;
        }
        const dev_t device = state->device;
        if (std::find(synced.begin(), synced.end(), device) != synced.end()) continue;
        if (Uninterrupted([fd] { return Calls().syncfs(fd); }) != 0) return errno;
        synced.push_back(device);
    }
    return 0;
}

ErrorCode PlaceReplace(Replacement& replacement, const FileStamp* unchangedSince) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr || !state->renamable) return EINVAL;
    const ErrorCode error = Place(*state, unchangedSince);
    if (error != 0) AbandonState()(std::exchange(replacement.state_, nullptr));
    return error;
}

ErrorCode SyncPlaced(std::span<Replacement* const> replacements, Closing& closing) {
    // A folder named two ways is synced twice; that is all.
    std::vector<std::pair<dev_t, std::string>> synced;
    std::vector<File> replaced;
    replaced.reserve(replacements.size());
    ErrorCode first = 0;
    for (Replacement* replacement : replacements) {
        StatePtr state(std::exchange(replacement->state_, nullptr));
        if (!state || !state->placed) {
            if (first == 0) first = EINVAL;
            continue;
        }
        // Held for its lock until here (on FUSE, let go before the rename).
        if (state->file.IsOpen()) replaced.push_back(std::move(state->file));
        std::pair<dev_t, std::string> folder(state->device, state->folderPath);
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
        if (const ErrorCode error = state->folder.Sync(state->temp->Fd())) {
            if (first == 0) first = error;
            continue;
        }
        synced.push_back(std::move(folder));
    }
    closing.Close(std::move(replaced));
    return first;
}

ErrorCode CommitReplace(Replacement& replacement, const void* data, std::size_t count) {
    if (const ErrorCode error = WriteReplace(replacement, data, count)) return error;
    return CommitReplace(replacement);
}

}  // namespace os
