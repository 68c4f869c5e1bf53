// Replacing a file's content on Linux.
//
// Each replacement has one mode, decided once its new content is complete
// (Seal), and reads top to bottom in its own steps below:
//
// - Rename, with the group's sync or with the file's own: an ordinary file
//   gets a new file beside it, written in full, given the old one's
//   identity, made durable, checked and renamed over it, and then the
//   folder is synced, so a crash leaves either the old or the new content.
//   The new file has no name while it is written (O_TMPFILE) where the file
//   system allows, so a crash leaves nothing behind either; it is named
//   just before the rename. Where a sync of the whole file system reaches
//   the device (the kernel's own file systems), one syncfs serves a whole
//   group; elsewhere (FUSE, which passes no syncfs on to its daemon, and
//   what we do not know) each new file is synced itself.
// - In place, with the backup: where a new file cannot stand in for the
//   old one (more than one link, an owner, mode, attribute or flag it
//   cannot be given), the file is rewritten in place, after its old bytes
//   are made durable in a backup beside it (see Backup.h), which the next
//   conversion puts back if the rewrite was cut short.
// - In place, from memory: where not even the backup finds room (a folder
//   that takes no new file), the old bytes are kept in memory only and put
//   back on a failure, which no crash survives.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/File.h"
#include "os/ReplacementGroup.h"
#include "os/posix/Backup.h"
#include "os/posix/FileChecks.h"
#include "os/posix/FileOps.h"
#include "os/posix/SystemCalls.h"

namespace os {

using namespace posix;

struct Replacement::State {
    enum class Mode {
        kUndecided,            // until its new content is complete
        kRenameWithGroupSync,  // renamed over, synced with its whole file system
        kRenameWithFileSync,   // renamed over, the new file synced itself
        kInPlaceWithBackup,    // written over, the old bytes durable beside it first
        kInPlaceFromMemory,    // written over, the old bytes in memory only
    };
    enum class Stage {
        kTaken,   // held, the new content being written
        kSealed,  // the new content complete, the mode decided
        kSynced,  // renamed over: the new file durable
        kPlaced,  // renamed over: in place, only the folder's sync left
    };

    Folder folder;  // where the file lives; the new file goes there too
    std::string folderPath;
    std::string name;   // the file's in folder
    File file;          // the file itself, locked exclusively
    struct stat st {};  // as it was once locked
    FileSystemKind kind;
    bool created = false;  // made by BeginReplace: removed again unless committed
    Mode mode = Mode::kUndecided;
    Stage stage = Stage::kTaken;
    // The new content goes into a file beside the old one where it can,
    // else it is held here until the old file is rewritten in place.
    std::unique_ptr<TempFile> temp;
    std::vector<unsigned char> held;
    std::uint64_t written = 0;
    std::uint64_t pushed = 0;     // of the new file's, sent on to the disk ahead of its sync
    std::uint64_t read = 0;       // of the file's own bytes, by ReadReplaced
    bool leftoverSeenTo = false;  // by a new file that could not be made

