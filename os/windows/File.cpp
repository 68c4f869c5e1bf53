// Files on Windows: error texts, absolute paths, and opening for reading.
#include "os/File.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "os/windows/Files.h"
#include "os/windows/SystemCalls.h"

namespace os {
namespace {

using windows::Calls;

// The byte count of a read is a signed 32-bit number.
constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 31;

}  // namespace

void File::Close() noexcept {
    if (handle_ != kInvalid) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = kInvalid;
    }
}

String ErrorText(ErrorCode code) {
    wchar_t buffer[256];
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                              FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                          nullptr, static_cast<DWORD>(code), 0, buffer, 256, nullptr);
    return String(reinterpret_cast<const char16_t*>(buffer), length);
}

String FullPathName(const String& path) {
    std::u16string buffer(MAX_PATH, u'\0');
    DWORD length = ::GetFullPathNameW(windows::Wide(path), static_cast<DWORD>(buffer.size()),
                                      reinterpret_cast<wchar_t*>(buffer.data()), nullptr);
    // Longer than the buffer: the length it needs, with its terminator.
    while (length >= buffer.size()) {
        buffer.assign(length, u'\0');
        length = ::GetFullPathNameW(windows::Wide(path), static_cast<DWORD>(buffer.size()),
                                    reinterpret_cast<wchar_t*>(buffer.data()), nullptr);
    }
    buffer.resize(length);
    return buffer;
}

ErrorCode OpenForReading(const String& path, File& file, std::uint64_t& size) {
    // Others may read meanwhile, nobody may write: an open by a writer
    // already holding it fails with a sharing violation.
    File opened = windows::Own(Calls().createFile(windows::Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened.IsOpen()) return windows::LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (const ErrorCode error = windows::CheckDiskFile(opened, info)) return error;
    const std::uint64_t length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (length >= kReadLimit) return ERROR_FILE_TOO_LARGE;
    file = std::move(opened);
    size = length;
    return 0;
}

ErrorCode ReadExact(File& file, void* buffer, std::size_t count) {
    std::size_t got = 0;
    if (const ErrorCode error = windows::ReadUpTo(file, static_cast<unsigned char*>(buffer), count, got)) {
        return error;
    }
    return got == count ? 0 : ERROR_HANDLE_EOF;  // the file ended early
}

ErrorCode IdentityOf(const String& path, FileStamp& stamp) {
    // No access asked: only what identifies the file is read.
    const File file = windows::Own(Calls().createFile(windows::Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.IsOpen() || !::GetFileInformationByHandle(windows::Handle(file), &info)) return windows::LastError();
    stamp = {info.dwVolumeSerialNumber, windows::FileIndex(info)};
    return 0;
}

ErrorCode StampOf(const File& file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(windows::Handle(file), &info)) return windows::LastError();
    stamp = windows::StampOf(info);
    return 0;
}

}  // namespace os

namespace os::windows {

ErrorCode CheckDiskFile(const File& file, BY_HANDLE_FILE_INFORMATION& info) {
    // GetFileType gives 0 with an error as well as for an unknown type.
    ::SetLastError(0);
    if (::GetFileType(Handle(file)) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
    if (!::GetFileInformationByHandle(Handle(file), &info)) return LastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    return 0;
}

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
    const std::int64_t written = static_cast<std::int64_t>(
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
    // No change time here: the last write time stands for both.
    return {info.dwVolumeSerialNumber, FileIndex(info),
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, written * 100, 0};
}

ErrorCode ReadUpTo(const File& file, unsigned char* bytes, std::size_t count, std::size_t& got) {
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    got = 0;
    while (got < count) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min(count - got, kPiece));
        if (!Calls().readFile(Handle(file), bytes + got, want, &read, nullptr)) return LastError();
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
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return 0;
}

ErrorCode SeekToStart(const File& file) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(Handle(file), zero, nullptr, FILE_BEGIN) ? 0 : LastError();
}

PathParts SplitPath(const String& fullPath) {
    const std::size_t slash = fullPath.find_last_of(u"\\/");
    if (slash == String::npos) return {String(), fullPath};
    return {fullPath.substr(0, slash + 1), fullPath.substr(slash + 1)};
}

String BackupPath(const PathParts& parts) {
    return parts.folder + u"." + parts.name.substr(0, 200) + u".palvorin-backup";
}

}  // namespace os::windows
