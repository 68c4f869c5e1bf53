// Host names as ASCII: Punycode as RFC 3492 describes it, after the simple
// lowercase mapping from tools/asciitable. No normalisation: hosts in
// playlists come already composed, and a table of compositions would be
// larger than all of this for nothing.
#include "text/Idna.h"
#include "text/CodePages.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <limits>

namespace codepages {
namespace {

struct LowerRange {
    std::uint32_t first : 21;
    std::uint32_t count : 9;
    std::uint32_t step : 2;
    std::int32_t delta;
};

#include "text/LowerCase.inc"

constexpr bool RangesAreOrdered() {
    for (std::size_t k = 0; k < std::size(kLowerRanges); ++k) {
        const LowerRange& r = kLowerRanges[k];
        if (r.count == 0 || (r.step != 1 && r.step != 2)) return false;
        if (k > 0) {
            const LowerRange& before = kLowerRanges[k - 1];
            if (r.first <= before.first + (before.count - 1) * before.step) return false;
        }
    }
    return true;
}
static_assert(RangesAreOrdered(), "the lookup needs sorted ranges that do not overlap");

char32_t ToLower(char32_t cp) noexcept {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    const LowerRange* end = std::end(kLowerRanges);
    const LowerRange* after = std::upper_bound(std::begin(kLowerRanges), end, cp,
                                               [](char32_t c, const LowerRange& r) { return c < r.first; });
    if (after == std::begin(kLowerRanges)) return cp;
    const LowerRange& r = after[-1];
    const char32_t offset = cp - r.first;
    if (offset % r.step != 0 || offset / r.step >= r.count) return cp;
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + r.delta);
}

// Counts always, stores only when there is somewhere to store: the counting
// and the writing pass run the same code.
struct Writer {
    std::uint8_t* out;
    std::size_t count = 0;