    bool Renamed() const noexcept { return mode == Mode::kRenameWithGroupSync || mode == Mode::kRenameWithFileSync; }
};

namespace {

// How much of a new file is written before its bytes are sent on ahead.
constexpr std::uint64_t kPushEvery = std::uint64_t{8} << 20;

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
        RemoveOwn(state.folder, state.name, Descriptor(state.file));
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
    struct stat there;
    if (const ErrorCode error = CheckName(state, *unchangedSince, there)) return error;
    if (!SameFile(state.st, there)) return kFileChanged;
    if (!unchangedSince->coarse) return 0;
    std::uint64_t digest = 0;
    if (const ErrorCode error = DigestOf(Descriptor(state.file), digest)) return error;
    return digest == unchangedSince->digest ? 0 : kFileChanged;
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

// The new content is complete: how it takes the old one's place.
ErrorCode Seal(Replacement::State& state) {
    using Mode = Replacement::State::Mode;
    if (state.stage != Replacement::State::Stage::kTaken) return 0;
    state.stage = Replacement::State::Stage::kSealed;
    if (state.temp && state.st.st_nlink <= 1 &&
        GiveIdentity(Descriptor(state.file), state.temp->Fd(), state.st, state.kind)) {
        state.mode = state.kind.syncfsReachesDevice ? Mode::kRenameWithGroupSync : Mode::kRenameWithFileSync;
        return 0;
    }
    // The backup tells whether there is room for it (kInPlaceFromMemory
    // where not); a new file left by a rename cut short goes either way.
    state.mode = Mode::kInPlaceWithBackup;
    if (!state.leftoverSeenTo && !(state.temp && state.temp->LeftoverSeenTo()))
        RemoveLeftover(state.folder, state.name);
    return state.temp ? TakeBackFromTemp(state) : 0;
}

// Renamed over, the new file durable already: checked, and put in place.
ErrorCode Place(Replacement::State& state, const FileStamp* unchangedSince) {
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
    if (const ErrorCode error = state.temp->Replace(state.name)) return error;
    // The new bytes are in place and the old ones gone from here on; only
    // the rename's own durability is still open.
    state.stage = Replacement::State::Stage::kPlaced;
    state.created = false;
    return 0;
}

// In place: the old bytes durable in the backup (or, without room for one,
// in memory), checked, written over, synced, read back.
ErrorCode RewriteInPlace(Replacement::State& state, const FileStamp* unchangedSince) {
    const int fd = Descriptor(state.file);
    std::vector<unsigned char> saved(static_cast<std::size_t>(state.st.st_size));
    std::size_t old = 0;
    if (const ErrorCode error = ReadAt(fd, saved.data(), saved.size(), 0, old)) return error;
    saved.resize(old);

    Backup backup(state.folder, state.name);
    if (const ErrorCode error = backup.Make(fd, state.st, saved, state.held)) return error;
    if (!backup.Made()) state.mode = Replacement::State::Mode::kInPlaceFromMemory;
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

// The failures of an open for writing where the file might still be read.
bool RefusedForWriting(ErrorCode error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

// The file at path held for writing, and what it is: the steps that
// BeginReplace and BeginRewrite share. rewrite: the file must exist, what
// an interrupted rewrite left is undone first, and writing tells a refusal
// of the write from one of the read.
ErrorCode Take(const String& path, bool rewrite, StatePtr& state, String& backup, bool& writing) {
    writing = !rewrite;
    // A rewrite is done by a group, which sees to it once.
    if (!rewrite) IgnoreFileSizeSignal();
    Target target;
    if (const ErrorCode error = ResolveLinks(PathBytesFromString(path), target)) return error;
    if (target.exists) {
        if (const ErrorCode error = CheckRegular(target.st)) return error;
    } else if (rewrite) {
        return ENOENT;
    }

    state.reset(new Replacement::State);
    if (const ErrorCode error = state->folder.Open(target.folder)) return error;
    state->folderPath = target.folder;
    state->name = target.name;
    if (rewrite) {
        if (const ErrorCode error = RestoreFromBackup(state->folder, state->folderPath, state->name, backup)) {
            return error;
        }
    }

    // No sharing mode on Linux: an exclusive advisory lock stands in, which
    // every reader and writer here asks for.
    const int flags = target.exists ? kFileFlags : kFileFlags | O_CREAT | O_EXCL;
    state->file = File(Calls().openat(state->folder.Fd(), state->name.c_str(), flags, 0666));
    if (!state->file.IsOpen()) {
        const ErrorCode error = errno;
        if (rewrite && RefusedForWriting(error)) {
            const File reading(Calls().openat(state->folder.Fd(), state->name.c_str(),
                                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0));
            if (!reading.IsOpen()) return errno;
            writing = true;
        }
        return error;
    }
    state->created = !target.exists;
    const int fd = Descriptor(state->file);
    if (Calls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another reader (a shared lock) refuses only the write.
        const ErrorCode error = errno;
        if (rewrite && Calls().flock(fd, LOCK_SH | LOCK_NB) == 0) writing = true;
        return error;
    }
    // As it is now that nobody else writes it.
    if (Calls().fstat(fd, &state->st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(state->st)) return error;
    if (rewrite && static_cast<std::uint64_t>(state->st.st_size) >= kReadLimit) return EFBIG;
    if (target.exists && !Writable(state->st)) {
        writing = true;
        return EACCES;
    }
    writing = true;
    state->kind = KindOf(fd);

    if (state->st.st_nlink <= 1) {
        state->temp = std::make_unique<TempFile>(state->folder);
        if (const ErrorCode error = state->temp->Create(state->name, state->st.st_mode)) {
            if (!NoRoomBeside(error)) return error;
            state->leftoverSeenTo = state->temp->LeftoverSeenTo();
            state->temp.reset();
        }
    }
    return 0;
}

}  // namespace

void Replacement::Abandon(State* state) noexcept { AbandonState()(state); }

ErrorCode Replacement::Begin(const String& path, bool rewrite, Replacement& replacement, String& backup,
                             bool& writing) {
    AbandonState()(std::exchange(replacement.state_, nullptr));
    StatePtr state;
    if (const ErrorCode error = Take(path, rewrite, state, backup, writing)) return error;
    replacement.state_ = state.release();
    return 0;
}

FileStamp StampOf(const Replacement& replacement) noexcept {
    const Replacement::State* state = replacement.state_;
    if (state == nullptr) return {};
    FileStamp stamp = posix::StampOf(state->st);
    stamp.coarse = !state->kind.fineClocks;
    return stamp;
}

ErrorCode ReadReplaced(Replacement& replacement, void* buffer, std::size_t count) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return EINVAL;
    std::size_t got = 0;
    if (const ErrorCode error = ReadAt(Descriptor(state->file), static_cast<unsigned char*>(buffer), count,
                                       static_cast<off_t>(state->read), got)) {
        return error;
    }
    state->read += got;
    return got == count ? 0 : EIO;  // the file ended early
}

LargeBlock<std::uint8_t> MapReplaced(const Replacement& replacement) {
    const Replacement::State* state = replacement.state_;
    if (state == nullptr || state->read != 0 || !state->temp || state->st.st_nlink != 1 || !state->kind.fineClocks) {
        return {};
    }
    return MapForReading(state->file, static_cast<std::uint64_t>(state->st.st_size));
}

ErrorCode WriteReplace(Replacement& replacement, const void* data, std::size_t count) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr || state->stage != Replacement::State::Stage::kTaken) return EINVAL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!state->temp) {
        state->held.insert(state->held.end(), bytes, bytes + count);
    } else if (const ErrorCode error = WriteAt(state->temp->Fd(), bytes, count, static_cast<off_t>(state->written))) {
        AbandonState()(std::exchange(replacement.state_, nullptr));
        return error;
    }
    state->written += count;
    // A big file's writes start on their way to the disk while the rest is
    // converted, rather than all at its sync. Advice only: a file system
    // that takes none still gets the sync.
    if (state->temp && state->written - state->pushed >= kPushEvery) {
        Calls().sync_file_range(state->temp->Fd(), static_cast<off_t>(state->pushed),
                                static_cast<off_t>(state->written - state->pushed), SYNC_FILE_RANGE_WRITE);
        state->pushed = state->written;
    }
    return 0;
}

