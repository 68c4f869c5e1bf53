// Files are read into the program's own memory on Windows.
#include "os/File.h"

namespace os {

LargeBlock<std::uint8_t> MapForReading(const File&, std::uint64_t) { return {}; }

void ReleaseMapped(const void*, std::size_t) noexcept {}

bool MappingCut(const void*) noexcept { return false; }

void UnmapFileBytes(void*, std::size_t) noexcept {}

}  // namespace os
