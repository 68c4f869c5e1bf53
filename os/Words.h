// Looking at eight bytes at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace codepages {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Given the high bits of a word loaded from memory (word & kHighBits, not
// zero), the count of bytes before the first one with its high bit set.
inline std::size_t BytesBeforeFirstHigh(std::uint64_t highBits) noexcept
{
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(highBits)
                                                                : std::countl_zero(highBits);
    return static_cast<std::size_t>(bits / 8);
}

}  // namespace codepages
