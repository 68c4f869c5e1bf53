// US-ASCII by a fixed table, so that the bytes never depend on a locale or a
// library version. The table comes from tools/asciitable.
#include "text/CodePages.h"
#include "text/Words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codepages {
namespace {

#include "text/AsciiTable.inc"

// Playlists are mostly ASCII: test and narrow this many units at a time.
constexpr std::size_t kRun = 8;

constexpr std::uint32_t kUnknownEntry = kAsciiEntries[0];
static_assert((kUnknownEntry & 0xFF) == 1 && kAsciiPool[kUnknownEntry >> 8] == '?');
static_assert(kAsciiStage1[0x10FFFF >> kAsciiBlockShift] * kAsciiBlockSize + kAsciiBlockSize <=
              sizeof kAsciiStage2 / sizeof kAsciiStage2[0]);

constexpr std::uint32_t EntryFor(char32_t cp) noexcept {
    const std::size_t block = kAsciiStage1[cp >> kAsciiBlockShift];
    return kAsciiEntries[kAsciiStage2[block * kAsciiBlockSize + (cp & (kAsciiBlockSize - 1))]];
}

constexpr std::size_t LongestSpelling() {
    std::size_t longest = 1;  // "?"
    for (std::uint32_t entry : kAsciiEntries)
        longest = std::max<std::size_t>(longest, entry & 0xFF);
    return longest;
}

// A surrogate pair is two units and one spelling, so one unit never needs more.
constexpr std::size_t kMaxBytesPerUnit = LongestSpelling();

// Exactly count bytes, without a call for the short runs of ASCII between
// the letters of mixed text: two copies that may overlap.
inline void CopyBytes(std::uint8_t* out, const std::uint8_t* p, std::size_t count) noexcept {
    if (count > 16) {
        std::memcpy(out, p, count);
    } else if (count >= 8) {
        std::memcpy(out, p, 8);
        std::memcpy(out + count - 8, p + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(out, p, 4);
        std::memcpy(out + count - 4, p + count - 4, 4);
    } else if (count != 0) {
        out[0] = p[0];
        out[count / 2] = p[count / 2];
        out[count - 1] = p[count - 1];
    }
}

// The pool with room after it, so that a spelling can be copied as one
// word of eight bytes whatever its length.
constexpr std::size_t kSpellWord = 8;
static_assert(kMaxBytesPerUnit <= kSpellWord);
struct PaddedPool {
    char bytes[sizeof kAsciiPool + kSpellWord] = {};
    constexpr PaddedPool()
    {
        for (std::size_t k = 0; k < sizeof kAsciiPool; ++k) bytes[k] = kAsciiPool[k];
    }
};
constexpr PaddedPool kPadded;

// Writes the spelling of a table entry where Write is set; its length either
// way. Wide writes eight bytes, of which those past the length are scratch.
template <bool Write, bool Wide = false>
inline std::size_t Spell(std::uint32_t entry, std::uint8_t* out) noexcept {
    const std::size_t length = entry & 0xFF;
    if constexpr (Write) {
        const char* spelling = kPadded.bytes + (entry >> 8);
        if constexpr (Wide) {
            std::memcpy(out, spelling, kSpellWord);
        } else {
            for (std::size_t k = 0; k < length; ++k) out[k] = static_cast<std::uint8_t>(spelling[k]);
        }
    }
    return length;
}

// The entries of U+0080..U+07FF, the two-byte sequences of Latin text, by
// the eleven bits that those two bytes carry: one look-up instead of three.
struct TwoByteEntries {
    std::uint32_t entries[0x800] = {};
    constexpr TwoByteEntries()
    {
        for (char32_t cp = 0x80; cp < 0x800; ++cp) entries[cp] = EntryFor(cp);
    }
};
constexpr TwoByteEntries kTwoByte;

// One walk for both the count and the conversion, so that the two can never
// disagree; out is only touched when Write is set.
template <bool Write>
std::size_t Transliterate(std::u16string_view chars, std::uint8_t* out) noexcept {
    const char16_t* const p = chars.data();
    const std::size_t n = chars.size();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        while (n - i >= kRun) {
            // Through local copies: out may alias the text as far as the
            // compiler knows, which would stop it vectorising the narrowing.
            std::uint64_t words[kRun / 4];
            std::memcpy(words, p + i, sizeof words);
            std::uint64_t any = 0;
            for (std::uint64_t w : words) any |= w;
            if (any & 0xFF80FF80FF80FF80u) break;
            if constexpr (Write) {
                char16_t units[kRun];
                std::memcpy(units, p + i, sizeof units);
                std::uint8_t bytes[kRun];
                for (std::size_t k = 0; k < kRun; ++k) bytes[k] = static_cast<std::uint8_t>(units[k]);
                std::memcpy(out + o, bytes, kRun);
            }
            i += kRun;
            o += kRun;
        }
        // Up to the non-ASCII unit that stopped the run, or to the end.
        while (i < n && p[i] < 0x80) {
            if constexpr (Write) out[o] = static_cast<std::uint8_t>(p[i]);
            ++i;
            ++o;
        }
        // Non-ASCII tends to come in runs too (a word in another script).
        while (i < n && p[i] >= 0x80) {
            const char16_t u = p[i];
            std::uint32_t entry;
            if (u < 0xD800 || u > 0xDFFF) {
                entry = EntryFor(u);
                ++i;
            } else if (u <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                entry = EntryFor(0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{p[i + 1]} - 0xDC00));
                i += 2;
            } else {
                entry = kUnknownEntry;
                ++i;
            }
            o += Spell<Write>(entry, out + o);
        }
    }
    return o;
}

