/*
 * Provides the Windows file steps that replacing a file and restoring it from a backup share:
 * long-path conversion, reads and writes cut into DWORD-sized pieces, flushing, rewriting a file
 * in place, sorting errors, and deletion on last close. ReadWhole and WriteOver seek to the start
 * first, so they do not depend on where an earlier read left the position. NewFile ties its file's
 * fate to its handle: unless Keep() runs, the destructor marks the file deleted, and it goes when
 * the handle closes.
 */
#include "os/windows/FileOps.h"

#include <algorithm>

#include "os/FileNames.h"
#include "os/windows/FileChecks.h"
#include "os/windows/SystemCalls.h"

namespace os::windows {

SystemPath::SystemPath(const String& path) {
    const auto verbatim = [](const String& text) {
        return text.starts_with(u"\\\\?\\") || text.starts_with(u"\\\\.\\");
    };
    if (!verbatim(path)) {
        const String full = FullPathName(path);
        if (full.size() >= MAX_PATH && !verbatim(full)) {
            // For example, \\server\share\x becomes \\?\UNC\server\share\x, because substr(2)
            // drops the leading pair of backslashes, while C:\long\path becomes \\?\C:\long\path.
            text_ = full.starts_with(u"\\\\") ? u"\\\\?\\UNC\\" + full.substr(2) : u"\\\\?\\" + full;
            return;
        }
    }
    text_ = path;
}

ErrorCode ReadUpTo(const File& file, unsigned char* bytes, std::size_t count, std::size_t& got) {
    // 2^30 fits in a DWORD. A count of 3*2^30+5 takes four reads.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    got = 0;
    while (got < count) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min(count - got, kPiece));
        if (!Calls().readFile(Handle(file), bytes + got, want, &read, nullptr)) return LastError();
        // Zero bytes read means end of file. got stays below count, and the caller decides whether
        // that is an error.
        if (read == 0) break;
        got += read;
    }
    return 0;
}

ErrorCode WriteAll(const File& file, const unsigned char* bytes, std::size_t count) {
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min(count - done, kPiece));
        if (!Calls().writeFile(Handle(file), bytes + done, want, &written, nullptr)) return LastError();
        // A success that wrote nothing would loop forever, so it counts as a fault.
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return 0;
}

ErrorCode SeekToStart(const File& file) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(Handle(file), zero, nullptr, FILE_BEGIN) ? 0 : LastError();
}

ErrorCode Flush(const File& file) { return Calls().flushFileBuffers(Handle(file)) ? 0 : LastError(); }

ErrorCode ReadWhole(const File& file, std::size_t size, std::vector<unsigned char>& bytes) {
    // With one spare byte, a file expected at 10 bytes that now holds 11 reads 11. The resize to
    // got also shows a file that shrank.
    bytes.resize(size + 1);
    std::size_t got = 0;
    if (const ErrorCode error = SeekToStart(file)) return error;
    if (const ErrorCode error = ReadUpTo(file, bytes.data(), bytes.size(), got)) return error;
    bytes.resize(got);
    return 0;
}

ErrorCode WriteOver(const File& file, std::span<const unsigned char> bytes) {
    if (const ErrorCode error = SeekToStart(file)) return error;
    if (const ErrorCode error = WriteAll(file, bytes.data(), bytes.size())) return error;
    // This cuts off the old bytes past the end when the new content is shorter.
    if (!Calls().setEndOfFile(Handle(file))) return LastError();
    return Flush(file);
}

bool IsFull(ErrorCode error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE;
}

bool NoRoomBeside(ErrorCode error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILENAME_EXCED_RANGE:
        return true;
    default:
        return IsFull(error);
    }
}

ErrorCode MarkDeleted(const File& file) {
    // The handle must have been opened with DELETE access for this to succeed.
    FILE_DISPOSITION_INFO disposition{TRUE};
    return Calls().setFileInformationByHandle(Handle(file), FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : LastError();
}

PathParts SplitPath(const String& fullPath) {
    const std::size_t slash = fullPath.find_last_of(u"\\/");
    // For "C:\a\b.m3u" this gives "C:\a\" and "b.m3u". With no separator, the folder is empty.
    if (slash == String::npos) return {String(), fullPath};
    return {fullPath.substr(0, slash + 1), fullPath.substr(slash + 1)};
}

NewFile::~NewFile() {
    // The error is ignored here, because a destructor has no one to report to.
    if (file_.IsOpen() && !kept_) MarkDeleted(file_);
}

ErrorCode NewFile::Create(const String& path, DWORD access) {
    path_ = path;
    // CREATE_NEW fails if the name exists, so an existing file is never taken over. Share mode 0
    // keeps others out.
    file_ = Own(Calls().createFile(SystemPath(path), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    return file_.IsOpen() ? 0 : LastError();
}

ErrorCode NewFile::CreateTemporary(const PathParts& parts, DWORD access) {
    return Create(parts.folder + TempName(parts.name), access);
}

void NewFile::Keep() noexcept {
    // This is set before closing, so the destructor leaves the file alone.
    kept_ = true;
    file_.Close();
}

namespace {

// Whether the folder holds the name spelt as it is: Windows finds a name
// whatever its case, and by its short name too.
bool ListedExactly(const String& path, const String& name) noexcept {
    WIN32_FIND_DATAW found;
    const HANDLE search = Calls().findFirstFile(SystemPath(path), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    // The listing gives the stored spelling. A match by case alone or by the short name yields a
    // different cFileName and returns false.
    return name == reinterpret_cast<const char16_t*>(found.cFileName);
}

}  // namespace

void RemoveLeftover(const PathParts& parts) noexcept {
    // No sharing: any handle on it, such as a conversion's at work, refuses
    // the open. A link or a folder of that name is not ours, nor a user's
    // file that differs in case only.
    const String name = TempName(parts.name);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the
    // reparse-point check below sees it.
    const File file = Own(Calls().createFile(SystemPath(parts.folder + name), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.IsOpen() || CheckDiskFile(file, info) != 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !ListedExactly(parts.folder + name, name)) {
        return;
    }
    // The file goes when the handle closes at return.
    MarkDeleted(file);
}

}  // namespace os::windows
