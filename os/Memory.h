// Memory for large blocks of text (a playlist's decoded lines), which the
// system can back with fewer, larger pages.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace os {

void* AllocateLargeBytes(std::size_t bytes);  // raises std::bad_alloc
void FreeLargeBytes(void* block, std::size_t bytes) noexcept;

// A file's bytes mapped where they stand (os::MapForReading), let go of.
void UnmapFileBytes(void* block, std::size_t bytes) noexcept;

struct LargeBlockDeleter {
    std::size_t bytes = 0;
    bool mapped = false;  // the bytes of a file, not memory of its own
    void operator()(void* block) const noexcept {
        if (mapped)
            UnmapFileBytes(block, bytes);
        else
            FreeLargeBytes(block, bytes);
    }
};

template <class T>
using LargeBlock = std::unique_ptr<T[], LargeBlockDeleter>;

// Room for count objects of a trivial type, not initialised.
template <class T>
LargeBlock<T> AllocateLarge(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    return LargeBlock<T>(static_cast<T*>(AllocateLargeBytes(bytes)), LargeBlockDeleter{bytes});
}

// For containers that may grow large, such as a list's line table.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateLargeBytes(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { FreeLargeBytes(block, count * sizeof(T)); }
    // Made without a value where none is given: a table sized at once is
    // then written by whoever fills it, each touching its own pages.
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) noexcept { return true; }
};

}  // namespace os