// The spelling of the sequence at p[0] (not ASCII) of at most left bytes,
// as EncodeUtf8 writes it: a lone surrogate has a three-byte form of its
// own and a pair is one code point. Gives the bytes it took, and 0 for a
// sequence cut short, which EncodeUtf8 never writes.
inline std::size_t EntryAt(const std::uint8_t* p, std::size_t left, std::uint32_t& entry) noexcept {
    const std::uint8_t b0 = p[0];
    if (b0 < 0xE0) {
        if (left < 2) return 0;
        entry = kTwoByte.entries[(b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu)];
        return 2;
    }
    if (b0 < 0xF0) {
        if (left < 3) return 0;
        const char32_t cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        entry = cp >= 0xD800 && cp <= 0xDFFF ? kUnknownEntry : EntryFor(cp);
        return 3;
    }
    if (left < 4) return 0;
    entry = EntryFor((b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu));
    return 4;
}

// One step over the bytes at p[i], of which 16 can be read: the ASCII run
// there and the sequence after it, with one copy and one spelling and no
// loop over their lengths. Where Write is set, 16 bytes go to out[o] and
// what lands past the run is overwritten or left. False for a sequence cut
// short, i unchanged past the run.
template <bool Write>
inline bool SpellStep(const std::uint8_t* p, std::size_t n, std::size_t& i, std::size_t& o,
                      std::uint8_t* out) noexcept {
    const unsigned high = HighMask16(p + i);
    if constexpr (Write) std::memcpy(out + o, p + i, 16);
    if (high == 0) {
        const std::size_t run = std::min<std::size_t>(16, n - i);
        i += run;
        o += run;
        return true;
    }
    const std::size_t ascii = static_cast<std::size_t>(std::countr_zero(high));
    i += ascii;
    o += ascii;
    std::uint32_t entry = 0;
    const std::size_t taken = EntryAt(p + i, n - i, entry);
    if (taken == 0) return false;
    i += taken;
    o += Spell<Write, true>(entry, out + o);
    return true;
}

// The same over the UTF-8 that the line lists hold. Where Write is set, out
// needs kAsciiScratch bytes of room beyond what it gets.
template <bool Write>
std::size_t TransliterateUtf8(const std::uint8_t* p, std::size_t n, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (n - i >= 16)
        if (!SpellStep<Write>(p, n, i, o, out)) break;
    if (i == n) return o;
    // The last few bytes, moved where 16 can be read, with NUL after them:
    // as one load of the last 16 where there are that many.
    alignas(16) std::uint8_t tail[32] = {};
    const std::size_t left = n - i;
    const std::uint8_t* rest = tail;
    if (n >= 16) {
        std::memcpy(tail, p + n - 16, 16);
        rest = tail + 16 - left;
    } else {
        CopyBytes(tail, p + i, left);
    }
    std::size_t j = 0;
    while (j < left)
        if (!SpellStep<Write>(rest, left, j, o, out)) {
            // Cut short, which EncodeUtf8 never writes: one "?" for the rest.
            if constexpr (Write) out[o] = '?';
            return o + 1;
        }
    return o;
}

}  // namespace

std::size_t AsciiByteCountFromUtf8(const std::uint8_t* bytes, std::size_t count) noexcept {
    return TransliterateUtf8<false>(bytes, count, nullptr);
}

std::size_t EncodeAsciiFromUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept {
    return TransliterateUtf8<true>(bytes, count, out);
}

std::size_t AsciiMaxByteCount(std::size_t units) noexcept { return units * kMaxBytesPerUnit; }

std::size_t AsciiByteCount(std::u16string_view chars) noexcept { return Transliterate<false>(chars, nullptr); }

std::size_t EncodeAscii(std::u16string_view chars, std::uint8_t* out) noexcept {
    return Transliterate<true>(chars, out);
}

}  // namespace codepages
