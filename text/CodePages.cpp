// The byte decoders and the UTF-8 encoder. Plain loops over the buffers the
// caller sized: the UTF-16 ones and the ASCII run of the UTF-8 one are written
// so that the compiler can vectorise them.
#include "text/CodePages.h"
#include "text/Words.h"

#include <algorithm>
#include <bit>
#include <cstring>

// AVX2 where GCC or Clang can build it for one function alone, taken when
// the processor has it.
#if defined(PALVORIN_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PALVORIN_AVX2 1
#include <immintrin.h>
#endif

namespace codepages {

namespace {

// Windows-1252 for 80..9F; the five bytes it leaves undefined keep their own
// value, as the C1 control of the same number.
constexpr char16_t kCp1252From80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t Cp1252(std::uint8_t b) noexcept {
    return (b >= 0x80 && b < 0xA0) ? kCp1252From80[b - 0x80] : char16_t{b};
}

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

inline std::size_t PutUtf8(char16_t c, std::uint8_t* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

// Widens N ASCII bytes through local copies that the output cannot alias,
// so that it is a few vector unpacks.
template <std::size_t N>
inline void WidenAscii(const std::uint8_t* chunk, char16_t* out) noexcept {
    char16_t wide[N];
    for (std::size_t k = 0; k < N; ++k) wide[k] = chunk[k];
    std::memcpy(out, wide, sizeof wide);
}

inline bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Blocks of 16 units go through local copies, which the output cannot alias,
// so that each block is a few vector shuffles; the rest goes unit by unit.
template <bool kHighFirst>
std::size_t DecodeUtf16(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    constexpr int kFirstShift = kHighFirst ? 8 : 0;
    constexpr int kSecondShift = kHighFirst ? 0 : 8;
    const std::size_t units = count / 2;
    std::size_t k = 0;
    for (; units - k >= 16; k += 16) {
        std::uint8_t chunk[32];
        std::memcpy(chunk, bytes + 2 * k, sizeof chunk);
        char16_t wide[16];
        for (int j = 0; j < 16; ++j)
            wide[j] = static_cast<char16_t>((chunk[2 * j] << kFirstShift) | (chunk[2 * j + 1] << kSecondShift));
        std::memcpy(out + k, wide, sizeof wide);
    }
    for (; k < units; ++k)
        out[k] = static_cast<char16_t>((bytes[2 * k] << kFirstShift) | (bytes[2 * k + 1] << kSecondShift));
    return units;
}

}  // namespace

std::size_t DecodeUtf16Le(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    return DecodeUtf16<false>(bytes, count, out);
}

std::size_t DecodeUtf16Be(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    return DecodeUtf16<true>(bytes, count, out);
}

std::size_t DecodeUtf8Or1252(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        // Playlists are mostly ASCII. Long runs go 16 bytes at a time, through
        // local copies that the output cannot alias, so that the widening is
        // a vector unpack.
        while (count - i >= 16) {
            std::uint8_t chunk[16];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t first, second;
            std::memcpy(&first, chunk, 8);
            std::memcpy(&second, chunk + 8, 8);
            if ((first | second) & kHighBits) break;
            WidenAscii<16>(chunk, out + o);
            i += 16;
            o += 16;
        }
        // Then a word: all of it if it is ASCII, else up to its first high
        // byte, found from the word without a loop over its bytes.
        if (count - i >= 8) {
            std::uint8_t chunk[8];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t word;
            std::memcpy(&word, chunk, 8);
            const std::uint64_t high = word & kHighBits;
            if (high == 0) {
                WidenAscii<8>(chunk, out + o);
                i += 8;
                o += 8;
                continue;
            }
            const std::size_t ascii = BytesBeforeFirstHigh(high);
            for (std::size_t k = 0; k < ascii; ++k) out[o + k] = chunk[k];
            i += ascii;
            o += ascii;
        } else if (i == count) {
            break;
        }

        const std::uint8_t b0 = bytes[i];
        if (b0 < 0x80) {
            out[o++] = b0;
            ++i;
            continue;
        }

        switch (WellFormedLength(bytes + i, count - i)) {
            case 2:
                out[o++] = static_cast<char16_t>(((b0 & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
                i += 2;
                continue;
            case 3:
                out[o++] = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                                 (bytes[i + 2] & 0x3F));
                i += 3;
                continue;
            case 4: {
                const std::uint32_t cp = ((b0 & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
                                         ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
                out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
                i += 4;
                continue;
            }
            default:
                break;
        }
        // Not the start of a well-formed sequence: this byte alone is 1252,
        // and whatever follows it gets its own chance.
        out[o++] = Cp1252(b0);
        ++i;
    }
    return o;
}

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
inline std::size_t WellFormedScalar(const std::uint8_t* bytes, std::size_t count, std::size_t i,
                                    std::size_t until, bool& broken) noexcept {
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
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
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
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kTwoConts | kOverlong2 | kOverlong3 | kOverlong4,
    kTooLong | kTwoConts | kOverlong2 | kOverlong3 | kTooLarge,
    kTooLong | kTwoConts | kOverlong2 | kSurrogate | kTooLarge,
    kTooLong | kTwoConts | kOverlong2 | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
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

std::size_t Utf8Or1252ToUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept {
    // Well-formed UTF-8 is already what comes out: copied a run at a time, up
    // to each byte that must be spelled anew.
    std::size_t i = 0;
    std::size_t o = 0;
    for (;;) {
        if (i == count) return o;
        const std::size_t run = Utf8WellFormedPrefix(bytes + i, count - i);
        std::memcpy(out + o, bytes + i, run);
        i += run;
        o += run;
        if (i == count) return o;
        o += PutUtf8(Cp1252(bytes[i]), out + o);
        ++i;
    }
}

std::size_t Utf8Or1252CompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept {
    // A lead byte always starts a decision of its own (no well-formed
    // sequence holds one inside), so the text may be cut before any lead
    // byte; it must be cut before one whose sequence would run past the end.
    for (std::size_t i = count > 3 ? count - 3 : 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
        if (i + length > count) return i;
    }
    return count;
}

// The length of the run of units below 0x80 at the start, in blocks of 8.
inline std::size_t AsciiUnitRun(const char16_t* p, std::size_t size) noexcept {
    std::size_t i = 0;
    while (size - i >= 8) {
        std::uint64_t words[2];
        std::memcpy(words, p + i, sizeof words);
        if ((words[0] | words[1]) & 0xFF80FF80FF80FF80u) break;
        i += 8;
    }
    return i;
}

std::size_t Utf8ByteCount(std::u16string_view chars) noexcept {
    const std::size_t size = chars.size();
    std::size_t n = AsciiUnitRun(chars.data(), size);
    for (std::size_t i = n; i < size; ++i) {
        const char16_t c = chars[i];
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (IsHighSurrogate(c) && i + 1 < size && IsLowSurrogate(chars[i + 1])) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

std::size_t EncodeUtf8(std::u16string_view chars, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    const std::size_t size = chars.size();
    while (i < size) {
        // Eight units at a time: narrowed through local copies where all are
        // ASCII, so that it vectorises; else the eight one by one.
        const std::size_t blockEnd = size - i >= 8 ? i + 8 : size;
        if (blockEnd - i == 8) {
            char16_t units[8];
            std::memcpy(units, chars.data() + i, sizeof units);
            std::uint64_t words[2];
            std::memcpy(words, units, sizeof words);
            if (((words[0] | words[1]) & 0xFF80FF80FF80FF80u) == 0) {
                std::uint8_t bytes[8];
                for (int u = 0; u < 8; ++u) bytes[u] = static_cast<std::uint8_t>(units[u]);
                std::memcpy(out + o, bytes, sizeof bytes);
                i += 8;
                o += 8;
                continue;
            }
        }
        while (i < blockEnd) {
            const char16_t c = chars[i++];
            if (c < 0x80) {
                out[o++] = static_cast<std::uint8_t>(c);
            } else if (c < 0x800) {
                out[o++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
                out[o++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            } else if (IsHighSurrogate(c) && i < size && IsLowSurrogate(chars[i])) {
                const std::uint32_t cp = 0x10000 + ((std::uint32_t{c} - 0xD800) << 10) + (chars[i++] - 0xDC00u);
                out[o++] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            } else {
                // Lone surrogates included, so every Text survives the trip.
                out[o++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            }
        }
    }
    return o;
}

std::size_t DecodeWtf8(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        const std::size_t blockEnd = count - i >= 8 ? i + 8 : count;
        if (blockEnd - i == 8) {
            std::uint8_t chunk[8];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t word;
            std::memcpy(&word, chunk, sizeof word);
            if ((word & kHighBits) == 0) {
                WidenAscii<8>(chunk, out + o);
                i += 8;
                o += 8;
                continue;
            }
        }
        while (i < blockEnd) {
            const std::uint8_t b0 = bytes[i];
            if (b0 < 0x80) {
                out[o++] = b0;
                ++i;
                continue;
            }
            const std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
            if (length > count - i)
                return o;  // cut short: not something EncodeUtf8 writes
            std::uint32_t cp = b0 & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3Fu);
            if (cp < 0x10000) {
                out[o++] = static_cast<char16_t>(cp);
            } else {
                out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            i += length;
        }
    }
    return o;
}

std::size_t DecodeUtf8Escaping(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        const std::size_t run = Utf8WellFormedPrefix(bytes + i, count - i);
        o += DecodeUtf8Or1252(bytes + i, run, out + o);
        i += run;
        if (i < count) out[o++] = static_cast<char16_t>(0xDC00 + bytes[i++]);
    }
    return o;
}

std::size_t EncodeUtf8Unescaping(std::u16string_view chars, std::uint8_t* out) noexcept {
    std::size_t o = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i];
        const bool escaped = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !IsHighSurrogate(chars[i - 1]));
        if (!escaped) continue;
        o += EncodeUtf8(chars.substr(start, i - start), out + o);
        out[o++] = static_cast<std::uint8_t>(c - 0xDC00);
        start = i + 1;
    }
    return o + EncodeUtf8(chars.substr(start), out + o);
}

std::size_t DecodeUtf8OrSingleByte(const std::uint8_t* bytes, std::size_t count, const char16_t* high,
                                   char16_t* out) noexcept {
    std::size_t o = 0;
    for (std::size_t i = 0; i < count;) {
        const std::size_t good = Utf8WellFormedPrefix(bytes + i, count - i);
        o += DecodeWtf8(bytes + i, good, out + o);
        i += good;
        // Bytes below 0x80 are always well-formed, so this one is above.
        if (i < count) out[o++] = high[bytes[i++] - 0x80];
    }
    return o;
}

}  // namespace codepages
