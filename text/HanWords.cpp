// Longest match over the word tables: the words that start with a
// character are grouped by their length, longest first, each group's keys
// sorted, so that a look-up is a few binary searches.
#include "text/HanWords.h"

#include <cstring>

namespace codepages::hanwords {
namespace {

#include "text/HanWords.inc"

struct Lexicon {
    const std::uint64_t* pairs;
    const std::uint32_t* start;
    const std::uint8_t* groupLength;
    const std::uint32_t* groupKeys;
    const std::uint32_t* groupWords;
    const std::uint32_t* readings;
    const char* keys;
    const char* pool;
};

constexpr Lexicon kMandarin = {kZhPairs,      kZhStart,    kZhGroupLength, kZhGroupKeys,
                               kZhGroupWords, kZhReadings, kZhKeys,        kZhPool};
constexpr Lexicon kJapanese = {kJaPairs,      kJaStart,    kJaGroupLength, kJaGroupKeys,
                               kJaGroupWords, kJaReadings, kJaKeys,        kJaPool};

constexpr std::size_t kCharBytes = 3;  // every character a word holds

// memcmp's order of two keys of a few bytes, without a call for each of
// the dozens a look-up makes: eight bytes at a time as big-endian numbers.
inline int Compare(const char* key, const std::uint8_t* text, std::size_t size) noexcept {
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, key + k, 8);
        std::memcpy(&b, text + k, 8);
        if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b) ? -1 : 1;
    }
    for (; k < size; ++k) {
        const auto a = static_cast<std::uint8_t>(key[k]);
        if (a != text[k]) return a < text[k] ? -1 : 1;
    }
    return 0;
}

