// Files on Windows: error texts, absolute paths, and opening for reading.
#include "os/File.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "os/windows/FileChecks.h"
#include "os/windows/FileOps.h"
#include "os/windows/SystemCalls.h"

namespace os {
namespace {

using windows::Calls;
using windows::kReadLimit;

}  // namespace

void File::Close() noexcept {
    if (handle_ != kInvalid) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = kInvalid;
    }
}

// No group of files is placed here (see SealReplace): what comes is closed
// as it goes.
struct Closing::Work {};

Closing::Closing() noexcept = default;

Closing::~Closing() = default;

void Closing::Wait() noexcept {}

void Closing::Close(std::vector<File>) noexcept {}

// Handles run out only with memory: no limit of their own to keep to.
std::size_t OpenFileLimit() noexcept { return std::size_t{1} << 20; }

bool OutOfDescriptors(ErrorCode code) noexcept { return code == ERROR_TOO_MANY_OPEN_FILES; }

String ErrorText(ErrorCode code) {
    wchar_t buffer[256];
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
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
    File opened = windows::Own(Calls().createFile(windows::SystemPath(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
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

ErrorCode StampOf(const File& file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(windows::Handle(file), &info)) return windows::LastError();
    stamp = windows::StampOf(info);
    return 0;
}

}  // namespace os
