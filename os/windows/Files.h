// What the readers and the writers of os/windows agree on about a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "os/File.h"

namespace os::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "String is the system's wide string");

inline const wchar_t* Wide(const String& text) noexcept {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline HANDLE Handle(const File& file) noexcept {
    return reinterpret_cast<HANDLE>(file.Handle());
}

inline File Own(HANDLE handle) noexcept {
    return File(reinterpret_cast<std::intptr_t>(handle));
}

// The error of the last failed call, never 0 where a call failed.
inline ErrorCode LastError() noexcept {
    const DWORD code = ::GetLastError();
    return code != 0 ? static_cast<ErrorCode>(code) : ERROR_GEN_FAILURE;
}

// Only files on a disk are read or written: a device (NUL, CON, COM1) or a
// pipe is refused before a byte moves, a folder too.
ErrorCode CheckDiskFile(const File& file, BY_HANDLE_FILE_INFORMATION& info);

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) noexcept;

inline std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// Whole reads and writes from the current position, in pieces a DWORD can count.
ErrorCode ReadUpTo(const File& file, unsigned char* bytes, std::size_t count, std::size_t& got);
ErrorCode WriteAll(const File& file, const unsigned char* bytes, std::size_t count);
ErrorCode SeekToStart(const File& file);

// The folder (with its trailing separator) and the name of a full path.
struct PathParts {
    String folder;
    String name;
};
PathParts SplitPath(const String& fullPath);

String BackupPath(const PathParts& parts);

}  // namespace os::windows
