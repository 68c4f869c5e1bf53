// A file mapped for reading, guarded against another program that cuts it
// short: touching a page the file no longer has raises SIGBUS, which would
// end the program. The handler puts zero pages in place of the rest of the
// mapping instead, notes the cut, and the touch is made again; any other
// SIGBUS goes on to whatever handled it before. A private mapping alone is
// no guard: the kernel takes the pages past the new end from every mapping.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "os/File.h"
#include "os/posix/SystemCalls.h"

namespace os {
namespace {

using posix::Calls;

// Mappings alive at once; one more is read as usual instead.
constexpr int kGuards = 16;
constexpr std::uintptr_t kTaking = 1;

struct Guard {
    std::atomic<std::uintptr_t> start{0};  // 0: free; kTaking: being taken
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

Guard guards[kGuards];
struct sigaction previous;

std::uintptr_t PageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

Guard* GuardOf(std::uintptr_t at) noexcept {
    for (Guard& guard : guards) {
        const std::uintptr_t start = guard.start.load(std::memory_order_acquire);
        if (start > kTaking && start <= at && at < guard.end.load(std::memory_order_acquire)) return &guard;
    }
    return nullptr;
}

void OnBusError(int number, siginfo_t* info, void* context) {
    const int saved = errno;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (Guard* guard = info->si_code > 0 ? GuardOf(at) : nullptr) {
        const std::uintptr_t page = at & ~(PageSize() - 1);
        const std::uintptr_t end = guard->end.load(std::memory_order_acquire);
        if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guard->cut.store(true, std::memory_order_release);
            errno = saved;
            return;
        }
    }
    errno = saved;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(number, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(number);
    } else {
        // As if this handler had never been: a fault is made again and
        // ends the program, a signal sent arrives once this returns.
        ::signal(number, SIG_DFL);
        if (info->si_code <= 0) ::raise(number);
    }
}

// Installed once, before the first mapping; false where it cannot be.
bool Install() {
    static const bool done = [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previous) == 0;
    }();
    return done;
}

bool Take(std::uintptr_t start, std::uintptr_t end) {
    for (Guard& guard : guards) {
        std::uintptr_t free = 0;
        if (!guard.start.compare_exchange_strong(free, kTaking, std::memory_order_acq_rel)) continue;
        guard.end.store(end, std::memory_order_release);
        guard.cut.store(false, std::memory_order_release);
        guard.start.store(start, std::memory_order_release);
        return true;
    }
    return false;
}

}  // namespace

LargeBlock<std::uint8_t> MapForReading(const File& file, std::uint64_t size) {
    if (size < kMapAtLeast || !Install()) return {};
    // Mapped through a file of its own: the mapping holds the file it was
    // made from open, and with it that one's lock, which the writer that
    // follows the reader must not find.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Handle());
    const File own(Calls().open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!own.IsOpen()) return {};
    const int fd = static_cast<int>(own.Handle());
    struct stat st;
    // A second name would see the file rewritten in place, under the mapping.
    if (Calls().fstat(fd, &st) != 0 || st.st_nlink != 1 || !S_ISREG(st.st_mode)) return {};
    const auto bytes = static_cast<std::size_t>(size);
    // Private: what the reader changes (a line splitter drops NULs where
    // they stand) is its own.
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return {};
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    if (!Take(start, start + ((bytes + PageSize() - 1) & ~(PageSize() - 1)))) {
        ::munmap(mapped, bytes);
        return {};
    }
    return LargeBlock<std::uint8_t>(static_cast<std::uint8_t*>(mapped), LargeBlockDeleter{bytes, true});
}

void ReleaseMapped(const void* at, std::size_t count) noexcept {
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    if (count == 0 || GuardOf(from) == nullptr) return;
    const std::uintptr_t start = (from + PageSize() - 1) & ~(PageSize() - 1);
    const std::uintptr_t end = (from + count) & ~(PageSize() - 1);
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

bool MappingCut(const void* at) noexcept {
    const Guard* guard = GuardOf(reinterpret_cast<std::uintptr_t>(at));
    return guard != nullptr && guard->cut.load(std::memory_order_acquire);
}

void UnmapFileBytes(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    Guard* guard = GuardOf(reinterpret_cast<std::uintptr_t>(block));
    // Unguarded first: the range is the system's again once unmapped.
    if (guard != nullptr) guard->start.store(0, std::memory_order_release);
    ::munmap(block, bytes);
}

}  // namespace os
