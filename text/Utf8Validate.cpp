// The length of the longest well-formed UTF-8 start of a text, in each form
// this build has: byte by byte, 16 bytes at a time with SSE2, 32 with AVX2.
// The fast forms only find that a block breaks a rule; the byte-by-byte
// check then says where, so that every form gives the same length.
#include "text/CodePages.h"
#include "text/Sequences.h"
#include "text/Words.h"

#include <algorithm>
#include <bit>

// AVX2 where GCC or Clang can build it for one function alone, taken when
// the processor has it.
#if defined(PALVORIN_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PALVORIN_AVX2 1
#include <immintrin.h>
#endif

namespace codepages {

namespace {

#ifdef PALVORIN_SSE2
// Table 3-7 over 16 bytes at once, as masks (bit k for byte k): what the
// bytes before asked of the bytes from here on is carried in the bits above
// 15, shifted down for the next block.
struct Utf8Expectations {
    unsigned continuation = 0;  // must be 80..BF
    unsigned fromA0 = 0;        // must be A0..BF (after E0)
    unsigned belowA0 = 0;       // must be 80..9F (after ED)
    unsigned from90 = 0;        // must be 90..BF (after F0)
    unsigned below90 = 0;       // must be 80..8F (after F4)
};

// Whether the 16 bytes at p keep every rule; leads gets the mask of the
// bytes that start a sequence.
inline bool WellFormedBlock(const std::uint8_t* p, Utf8Expectations& e, unsigned& leads) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
        leads = 0;
        const bool ok = e.continuation == 0;
        e = {};
        return ok;
    }
    // Unsigned order as signed order, for the comparisons SSE2 has.
    const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
    const auto atLeast = [&](unsigned byte) {
        const __m128i below = _mm_set1_epi8(static_cast<char>((byte - 1) ^ 0x80));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(flipped, below)));
    };
    const auto equal = [&](unsigned byte) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)))));
    };
    const unsigned fromC0 = atLeast(0xC0), fromC2 = atLeast(0xC2), fromE0 = atLeast(0xE0);
    const unsigned fromF0 = atLeast(0xF0), fromF5 = atLeast(0xF5);
    const unsigned continuation = high & ~fromC0;
    const unsigned lead3 = fromE0 & ~fromF0, lead4 = fromF0 & ~fromF5;
    leads = fromC2 & ~fromF5;
    const unsigned expected = e.continuation | leads << 1 | (lead3 | lead4) << 2 | lead4 << 3;
    const unsigned fromA0 = e.fromA0 | equal(0xE0) << 1, belowA0 = e.belowA0 | equal(0xED) << 1;
    const unsigned from90 = e.from90 | equal(0xF0) << 1, below90 = e.below90 | equal(0xF4) << 1;
    const unsigned a0 = atLeast(0xA0), b90 = atLeast(0x90);
    const unsigned broken = (fromC0 & ~fromC2) | fromF5 | ((expected & 0xFFFF) ^ continuation) |
                            (((fromA0 & ~a0) | (belowA0 & a0) | (from90 & ~b90) | (below90 & b90)) & 0xFFFF);
    e = {expected >> 16, fromA0 >> 16, belowA0 >> 16, from90 >> 16, below90 >> 16};
    return broken == 0;
}
#endif

// Byte by byte from a sequence boundary at i: where a byte breaks a rule
// (count when none does before until), or the boundary at or past until.
inline std::size_t WellFormedScalar(const std::uint8_t* bytes, std::size_t count, std::size_t i, std::size_t until,
                                    bool& broken) noexcept {
    while (i < until) {
        if (bytes[i] < 0x80) {
            ++i;
        } else if (const std::size_t length = WellFormedLength(bytes + i, count - i)) {
            i += length;
        } else {
            broken = true;
            return i;
        }
    }
    return i;
}

std::size_t PrefixPortable(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::size_t i = 0;
    bool broken = false;
    while (i < count && !broken) {
        i += AsciiPrefix(bytes + i, count - i);
        i = WellFormedScalar(bytes, count, i, std::min(count, i + 16), broken);
    }
    return i;
}

#ifdef PALVORIN_SSE2
std::size_t PrefixSse2(const std::uint8_t* bytes, std::size_t count) noexcept {
    // A block at a time while the blocks keep the rules; a block that breaks
    // one is gone through byte by byte, from the start of the sequence that
    // reached into it.
    std::size_t i = 0;
    bool broken = false;
    Utf8Expectations expect;
    std::size_t boundary = 0;
    while (count - i >= 16) {
        unsigned leads;
        if (WellFormedBlock(bytes + i, expect, leads)) {
            // A sequence reaching past the block starts at its last lead.
            boundary = expect.continuation != 0 ? i + 31 - static_cast<std::size_t>(std::countl_zero(leads)) : i + 16;
            i += 16;
            continue;
        }
        i = WellFormedScalar(bytes, count, boundary, i + 16, broken);
        if (broken) return i;
        boundary = i;
        expect = {};
    }
    return WellFormedScalar(bytes, count, boundary, count, broken);
}
#endif

