// Replacing a file's content on Windows.
//
// An ordinary file gets a new hidden file beside it, written, flushed and
// given the old one's attributes and access list, then moved over it with
// MoveFileExW (replace, write through): a crash leaves the old or the new
// content, and at worst the new file under its hidden name. Windows has no
// folder to sync; the write-through move is what it offers instead.
//
// A file with more than one hard link, one reached through a symbolic
// link, or one whose attributes or access list a new file cannot be given, is rewritten in place after its old
// bytes are made durable in the backup ".<name>.palvorin-backup" (the
// format of os/BackupFormat.h), which the next read puts back if the
// rewrite was cut short. Where not even that can be made, the old bytes are
// kept in memory only and put back on a failure.
#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <utility>
#include <vector>

#include "os/BackupFormat.h"
#include "os/File.h"
#include "os/windows/Files.h"
#include "os/windows/SystemCalls.h"

namespace os {

using namespace windows;

struct Replacement::State {
    String path;         // as given, for the move
    PathParts parts;     // of its full form
    File file;           // held: nobody else reads or writes it meanwhile
    bool created = false;
    std::vector<unsigned char> held;  // the new content, complete before anything is replaced
};

namespace {

// Not a system error code: the new file could not carry the old one's identity.
constexpr ErrorCode kRewriteInPlace = -1;

constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

ErrorCode MarkDeleted(const File& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return Calls().setFileInformationByHandle(Handle(file), FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : LastError();
}

struct AbandonState {
    void operator()(Replacement::State* state) const noexcept {
        if (state == nullptr) return;
        if (state->created && state->file.IsOpen()) MarkDeleted(state->file);
        delete state;
    }
};
using StatePtr = std::unique_ptr<Replacement::State, AbandonState>;

// A new file beside the playlist, gone again unless Keep() is called.
class NewFile {
public:
    ~NewFile() {
        if (file_.IsOpen() && !kept_) MarkDeleted(file_);
    }
    ErrorCode Create(const String& path, DWORD access) {
        path_ = path;
        file_ = Own(Calls().createFile(Wide(path), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        return file_.IsOpen() ? 0 : LastError();
    }
    // A free name of the form ".<name>.<random>.tmp".
    ErrorCode CreateTemporary(const PathParts& parts, DWORD access) {
        static unsigned counter = 0;
        ErrorCode error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
             ++attempt) {
            const unsigned long long random =
                ::GetTickCount64() * 2654435761u ^ (std::uint64_t{::GetCurrentProcessId()} << 32) ^ ++counter;
            wchar_t hex[17];
            for (int k = 0; k < 16; ++k) hex[k] = L"0123456789abcdef"[(random >> (60 - 4 * k)) & 15];
            hex[16] = 0;
            error = Create(parts.folder + u"." + parts.name.substr(0, 200) + u"." +
                               String(reinterpret_cast<const char16_t*>(hex)) + u".tmp",
                           access);
        }
        return error;
    }
    const File& Get() const noexcept { return file_; }
    const String& Path() const noexcept { return path_; }
    // Closed under its name, which stays.
    void Keep() noexcept {
        kept_ = true;
        file_.Close();
    }
    // Closed; the caller moves or removes the name.
    void Close() noexcept { Keep(); }

private:
    String path_;
    File file_;
    bool kept_ = false;
};

ErrorCode Flush(const File& file) {
    return Calls().flushFileBuffers(Handle(file)) ? 0 : LastError();
}

bool IsFull(ErrorCode error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE;
}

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
    const File named = Own(::CreateFileW(Wide(state.path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!named.IsOpen()) {
        const ErrorCode error = LastError();
        return error == ERROR_FILE_NOT_FOUND ? kFileChanged : error;
    }
    if (!::GetFileInformationByHandle(Handle(named), &there)) return LastError();
    const bool same = mine.dwVolumeSerialNumber == there.dwVolumeSerialNumber && FileIndex(mine) == FileIndex(there);
    return same && StampOf(mine) == *unchangedSince ? 0 : kFileChanged;
}

ErrorCode MoveOver(Replacement::State& state, const BY_HANDLE_FILE_INFORMATION& info,
                   const FileStamp* unchangedSince) {
    // A link (symbolic, or a junction) stays one: the move would put a
    // file in its place, so its target is rewritten in place instead.
    const DWORD named = ::GetFileAttributesW(Wide(state.path));
    if (info.nNumberOfLinks != 1 || (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))) {
        return kRewriteInPlace;
    }
    NewFile temp;
    // A folder that takes no new file leaves only the rewrite in place.
    if (temp.CreateTemporary(state.parts, GENERIC_READ | GENERIC_WRITE | WRITE_DAC | DELETE) != 0) {
        return kRewriteInPlace;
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
    if (!Calls().moveFileEx(Wide(temp.Path()), Wide(state.path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const ErrorCode error = LastError();
        Calls().deleteFile(Wide(temp.Path()));
        if (state.created) Calls().deleteFile(Wide(state.path));
        state.created = false;
        return error;
    }
    return 0;
}

ErrorCode WriteOver(const File& file, const std::vector<unsigned char>& bytes) {
    if (const ErrorCode error = SeekToStart(file)) return error;
    if (const ErrorCode error = WriteAll(file, bytes.data(), bytes.size())) return error;
    if (!Calls().setEndOfFile(Handle(file))) return LastError();
    return Flush(file);
}

ErrorCode ReadWhole(const File& file, std::size_t size, std::vector<unsigned char>& bytes) {
    // One byte more than expected shows a file that grew meanwhile.
    bytes.resize(size + 1);
    std::size_t got = 0;
    if (const ErrorCode error = SeekToStart(file)) return error;
    if (const ErrorCode error = ReadUpTo(file, bytes.data(), bytes.size(), got)) return error;
    bytes.resize(got);
    return 0;
}

// The backup durable before the first old byte changes; where there is no
// room for one, none (0 too) and the rewrite goes on unprotected.
ErrorCode MakeBackup(const Replacement::State& state, const BY_HANDLE_FILE_INFORMATION& info,
                     const std::vector<unsigned char>& old, bool& made) {
    made = false;
    NewFile backup;
    const ErrorCode created = backup.Create(BackupPath(state.parts), GENERIC_WRITE | DELETE);
    if (created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) return created;
    if (created != 0) return 0;
    const std::vector<unsigned char> head = backup::EncodeHeader(info.dwVolumeSerialNumber, FileIndex(info), old,
                                                                 state.held);
    ErrorCode error = WriteAll(backup.Get(), head.data(), head.size());
    if (error == 0) error = WriteAll(backup.Get(), old.data(), old.size());
    if (error == 0) error = WriteAll(backup.Get(), state.held.data(), state.held.size());
    if (IsFull(error)) return 0;
    if (error == 0) error = Flush(backup.Get());
    if (error != 0) return error;
    backup.Keep();
    made = true;
    return 0;
}

ErrorCode RewriteInPlace(Replacement::State& state, const BY_HANDLE_FILE_INFORMATION& info,
                         const FileStamp* unchangedSince) {
    std::vector<unsigned char> saved;
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (const ErrorCode error = ReadWhole(state.file, static_cast<std::size_t>(size), saved)) return error;
    bool made = false;
    if (const ErrorCode error = MakeBackup(state, info, saved, made)) return error;
    const String backupPath = BackupPath(state.parts);
    const auto removeBackup = [&] {
        if (made) Calls().deleteFile(Wide(backupPath));
    };
    // As late as can be: a change after the old bytes were read shows too.
    if (const ErrorCode error = CheckUnchanged(state, unchangedSince)) {
        removeBackup();
        return error;
    }
    const ErrorCode error = WriteOver(state.file, state.held);
    if (error == 0 || WriteOver(state.file, saved) == 0) removeBackup();
    return error;
}

}  // namespace

void Replacement::Abandon(State* state) noexcept {
    AbandonState()(state);
}

ErrorCode BeginReplace(const String& path, Replacement& replacement) {
    AbandonState()(std::exchange(replacement.state_, nullptr));
    StatePtr state(new Replacement::State);
    state->path = path;
    state->parts = SplitPath(FullPathName(path));

    // Held with deletion shared only, so that the move can replace it; the
    // file is never opened for writing by anyone else meanwhile.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    state->file = Own(Calls().createFile(Wide(path), kAccess, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!state->file.IsOpen()) {
        const ErrorCode error = LastError();
        if (error != ERROR_FILE_NOT_FOUND) return error;
        state->file = Own(Calls().createFile(Wide(path), kAccess, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!state->file.IsOpen()) return LastError();
        state->created = true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (const ErrorCode error = CheckDiskFile(state->file, info)) return error;
    // An administrator may write a read-only file; the attribute still refuses it here.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    replacement.state_ = state.release();
    return 0;
}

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

ErrorCode CommitReplace(Replacement& replacement, const void* data, std::size_t count) {
    if (const ErrorCode error = WriteReplace(replacement, data, count)) return error;
    return CommitReplace(replacement);
}

ErrorCode RestoreInterrupted(const String& path, String& backupName) {
    const PathParts parts = SplitPath(FullPathName(path));
    const String name = BackupPath(parts);
    // Whatever fails before a backup is found fails again when the file is
    // opened for reading, with the error of that.
    // Only a file on a disk has a backup; a device's name must not lead to a
    // look-up beside it.
    {
        const File probe = Own(::CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!probe.IsOpen() || CheckDiskFile(probe, info) != 0) return 0;
    }
    const DWORD attributes = ::GetFileAttributesW(Wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const ErrorCode error = LastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    backupName = name;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kBackupMismatch;

    std::vector<unsigned char> saved;
    {
        const File file = Own(Calls().createFile(Wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen()) return LastError();
        BY_HANDLE_FILE_INFORMATION info;
        if (const ErrorCode error = CheckDiskFile(file, info)) return kBackupMismatch;
        if (const ErrorCode error = ReadWhole(file, info.nFileSizeLow, saved)) return error;
    }
    backup::Header header;
    if (!backup::Decode(saved, header)) return kBackupMismatch;

    const File file = Own(Calls().createFile(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (const ErrorCode error = CheckDiskFile(file, info)) return error;
    if (info.dwVolumeSerialNumber != header[backup::kDevice] || FileIndex(info) != header[backup::kInode]) {
        return kBackupMismatch;
    }
    std::vector<unsigned char> now;
    if (const ErrorCode error = ReadWhole(file, info.nFileSizeLow, now)) return error;
    const unsigned char* old = saved.data() + backup::kHeaderSize;
    const std::size_t oldSize = static_cast<std::size_t>(header[backup::kOldSize]);
    if (!backup::OldNewOrMix(now, old, oldSize, old + oldSize, static_cast<std::size_t>(header[backup::kNewSize]))) {
        return kBackupMismatch;
    }
    saved.erase(saved.begin(), saved.begin() + backup::kHeaderSize);
    saved.resize(oldSize);
    if (const ErrorCode error = WriteOver(file, saved)) return error;
    return Calls().deleteFile(Wide(name)) ? 0 : LastError();
}

// Windows keeps its sequence for each file: one file is moved over one
// flushed file at a time.
ErrorCode SealReplace(Replacement& replacement, bool& renamable) {
    renamable = false;
    return replacement.state_ == nullptr ? ERROR_INVALID_PARAMETER : 0;
}

ErrorCode SyncSealed(std::span<Replacement* const>) { return ERROR_INVALID_PARAMETER; }

ErrorCode PlaceReplace(Replacement&, const FileStamp*) { return ERROR_INVALID_PARAMETER; }

ErrorCode SyncPlaced(std::span<Replacement* const>) { return ERROR_INVALID_PARAMETER; }

}  // namespace os
