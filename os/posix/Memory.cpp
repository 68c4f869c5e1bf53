// Large blocks are mapped on their own, aligned for huge pages and marked
// for them: the system then maps a large block in a few hundred faults
// instead of tens of thousands. Fresh memory must still be cleared, so a
// large file is copied into a block of its own pages instead (on Linux).
#include "os/Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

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

// Address space for a block, aligned for huge pages; nullptr where there is none.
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
    ::madvise(block, MappedSize(bytes), MADV_HUGEPAGE);  // advice only: no huge pages is fine
    return block;
}

ErrorCode CopyToMemory(File& file, std::uint64_t offset, std::size_t count, LargeBlock<std::uint8_t>& block,
                       const std::function<bool(std::uint8_t* bytes, std::size_t arrived)>& arrived)
{
#ifdef __linux__
    // The system copies the bytes into a memory file, whose pages it fills
    // without clearing them; sealed, the file can never change, and a private
    // map of it is the block. A small file is read faster the ordinary way.
    if (count < kLargeBlock || offset > static_cast<std::uint64_t>(INT64_MAX))
        return ENOTSUP;
    const int memory = ::memfd_create("palvorin-read", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0)
        return errno;
    const File closed(memory);  // on every way out; the map keeps the pages
    if (::ftruncate(memory, static_cast<off_t>(count)) != 0)
        return errno;
    void* reserved = ReserveLargeBytes(count);
    if (reserved == nullptr)
        return ENOMEM;
    if (::mmap(reserved, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, memory, 0) == MAP_FAILED) {
        const ErrorCode error = errno;
        ::munmap(reserved, MappedSize(count));
        return error;
    }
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
            const ssize_t sent = ::sendfile(memory, posix::Descriptor(file), &from, std::min(count - total, kStep));
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0) {
                failure = sent < 0 ? errno : EIO;  // 0: the file ended early
                break;
            }
            // Mapped now rather than a page at a time on first use; where the
            // system cannot, the first use does it.
            ::madvise(static_cast<std::uint8_t*>(reserved) + total, static_cast<std::size_t>(sent),
                      MADV_POPULATE_READ);
            total += static_cast<std::size_t>(sent);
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
    if (::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return errno;
    block = std::move(mapped);
    return 0;
#else
    (void)file, (void)offset, (void)count, (void)block, (void)arrived;
    return ENOTSUP;
#endif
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
