// What the readers and the writers of os/windows agree on about a file.
#pragma once

#include <windows.h>

#include <cstdint>

#include "os/File.h"

namespace os::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "String is the system's wide string");

// The byte count of a read is a signed 32-bit number.
constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 31;

inline const wchar_t* Wide(const String& text) noexcept { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A path as the system's file calls take it. One whose full form reaches
// MAX_PATH goes in that form behind \\?\ (\\?\UNC\ for \\server\share),
// which lifts the limit but also the system's own normalising, hence the
// full form first; a shorter one goes as given, so it works as it always did.
class SystemPath {
public:
    explicit SystemPath(const String& path);
    operator const wchar_t*() const noexcept { return Wide(text_); }
    const String& Text() const noexcept { return text_; }

private:
    String text_;
};

inline HANDLE Handle(const File& file) noexcept { return reinterpret_cast<HANDLE>(file.Handle()); }

inline File Own(HANDLE handle) noexcept { return File(reinterpret_cast<std::intptr_t>(handle)); }

// The error of the last failed call, never 0 where a call failed.
inline ErrorCode LastError() noexcept {
    const DWORD code = ::GetLastError();
    return code != 0 ? static_cast<ErrorCode>(code) : ERROR_GEN_FAILURE;
}

// Only files on a disk are read or written: a device (NUL, CON, COM1) or a
// pipe is refused before a byte moves, a folder too.
inline ErrorCode CheckDiskFile(const File& file, BY_HANDLE_FILE_INFORMATION& info) {
    // GetFileType gives 0 with an error as well as for an unknown type.
    ::SetLastError(0);
    if (::GetFileType(Handle(file)) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
    if (!::GetFileInformationByHandle(Handle(file), &info)) return LastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    return 0;
}

inline std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

inline FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
    const std::int64_t written = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                           info.ftLastWriteTime.dwLowDateTime);
    // No change time here: the last write time stands for both.
    return {info.dwVolumeSerialNumber, FileIndex(info), (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            written * 100, 0};
}

}  // namespace os::windows