    void Put(std::uint8_t b) noexcept {
        if (out != nullptr) out[count] = b;
        ++count;
    }
};

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;

// A delta counts the places passed since the last insertion, fewer than len
// for each code point value passed: below len * (0x10FFFF - 126). With
// labels this short it fits a word, so the overflow RFC 3492 guards against
// cannot happen and needs no way out.
static_assert(std::uint64_t{kMaxLabelCodePoints} * (0x10FFFF - kInitialN + 2) <=
              std::numeric_limits<std::uint32_t>::max());

std::uint8_t Digit(std::uint32_t d) noexcept { return static_cast<std::uint8_t>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) noexcept {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

void PutNumber(std::uint32_t q, std::uint32_t bias, Writer& w) noexcept {
    for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        w.Put(Digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
    }
    w.Put(Digit(q));
}

void PutPunycode(const char32_t* cps, std::size_t len, Writer& w) noexcept {
    std::uint32_t basic = 0;
    for (std::size_t k = 0; k < len; ++k) {
        if (cps[k] < 0x80) {
            w.Put(static_cast<std::uint8_t>(cps[k]));
            ++basic;
        }
    }
    if (basic > 0) w.Put('-');
    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    for (std::uint32_t h = basic; h < len;) {
        std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t k = 0; k < len; ++k)
            if (cps[k] >= n && cps[k] < m) m = cps[k];
        delta += (m - n) * (h + 1);
        n = m;
        for (std::size_t k = 0; k < len; ++k) {
            if (cps[k] < n) {
                ++delta;
            } else if (cps[k] == n) {
                PutNumber(delta, bias, w);
                bias = Adapt(delta, h + 1, h == basic);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
}

// The code points of well-formed UTF-8, or false when it is not that or
// holds more than fit.
bool Decode(const std::uint8_t* p, std::size_t count, char32_t* cps, std::size_t& len) noexcept {
    if (Utf8WellFormedPrefix(p, count) != count) return false;
    len = 0;
    for (std::size_t i = 0; i < count; ++len) {
        if (len == kMaxLabelCodePoints) return false;
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            cps[len] = b;
            i += 1;
        } else if (b < 0xE0) {
            cps[len] = (char32_t{b} & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            cps[len] = (char32_t{b} & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            cps[len] =
                (char32_t{b} & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
            i += 4;
        }
    }
    return true;
}

// Still ASCII, still one host, and the same bytes everywhere.
void PutEscaped(const std::uint8_t* p, std::size_t count, Writer& w) noexcept {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        if (p[i] < 0x80) {
            w.Put(p[i]);
        } else {
            w.Put('%');
            w.Put(static_cast<std::uint8_t>(kHex[p[i] >> 4]));
            w.Put(static_cast<std::uint8_t>(kHex[p[i] & 0xF]));
        }
    }
}

void PutLabel(const std::uint8_t* p, std::size_t count, Writer& w) noexcept {
    bool ascii = true;
    for (std::size_t i = 0; i < count; ++i) ascii = ascii && p[i] < 0x80;
    if (ascii) {
        for (std::size_t i = 0; i < count; ++i) w.Put(p[i]);
        return;
    }
    char32_t cps[kMaxLabelCodePoints];
    std::size_t len = 0;
    if (!Decode(p, count, cps, len)) {
        PutEscaped(p, count, w);
        return;
    }
    bool loweredAscii = true;
    for (std::size_t k = 0; k < len; ++k) {
        cps[k] = ToLower(cps[k]);
        loweredAscii = loweredAscii && cps[k] < 0x80;
    }
    // U+0130 and the Kelvin sign lower-case to ASCII letters; such a label is
    // an ASCII one now, and an "xn--" label without any other code point
    // names no host.
    if (loweredAscii) {
        for (std::size_t k = 0; k < len; ++k) w.Put(static_cast<std::uint8_t>(cps[k]));
        return;
    }
    for (char c : {'x', 'n', '-', '-'}) w.Put(static_cast<std::uint8_t>(c));
    PutPunycode(cps, len, w);
}

// '.', or the ideographic and the full-width full stops U+3002, U+FF0E and
// U+FF61, whose lead bytes can start nothing else.
std::size_t SeparatorLength(const std::uint8_t* p, std::size_t left) noexcept {
    if (p[0] == '.') return 1;
    if (left < 3) return 0;
    const bool ideographic = p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x82;
    const bool fullWidth = p[0] == 0xEF && ((p[1] == 0xBC && p[2] == 0x8E) || (p[1] == 0xBD && p[2] == 0xA1));
    return ideographic || fullWidth ? 3 : 0;
}

}  // namespace

std::size_t HostToAscii(const std::uint8_t* host, std::size_t count, std::uint8_t* out) noexcept {
    Writer w{out};
    std::size_t start = 0;
    for (std::size_t i = 0; i < count;) {
        const std::size_t separator = SeparatorLength(host + i, count - i);
        if (separator == 0) {
            ++i;
            continue;
        }
        PutLabel(host + start, i - start, w);
        w.Put('.');
        i += separator;
        start = i;
    }
    PutLabel(host + start, count - start, w);
    return w.count;
}

// An ASCII label or a separator gives at most a byte a byte, an escaped
// label three. A Punycode label of b ASCII and k other code points (k >= 1,
// so at least b + 2k bytes) gives "xn--", b bytes, a '-' when b > 0 and a
// number for each of the k: a number is below 10^9 (see the overflow above)
// and each digit but its last divides what is left by at least
// kBase - kTMax = 10, so it takes at most 10 digits. 4 + 2b + 10k is at most
// 7 (b + 2k).
std::size_t HostAsciiMaxCount(std::size_t count) noexcept {
    static_assert(std::uint64_t{kMaxLabelCodePoints} * 0x110000 < 1'000'000'000);
    static_assert(kBase - kTMax == 10);
    return 7 * count;
}

}  // namespace codepages
