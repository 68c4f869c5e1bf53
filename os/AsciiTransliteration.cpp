// US-ASCII by a fixed table, so that the bytes never depend on a locale or a
// library version. The table comes from tools/asciitable.
#include "os/CodePages.h"
#include "os/Words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codepages {
namespace {

#include "os/AsciiTable.inc"

// Playlists are mostly ASCII: test and narrow this many units at a time.
constexpr std::size_t kRun = 8;

constexpr std::uint32_t kUnknownEntry = kAsciiEntries[0];
static_assert((kUnknownEntry & 0xFF) == 1 && kAsciiPool[kUnknownEntry >> 8] == '?');
static_assert(kAsciiStage1[0x10FFFF >> kAsciiBlockShift] * kAsciiBlockSize + kAsciiBlockSize <=
              sizeof kAsciiStage2 / sizeof kAsciiStage2[0]);

inline std::uint32_t EntryFor(char32_t cp) noexcept {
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

// Writes the spelling of a table entry where Write is set; its length either way.
template <bool Write>
inline std::size_t Spell(std::uint32_t entry, std::uint8_t* out) noexcept {
    const std::size_t length = entry & 0xFF;
    if constexpr (Write) {
        const char* spelling = kAsciiPool + (entry >> 8);
        for (std::size_t k = 0; k < length; ++k) out[k] = static_cast<std::uint8_t>(spelling[k]);
    }
    return length;
}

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

// The same over the UTF-8 that the line lists hold (EncodeUtf8's, where a
// lone surrogate has a three-byte form of its own and a pair is one code point).
template <bool Write>
std::size_t TransliterateUtf8(const std::uint8_t* p, std::size_t n, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n) {
        const std::size_t ascii = AsciiPrefix(p + i, n - i);
        if constexpr (Write) CopyBytes(out + o, p + i, ascii);
        i += ascii;
        o += ascii;
        // Non-ASCII tends to come in runs too (a word in another script).
        while (i < n && p[i] >= 0x80) {
            const std::uint8_t b0 = p[i];
            if (b0 < 0xE0 && n - i >= 2) {
                // Two bytes, the most common kind in Latin text: never a surrogate.
                o += Spell<Write>(EntryFor((char32_t{b0} & 0x1F) << 6 | (p[i + 1] & 0x3Fu)), out + o);
                i += 2;
                continue;
            }
            const std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
            if (length > n - i) {
                // Cut short, which EncodeUtf8 never writes: one "?" for the rest.
                if constexpr (Write) out[o] = '?';
                return o + 1;
            }
            char32_t cp = b0 & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (p[i + k] & 0x3Fu);
            i += length;
            o += Spell<Write>(cp >= 0xD800 && cp <= 0xDFFF ? kUnknownEntry : EntryFor(cp), out + o);
        }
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
