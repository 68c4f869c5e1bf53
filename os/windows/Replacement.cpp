// Replacing a file's content on Windows.
//
// An ordinary file gets a new hidden file beside it, written, flushed and
// given the old one's attributes and access list, then moved over it with
// MoveFileExW (replace, write through): a crash leaves the old or the new
// content, and at worst the new file under its hidden name, which the next
// conversion of the file removes. Windows has no folder to sync; the
// write-through move is what it offers instead.
//
// A file with more than one hard link, one reached through a symbolic
// link, or one whose attributes or access list a new file cannot be given, is rewritten in place after its old
// bytes are made durable in a backup beside it (see Backup.h), which the
// next conversion puts back if the rewrite was cut short. Where not even
// that can be made, the old bytes are kept in memory only and put back on a
// failure.
#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <utility>
#include <vector>

#include "os/File.h"
#include "os/ReplacementGroup.h"
#include "os/windows/Backup.h"
#include "os/windows/FileChecks.h"
#include "os/windows/FileOps.h"
#include "os/windows/SystemCalls.h"

namespace os {

using namespace windows;

struct Replacement::State {
    String path;      // as given, for the move
    PathParts parts;  // of its full form
    File file;        // held: nobody else reads or writes it meanwhile
    bool created = false;
    FileStamp stamp;                  // as it was taken
    std::vector<unsigned char> held;  // the new content, complete before anything is replaced
};

namespace {

// Not a system error code: the new file could not carry the old one's identity.
constexpr ErrorCode kRewriteInPlace = -1;

constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct AbandonState {
    void operator()(Replacement::State* state) const noexcept {
        if (state == nullptr) return;
        if (state->created && state->file.IsOpen()) MarkDeleted(state->file);
        delete state;
    }
};
using StatePtr = std::unique_ptr<Replacement::State, AbandonState>;

// The attributes that a new file can carry, and the access list as it stands
// (protected from the folder's or taking from it).
bool GiveIdentity(const File& from, const File& to, const BY_HANDLE_FILE_INFORMATION& info) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(Handle(from), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const bool given = dacl == nullptr || ::SetSecurityInfo(Handle(to), SE_FILE_OBJECT, which, nullptr, nullptr, dacl,
                                                            nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    if (!given) return false;

    FILE_BASIC_INFO basic{};
    basic.FileAttributes = info.dwFileAttributes & kCarriedAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!Calls().setFileInformationByHandle(Handle(to), FileBasicInfo, &basic, sizeof basic)) return false;
    BY_HANDLE_FILE_INFORMATION now;
    return ::GetFileInformationByHandle(Handle(to), &now) &&
           (now.dwFileAttributes & kCarriedAttributes) == (info.dwFileAttributes & kCarriedAttributes);
}

// Right before the file is replaced: it must still be the one read, and
// still stand under its name.
ErrorCode CheckUnchanged(const Replacement::State& state, const FileStamp* unchangedSince) {
    if (unchangedSince == nullptr) return 0;
    BY_HANDLE_FILE_INFORMATION mine, there;
    if (!::GetFileInformationByHandle(Handle(state.file), &mine)) return LastError();
    const File named =
        Own(::CreateFileW(SystemPath(state.path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!named.IsOpen()) {
        const ErrorCode error = LastError();
        return error == ERROR_FILE_NOT_FOUND ? kFileChanged : error;
    }
    if (!::GetFileInformationByHandle(Handle(named), &there)) return LastError();
    const bool same = mine.dwVolumeSerialNumber == there.dwVolumeSerialNumber && FileIndex(mine) == FileIndex(there);
    return same && StampOf(mine) == *unchangedSince ? 0 : kFileChanged;
}

ErrorCode MoveOver(Replacement::State& state, const BY_HANDLE_FILE_INFORMATION& info, const FileStamp* unchangedSince) {
    // A link (symbolic, or a junction) stays one: the move would put a
    // file in its place, so its target is rewritten in place instead.
    const DWORD named = ::GetFileAttributesW(SystemPath(state.path));
    if (info.nNumberOfLinks != 1 || (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))) {
        return kRewriteInPlace;
    }
    NewFile temp;
    // A folder that takes no new file leaves only the rewrite in place.
    if (const ErrorCode error = temp.CreateTemporary(state.parts, GENERIC_READ | GENERIC_WRITE | WRITE_DAC | DELETE)) {
        return NoRoomBeside(error) ? kRewriteInPlace : error;
    }
    if (const ErrorCode error = WriteAll(temp.Get(), state.held.data(), state.held.size())) {
        return IsFull(error) ? kRewriteInPlace : error;
    }
    if (!GiveIdentity(state.file, temp.Get(), info)) return kRewriteInPlace;
    if (const ErrorCode error = Flush(temp.Get())) return error;
    if (const ErrorCode error = CheckUnchanged(state, unchangedSince)) return error;
    // Windows replaces no name that any handle holds open, so the hold ends
    // here; a program that opens the file in the instant before the move
    // makes the move fail, and keeps its bytes.
    temp.Close();
    state.file.Close();
    if (!Calls().moveFileEx(SystemPath(temp.Path()), SystemPath(state.path),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const ErrorCode error = LastError();
        Calls().deleteFile(SystemPath(temp.Path()));
        if (state.created) Calls().deleteFile(SystemPath(state.path));
        state.created = false;
        return error;
    }
    return 0;
}

ErrorCode RewriteInPlace(Replacement::State& state, const BY_HANDLE_FILE_INFORMATION& info,
                         const FileStamp* unchangedSince) {
    std::vector<unsigned char> saved;
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (const ErrorCode error = ReadWhole(state.file, static_cast<std::size_t>(size), saved)) return error;
    Backup backup(state.parts);
    if (const ErrorCode error = backup.Make(info, saved, state.held)) return error;
    // As late as can be: a change after the old bytes were read shows too.
    if (const ErrorCode error = CheckUnchanged(state, unchangedSince)) {
        backup.Remove();
        return error;
    }
    const ErrorCode error = WriteOver(state.file, state.held);
    if (error == 0 || WriteOver(state.file, saved) == 0) backup.Remove();
    return error;
}

}  // namespace

void Replacement::Abandon(State* state) noexcept { AbandonState()(state); }

namespace {

// The file at path held for writing: the steps that BeginReplace and
// BeginRewrite share. rewrite: the file must exist, what an interrupted
// rewrite left is undone first, and writing tells a refusal of the write
// from one of the read.
ErrorCode Take(const String& path, bool rewrite, StatePtr& state, String& backup, bool& writing) {
    writing = !rewrite;
    state.reset(new Replacement::State);
    state->path = path;
    state->parts = SplitPath(FullPathName(path));
    if (rewrite) {
        if (const ErrorCode error = RestoreFromBackup(path, state->parts, backup)) return error;
    }

    // Held with deletion shared only, so that the move can replace it; the
    // file is never opened for writing by anyone else meanwhile.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    state->file = Own(Calls().createFile(SystemPath(path), kAccess, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!state->file.IsOpen()) {
        const ErrorCode error = LastError();
        if (rewrite) {
            // Readable still (read-only, or held by another reader): the
            // write is what is refused.
            if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
                File reading;
                std::uint64_t size = 0;
                writing = OpenForReading(path, reading, size) == 0;
            }
            return error;
        }
        if (error != ERROR_FILE_NOT_FOUND) return error;
        state->file = Own(Calls().createFile(SystemPath(path), kAccess, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!state->file.IsOpen()) return LastError();
        state->created = true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (const ErrorCode error = CheckDiskFile(state->file, info)) return error;
    state->stamp = windows::StampOf(info);
    if (rewrite && state->stamp.size >= kReadLimit) return ERROR_FILE_TOO_LARGE;
    writing = true;
    // An administrator may write a read-only file; the attribute still refuses it here.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    // What an earlier conversion of this file left when it was cut short.
    RemoveLeftover(state->parts);
    return 0;
}

}  // namespace

ErrorCode Replacement::Begin(const String& path, bool rewrite, Replacement& replacement, String& backup,
                             bool& writing) {
    AbandonState()(std::exchange(replacement.state_, nullptr));
    StatePtr state;
    if (const ErrorCode error = Take(path, rewrite, state, backup, writing)) return error;
    replacement.state_ = state.release();
    return 0;
}

FileStamp StampOf(const Replacement& replacement) noexcept {
    return replacement.state_ == nullptr ? FileStamp{} : replacement.state_->stamp;
}

ErrorCode ReadReplaced(Replacement& replacement, void* buffer, std::size_t count) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    return ReadExact(state->file, buffer, count);
}

LargeBlock<std::uint8_t> MapReplaced(const Replacement&) { return {}; }

ErrorCode WriteReplace(Replacement& replacement, const void* data, std::size_t count) {
    Replacement::State* state = replacement.state_;
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const unsigned char*>(data);
    try {
        state->held.insert(state->held.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        AbandonState()(std::exchange(replacement.state_, nullptr));
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

ErrorCode CommitReplace(Replacement& replacement, const FileStamp* unchangedSince) {
    StatePtr state(std::exchange(replacement.state_, nullptr));
    if (!state) return ERROR_INVALID_PARAMETER;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(Handle(state->file), &info)) return LastError();
    ErrorCode error = MoveOver(*state, info, unchangedSince);
    if (error == kRewriteInPlace) error = RewriteInPlace(*state, info, unchangedSince);
    if (error == 0) state->created = false;
    return error;
}

bool LockedElsewhere(ErrorCode code) noexcept { return code == ERROR_SHARING_VIOLATION; }

// Windows keeps its sequence for each file: one file is moved over one
// flushed file at a time, each committed alone.
ReplacementGroup::ReplacementGroup() = default;

ReplacementGroup::~ReplacementGroup() = default;

ErrorCode ReplacementGroup::Add(Replacement& replacement, bool& added) {
    added = false;
    return replacement.state_ == nullptr ? ERROR_INVALID_PARAMETER : 0;
}

ErrorCode ReplacementGroup::Sync() { return members_.empty() ? 0 : ERROR_INVALID_PARAMETER; }

ErrorCode ReplacementGroup::Place(std::size_t, const FileStamp*) { return ERROR_INVALID_PARAMETER; }

ErrorCode ReplacementGroup::Finish() { return members_.empty() ? 0 : ERROR_INVALID_PARAMETER; }

}  // namespace os
