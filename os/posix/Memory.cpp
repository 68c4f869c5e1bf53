// Large blocks are mapped on their own, aligned for huge pages and marked
// for them: the system then maps a large block in a few hundred faults
// instead of tens of thousands.
#include "os/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace os {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = 2 * kHugePage;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Address space for a block, aligned for huge pages; nullptr where there is none.
void* ReserveLargeBytes(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const std::size_t size = MappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    // Keep only the aligned part.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned != start) ::munmap(mapped, aligned - start);
    if (const std::size_t tail = kHugePage - (aligned - start)) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateLargeBytes(std::size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes == 0 ? 1 : bytes);
    void* block = ReserveLargeBytes(bytes);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, MappedSize(bytes), MADV_HUGEPAGE);  // advice only: no huge pages is fine
    return block;
}

void FreeLargeBytes(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kLargeBlock)
        ::operator delete(block);
    else
        ::munmap(block, MappedSize(bytes));
}

}  // namespace os
