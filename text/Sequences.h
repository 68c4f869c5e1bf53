// What the decoders and encoders share: the rules of a well-formed UTF-8
// sequence and of a surrogate pair, and the widening of ASCII bytes. Inline,
// as each of them sits in a decoder's innermost loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codepages {

inline bool IsContinuation(std::uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Table 3-7 of the Unicode standard: the length of the well-formed sequence
// that starts with a byte of 0x80 or more, or 0 when none does. The lead byte
// narrows the range of the second byte, which rules out overlong forms,
// surrogates and anything past U+10FFFF.
inline std::size_t WellFormedLength(const std::uint8_t* p, std::size_t left) noexcept {
    const std::uint8_t b0 = p[0];
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && IsContinuation(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const std::uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

inline bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Widens N ASCII bytes through local copies that the output cannot alias,
// so that it is a few vector unpacks.
template <std::size_t N>
inline void WidenAscii(const std::uint8_t* chunk, char16_t* out) noexcept {
    char16_t wide[N];
    for (std::size_t k = 0; k < N; ++k) wide[k] = chunk[k];
    std::memcpy(out, wide, sizeof wide);
}

}  // namespace codepages
