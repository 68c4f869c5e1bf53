// What the readers and the writers of os/posix agree on about a file.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "os/File.h"

namespace os::posix {

inline int Descriptor(const File& file) noexcept {
    return static_cast<int>(file.Handle());
}

// Only plain files are read or written; anything else is refused before an
// open that could block or act on a device.
inline ErrorCode CheckRegular(const struct stat& st) noexcept {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return ENXIO;
    return 0;
}

inline FileStamp StampOf(const struct stat& st) noexcept {
    constexpr std::int64_t kNano = 1000000000;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * kNano + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * kNano + st.st_ctim.tv_nsec};
}

}  // namespace os::posix
