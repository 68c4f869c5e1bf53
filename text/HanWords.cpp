// Longest match over the word tables: the words that start with a
// character are grouped by their second, so that a look-up is one short
// binary search and a look at the few words of that pair.
#include "text/HanWords.h"
#include "text/HlsReferences.h"
#include "text/Words.h"

#include <cstring>

namespace codepages::hanwords {
namespace {

#include "text/HanWords.inc"

struct Lexicon {
    const std::uint32_t* start;
    const std::uint16_t* next;
    const std::uint32_t* pairs;
    const std::uint32_t* readings;
    const char* keys;
    const char* pool;
};

constexpr Lexicon kMandarin = {kZhStart, kZhNext, kZhPairs, kZhReadings, kZhKeys, kZhPool};
constexpr Lexicon kJapanese = {kJaStart, kJaNext, kJaPairs, kJaReadings, kJaKeys, kJaPool};

constexpr std::size_t kCharBytes = 3;  // every character a word holds

// The code point of a character of three bytes at p, or 0.
inline char32_t ThreeByteAt(const std::uint8_t* p, std::size_t left) noexcept {
    if (left < kCharBytes || (p[0] & 0xF0) != 0xE0) return 0;
    return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

// The three bytes at p as one number that sorts as the bytes do.
inline std::uint32_t Packed(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Whether a key of a few characters is the text's next bytes, without a
// call for each of the keys a look-up tries.
inline bool Same(const char* key, const std::uint8_t* text, std::size_t size) noexcept {
    for (std::size_t k = 0; k < size; k += kCharBytes)
        if (static_cast<std::uint8_t>(key[k]) != text[k] || static_cast<std::uint8_t>(key[k + 1]) != text[k + 1] ||
            static_cast<std::uint8_t>(key[k + 2]) != text[k + 2])
            return false;
    return true;
}

// Where second stands among next[lo, hi), sorted, or hi: halved down to
// sixteen vectors at most, which are then compared whole; that costs less
// than the steps of halving, which the text's characters mispredict. The
// tables hold 7 code units beyond their end for the last vector to read.
inline std::uint32_t FindPair(const std::uint16_t* next, std::uint32_t lo, std::uint32_t hi,
                              std::uint16_t second) noexcept {
    std::uint32_t top = hi;
    while (top - lo > 128) {
        const std::uint32_t mid = lo + (top - lo) / 2;
        if (next[mid] < second)
            lo = mid + 1;
        else
            top = mid + 1;
    }
    for (; lo < top; lo += 8)
        if (const unsigned k = FirstEqual8(next + lo, second); k != 8) return lo + k < top ? lo + k : hi;
    return hi;
}

inline Word WordAt(const Lexicon& lexicon, std::uint32_t w, std::size_t bytes) noexcept {
    const std::uint32_t reading = lexicon.readings[w];
    return {bytes, lexicon.pool + (reading >> 12), reading & 0xFF};
}

Word Longest(const Lexicon& lexicon, const std::uint8_t* p, std::size_t left) noexcept {
    const char32_t cp = ThreeByteAt(p, left);
    if (cp < kHanWordsFirst || cp > kHanWordsLast) return {};
    std::uint32_t lo = lexicon.start[cp - kHanWordsFirst];
    const std::uint32_t hi = lexicon.start[cp - kHanWordsFirst + 1];
    if (lo == hi) return {};
    const bool alone = lexicon.next[lo] == 0;  // the character is a word by itself
    const std::uint32_t first = lo;
    if (const char32_t second = ThreeByteAt(p + kCharBytes, left - kCharBytes); second != 0) {
        lo = FindPair(lexicon.next, lo + alone, hi, static_cast<std::uint16_t>(second));
        if (lo < hi) {
            // The words of the pair by the character after it, the longest
            // first, and the pair alone last: the first that fits is the
            // longest, and the words that go on with another character can
            // be passed by that character alone.
            const std::uint32_t end = lexicon.pairs[2 * lo + 2];
            const bool pairAlone = (lexicon.readings[end - 1] >> 8 & 0xF) == 0;
            const std::uint8_t* rest = p + 2 * kCharBytes;
            const std::size_t restLeft = left - 2 * kCharBytes;
            if (ThreeByteAt(rest, restLeft) != 0) {
                const std::uint32_t third = Packed(rest);
                const std::uint32_t first = lexicon.pairs[2 * lo];
                const std::uint32_t keyed = lexicon.pairs[2 * lo + 1];
                const char* key = lexicon.keys + (keyed & 0xFFFFFFF);
                std::uint32_t w = first;
                if (const std::size_t stride = (keyed >> 28) * kCharBytes; stride != 0) {
                    // Many words, at one stride: halved down to the first
                    // that goes on with the text's character.
                    std::uint32_t top = end - pairAlone;
                    while (w < top) {
                        const std::uint32_t mid = w + (top - w) / 2;
                        if (Packed(reinterpret_cast<const std::uint8_t*>(key + (mid - first) * stride)) < third)
                            w = mid + 1;
                        else
                            top = mid;
                    }
                    for (; w < end - pairAlone; ++w) {
                        const char* at = key + (w - first) * stride;
                        if (Packed(reinterpret_cast<const std::uint8_t*>(at)) != third) break;
                        const std::size_t size = (lexicon.readings[w] >> 8 & 0xF) * kCharBytes;
                        if (size <= restLeft && Same(at + kCharBytes, rest + kCharBytes, size - kCharBytes))
                            return WordAt(lexicon, w, 2 * kCharBytes + size);
                    }
                } else {
                    for (; w < end - pairAlone; ++w) {
                        const std::uint32_t keyThird = Packed(reinterpret_cast<const std::uint8_t*>(key));
                        if (keyThird > third) break;
                        const std::size_t size = (lexicon.readings[w] >> 8 & 0xF) * kCharBytes;
                        if (keyThird == third && size <= restLeft &&
                            Same(key + kCharBytes, rest + kCharBytes, size - kCharBytes))
                            return WordAt(lexicon, w, 2 * kCharBytes + size);
                        key += size;
                    }
                }
            }
            if (pairAlone) return WordAt(lexicon, end - 1, 2 * kCharBytes);
        }
    }
    if (alone) return WordAt(lexicon, lexicon.pairs[2 * first], kCharBytes);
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

bool HlsTagIsJapanese(const std::uint8_t* tag, std::size_t size) noexcept {
    std::size_t from = 0;
    for (std::size_t start = 0, end = 0; hls::NextRelativeUri(tag, size, from, start, end); from = end)
        if (HasKana(tag + from, start - from)) return true;
    return HasKana(tag + from, size - from);
}

unsigned TellPlaylist(const std::uint8_t* line, std::size_t size, unsigned noted) noexcept {
    // Once a line has named China, only whether the playlist is HLS is left to tell.
    const bool chinese = (noted & kTellsNotJapanese) != 0;
    const bool kanaTold = chinese || (noted & kTellsJapanese) != 0;
    if (hls::IsTag(line, size))
        return kTellsHls | (!kanaTold && HlsTagIsJapanese(line, size) ? unsigned{kTellsJapanese} : 0u);
    if (chinese) return 0;
    const Told told = TellAttributes(line, size);
    if (told != Told::kNothing) return told == Told::kJapanese ? kTellsJapanese : kTellsNotJapanese;
    if (kanaTold || !HasKana(line, size)) return 0;
    return hls::IsUriLine(line, size) && !hls::IsWebAddress(line, size) ? kTellsJapaneseUnlessHls : kTellsJapanese;
}

bool LineIsJapanese(const std::uint8_t* line, std::size_t size) noexcept {
    return HasKana(line, size) || TellAttributes(line, size) == Told::kJapanese;
}

}  // namespace codepages::hanwords