#ifdef PALVORIN_AVX2
// The lookup method of Keiser and Lemire. Each byte and the one before it,
// split into nibbles, pick three sets of the faults the pair may show; the
// pair has a fault where all three sets hold it.
namespace avx2 {

constexpr std::uint8_t kTooShort = 1 << 0;   // a lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0 or C1, then a continuation
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0, then 80..8F; and F5..FF, then 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // a continuation, then another
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the byte before.
constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kOverlong4,
};
// By the low nibble of the byte before.
constexpr std::uint8_t kFirstLow[16] = {
    kAnyLow | kOverlong2 | kOverlong3 | kOverlong4,
    kAnyLow | kOverlong2,
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4 | kSurrogate,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
};
// By the high nibble of the byte itself.
constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kTwoConts | kOverlong2 | kOverlong3 | kOverlong4,
    kTooLong | kTwoConts | kOverlong2 | kOverlong3 | kTooLarge,
    kTooLong | kTwoConts | kOverlong2 | kSurrogate | kTooLarge,
    kTooLong | kTwoConts | kOverlong2 | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};

__attribute__((target("avx2"))) inline __m256i Table(const std::uint8_t (&table)[16]) noexcept {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// A sequence boundary at or before a step start i whose bytes before are
// known good: the last lead among the three bytes before, else i itself.
inline std::size_t BoundaryBefore(const std::uint8_t* bytes, std::size_t i) noexcept {
    for (std::size_t k = i; k > 0 && i - k < 3; --k)
        if (bytes[k - 1] >= 0xC0) return k - 1;
    return i;
}

__attribute__((target("avx2"))) std::size_t Prefix(const std::uint8_t* bytes, std::size_t count) noexcept {
    const __m256i firstHigh = Table(kFirstHigh), firstLow = Table(kFirstLow), secondHigh = Table(kSecondHigh);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    // Saturating subtraction leaves the high bit where a byte two back is
    // E0 or more, or three back F0 or more: there a continuation must come.
    const __m256i thirdFrom = _mm256_set1_epi8(0xE0 - 0x80), fourthFrom = _mm256_set1_epi8(0xF0 - 0x80);
    constexpr std::size_t kAhead = 2048;
    __m256i prev = _mm256_setzero_si256();
    std::size_t i = 0;
    bool broken = false;
    while (count - i >= 32) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        // The processor's own prefetching falls behind this loop on long
        // inputs: asked for 2 KB ahead, a 100 MB check takes two thirds of
        // the time.
        if (count - i > kAhead) _mm_prefetch(reinterpret_cast<const char*>(bytes + i + kAhead), _MM_HINT_T0);
        // The bytes one, two and three back: the end of the step before,
        // then this one.
        const __m256i edge = _mm256_permute2x128_si256(prev, cur, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(cur, edge, 15);
        const __m256i prev2 = _mm256_alignr_epi8(cur, edge, 14);
        const __m256i prev3 = _mm256_alignr_epi8(cur, edge, 13);
        const __m256i faults = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                             _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, nibble))),
            _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(cur, 4), nibble)));
        const __m256i mustContinue = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(prev2, thirdFrom), _mm256_subs_epu8(prev3, fourthFrom)), high);
        // Two continuations in a row are right just where one must come.
        const __m256i error = _mm256_xor_si256(faults, mustContinue);
        // The byte-by-byte check finds the fault within this step.
        if (!_mm256_testz_si256(error, error)) break;
        prev = cur;
        i += 32;
    }
    return WellFormedScalar(bytes, count, BoundaryBefore(bytes, i), count, broken);
}

bool Usable() noexcept {
    static const bool usable = [] {
        __builtin_cpu_init();  // in case the first call comes from a static constructor
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return usable;
}

}  // namespace avx2
#endif

}  // namespace

std::size_t Utf8WellFormedPrefix(const std::uint8_t* bytes, std::size_t count) noexcept {
#if defined(PALVORIN_AVX2)
    static const auto prefix = avx2::Usable() ? avx2::Prefix : PrefixSse2;
    return prefix(bytes, count);
#elif defined(PALVORIN_SSE2)
    return PrefixSse2(bytes, count);
#else
    return PrefixPortable(bytes, count);
#endif
}

namespace forms {

std::vector<Utf8PrefixForm> Utf8WellFormedPrefixForms() {
    std::vector<Utf8PrefixForm> all{{"portable", PrefixPortable}};
#ifdef PALVORIN_SSE2
    all.push_back({"sse2", PrefixSse2});
#endif
#ifdef PALVORIN_AVX2
    if (avx2::Usable()) all.push_back({"avx2", avx2::Prefix});
#endif
    return all;
}

}  // namespace forms

}  // namespace codepages
