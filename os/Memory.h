// Memory for large blocks of text (a playlist's decoded lines), which the
// system can back with fewer, larger pages.
#pragma once

#include <cstddef>
#include <memory>

namespace os {

void* AllocateLargeBytes(std::size_t bytes);  // raises std::bad_alloc
void FreeLargeBytes(void* block, std::size_t bytes) noexcept;

struct LargeBlockDeleter {
    std::size_t bytes = 0;
    void operator()(void* block) const noexcept { FreeLargeBytes(block, bytes); }
};

template <class T>
using LargeBlock = std::unique_ptr<T[], LargeBlockDeleter>;

// Room for count objects of a trivial type, not initialised.
template <class T>
LargeBlock<T> AllocateLarge(std::size_t count)
{
    const std::size_t bytes = count * sizeof(T);
    return LargeBlock<T>(static_cast<T*>(AllocateLargeBytes(bytes)), LargeBlockDeleter{bytes});
}

}  // namespace os