Word Longest(const Lexicon& lexicon, const std::uint8_t* p, std::size_t left) noexcept {
    if (left < kCharBytes || (p[0] & 0xF0) != 0xE0) return {};
    const char32_t cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (cp < kHanWordsFirst || cp > kHanWordsLast) return {};
    const std::uint32_t first = lexicon.start[cp - kHanWordsFirst];
    const std::uint32_t last = lexicon.start[cp - kHanWordsFirst + 1];
    const std::uint8_t* rest = p + kCharBytes;
    // Only a word of this one character where no word begins with the two.
    bool longer = left >= 2 * kCharBytes && (rest[0] & 0xF0) == 0xE0;
    if (longer) {
        const char32_t next = (rest[0] & 0x0Fu) << 12 | (rest[1] & 0x3Fu) << 6 | (rest[2] & 0x3Fu);
        const std::uint32_t pair = PairOf(cp, next);
        longer = (lexicon.pairs[pair / 64] >> (pair % 64)) & 1;
    }
    const std::uint32_t textNext = longer ? std::uint32_t{rest[0]} << 16 | std::uint32_t{rest[1]} << 8 | rest[2] : 0;
    for (std::uint32_t g = first; g < last; ++g) {
        if (!longer && lexicon.groupLength[g] != 0) continue;
        const std::size_t size = lexicon.groupLength[g] * kCharBytes;
        if (left - kCharBytes < size) continue;
        const char* keys = lexicon.keys + lexicon.groupKeys[g];
        std::size_t lo = 0;
        std::size_t hi = lexicon.groupWords[g + 1] - lexicon.groupWords[g];
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            // The character after the first decides most steps: compared as
            // one number, the rest only where it is the same.
            const auto* key = reinterpret_cast<const std::uint8_t*>(keys + mid * size);
            const std::uint32_t keyNext =
                size == 0 ? 0 : std::uint32_t{key[0]} << 16 | std::uint32_t{key[1]} << 8 | key[2];
            const int order = size == 0 ? 0  // the character alone
                              : keyNext != textNext
                                  ? (keyNext < textNext ? -1 : 1)
                                  : Compare(keys + mid * size + kCharBytes, rest + kCharBytes, size - kCharBytes);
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
Word LongestJapanese(const std::uint8_t* p, std::size_t left) noexcept { return Longest(kJapanese, p, left); }

namespace {

constexpr std::uint8_t Lower(std::uint8_t b) noexcept { return b >= 'A' && b <= 'Z' ? b + 32 : b; }

bool StartsWith(const std::uint8_t* p, std::size_t size, const char* word) noexcept {
    for (std::size_t k = 0; word[k] != 0; ++k)
        if (k == size || Lower(p[k]) != static_cast<std::uint8_t>(word[k])) return false;
    return true;
}

bool Holds(const std::uint8_t* p, std::size_t size, const char* word) noexcept {
    for (std::size_t k = 0; k < size; ++k)
        if (StartsWith(p + k, size - k, word)) return true;
    return false;
}

enum class Told { kNothing, kJapanese, kChinese };

// One attribute's value: whose country or language it names.
Told Tell(const std::uint8_t* name, std::size_t nameSize, const std::uint8_t* v, std::size_t size) noexcept {
    const auto is = [&](const char* n) { return StartsWith(name, nameSize, n) && nameSize == std::strlen(n); };
    const auto equals = [&](const char* w) { return size == std::strlen(w) && StartsWith(v, size, w); };
    const auto endsWith = [&](const char* w) {
        const std::size_t l = std::strlen(w);
        return size >= l && StartsWith(v + size - l, l, w);
    };
    if (is("tvg-country")) {
        if (equals("jp")) return Told::kJapanese;
        if (equals("cn") || equals("tw") || equals("hk") || equals("mo")) return Told::kChinese;
    } else if (is("tvg-language")) {
        if (equals("japanese") || equals("ja") || equals("jpn")) return Told::kJapanese;
        if (Holds(v, size, "chinese") || equals("zh") || equals("mandarin") || equals("cantonese"))
            return Told::kChinese;
    } else if (is("tvg-id")) {
        if (endsWith(".jp")) return Told::kJapanese;
        if (endsWith(".cn") || endsWith(".tw") || endsWith(".hk")) return Told::kChinese;
    } else if (is("group-title")) {
        if (Holds(v, size, "japan") || Holds(v, size, "\xE6\x97\xA5\xE6\x9C\xAC")) return Told::kJapanese;  // 日本
        if (Holds(v, size, "china") || Holds(v, size, "chinese") || Holds(v, size, "taiwan") ||
            Holds(v, size, "hong kong") || Holds(v, size, "\xE4\xB8\xAD\xE5\x9B\xBD"))  // 中国
            return Told::kChinese;
    }
    return Told::kNothing;
}

// The attributes of an #EXTINF line, up to the comma before its title.
Told TellAttributes(const std::uint8_t* p, std::size_t size) noexcept {
    if (!StartsWith(p, size, "#extinf")) return Told::kNothing;
    Told told = Told::kNothing;
    for (std::size_t k = 7; k < size && p[k] != ',';) {
        if (p[k] != '=' || k + 1 >= size || p[k + 1] != '"') {
            ++k;
            continue;
        }
        std::size_t from = k;
        while (from > 0 && p[from - 1] != ' ' && p[from - 1] != '\t') --from;
        const std::size_t open = k + 2;
        std::size_t close = open;
        while (close < size && p[close] != '"') ++close;
        const Told t = Tell(p + from, k - from, p + open, close - open);
        if (t == Told::kJapanese) return t;  // Japan named anywhere wins
        if (t != Told::kNothing) told = t;
        k = close + 1;
    }
    return told;
}

bool HasKana(const std::uint8_t* line, std::size_t size) noexcept {
    // Hiragana and katakana: U+3040..U+30FF, E3 81 80 to E3 83 BF.
    for (const std::uint8_t* k = line;
         (k = static_cast<const std::uint8_t*>(std::memchr(k, 0xE3, static_cast<std::size_t>(line + size - k)))) !=
         nullptr;
         ++k)
        if (line + size - k >= 3 && k[1] >= 0x81 && k[1] <= 0x83 && !(k[1] == 0x83 && k[2] == 0xBB))
            return true;  // not the middle dot, which Chinese writes foreign names with too
    return false;
}

}  // namespace

int TellsJapanese(const std::uint8_t* line, std::size_t size, bool onlyAgainst) noexcept {
    const Told told = TellAttributes(line, size);
    if (told != Told::kNothing) return told == Told::kJapanese ? 1 : -1;
    return !onlyAgainst && HasKana(line, size) ? 1 : 0;
}

bool LineIsJapanese(const std::uint8_t* line, std::size_t size, bool supposed) noexcept {
    if (HasKana(line, size)) return true;
    const Told told = TellAttributes(line, size);
    return told == Told::kNothing ? supposed : told == Told::kJapanese;
}

}  // namespace codepages::hanwords
