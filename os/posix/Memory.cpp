// Large blocks are mapped on their own, aligned for huge pages and marked
// for them: the system then maps a large block in a few hundred faults
// instead of tens of thousands, and gives it back as quickly.
#include "os/Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "os/File.h"
#include "os/posix/FileChecks.h"

namespace os {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = 2 * kHugePage;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Address space for a block, aligned and marked for huge pages; nullptr where
// there is none.
void* ReserveLargeBytes(std::size_t bytes)
{
    if (bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    const std::size_t size = MappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep only the aligned part.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned != start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t tail = kHugePage - (aligned - start))
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: no huge pages is fine
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateLargeBytes(std::size_t bytes)
{
    if (bytes < kLargeBlock)
        return ::operator new(bytes == 0 ? 1 : bytes);
    void* block = ReserveLargeBytes(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

ErrorCode CopyToMemory(File& file, std::uint64_t offset, std::size_t count, LargeBlock<std::uint8_t>& block,
                       const std::function<bool(std::uint8_t* bytes, std::size_t arrived)>& arrived)
{
    // A small file is read faster the ordinary way.
    if (count < kLargeBlock || offset > static_cast<std::uint64_t>(INT64_MAX))
        return ENOTSUP;
    void* reserved = ReserveLargeBytes(count);
    if (reserved == nullptr)
        return ENOMEM;
    LargeBlock<std::uint8_t> mapped(static_cast<std::uint8_t*>(reserved), LargeBlockDeleter{count});

    // Copied in steps on a thread of its own, so that the caller can look at
    // each step while the next is copied.
    constexpr std::size_t kStep = std::size_t{8} << 20;
    std::mutex mutex;
    std::condition_variable progress;
    std::size_t copied = 0;
    bool done = false;
    bool cancelled = false;
    ErrorCode error = 0;
    const auto copyAll = [&] {
        auto from = static_cast<off_t>(offset);
        std::size_t total = 0;
        ErrorCode failure = 0;
        while (total < count && failure == 0) {
            std::uint8_t* const to = mapped.get() + total;
            const std::size_t want = std::min(count - total, kStep);
#ifdef MADV_POPULATE_WRITE
            // The pages made in one go rather than one fault at a time; where
            // the system cannot, the read makes them.
            ::madvise(to, want, MADV_POPULATE_WRITE);
#endif
            const ssize_t got = ::pread(posix::Descriptor(file), to, want, from);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failure = got < 0 ? errno : EIO;  // 0: the file ended early
                break;
            }
            from += got;
            total += static_cast<std::size_t>(got);
            if (arrived) {
                const std::lock_guard lock(mutex);
                if (cancelled) {
                    failure = ECANCELED;
                    break;
                }
                copied = total;
                progress.notify_all();
            }
        }
        const std::lock_guard lock(mutex);
        error = failure;
        done = true;
        progress.notify_all();
    };
    std::thread copier;
    if (arrived) {
        try {
            copier = std::thread(copyAll);
        } catch (const std::system_error&) {
        }
    }
    if (!copier.joinable()) {
        copyAll();
        if (error == 0 && arrived && !arrived(mapped.get(), count))
            error = ECANCELED;
    } else {
        struct Join {
            std::thread& thread;
            ~Join() { thread.join(); }
        } join{copier};
        std::size_t seen = 0;
        for (;;) {
            std::unique_lock lock(mutex);
            progress.wait(lock, [&] { return done || copied > seen; });
            const std::size_t now = copied;
            const bool finished = done;
            const ErrorCode failed = error;
            lock.unlock();
            if (failed != 0)
                break;
            if (now > seen) {
                if (!arrived(mapped.get(), now)) {
                    lock.lock();
                    cancelled = true;
                    break;
                }
                seen = now;
            }
            if (finished)
                break;
        }
    }
    if (cancelled)
        return ECANCELED;
    if (error != 0)
        return error;
    block = std::move(mapped);
    return 0;
}

void FreeLargeBytes(void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kLargeBlock)
        ::operator delete(block);
    else
        ::munmap(block, MappedSize(bytes));
}

}  // namespace os
