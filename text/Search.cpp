// Finding a few bytes in a large text at about the speed the memory
// delivers it: each position is tried on the first and the last byte of
// what is sought, sixteen positions at once where SSE2 is there, and only
// those that match both are compared whole. Library searches step from one
// first byte to the next, which in a playlist is on every line ('#').
#include "text/CodePages.h"
#include "text/Words.h"

#include <bit>
#include <cstring>

namespace codepages {

std::size_t FindBytes(const std::uint8_t* text, std::size_t count, const std::uint8_t* sought,
                      std::size_t length) noexcept {
    if (length == 0) return 0;
    if (length > count) return count;
    const std::size_t last = count - length;  // the last position it may start at
    const auto whole = [&](std::size_t at) { return std::memcmp(text + at, sought, length) == 0; };
    std::size_t at = 0;
#ifdef PALVORIN_SSE2
    const __m128i first = _mm_set1_epi8(static_cast<char>(sought[0]));
    const __m128i end = _mm_set1_epi8(static_cast<char>(sought[length - 1]));
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
            if (whole(candidate)) return candidate;
        }
    }
#endif
    for (; at <= last; ++at) {
        if (text[at] == sought[0] && text[at + length - 1] == sought[length - 1] && whole(at)) return at;
    }
    return count;
}

}  // namespace codepages
