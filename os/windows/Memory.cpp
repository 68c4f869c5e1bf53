// Windows gives large pages only to a process with a privilege a desktop
// program does not hold: large blocks are ordinary ones.
#include "os/Memory.h"

#include <new>

namespace os {

void* AllocateLargeBytes(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void FreeLargeBytes(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace os
