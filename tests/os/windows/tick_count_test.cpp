// GetTickCount64 as the program has it on every Windows from 5.2 on: the
// threads library's import replaced by ours, kernel32's used where it
// exists, and GetTickCount widened where it does not.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "os/windows/TickCount64.h"

namespace {

FARPROC FindNothing(const wchar_t*, const char*) noexcept { return nullptr; }

TEST(TickCount64, TheImportIsOursAndCountsAsKernel32s) {
    const FARPROC kernel32s = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64");
    if (kernel32s == nullptr) GTEST_SKIP() << "this kernel32 has no GetTickCount64";
    const auto theirs = reinterpret_cast<ULONGLONG(WINAPI*)()>(reinterpret_cast<void*>(kernel32s));
    // Through the import pointer, as winpthreads calls it.
    EXPECT_NE(reinterpret_cast<void*>(&::GetTickCount64), reinterpret_cast<void*>(kernel32s))
        << "the linker took kernel32's import";
    const std::uint64_t before = theirs();
    const std::uint64_t ours = ::GetTickCount64();
    EXPECT_GE(ours, before);
    EXPECT_LE(ours, theirs());
}

TEST(TickCount64, WithoutKernel32sItCountsOnFromGetTickCount) {
    const DWORD before = ::GetTickCount();
    const std::uint64_t first = os::windows::TickCount64(FindNothing);
    EXPECT_LE(static_cast<DWORD>(static_cast<DWORD>(first) - before), 1000u);
    ::Sleep(50);
    const std::uint64_t second = os::windows::TickCount64(FindNothing);
    EXPECT_GE(second, first + 40);
    EXPECT_LT(second, first + 10000);
}

TEST(TickCount64, AWrapOfTheShortCountCarriesIntoTheHighHalf) {
    const struct {
        std::uint64_t last;
        DWORD now;
        std::uint64_t expected;
    } cases[] = {
        {0, 5, 5},
        {0x1'0000'0010, 0x20, 0x1'0000'0020},
        {0xFFFF'FFF0, 0x10, 0x1'0000'0010},
        {0x2'FFFF'FFFF, 0, 0x3'0000'0000},
        {0x7'1234'5678, 0x1234'5678, 0x7'1234'5678},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::windows::ExtendTickCount(c.last, c.now), c.expected) << std::hex << c.last;
}

}  // namespace
