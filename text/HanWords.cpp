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
constexpr Lexicon kJapanese = {kJaStart, kJaGroupLength, kJaGroupKeys, kJaGroupWords, kJaReadings, kJaKeys, kJaPool};

constexpr std::size_t kCharBytes = 3;  // every character a word holds

Word Longest(const Lexicon& lexicon, const std::uint8_t* p, std::size_t left) noexcept {
    if (left < kCharBytes || (p[0] & 0xF0) != 0xE0) return {};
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

}  // namespace

bool LineIsJapanese(const std::uint8_t* line, std::size_t size, bool supposed) noexcept {
    // Hiragana and katakana: U+3040..U+30FF, E3 81 80 to E3 83 BF.
    for (const std::uint8_t* k = line;
         (k = static_cast<const std::uint8_t*>(std::memchr(k, 0xE3, static_cast<std::size_t>(line + size - k)))) !=
         nullptr;
         ++k)
        if (line + size - k >= 3 && k[1] >= 0x81 && k[1] <= 0x83 && !(k[1] == 0x83 && k[2] == 0xBB))
            return true;  // not the middle dot, which Chinese writes foreign names with too
    const Told told = TellAttributes(line, size);
    return told == Told::kNothing ? supposed : told == Told::kJapanese;
}

}  // namespace codepages::hanwords
