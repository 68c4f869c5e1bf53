// GetTickCount64 for every Windows from 5.2 on: winpthreads, linked
// statically, imports Vista's; TickCount64.cpp gives it this one instead.
#pragma once

#include <windows.h>

#include <cstdint>

#include "os/windows/SystemCalls.h"

namespace os::windows {

// The 64-bit count that follows last once the 32-bit one reads now: one
// wrap more whenever now is below last's low half.
constexpr std::uint64_t ExtendTickCount(std::uint64_t last, DWORD now) noexcept {
    return last + static_cast<DWORD>(now - static_cast<DWORD>(last));
}

// Kernel32's GetTickCount64 where lookUp finds it, else GetTickCount made
// 64 bits wide, which holds as long as calls come less than 49.7 days
// apart (winpthreads asks at the start and the end of each timed wait).
std::uint64_t TickCount64(LookUp lookUp) noexcept;

}  // namespace os::windows
