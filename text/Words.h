// Looking at many bytes at once: eight in a word, or sixteen in a vector
// register where the processor has SSE2 (every x86-64 one does). The
// portable forms are what other processors get; PALVORIN_PORTABLE picks
// them here too, so that their tests run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(PALVORIN_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define PALVORIN_SSE2 1
#include <emmintrin.h>
#endif

namespace codepages {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Given the high bits of a word loaded from memory (word & kHighBits, not
// zero), the count of bytes before the first one with its high bit set.
inline std::size_t BytesBeforeFirstHigh(std::uint64_t highBits) noexcept {
    const int bits =
        std::endian::native == std::endian::little ? std::countr_zero(highBits) : std::countl_zero(highBits);
    return static_cast<std::size_t>(bits / 8);
}

// Masks over the 16 bytes at p: bit k stands for p[k].
namespace portable {

// Bytes of 0x80 and more.
inline unsigned HighMask16(const std::uint8_t* p) noexcept {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] >> 7) << k;
    return mask;
}

// Bytes of at most limit.
inline unsigned AtMostMask16(const std::uint8_t* p, std::uint8_t limit) noexcept {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= unsigned{p[k] <= limit} << k;
    return mask;
}

// Bytes equal to value.
inline unsigned EqualMask16(const std::uint8_t* p, std::uint8_t value) noexcept {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= unsigned{p[k] == value} << k;
    return mask;
}

// The first of the 8 code units at p equal to value, or 8.
inline unsigned FirstEqual8(const std::uint16_t* p, std::uint16_t value) noexcept {
    unsigned k = 0;
    while (k < 8 && p[k] != value) ++k;
    return k;
}

}  // namespace portable

#ifdef PALVORIN_SSE2
namespace sse2 {

inline unsigned HighMask16(const std::uint8_t* p) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}

inline unsigned AtMostMask16(const std::uint8_t* p, std::uint8_t limit) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(limit)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v)));
}

inline unsigned EqualMask16(const std::uint8_t* p, std::uint8_t value) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(value)))));
}

inline unsigned FirstEqual8(const std::uint16_t* p, std::uint16_t value) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(value)))));
    return mask == 0 ? 8 : static_cast<unsigned>(std::countr_zero(mask)) / 2;
}

}  // namespace sse2
using sse2::AtMostMask16;
using sse2::EqualMask16;
using sse2::FirstEqual8;
using sse2::HighMask16;
#else
using portable::AtMostMask16;
using portable::EqualMask16;
using portable::FirstEqual8;
using portable::HighMask16;
#endif

// The length of the run of bytes below 0x80 at the start of count bytes.
inline std::size_t AsciiPrefix(const std::uint8_t* p, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; count - i >= 16; i += 16)
        if (const unsigned high = HighMask16(p + i)) return i + static_cast<std::size_t>(std::countr_zero(high));
    while (i < count && p[i] < 0x80) ++i;
    return i;
}

}  // namespace codepages
