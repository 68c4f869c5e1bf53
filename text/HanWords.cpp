// Longest match over the word tables: the words that start with a
// character are grouped by their length, longest first, each group's keys
// sorted, so that a look-up is a few binary searches.
#include "text/HanWords.h"

#include <cstring>

namespace codepages::hanwords {
namespace {

#include "text/HanWords.inc"

struct Lexicon {
    const std::uint32_t* start;
    const std::uint8_t* groupLength;
    const std::uint32_t* groupKeys;
    const std::uint32_t* groupWords;
    const std::uint32_t* readings;
    const char* keys;
    const char* pool;
};

constexpr Lexicon kMandarin = {kZhStart, kZhGroupLength, kZhGroupKeys, kZhGroupWords, kZhReadings, kZhKeys, kZhPool};

constexpr std::size_t kCharBytes = 3;  // every character a word holds

Word Longest(const Lexicon& lexicon, const std::uint8_t* p, std::size_t left) noexcept {
    if (left < 2 * kCharBytes || (p[0] & 0xF0) != 0xE0) return {};
    const char32_t cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (cp < kHanWordsFirst || cp > kHanWordsLast) return {};
    const std::uint32_t first = lexicon.start[cp - kHanWordsFirst];
    const std::uint32_t last = lexicon.start[cp - kHanWordsFirst + 1];
    const std::uint8_t* rest = p + kCharBytes;
    for (std::uint32_t g = first; g < last; ++g) {
        const std::size_t size = lexicon.groupLength[g] * kCharBytes;
        if (left - kCharBytes < size) continue;
        const char* keys = lexicon.keys + lexicon.groupKeys[g];
        std::size_t lo = 0;
        std::size_t hi = lexicon.groupWords[g + 1] - lexicon.groupWords[g];
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const int order = std::memcmp(keys + mid * size, rest, size);
            if (order == 0) {
                const std::uint32_t reading = lexicon.readings[lexicon.groupWords[g] + mid];
                return {kCharBytes + size, lexicon.pool + (reading >> 8), reading & 0xFF};
            }
            if (order < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    return {};
}

}  // namespace

Word LongestMandarin(const std::uint8_t* p, std::size_t left) noexcept { return Longest(kMandarin, p, left); }

}  // namespace codepages::hanwords