ErrorCode CommitReplace(Replacement& replacement, const FileStamp* unchangedSince) {
    // Done with either way: a failure below releases the file and removes
    // one that BeginReplace made.
    StatePtr state(std::exchange(replacement.state_, nullptr));
    if (!state) return EINVAL;
    if (const ErrorCode error = Seal(*state)) return error;
    if (state->Renamed()) {
        // Alone, the new file is synced itself: data, size and identity on
        // disk before it has a name.
        if (const ErrorCode error = FullSync(state->temp->Fd())) return error;
        if (const ErrorCode error = Place(*state, unchangedSince)) return error;
        return state->folder.Sync(state->temp->Fd());
    }
    if (const ErrorCode error = RewriteInPlace(*state, unchangedSince)) return error;
    state->created = false;
    return 0;
}

bool LockedElsewhere(ErrorCode code) noexcept { return code == EWOULDBLOCK; }

ReplacementGroup::ReplacementGroup() { IgnoreFileSizeSignal(); }

ReplacementGroup::~ReplacementGroup() = default;

ErrorCode ReplacementGroup::Add(Replacement& replacement, bool& added) {
    added = false;
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return EINVAL;
    if (const ErrorCode error = Seal(*state)) {
        AbandonState()(std::exchange(replacement.state_, nullptr));
        return error;
    }
    if (!state->Renamed()) return 0;
    members_.push_back(std::move(replacement));
    added = true;
    return 0;
}

ErrorCode ReplacementGroup::Sync() {
    using Mode = Replacement::State::Mode;
    // One sync of each file system that passes it on to its device: the
    // whole of it, others' writes too, but once for all of the group's
    // files there. Elsewhere each new file is synced itself.
    std::vector<dev_t> synced;
    for (Replacement& member : members_) {
        Replacement::State* state = member.state_;
        if (state == nullptr || state->stage != Replacement::State::Stage::kSealed) return EINVAL;
        const int fd = state->temp->Fd();
        if (state->mode == Mode::kRenameWithFileSync) {
            if (const ErrorCode error = FullSync(fd)) return error;
        } else if (std::find(synced.begin(), synced.end(), state->st.st_dev) == synced.end()) {
            if (Uninterrupted([fd] { return Calls().syncfs(fd); }) != 0) return errno;
            synced.push_back(state->st.st_dev);
        }
    }
    for (Replacement& member : members_) member.state_->stage = Replacement::State::Stage::kSynced;
    return 0;
}

ErrorCode ReplacementGroup::Place(std::size_t index, const FileStamp* unchangedSince) {
    Replacement& member = members_.at(index);
    Replacement::State* state = member.state_;
    if (state == nullptr || state->stage != Replacement::State::Stage::kSynced) return EINVAL;
    const ErrorCode error = os::Place(*state, unchangedSince);
    if (error != 0) AbandonState()(std::exchange(member.state_, nullptr));
    return error;
}

ErrorCode ReplacementGroup::Finish() {
    // A folder named two ways is synced twice; that is all.
    std::vector<std::pair<dev_t, std::string>> synced;
    std::vector<File> replaced;
    replaced.reserve(members_.size());
    ErrorCode first = 0;
    for (Replacement& member : members_) {
        StatePtr state(std::exchange(member.state_, nullptr));
        if (!state || state->stage != Replacement::State::Stage::kPlaced) continue;
        // Held for its lock until here (on FUSE, let go before the rename).
        if (state->file.IsOpen()) replaced.push_back(std::move(state->file));
        std::pair<dev_t, std::string> folder(state->st.st_dev, state->folderPath);
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
        if (const ErrorCode error = state->folder.Sync(state->temp->Fd())) {
            if (first == 0) first = error;
            continue;
        }
        synced.push_back(std::move(folder));
    }
    members_.clear();
    closing_.Close(std::move(replaced));
    return first;
}

}  // namespace os
