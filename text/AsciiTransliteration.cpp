// US-ASCII by a fixed table, so that the bytes never depend on a locale or a
// library version. The table comes from tools/asciitable; the few rules
// that need a neighbour (spaces around Mandarin syllables, the small kana,
// a fraction after a digit, words in capitals, Greek digraphs, Hindi's
// nukta, anusvara and final a, web addresses) are here, and look no further
// than the characters next to the one they spell (past its accents), or
// back to the start of the address it stands in.
#include "text/CodePages.h"
#include "text/HanWords.h"
#include "text/HlsReferences.h"
#include "text/Idna.h"
#include "text/Words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codepages {
namespace {

#include "text/AsciiTable.inc"

// An entry's flags: what its spelling needs to know of its neighbours.
constexpr unsigned kHan = 1;
constexpr unsigned kKana = 2;
constexpr unsigned kFraction = 4;
constexpr unsigned kLeading = 8;
constexpr unsigned kInherent = 16;
constexpr unsigned kTakesA = 32;
constexpr unsigned kPause = 256;
constexpr unsigned kCapital = 64;
constexpr unsigned kContext = 128;

constexpr std::size_t LengthOf(std::uint32_t entry) noexcept { return entry & 0xF; }
constexpr unsigned FlagsOf(std::uint32_t entry) noexcept { return (entry >> 4) & 0x1FF; }

constexpr std::uint32_t kUnknownEntry = kAsciiEntries[0];
constexpr std::uint32_t kDroppedEntry = kAsciiEntries[1];
static_assert(LengthOf(kUnknownEntry) == 1 && kAsciiPool[kUnknownEntry >> 13] == '?');
static_assert(kAsciiStage1[0x10FFFF >> kAsciiBlockShift] * kAsciiBlockSize + kAsciiBlockSize <=
              sizeof kAsciiStage2 / sizeof kAsciiStage2[0]);

constexpr std::uint32_t EntryFor(char32_t cp) noexcept {
    const std::size_t block = kAsciiStage1[cp >> kAsciiBlockShift];
    return kAsciiEntries[kAsciiStage2[block * kAsciiBlockSize + (cp & (kAsciiBlockSize - 1))]];
}

constexpr std::size_t LongestSpelling() {
    std::size_t longest = 1;  // "?"
    for (std::uint32_t entry : kAsciiEntries) longest = std::max(longest, LengthOf(entry));
    return longest;
}

// The pool with room after it, so that a spelling can be copied as one
// word of eight bytes whatever its length.
constexpr std::size_t kSpellWord = 8;
static_assert(LongestSpelling() <= kSpellWord);
struct PaddedPool {
    char bytes[sizeof kAsciiPool + kSpellWord] = {};
    constexpr PaddedPool() {
        for (std::size_t k = 0; k < sizeof kAsciiPool; ++k) bytes[k] = kAsciiPool[k];
    }
};
constexpr PaddedPool kPadded;

constexpr const char* SpellingOf(std::uint32_t entry) noexcept { return kPadded.bytes + (entry >> 13); }

// One character, which is at least one code unit or two bytes, spells as
// at most its spelling, a space on either side and a doubled consonant; in
// an address as at most nine bytes of percent form or its share of a host.
constexpr std::size_t kMostPerUnit = 12;
static_assert(LongestSpelling() + 3 <= kMostPerUnit);

// The entries of U+0080..U+07FF, the two-byte sequences of Latin text, by
// the eleven bits that those two bytes carry: one look-up instead of three.
struct TwoByteEntries {
    std::uint32_t entries[0x800] = {};
    constexpr TwoByteEntries() {
        for (char32_t cp = 0x80; cp < 0x800; ++cp) entries[cp] = EntryFor(cp);
    }
};
constexpr TwoByteEntries kTwoByte;

struct AlnumTable {
    bool is[256] = {};
    constexpr AlnumTable() {
        for (int b = 0; b < 256; ++b)
            is[b] = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    }
};
constexpr AlnumTable kAlnum;
constexpr bool IsAlnum(std::uint8_t b) noexcept { return kAlnum.is[b]; }
constexpr bool IsVowel(std::uint8_t b) noexcept { return b == 'a' || b == 'e' || b == 'i' || b == 'o' || b == 'u'; }

// What ends an address: a blank, the quote around an attribute, the line.
constexpr bool EndsAddress(std::uint8_t b) noexcept {
    return b == ' ' || b == '\t' || b == '"' || b == '\r' || b == '\n';
}
constexpr bool IsSchemeChar(std::uint8_t b) noexcept { return IsAlnum(b) || b == '+' || b == '-' || b == '.'; }

// The code point of the sequence at p[0] (not ASCII) of at most left
// bytes, as EncodeUtf8 writes it; a lone surrogate (or what EncodeUtf8
// never writes, beyond U+10FFFF) is U+FFFD here. Gives
// the bytes it took, and 0 for a sequence cut short, which EncodeUtf8
// never writes.
inline std::size_t DecodeAt(const std::uint8_t* p, std::size_t left, char32_t& cp) noexcept {
    const std::uint8_t b0 = p[0];
    if (b0 < 0xE0) {
        if (left < 2) return 0;
        cp = (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        return 2;
    }
    if (b0 < 0xF0) {
        if (left < 3) return 0;
        cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        return 3;
    }
    if (left < 4) return 0;
    cp = (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (cp > 0x10FFFF) cp = 0xFFFD;
    return 4;
}

inline std::uint32_t EntryOf(char32_t cp) noexcept {
    if (cp < 0x800) return kTwoByte.entries[cp];
    return cp == 0xFFFD ? kUnknownEntry : EntryFor(cp);
}

// The output, counted always and written where Write is set. Bytes past o
// are scratch: a step may back up over what it has just written.
template <bool Write>
struct Out {
    std::uint8_t* bytes;
    std::size_t o = 0;

    void Put(std::uint8_t b) noexcept {
        if constexpr (Write) bytes[o] = b;
        ++o;
    }
    // A byte that is there only where when is set, without a branch.
    void PutIf(bool when, std::uint8_t b) noexcept {
        if constexpr (Write) bytes[o] = b;
        o += when;
    }
    void Put(const char* s, std::size_t length) noexcept {
        if constexpr (Write) std::memcpy(bytes + o, s, kSpellWord);  // the pool is padded
        o += length;
    }
    // From a pool with 16 bytes after its end: most as one copy of 16.
    void PutPadded(const char* s, std::size_t length) noexcept {
        if constexpr (Write) {
            if (length <= 16)
                std::memcpy(bytes + o, s, 16);
            else
                std::memcpy(bytes + o, s, length);
        }
        o += length;
    }
    // The last count bytes in capitals, or in small letters.
    void Upper(std::size_t count) noexcept {
        if constexpr (Write)
            for (std::size_t k = o - count; k < o; ++k)
                if (bytes[k] >= 'a' && bytes[k] <= 'z') bytes[k] = static_cast<std::uint8_t>(bytes[k] - 'a' + 'A');
    }
    void Lower(std::size_t count) noexcept {
        if constexpr (Write)
            for (std::size_t k = o - count; k < o; ++k)
                if (bytes[k] >= 'A' && bytes[k] <= 'Z') bytes[k] = static_cast<std::uint8_t>(bytes[k] - 'A' + 'a');
    }
};

// Where the walk stands: what the rules that look back need to know.
struct Context {
    std::size_t end = 0;      // where the last character spelled here ended
    std::uint32_t entry = 0;  // and its entry
    HanReading reading = HanReading::kByLine;
    // Whether the Han characters of the line that ends at lineEnd are Japanese.
    bool japanese = false;
    std::size_t lineEnd = 0;
};

// Percent-encoded where not ASCII, as RFC 3987 maps an IRI to a URI.
template <bool Write>
void PutPercent(const std::uint8_t* p, std::size_t from, std::size_t to, Out<Write>& out) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t k = from; k < to; ++k) {
        const std::uint8_t b = p[k];
        if (b < 0x80) {
            out.Put(b);
            continue;
        }
        // A lone surrogate has no UTF-8: the replacement character stands in.
        if (b == 0xED && to - k >= 3 && p[k + 1] >= 0xA0) {
            for (std::uint8_t r : {0xEF, 0xBF, 0xBD}) {
                out.Put('%');
                out.Put(kHex[r >> 4]);
                out.Put(kHex[r & 0xF]);
            }
            k += 2;
            continue;
        }
        out.Put('%');
        out.Put(kHex[b >> 4]);
        out.Put(kHex[b & 0xF]);
    }
}

// The host of the address whose "scheme://" the text between floor and i
// holds, if it does: the address starts at the first valid scheme after the
// last blank, quote or line break, and the host right after its "://".
inline bool HostBefore(const std::uint8_t* p, std::size_t floor, std::size_t i, std::size_t& host) noexcept {
    bool found = false;
    for (std::size_t k = i; k > floor; --k) {
        const std::uint8_t b = p[k - 1];
        if (EndsAddress(b)) break;
        if (b != ':' || k + 1 >= i || p[k] != '/' || p[k + 1] != '/') continue;
        std::size_t start = k - 1;
        while (start > floor && IsSchemeChar(p[start - 1])) --start;
        // A scheme begins with a letter, and not inside a longer word.
        while (start < k - 1 && !((p[start] | 0x20) >= 'a' && (p[start] | 0x20) <= 'z')) ++start;
        if (start == k - 1 || (start > 0 && IsSchemeChar(p[start - 1]))) continue;
        host = k + 2;
        found = true;
    }
    return found;
}

// The address from its host to its end: the host in its ASCII form (IDNA),
// the rest percent-encoded, so that it still names the same resource.
template <bool Write>
std::size_t PutAddress(const std::uint8_t* p, std::size_t n, std::size_t host, Out<Write>& out) noexcept {
    std::size_t end = host;
    while (end < n && !EndsAddress(p[end])) ++end;
    std::size_t authority = host;
    while (authority < end && p[authority] != '/' && p[authority] != '?' && p[authority] != '#') ++authority;
    std::size_t name = host;
    for (std::size_t k = host; k < authority; ++k)
        if (p[k] == '@') name = k + 1;
    PutPercent(p, host, name, out);
    std::size_t port = authority;
    for (std::size_t k = authority; k > name; --k) {
        if (p[k - 1] == ':') {
            port = k - 1;
            break;
        }
        if (p[k - 1] < '0' || p[k - 1] > '9') break;
    }
    out.o += HostToAscii(p + name, port - name, Write ? out.bytes + out.o : nullptr);
    PutPercent(p, port, end, out);
    return end;
}

inline bool IsSmallTsu(char32_t cp) noexcept { return cp == 0x3063 || cp == 0x30C3; }
inline bool IsSmallY(char32_t cp) noexcept {
    return cp == 0x3083 || cp == 0x3085 || cp == 0x3087 || cp == 0x30E3 || cp == 0x30E5 || cp == 0x30E7;
}
inline bool IsSmallVowel(char32_t cp) noexcept {
    return (cp >= 0x3041 && cp <= 0x3049 && cp % 2 == 1) || (cp >= 0x30A1 && cp <= 0x30A9 && cp % 2 == 1);
}

// The character right before the one spelled, as the rules that look back
// see it: its entry (0 for ASCII or none) and the last byte it was spelled
// with.
struct Before {
    std::uint32_t entry = 0;
    std::uint8_t last = 0;
};

inline Before CharacterBefore(const std::uint8_t* p, std::size_t i, std::uint32_t entry) noexcept {
    if (entry == 0) return {0, i != 0 ? p[i - 1] : std::uint8_t{0}};
    const std::size_t length = LengthOf(entry);
    return {entry, length != 0 ? static_cast<std::uint8_t>(SpellingOf(entry)[length - 1]) : std::uint8_t{0}};
}

constexpr bool IsSmallTsuEntry(std::uint32_t entry) noexcept {
    return (FlagsOf(entry) & kKana) && LengthOf(entry) == 0;
}

// --- Japanese forms ---
// The half-width katakana U+FF66..U+FF9D as the kana they stand for, for
// the rules that tell the small kana and the long-vowel mark by their code.
constexpr char16_t kHalfWidthKana[] =
    u"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
static_assert(sizeof kHalfWidthKana / sizeof kHalfWidthKana[0] == 0xFF9D - 0xFF66 + 2);

// The voicing mark at p[k], combining, spacing or half-width: 1 for the
// voiced one, 2 for the semi-voiced one, 0 for none.
inline unsigned VoicingAt(const std::uint8_t* p, std::size_t n, std::size_t k) noexcept {
    if (n - k < 3) return 0;
    if (p[k] == 0xE3 && p[k + 1] == 0x82 && p[k + 2] >= 0x99 && p[k + 2] <= 0x9C) return (p[k + 2] - 0x99) % 2 + 1;
    if (p[k] == 0xEF && p[k + 1] == 0xBE && (p[k + 2] == 0x9E || p[k + 2] == 0x9F)) return p[k + 2] - 0x9D;
    return 0;
}

// The katakana that a kana with the mark makes (the same spelling as the
// hiragana, which lacks some of them), or 0.
constexpr char32_t Voiced(char32_t kana, unsigned mark) noexcept {
    const char32_t k = kana < 0x30A0 ? kana + 0x60 : kana;
    const bool hRow = k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0;
    if (mark == 2) return hRow ? k + 2 : 0;
    if (hRow || (k >= 0x30AB && k <= 0x30C1 && k % 2 == 1) || k == 0x30C4 || k == 0x30C6 || k == 0x30C8) return k + 1;
    if (k == 0x30A6) return 0x30F4;                // vu
    if (k >= 0x30EF && k <= 0x30F2) return k + 8;  // va, vi, ve, vo
    return 0;
}

// A kana as the full-width one it stands for, joined with a voicing mark
// after it (decomposed, as some systems write names): gives where it ends.
// A mark that makes no kana is dropped with it.
inline std::size_t ComposedKana(const std::uint8_t* p, std::size_t n, std::size_t next, char32_t& cp,
                                std::uint32_t& entry) noexcept {
    if (cp >= 0xFF66 && cp <= 0xFF9D) cp = kHalfWidthKana[cp - 0xFF66];
    const unsigned mark = VoicingAt(p, n, next);
    if (mark == 0) return next;
    if (const char32_t voiced = Voiced(cp, mark); voiced != 0) {
        cp = voiced;
        entry = EntryOf(voiced);
    }
    return next + 3;
}

// Whether the text at p[k] begins a word or a bracket, which a Japanese
// comma or full stop is set apart from.
inline bool StartsWordAt(const std::uint8_t* p, std::size_t n, std::size_t k) noexcept {
    if (k >= n) return false;
    if (p[k] < 0x80) return IsAlnum(p[k]) || p[k] == '(' || p[k] == '[';
    char32_t cp = 0;
    if (DecodeAt(p + k, n - k, cp) == 0) return false;
    const std::uint32_t entry = EntryOf(cp);
    if (IsSmallTsuEntry(entry)) return true;
    const std::uint8_t first = LengthOf(entry) != 0 ? static_cast<std::uint8_t>(SpellingOf(entry)[0]) : 0;
    return IsAlnum(first) || first == '(' || first == '[' || first == '<' || cp == 0x300C || cp == 0x300E ||
           cp == 0xFF62;
}
// --- end of Japanese forms ---

// Hepburn's rules for the kana that change their neighbour: a small tsu
// doubles the next consonant (tch before ch), a small ya, yu or yo joins the
// i-syllable before it (kya, sha), a small vowel the syllable before it
// (fa, ti, she, wi), and the long-vowel mark repeats the vowel before it.
template <bool Write>
void PutKana(char32_t cp, std::uint32_t entry, const Before& before, Out<Write>& out) noexcept {
    const char* s = SpellingOf(entry);
    std::size_t length = LengthOf(entry);
    const bool afterKana = (FlagsOf(before.entry) & kKana) != 0;
    const char* prev = SpellingOf(before.entry);
    const std::size_t prevLength = afterKana ? LengthOf(before.entry) : 0;
    const char prevEnd = prevLength != 0 ? prev[prevLength - 1] : '\0';
    if (IsSmallTsu(cp)) return;  // spelled by what follows
    if (cp == 0x30FC) {
        out.Put(afterKana && IsVowel(before.last) ? before.last : '-');
        return;
    }
    if (IsSmallY(cp) && prevLength >= 2 && prevEnd == 'i') {
        --out.o;  // ki + ya: kya
        const bool palatal = prev[prevLength - 2] == 'j' || (prevLength == 3 && prev[1] == 'h');
        if (palatal) {  // shi, chi, ji + ya: sha, cha, ja
            ++s;
            --length;
        }
    } else if (IsSmallVowel(cp) && prevLength != 0) {
        const char vowel = s[0];
        if (prevLength == 1 && prevEnd == 'u') {
            out.o -= 1;  // u + i: wi
            out.Put('w');
        } else if (prevLength == 1 && prevEnd == 'i' && vowel == 'e') {
            out.o -= 1;  // i + e: ye
            out.Put('y');
        } else if ((prevLength >= 2 && prevEnd == 'u') || (prevEnd == 'e' && vowel == 'i') ||
                   (prevEnd == 'i' && vowel == 'e') || (prevEnd == 'o' && vowel == 'u' && prevLength >= 2)) {
            out.o -= 1;  // fu + a: fa; te + i: ti; shi + e: she; to + u: tu
        }
    } else if (IsSmallTsuEntry(before.entry) && length != 0 && !IsVowel(static_cast<std::uint8_t>(s[0])) &&
               s[0] != 'n') {
        out.Put(s[0] == 'c' ? 't' : static_cast<std::uint8_t>(s[0]));
    }
    out.Put(s, length);
}

// ---- Capitals: a word in capitals stays in capitals ----

// 1 for a capital, 0 for a small letter, -1 for no letter: ASCII as it is,
// another character by the first byte of its spelling.
constexpr int CaseOfByte(std::uint8_t b) noexcept {
    if (b >= 'A' && b <= 'Z') return 1;
    if (b >= 'a' && b <= 'z') return 0;
    return -1;
}

inline int CaseOfEntry(std::uint32_t entry) noexcept {
    return LengthOf(entry) != 0 ? CaseOfByte(static_cast<std::uint8_t>(SpellingOf(entry)[0])) : -1;
}

// Whether a capital spelled with several letters (Zh) stands among capitals:
// the letter after it is one, or, where its word ends with it, the letter
// before it is (ZHIVI, MYACH; but Zhanna, and Zh alone).
inline bool AmongCapitals(const std::uint8_t* p, std::size_t n, std::size_t next, const Before& before) noexcept {
    int after = -1;
    if (next < n && p[next] < 0x80) {
        after = CaseOfByte(p[next]);
    } else if (next < n) {
        char32_t cp = 0;
        if (DecodeAt(p + next, n - next, cp) != 0) after = CaseOfEntry(EntryOf(cp));
    }
    if (after >= 0) return after == 1;
    return (before.entry != 0 ? CaseOfEntry(before.entry) : CaseOfByte(before.last)) == 1;
}

// ---- end of capitals ----

// ---- Greek digraphs (BGN/PCGN) and the Cyrillic ng ----

// Whether the letter after is spelled with a g or a k first.
inline bool BeforeGOrK(const std::uint8_t* p, std::size_t n, std::size_t next) noexcept {
    if (next >= n) return false;
    std::uint8_t first = p[next];
    if (first >= 0x80) {
        char32_t cp = 0;
        if (DecodeAt(p + next, n - next, cp) == 0) return false;
        const std::uint32_t e = EntryOf(cp);
        first = LengthOf(e) != 0 ? static_cast<std::uint8_t>(SpellingOf(e)[0]) : 0;
    }
    first |= 0x20;
    return first == 'g' || first == 'k';
}

// The small letter without its accents of a Greek letter from U+0386 to
// U+03CE, or 0.
struct GreekBases {
    char16_t base[0x03CF - 0x0386] = {};
    constexpr GreekBases() {
        for (char16_t c = 0x03B1; c <= 0x03C9; ++c) base[c - 0x0386] = c;
        for (char16_t c = 0x0391; c <= 0x03A9; ++c)
            if (c != 0x03A2) base[c - 0x0386] = static_cast<char16_t>(c + 0x20);
        base[0x03C2 - 0x0386] = 0x03C3;  // final sigma
        constexpr char16_t kAccented[][2] = {{0x0386, 0x03B1}, {0x0388, 0x03B5}, {0x0389, 0x03B7}, {0x038A, 0x03B9},
                                             {0x038C, 0x03BF}, {0x038E, 0x03C5}, {0x038F, 0x03C9}, {0x0390, 0x03B9},
                                             {0x03AA, 0x03B9}, {0x03AB, 0x03C5}, {0x03AC, 0x03B1}, {0x03AD, 0x03B5},
                                             {0x03AE, 0x03B7}, {0x03AF, 0x03B9}, {0x03B0, 0x03C5}, {0x03CA, 0x03B9},
                                             {0x03CB, 0x03C5}, {0x03CC, 0x03BF}, {0x03CD, 0x03C5}, {0x03CE, 0x03C9}};
        for (const auto& [letter, b] : kAccented) base[letter - 0x0386] = b;
    }
};
constexpr GreekBases kGreekBases;

constexpr char16_t GreekBase(char32_t cp) noexcept {
    return cp >= 0x0386 && cp <= 0x03CE ? kGreekBases.base[cp - 0x0386] : char16_t{0};
}
constexpr bool IsCombining(char32_t cp) noexcept { return cp >= 0x0300 && cp <= 0x036F; }
constexpr bool IsGreekVowel(char16_t b) noexcept {
    return b == 0x03B1 || b == 0x03B5 || b == 0x03B7 || b == 0x03B9 || b == 0x03BF || b == 0x03C5 || b == 0x03C9;
}
constexpr bool IsGreekVoiced(char16_t b) noexcept {
    return b == 0x03B2 || b == 0x03B3 || b == 0x03B4 || b == 0x03B6 || b == 0x03BB || b == 0x03BC || b == 0x03BD ||
           b == 0x03C1;
}

// The two-byte character at p[k] (Greek and the combining accents are), or 0.
inline char32_t TwoByteAt(const std::uint8_t* p, std::size_t n, std::size_t k) noexcept {
    if (k + 1 >= n || (p[k] & 0xE0) != 0xC0 || (p[k + 1] & 0xC0) != 0x80) return 0;
    return (p[k] & 0x1Fu) << 6 | (p[k + 1] & 0x3Fu);
}
inline char32_t TwoByteBefore(const std::uint8_t* p, std::size_t i) noexcept {
    if (i < 2 || (p[i - 2] & 0xE0) != 0xC0 || (p[i - 1] & 0xC0) != 0x80) return 0;
    return (p[i - 2] & 0x1Fu) << 6 | (p[i - 1] & 0x3Fu);
}

// The pair a mu, nu or gamma starts with the letter after it: pi, tau,
// kappa, or 0.
constexpr char16_t PairedWith(char16_t first) noexcept {
    return first == 0x03BC ? 0x03C0 : first == 0x03BD ? 0x03C4 : first == 0x03B3 ? 0x03BA : 0;
}

// The small spelling of a letter of a digraph (at most two bytes), or -1
// where it spells as always.
// Upsilon after an unaccented vowel: ou, and av, ev, iv before a vowel or a
// voiced consonant, af, ef, if before the rest and at the end (not with a
// diaeresis on the upsilon, nor after an accented vowel, which keep the two
// apart). Mu pi, nu tau, gamma kappa: b, d, g at a word's start, mb, nd, ng
// inside it; gamma before gamma, xi or chi: n.
inline int GreekSpelling(const std::uint8_t* p, std::size_t n, std::size_t i, std::size_t next, char16_t base,
                         char* spelled) noexcept {
    const char32_t before = TwoByteBefore(p, i);
    const char16_t baseBefore = GreekBase(before);
    if (base == 0x03C5) {
        const bool afterVowel = before == 0x03B1 || before == 0x03B5 || before == 0x03B7 || before == 0x03BF ||
                                before == 0x0391 || before == 0x0395 || before == 0x0397 || before == 0x039F;
        char32_t after = TwoByteAt(p, n, next);
        if (!afterVowel || after == 0x0308 || after == 0x0344) return -1;
        if (baseBefore == 0x03BF) {
            spelled[0] = 'u';
            return 1;
        }
        for (std::size_t k = next; IsCombining(after); after = TwoByteAt(p, n, k)) k += 2;
        const char16_t following = GreekBase(after);
        spelled[0] = IsGreekVowel(following) || IsGreekVoiced(following) ? 'v' : 'f';
        return 1;
    }
    if (const char16_t second = PairedWith(base)) {
        const char16_t following = GreekBase(TwoByteAt(p, n, next));
        static constexpr char kJoined[] = "bdg";
        const char joined = kJoined[base == 0x03BC ? 0 : base == 0x03BD ? 1 : 2];
        if (following == second) {
            const bool wordStart = baseBefore == 0 && !IsCombining(before);
            if (wordStart) {
                spelled[0] = joined;
                return 1;
            }
            spelled[0] = base == 0x03BC ? 'm' : 'n';
            spelled[1] = joined;
            return 2;
        }
        if (base == 0x03B3 && (following == 0x03B3 || following == 0x03BE || following == 0x03C7)) {
            spelled[0] = 'n';
            return 1;
        }
        return -1;
    }
    // Pi, tau, kappa: spelled with the letter before them.
    if ((baseBefore == 0x03BC && base == 0x03C0) || (baseBefore == 0x03BD && base == 0x03C4) ||
        (baseBefore == 0x03B3 && base == 0x03BA))
        return 0;
    return -1;
}

// ---- end of Greek digraphs and the Cyrillic ng ----

// ---- Devanagari: the nukta, the anusvara, the inherent a at a word's end ----

constexpr bool IsDevanagari(char32_t cp) noexcept { return cp >= 0x0900 && cp <= 0x097F; }
// What continues a word: the letters and signs, not the danda or the digits.
constexpr bool InDevanagariWord(char32_t cp) noexcept {
    return (cp >= 0x0900 && cp <= 0x0963) || (cp >= 0x0971 && cp <= 0x097F) || cp == 0x200C || cp == 0x200D;
}
constexpr bool IsDevanagariConsonant(char32_t cp) noexcept {
    return (cp >= 0x0915 && cp <= 0x0939) || (cp >= 0x0958 && cp <= 0x095F);
}

// A consonant with the nukta under it as one code point (ज़ U+095B), by the
// canonical decompositions, or 0.
constexpr char32_t WithNukta(char32_t cp) noexcept {
    constexpr char32_t kPairs[][2] = {{0x0915, 0x0958}, {0x0916, 0x0959}, {0x0917, 0x095A}, {0x091C, 0x095B},
                                      {0x0921, 0x095C}, {0x0922, 0x095D}, {0x092B, 0x095E}, {0x092F, 0x095F},
                                      {0x0928, 0x0929}, {0x0930, 0x0931}, {0x0933, 0x0934}};
    for (const auto& [plain, dotted] : kPairs)
        if (plain == cp) return dotted;
    return 0;
}

// The Devanagari character of the three bytes before p[i], or 0.
inline char32_t DevanagariBefore(const std::uint8_t* p, std::size_t i) noexcept {
    if (i < 3 || p[i - 3] != 0xE0 || (p[i - 2] != 0xA4 && p[i - 2] != 0xA5)) return 0;
    return 0x0900u | (p[i - 2] & 0x1u) << 6 | (p[i - 1] & 0x3Fu);
}

// Hindi drops the a at the end of a word (bharat, film), but not of a word
// of one letter (na), nor after a cluster into y, r, l, v or the retroflex
// n, which the a is needed to say (mitra, surya, krishna).
inline bool DropsFinalA(const std::uint8_t* p, std::size_t i, char32_t cp) noexcept {
    const char32_t before = DevanagariBefore(p, i);
    if (!InDevanagariWord(before) || before == 0x200C || before == 0x200D) return false;
    if (before != 0x094D) return true;
    return !(cp == 0x092F || cp == 0x0930 || cp == 0x0932 || cp == 0x0935 || cp == 0x0923);
}

// The anusvara as the nasal of the consonant after it: m before the labials
// (and v), ng before h (Singh), n before the rest and at the end.
inline std::size_t AnusvaraBefore(const std::uint8_t* p, std::size_t n, std::size_t next, char* spelled) noexcept {
    char32_t after = 0;
    spelled[0] = 'n';
    if (next < n && p[next] >= 0x80 && DecodeAt(p + next, n - next, after) != 0 && IsDevanagariConsonant(after)) {
        if ((after >= 0x092A && after <= 0x092E) || after == 0x0935 || after == 0x095E) spelled[0] = 'm';
        if (after == 0x0939) {
            spelled[1] = 'g';
            return 2;
        }
    }
    return 1;
}

// ---- end of Devanagari ----

// A character whose spelling depends on its neighbours, or that follows
// one that does.
template <bool Write>
std::size_t PutFlagged(const std::uint8_t* p, std::size_t n, std::size_t i, std::size_t next, char32_t cp,
                       std::uint32_t& entry, std::uint32_t previous, Out<Write>& out) noexcept {
    const Before before = CharacterBefore(p, i, previous);
    const unsigned flags = FlagsOf(entry);
    const char* s = SpellingOf(entry);
    const std::size_t length = LengthOf(entry);
    if (flags & kInherent) {
        std::uint32_t consonant = entry;
        if (IsDevanagari(cp) && next + 2 < n && p[next] == 0xE0 && p[next + 1] == 0xA4 && p[next + 2] == 0xBC) {
            // The nukta makes another consonant of it (ज़ z, फ़ f).
            if (const char32_t dotted = WithNukta(cp)) {
                consonant = EntryOf(dotted);
                next += 3;
            }
        }
        // A sign after the consonant takes its a (कि ki, क् k), also past a
        // dropped one.
        bool taken = false;
        for (std::size_t k = next, signs = 0; k < n && p[k] >= 0x80 && signs < 2; ++signs) {
            char32_t after = 0;
            const std::size_t width = DecodeAt(p + k, n - k, after);
            if (width == 0) break;
            const std::uint32_t e = EntryOf(after);
            taken = FlagsOf(e) & kTakesA;
            if (taken || e != kDroppedEntry) break;
            k += width;
        }
        if (!taken && IsDevanagari(cp)) {
            char32_t after = 0;
            const bool wordGoesOn =
                next < n && p[next] >= 0x80 && DecodeAt(p + next, n - next, after) != 0 && InDevanagariWord(after);
            taken = !wordGoesOn && DropsFinalA(p, i, cp);
        }
        out.Put(SpellingOf(consonant), LengthOf(consonant) - taken);
        return next;
    }
    if (flags & kLeading) {
        // Written before the consonant, read after it: the two swap.
        char32_t after = 0;
        if (next < n && p[next] >= 0x80 && DecodeAt(p + next, n - next, after) == 3 && after >= 0x0E01 &&
            after <= 0x0E2E) {
            const std::uint32_t consonant = EntryOf(after);
            out.Put(SpellingOf(consonant), LengthOf(consonant));
            out.Put(s, length);
            return next + 3;
        }
        out.Put(s, length);
        return next;
    }
    // A syllable stands apart from the letters, digits and syllables around
    // it, by one space that is not there already.
    if (flags & kHan) {
        out.PutIf(IsAlnum(before.last), ' ');
        out.Put(s, length);
        out.PutIf(next < n && IsAlnum(p[next]), ' ');
        return next;
    }
    out.PutIf((FlagsOf(previous) & kHan) && length != 0 && IsAlnum(static_cast<std::uint8_t>(s[0])), ' ');
    if (flags & kKana) {
        next = ComposedKana(p, n, next, cp, entry);
        PutKana(cp, entry, before, out);
        return next;
    }
    if (flags & kPause) {
        out.Put(s, length);
        out.PutIf(StartsWordAt(p, n, next), ' ');  // "hai, sou", not "hai,sou"
        return next;
    }
    if (flags & kContext) {
        char spelled[kSpellWord] = {};
        if (cp == 0x0902) {
            out.Put(spelled, AnusvaraBefore(p, n, next, spelled));
            return next;
        }
        if (cp >= 0x0400 && cp <= 0x052F) {
            if (BeforeGOrK(p, n, next)) {
                out.Put(s, 1);  // Cyrillic ng before g or k: n
                return next;
            }
        } else if (const int own = GreekSpelling(p, n, i, next, GreekBase(cp), spelled); own >= 0) {
            const std::size_t count = static_cast<std::size_t>(own);
            out.Put(spelled, count);
            if (count != 0 && CaseOfEntry(entry) == 1) {
                out.Upper(count);
                if (count >= 2 && !AmongCapitals(p, n, next, before)) out.Lower(count - 1);  // Mb, not MB
            }
            return next;
        }
    }
    if ((flags & kFraction) && before.last >= '0' && before.last <= '9') out.Put(' ');  // 1 1/2, not 11/2
    out.Put(s, length);
    if ((flags & kCapital) && AmongCapitals(p, n, next, before)) out.Upper(length);
    return next;
}

// >>> Words: Chinese and Japanese characters read by the word.

// A reading in kana (each byte a code point less U+3000), by Hepburn as
// kana are, capitalised as a word.
template <bool Write>
void PutKanaReading(const char* reading, std::size_t length, Out<Write>& out) noexcept {
    const std::size_t start = out.o;
    Before before;
    for (std::size_t k = 0; k < length; ++k) {
        const char32_t cp = 0x3000 + static_cast<std::uint8_t>(reading[k]);
        const std::uint32_t entry = EntryOf(cp);
        PutKana(cp, entry, before, out);
        const std::size_t spelled = LengthOf(entry);
        before = {entry, spelled != 0 ? static_cast<std::uint8_t>(SpellingOf(entry)[spelled - 1]) : std::uint8_t{0}};
    }
    if constexpr (Write)
        if (out.o > start && out.bytes[start] >= 'a' && out.bytes[start] <= 'z') out.bytes[start] -= 'a' - 'A';
}

inline bool JapaneseLine(const std::uint8_t* p, std::size_t n, std::size_t i, Context& c) noexcept {
    if (c.reading != HanReading::kByLine) return c.reading == HanReading::kJapanese;
    if (i >= c.lineEnd || c.lineEnd == 0) {
        std::size_t from = i;
        while (from > 0 && p[from - 1] != '\n' && p[from - 1] != '\r') --from;
        std::size_t to = i;
        while (to < n && p[to] != '\n' && p[to] != '\r') ++to;
        c.japanese = hanwords::LineIsJapanese(p + from, to - from);
        c.lineEnd = to;
    }
    return c.japanese;
}

// A Chinese character: the longest word at it, in the line's language, set
// apart from the letters and digits around it; else the character alone.
// 々 repeats the character before it.
template <bool Write>
std::size_t PutHan(const std::uint8_t* p, std::size_t n, std::size_t i, std::size_t next, char32_t cp,
                   std::uint32_t entry, std::uint32_t previous, Context& c, Out<Write>& out) noexcept {
    const bool japanese = JapaneseLine(p, n, i, c);
    std::size_t at = i;
    if (cp == 0x3005 && (FlagsOf(previous) & kHan) && i >= 3) at = i - 3;  // read again
    const hanwords::Word word =
        japanese ? hanwords::LongestJapanese(p + at, n - at) : hanwords::LongestMandarin(p + at, n - at);
    const bool repeat = at != i;
    // A character in no word spells alone, as PutFlagged would spell it.
    const bool alone = word.bytes == 0 && !repeat && FlagsOf(entry) == kHan;
    if (!alone && (word.bytes == 0 || (repeat && word.bytes != 3))) {
        if (repeat) return PutFlagged(p, n, at, at + 3, 0, previous, previous, out) - at + i;
        return PutFlagged(p, n, i, next, cp, entry, previous, out);
    }
    out.PutIf(IsAlnum(CharacterBefore(p, i, previous).last), ' ');
    if (alone)
        out.Put(SpellingOf(entry), LengthOf(entry));
    else if (japanese)
        PutKanaReading(word.reading, word.length, out);
    else
        out.PutPadded(word.reading, word.length);
    next = repeat || alone ? next : i + word.bytes;
    out.PutIf(next < n && IsAlnum(p[next]), ' ');
    return next;
}

// <<< Words.

// The address that the character at p[i] stands in, from its host on: the
// ASCII since the host went out byte for byte and is spelled again.
template <bool Write>
[[gnu::noinline]] std::size_t PutAddressAt(const std::uint8_t* p, std::size_t n, std::size_t i, std::size_t host,
                                           Out<Write>& out) noexcept {
    out.o -= i - host;
    return PutAddress(p, n, host, out);
}

// The character at p[i], not ASCII, or the address it stands in; gives
// where it ended. Only a "://" in the ASCII since the last character spelled
// here can begin an address that this one stands in.
template <bool Write>
inline std::size_t PutNonAscii(const std::uint8_t* p, std::size_t n, std::size_t i, bool separator, Context& c,
                               Out<Write>& out) noexcept {
    std::size_t host = 0;
    if (separator && HostBefore(p, c.end, i, host)) [[unlikely]] {
        c.entry = 0;
        return c.end = PutAddressAt(p, n, i, host, out);
    }
    char32_t cp = 0;
    const std::size_t taken = DecodeAt(p + i, n - i, cp);
    if (taken == 0) [[unlikely]] {
        // Cut short, which EncodeUtf8 never writes: one "?" for the rest.
        out.Put('?');
        c.entry = 0;
        return c.end = n;
    }
    const std::uint32_t entry = EntryOf(cp);
    // The character right before, if it was not ASCII; without a branch,
    // which mixed text would mispredict.
    const std::uint32_t previous = c.entry & (0u - std::uint32_t{i == c.end});
    c.entry = entry;
    if ((FlagsOf(entry) | FlagsOf(previous)) != 0) [[unlikely]] {
        if ((FlagsOf(entry) & kHan) || (cp == 0x3005 && (FlagsOf(previous) & kHan))) {
            if (!(FlagsOf(entry) & kHan)) c.entry = previous;  // a repeat stands as what it repeats
            return c.end = PutHan(p, n, i, i + taken, cp, entry, previous, c, out);
        }
        return c.end = PutFlagged(p, n, i, i + taken, cp, c.entry, previous, out);
    }
    out.Put(SpellingOf(entry), LengthOf(entry));
    return c.end = i + taken;
}

// Exactly count bytes (at most 16), without a call for the short runs of
// ASCII between the letters of mixed text: two copies that may overlap.
inline void CopyBytes(std::uint8_t* out, const std::uint8_t* p, std::size_t count) noexcept {
    if (count >= 8) {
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

// One walk for both the count and the conversion, so that the two can never
// disagree; out is only touched when Write is set. ASCII goes sixteen bytes
// at a time, copied before it is looked at.
// The ":" of each ":/" among the 16 bytes at q (one at the last byte,
// whose slash may lie beyond, too): where an address may begin.
inline unsigned SeparatorMask16(const std::uint8_t* q) noexcept {
    // Most text has no colon: one compare, not two.
    const unsigned colons = EqualMask16(q, ':');
    if (colons == 0) [[likely]]
        return 0;
    return colons & (EqualMask16(q, '/') >> 1 | 0x8000);
}

// The walk over p[i, n), going on from where the text before it left out
// and the context.
template <bool Write>
void Transliterate(const std::uint8_t* p, std::size_t i, std::size_t n, Context& context, Out<Write>& out) noexcept {
    unsigned separators = 0;
    // The last sixteen bytes (all there are, at its end, where fewer) with
    // sixteen NULs after them, so that the end too goes sixteen at a time.
    alignas(16) std::uint8_t tail[32] = {};
    bool inTail = false;
    while (i < n) {
        const std::size_t left = n - i;
        const std::uint8_t* q = p + i;
        if (left < 16) {
            if (!inTail) {
                if (n >= 16)
                    std::memcpy(tail, p + n - 16, 16);
                else
                    CopyBytes(tail + 16 - n, p, n);
                inTail = true;
            }
            q = tail + 16 - left;
        }
        const unsigned high = HighMask16(q);
        if constexpr (Write) std::memcpy(out.bytes + out.o, q, 16);
        if (high == 0) {
            const std::size_t run = std::min<std::size_t>(16, left);
            separators |= SeparatorMask16(q);
            i += run;
            out.o += run;
            continue;
        }
        // The ASCII before the character, none in text of another script:
        // without a branch, which mixed text would mispredict.
        const unsigned ascii = static_cast<unsigned>(std::countr_zero(high));
        separators |= SeparatorMask16(q) & ((1u << ascii) - 1);
        i += ascii;
        out.o += ascii;
        i = PutNonAscii(p, n, i, separators != 0, context, out);
        separators = 0;
        // Text of another script goes on character after character: no
        // ASCII between them to look at sixteen bytes at a time.
        while (i < n && p[i] >= 0x80) i = PutNonAscii(p, n, i, false, context, out);
    }
}

template <bool Write>
std::size_t TransliterateUtf8(const std::uint8_t* p, std::size_t n, std::uint8_t* bytes, HanReading reading) noexcept {
    Out<Write> out{bytes};
    Context context;
    context.reading = reading;
    Transliterate(p, 0, n, context, out);
    return out.o;
}

// A line of an HTTP Live Streaming playlist: its references as they must
// stay to resolve, the rest as any text. Each part of a tag is walked as
// far as the reference after it, so that no word or address runs into one.
template <bool Write>
std::size_t TransliterateHlsLine(const std::uint8_t* p, std::size_t n, std::uint8_t* bytes,
                                 HanReading reading) noexcept {
    Out<Write> out{bytes};
    if (hls::IsUriLine(p, n) && !hls::IsWebAddress(p, n)) {
        PutPercent(p, 0, n, out);
        return out.o;
    }
    std::size_t start = 0;
    std::size_t end = 0;
    if (!hls::IsTag(p, n) || !hls::NextRelativeUri(p, n, 0, start, end))
        return TransliterateUtf8<Write>(p, n, bytes, reading);
    Context context;
    context.reading = reading;
    // Its language as it is written, its references percent-encoded.
    if (reading == HanReading::kByLine) {
        context.japanese = hanwords::HlsTagIsJapanese(p, n);
        context.lineEnd = SIZE_MAX;
    }
    std::size_t from = 0;
    do {
        Transliterate(p, from, start, context, out);
        PutPercent(p, start, end, out);
        // ASCII, to the walk after it.
        context.end = from = end;
        context.entry = 0;
    } while (hls::NextRelativeUri(p, n, from, start, end));
    Transliterate(p, from, n, context, out);
    return out.o;
}

}  // namespace

std::size_t AsciiByteCountFromUtf8(const std::uint8_t* bytes, std::size_t count) noexcept {
    return TransliterateUtf8<false>(bytes, count, nullptr, HanReading::kByLine);
}

std::size_t EncodeAsciiFromUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept {
    return TransliterateUtf8<true>(bytes, count, out, HanReading::kByLine);
}

template <HanReading reading, bool hls>
std::size_t AsciiByteCountFromUtf8In(const std::uint8_t* bytes, std::size_t count) noexcept {
    if constexpr (hls) return TransliterateHlsLine<false>(bytes, count, nullptr, reading);
    return TransliterateUtf8<false>(bytes, count, nullptr, reading);
}

template <HanReading reading, bool hls>
std::size_t EncodeAsciiFromUtf8In(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept {
    if constexpr (hls) return TransliterateHlsLine<true>(bytes, count, out, reading);
    return TransliterateUtf8<true>(bytes, count, out, reading);
}

#define PALVORIN_ASCII_IN(reading, hls)                                                                     \
    template std::size_t AsciiByteCountFromUtf8In<reading, hls>(const std::uint8_t*, std::size_t) noexcept; \
    template std::size_t EncodeAsciiFromUtf8In<reading, hls>(const std::uint8_t*, std::size_t, std::uint8_t*) noexcept;
PALVORIN_ASCII_IN(HanReading::kByLine, false)
PALVORIN_ASCII_IN(HanReading::kJapanese, false)
PALVORIN_ASCII_IN(HanReading::kChinese, false)
PALVORIN_ASCII_IN(HanReading::kByLine, true)
PALVORIN_ASCII_IN(HanReading::kJapanese, true)
PALVORIN_ASCII_IN(HanReading::kChinese, true)
#undef PALVORIN_ASCII_IN

std::size_t AsciiMaxByteCount(std::size_t count) noexcept {
    return std::max(count * kMostPerUnit, HostAsciiMaxCount(count));
}

}  // namespace codepages
