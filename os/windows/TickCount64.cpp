// winpthreads calls GetTickCount64 through its import pointer
// __imp_GetTickCount64. Defined here, in an object that every program links
// itself (not from an archive, which the linker would search too late), the
// pointer is ours, kernel32's import of it is never pulled in, and the
// program loads where kernel32 has no GetTickCount64.
#include "os/windows/TickCount64.h"

#include <atomic>

namespace os::windows {
namespace {

// Constant-initialised only: winpthreads may call in before any
// constructor has run, and a guarded static would wait on winpthreads.
std::atomic_flag busy;
std::uint64_t last = 0;

using TickCount64Fn = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI Imported() { return TickCount64(SystemLookUp); }

}  // namespace

std::uint64_t TickCount64(LookUp lookUp) noexcept {
    if (const auto later =
            reinterpret_cast<TickCount64Fn>(reinterpret_cast<void*>(lookUp(L"kernel32.dll", "GetTickCount64")))) {
        return later();
    }
    // The 32-bit count is read under the lock, so that one read before
    // another thread's later one never passes for a wrap.
    while (busy.test_and_set(std::memory_order_acquire)) ::Sleep(0);
    last = ExtendTickCount(last, ::GetTickCount());
    const std::uint64_t now = last;
    busy.clear(std::memory_order_release);
    return now;
}

}  // namespace os::windows

extern "C" {
[[gnu::used]] ULONGLONG(WINAPI* importedTickCount64)() __asm__("__imp_GetTickCount64") = os::windows::Imported;
}
