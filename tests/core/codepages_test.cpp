#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, char16_t*) noexcept;

Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

void CheckPrefixForms(const Bytes& bytes);

// Runs a decoder on an exactly sized copy of the input (so that the sanitizer
// sees any read past the end) into a buffer of one unit a byte plus a guard,
// and checks that nothing beyond the reported count was written.
std::u16string Decode(Decoder decoder, const Bytes& bytes) {
    constexpr char16_t kGuard = 0xBEEF;
    const Bytes input(bytes);
    std::vector<char16_t> out(bytes.size() + 4, kGuard);
    const std::size_t n = decoder(input.data(), input.size(), out.data());
    EXPECT_LE(n, bytes.size());
    for (std::size_t k = n; k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "written past the count at " << k;
    return std::u16string(out.data(), n);
}

// Also checks the way straight to UTF-8 against decoding and encoding again,
// and every form of the well-formed prefix it is made of.
std::u16string Utf8Or1252(const Bytes& bytes) {
    CheckPrefixForms(bytes);
    const std::u16string units = Decode(codepages::DecodeUtf8Or1252, bytes);
    Bytes expected(codepages::Utf8ByteCount(units));
    codepages::EncodeUtf8(units, expected.data());
    const Bytes input(bytes);
    Bytes direct(bytes.size() * 3 + 1, 0xEE);
    direct.resize(codepages::Utf8Or1252ToUtf8(input.data(), input.size(), direct.data()));
    EXPECT_EQ(direct, expected) << "straight to UTF-8";
    return units;
}

// 80..9F in Windows-1252, the undefined five as the C1 control of that value.
constexpr char16_t kCp1252From80[] = u"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ";
static_assert(sizeof kCp1252From80 / sizeof(char16_t) == 33);

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Byte by byte: take the length the lead byte announces, decode, and keep the
// result only if it is a scalar value in its shortest form. The length of the
// sequence at i, or 0 where none is well-formed.
std::size_t ReferenceSequence(const Bytes& b, std::size_t i, std::uint32_t& cp) {
    static constexpr int kMaskFor[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr std::uint32_t kMinFor[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::uint8_t c = b[i];
    const std::size_t len = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
    if (len == 0 || i + len > b.size()) return 0;
    cp = c & kMaskFor[len];
    for (std::size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    return cp >= kMinFor[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? len : 0;
}

std::u16string Reference(const Bytes& b) {
    std::u16string out;
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint32_t cp;
        if (const std::size_t len = ReferenceSequence(b, i, cp)) {
            AppendCodePoint(out, cp);
            i += len;
            continue;
        }
        const std::uint8_t c = b[i];
        out += (c >= 0x80 && c < 0xA0) ? kCp1252From80[c - 0x80] : char16_t{c};
        ++i;
    }
    return out;
}

// Where the well-formed run from i ends.
std::size_t ReferencePrefixEnd(const Bytes& b, std::size_t i) {
    std::uint32_t cp;
    while (i < b.size()) {
        const std::size_t len = ReferenceSequence(b, i, cp);
        if (len == 0) break;
        i += len;
    }
    return i;
}

const std::vector<codepages::forms::Utf8PrefixForm>& PrefixForms() {
    static const std::vector<codepages::forms::Utf8PrefixForm> forms = codepages::forms::Utf8WellFormedPrefixForms();
    return forms;
}

// Every form of the well-formed prefix, on an exactly sized copy, from the
// start and from past each bad byte, as the way straight to UTF-8 asks.
void CheckPrefixForms(const Bytes& bytes) {
    const Bytes input(bytes);
    for (std::size_t i = 0; i <= input.size();) {
        const std::size_t end = ReferencePrefixEnd(input, i);
        for (const auto& form : PrefixForms()) {
            const std::size_t got = form.prefix(input.data() + i, input.size() - i);
            if (got != end - i) {
                ADD_FAILURE() << form.name << " from " << i << " of " << input.size() << ": " << got << " instead of "
                              << end - i;
                return;
            }
        }
        i = end + 1;
    }
}

Bytes Utf8(std::uint32_t cp) {
    if (cp < 0x80) return {static_cast<std::uint8_t>(cp)};
    if (cp < 0x800) return {static_cast<std::uint8_t>(0xC0 | (cp >> 6)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {static_cast<std::uint8_t>(0xE0 | (cp >> 12)), static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
    return {static_cast<std::uint8_t>(0xF0 | (cp >> 18)), static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F))};
}

std::string Show(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// --- UTF-16 ---------------------------------------------------------------

TEST(Utf16Decoders, ExactUnits) {
    struct Case {
        Decoder decoder;
        const char* bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {codepages::DecodeUtf16Le, "", u""},
        {codepages::DecodeUtf16Le, "41", u""},
        {codepages::DecodeUtf16Le, "41 00 42", u"A"},
        {codepages::DecodeUtf16Le, "41 00 0D 00 0A 00 42 00", u"A\r\nB"},
        {codepages::DecodeUtf16Le, "00 00 41 00", u"\0A"s},  // the rest of a UTF-32 mark
        {codepages::DecodeUtf16Le, "00 D8 41 00 00 DC", u"\xD800" u"A\xDC00"},
        {codepages::DecodeUtf16Le, "FF FE FE FF", u"\xFEFF\xFFFE"},
        {codepages::DecodeUtf16Be, "", u""},
        {codepages::DecodeUtf16Be, "00", u""},
        {codepages::DecodeUtf16Be, "00 41 00 0D 00 42", u"A\rB"},
        {codepages::DecodeUtf16Be, "00 41 00", u"A"},
        {codepages::DecodeUtf16Be, "00 00 D8 00 00 41 DC 00", u"\0\xD800" u"A\xDC00"s},
        {codepages::DecodeUtf16Be, "FF FE FE FF", u"\xFFFE\xFEFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.decoder, Hex(c.bytes)), c.units) << c.bytes;
}

TEST(Utf16Decoders, EveryLengthKeepsByteOrder) {
    for (std::size_t len = 0; len <= 80; ++len) {
        Bytes b(len);
        for (std::size_t i = 0; i < len; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 0x8B);
        const std::u16string le = Decode(codepages::DecodeUtf16Le, b);
        const std::u16string be = Decode(codepages::DecodeUtf16Be, b);
        ASSERT_EQ(le.size(), len / 2);
        ASSERT_EQ(be.size(), len / 2);
        for (std::size_t k = 0; k < len / 2; ++k) {
            ASSERT_EQ(le[k], b[2 * k] | (b[2 * k + 1] << 8)) << "length " << len << " unit " << k;
            ASSERT_EQ(be[k], (b[2 * k] << 8) | b[2 * k + 1]) << "length " << len << " unit " << k;
        }
    }
}

// --- UTF-8, else Windows-1252 ----------------------------------------------

TEST(Utf8Or1252, ExactUnits) {
    struct Case {
        const char* bytes;
        std::u16string units;
    };
    const Case cases[] = {
        // What a file holds after its mark, or an unmarked file.
        {"", u""},
        {"41 0D 0A", u"A\r\n"},
        {"C3 A9 0D 0A", u"é\r\n"},
        {"EF BB 41", u"ï»A"},
        {"EF BB BF", u"\xFEFF"},
        {"FF", u"ÿ"},
        {"00 41 00", u"\0A\0"s},
        // Windows-1252 where 1252 and Latin-1 differ, and its undefined five.
        {"80 9F", u"€Ÿ"},
        {"81 8D 8F 90 9D", u"\x81\x8D\x8F\x90\x9D"},
        {"82 8A 99 9E", u"‚Š™ž"},
        {"A0 BF C0 FF", u"\xA0¿Àÿ"},
        // The ends of every well-formed range.
        {"7F", u"\x7F"},
        {"C2 80", u"\x80"},
        {"DF BF", u"\x7FF"},
        {"E0 A0 80", u"\x800"},
        {"E1 80 80", u"\x1000"},
        {"EC BF BF", u"\xCFFF"},
        {"ED 80 80", u"\xD000"},
        {"ED 9F BF", u"\xD7FF"},
        {"EE 80 80", u"\xE000"},
        {"EF BF BF", u"\xFFFF"},
        {"F0 90 80 80", u"\xD800\xDC00"},
        {"F0 9F 8E B5", u"🎵"},
        {"F3 BF BF BF", u"\xDBBF\xDFFF"},
        {"F4 80 80 80", u"\xDBC0\xDC00"},
        {"F4 8F BF BF", u"\xDBFF\xDFFF"},
        // Ill-formed: only the first byte is 1252, the rest is read afresh.
        {"C0 80", u"À€"},
        {"C1 BF", u"Á¿"},
        {"E0 80 80", u"à€€"},
        {"E0 9F BF", u"àŸ¿"},
        {"ED A0 80", u"í\xA0€"},
        {"ED BF BF", u"í¿¿"},
        {"F0 80 80 80", u"ð€€€"},
        {"F0 8F BF BF", u"ð\x8F¿¿"},
        {"F4 90 80 80", u"ô\x90€€"},
        {"F5 80 80 80", u"õ€€€"},
        {"F8 88 80 80 80", u"øˆ€€€"},
        {"FE FF", u"þÿ"},
        {"80", u"€"},
        {"BF", u"¿"},
        {"41 80 42", u"A€B"},
        {"C3 A9 A9", u"é©"},
        // Truncated at the end and in the middle.
        {"C3", u"Ã"},
        {"E2 82", u"â‚"},
        {"F0 9F 8E", u"ðŸŽ"},
        {"C3 41", u"ÃA"},
        {"E2 82 41", u"â‚A"},
        {"E2 41 AC", u"âA¬"},
        {"F0 9F 8E 41", u"ðŸŽA"},
        {"F0 9F 41 B5", u"ðŸAµ"},
        {"E2 C3 A9", u"âé"},
        {"F0 E2 82 AC", u"ð€"},
        // Past the first word, where the ASCII run ends.
        {"61 62 63 64 65 66 67 68 C3 A9 69", u"abcdefghéi"},
        {"61 62 63 64 65 66 67 E2 82 AC 68 69 6A 6B 6C 6D 6E 6F 70", u"abcdefg€hijklmnop"},
        {"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F E2 82", u"abcdefghijklmnoâ‚"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        EXPECT_EQ(Show(Utf8Or1252(bytes)), Show(c.units)) << c.bytes;
        EXPECT_EQ(Show(Reference(bytes)), Show(c.units)) << "reference: " << c.bytes;
    }
    // The same between ASCII at every offset, so that each sequence is cut by
    // the edges of the 16-byte blocks and 32-byte steps in every way, then
    // again followed by more.
    for (const Case& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        for (std::size_t before = 0; before <= 65; ++before) {
            Bytes b(before, 'x');
            b.insert(b.end(), bytes.begin(), bytes.end());
            std::u16string units = std::u16string(before, u'x') + c.units;
            for (int copy = 0; copy < 2; ++copy) {
                b.insert(b.end(), 17, 'y');
                units += std::u16string(17, u'y');
                ASSERT_EQ(Show(Utf8Or1252(b)), Show(units)) << c.bytes << " after " << before;
                b.insert(b.end(), bytes.begin(), bytes.end());
                units += c.units;
            }
        }
    }
}

TEST(Utf8Or1252, BadByteAtEveryPositionMatchesReference) {
    // ASCII runs of several lengths between 2-, 3- and 4-byte sequences, so
    // that the 8-byte words start and end everywhere.
    const Bytes base = Hex(
        "2F 6D 75 73 69 63 2F C3 A9 74 C3 A9 20 E2 82 AC 20 6A 61 7A 7A 20 F0 9F 8E B5 "
        "2E 6D 70 33 0D 0A D0 96 E4 B8 AD 41 42 43");
    ASSERT_EQ(base.size(), 40u);
    ASSERT_EQ(Utf8Or1252(base), u"/music/été € jazz 🎵.mp3\r\nЖ中ABC");

    // Twice over, so that two 32-byte steps come before the rest, the second
    // copy at other offsets in them.
    Bytes twice = base;
    twice.insert(twice.end(), base.begin(), base.end());
    for (std::uint8_t bad : {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0xC3}}) {
        for (std::size_t pos = 0; pos < twice.size(); ++pos) {
            Bytes b = twice;
            b[pos] = bad;
            ASSERT_EQ(Show(Utf8Or1252(b)), Show(Reference(b))) << "byte " << int{bad} << " at " << pos;
        }
    }
    for (std::size_t len = 0; len <= twice.size(); ++len) {
        const Bytes prefix(twice.begin(), twice.begin() + len);
        ASSERT_EQ(Show(Utf8Or1252(prefix)), Show(Reference(prefix))) << "first " << len << " bytes";
    }
}

TEST(Utf8Or1252, EveryOneAndTwoByteInputMatchesReference) {
    for (unsigned a = 0; a < 256; ++a) {
        const Bytes one{static_cast<std::uint8_t>(a)};
        ASSERT_EQ(Utf8Or1252(one), Reference(one)) << a;
        for (unsigned b = 0; b < 256; ++b) {
            const Bytes two{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
            ASSERT_EQ(Utf8Or1252(two), Reference(two)) << a << ' ' << b;
        }
    }
}

TEST(Utf8Or1252, RandomInputsMatchReference) {
    std::mt19937 rng(20240611);
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    for (int round = 0; round < 3000; ++round) {
        // Pieces of the kinds that matter: ASCII runs, well-formed sequences,
        // cut-off sequences and arbitrary bytes.
        Bytes b;
        const std::uint32_t target = below(200);
        while (b.size() < target) {
            switch (below(4)) {
                case 0:
                    for (std::uint32_t n = below(20); n > 0; --n) b.push_back(static_cast<std::uint8_t>(0x20 + below(0x5F)));
                    break;
                case 1:
                case 2: {
                    std::uint32_t cp = below(4) == 0 ? below(0x110000) : below(0x3000);
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    Bytes seq = Utf8(cp);
                    if (below(3) == 0) seq.resize(1 + below(static_cast<std::uint32_t>(seq.size())));
                    b.insert(b.end(), seq.begin(), seq.end());
                    break;
                }
                default:
                    b.push_back(static_cast<std::uint8_t>(0x80 + below(0x80)));
            }
        }
        ASSERT_EQ(Show(Utf8Or1252(b)), Show(Reference(b))) << "round " << round;
    }
}

TEST(Utf8Or1252, CutAtTheCompleteLengthDecodesAsTheWhole) {
    // Reading in pieces: a piece ends where CompleteLength says, the rest is
    // carried into the next one. Every cut of every input must agree.
    std::mt19937 rng(7);
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    const Bytes sample = Hex("61 C3 A9 E2 82 AC F0 9F 8E B5 C3 E2 82 F0 9F 8E 80 ED A0 80 F4 90 80 80 C1 BF 62");
    for (int round = 0; round < 300; ++round) {
        Bytes b;
        for (std::uint32_t n = 1 + below(40); n > 0; --n) b.push_back(sample[below(sample.size())]);
        const std::u16string whole = Utf8Or1252(b);
        for (std::size_t cut = 0; cut <= b.size(); ++cut) {
            const std::size_t ready = codepages::Utf8Or1252CompleteLength(b.data(), cut);
            ASSERT_LE(ready, cut);
            ASSERT_GE(ready + 3, cut) << "carries at most a cut sequence";
            const Bytes head(b.begin(), b.begin() + ready), tail(b.begin() + ready, b.end());
            ASSERT_EQ(Show(Utf8Or1252(head) + Utf8Or1252(tail)), Show(whole)) << "round " << round << " cut " << cut;
        }
    }
}

// --- The well-formed prefix in its every form -------------------------------

TEST(Utf8WellFormedPrefix, FormsHoldEveryOneThisProcessorRuns) {
    std::vector<std::string> names;
    for (const auto& form : PrefixForms()) names.push_back(form.name);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "portable");
#if !defined(PALVORIN_PORTABLE) && defined(__x86_64__)
    EXPECT_NE(std::find(names.begin(), names.end(), "sse2"), names.end());
#if defined(__GNUC__) || defined(__clang__)
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_NE(std::find(names.begin(), names.end(), "avx2"), names.end());
    }
#endif
#endif
}

// Filler of ASCII, or of two-byte sequences, that ends just before.
Bytes Filler(std::size_t size, bool ascii) {
    Bytes b(size, 'x');
    if (!ascii) {
        for (std::size_t k = size % 2; k < size; k += 2) {
            b[k] = 0xC3;
            b[k + 1] = 0xA9;
        }
    }
    return b;
}

TEST(Utf8WellFormedPrefix, EveryPairAcrossTheVectorEdges) {
    // At the middle of a 32-byte step and at its end, after ASCII or after
    // sequences, with a whole step after.
    for (const std::size_t at : {15u, 31u}) {
        for (const bool ascii : {true, false}) {
            Bytes b = Filler(at, ascii);
            b.resize(64, 'y');
            for (unsigned first = 0; first < 256; ++first) {
                for (unsigned second = 0; second < 256; ++second) {
                    b[at] = static_cast<std::uint8_t>(first);
                    b[at + 1] = static_cast<std::uint8_t>(second);
                    const std::size_t expected = ReferencePrefixEnd(b, 0);
                    for (const auto& form : PrefixForms())
                        ASSERT_EQ(form.prefix(b.data(), b.size()), expected)
                            << form.name << ' ' << first << ' ' << second << " at " << at << (ascii ? " after ASCII" : "");
                }
            }
        }
    }
}

TEST(Utf8WellFormedPrefix, FaultsAcrossAStepEdge) {
    // Each kind of fault, and well-formed sequences, cut by the end of the
    // first and of the second 32-byte step in every way, after ASCII or
    // sequences and before either; good is how much of the case is
    // well-formed.
    struct Case {
        const char* bytes;
        std::size_t good;
    };
    const Case cases[] = {
        {"C3 A9", 2},
        {"E2 82 AC", 3},
        {"F0 9F 8E B5", 4},
        {"F4 8F BF BF", 4},
        {"C3", 0},  // a lead with nothing after it in its step
        {"E2 82", 0},
        {"F0 9F 8E", 0},
        {"C3 41", 0},  // too short
        {"41 80", 1},  // a continuation after ASCII
        {"80", 0},  // a continuation alone
        {"C3 A9 A9", 2},  // two continuations
        {"E2 82 AC 80", 3},
        {"F0 9F 8E B5 80", 4},
        {"E2 82 41", 0},  // no third byte
        {"F0 9F 8E 41", 0},  // no fourth byte
        {"F0 9F 41", 0},
        {"C1 BF", 0},  // overlong, two bytes
        {"E0 9F BF", 0},  // overlong, three bytes
        {"F0 8F BF BF", 0},  // overlong, four bytes
        {"ED A0 80", 0},  // surrogate
        {"F4 90 80 80", 0},  // past U+10FFFF
        {"F5 80 80 80", 0},
        {"F7 BF BF BF", 0},
        {"FF", 0},
    };
    Bytes asciiTail(40, 'y'), sequenceTail;
    for (int k = 0; k < 20; ++k) sequenceTail.insert(sequenceTail.end(), {0xD0, 0x96});
    for (const Case& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        for (const std::size_t edge : {32u, 64u}) {
            for (std::size_t before = edge - bytes.size(); before <= edge; ++before) {
                for (const bool ascii : {true, false}) {
                    for (const Bytes* tail : {&asciiTail, &sequenceTail}) {
                        Bytes b = Filler(before, ascii);
                        b.insert(b.end(), bytes.begin(), bytes.end());
                        b.insert(b.end(), tail->begin(), tail->end());
                        const std::size_t expected = c.good < bytes.size() ? before + c.good : b.size();
                        ASSERT_EQ(ReferencePrefixEnd(b, 0), expected) << "reference: " << c.bytes;
                        for (const auto& form : PrefixForms())
                            ASSERT_EQ(form.prefix(b.data(), b.size()), expected)
                                << form.name << ": " << c.bytes << " after " << before << (ascii ? " ASCII" : "")
                                << (tail == &asciiTail ? ", then ASCII" : ", then sequences");
                    }
                }
            }
        }
    }
}

// --- UTF-8 encoder ----------------------------------------------------------

TEST(Utf8Encoder, ExactBytes) {
    struct Case {
        std::u16string units;
        const char* bytes;
    };
    const Case cases[] = {
        {u"", ""},
        {u"\0A\x7F"s, "00 41 7F"},
        {u"\x80\x7FF", "C2 80 DF BF"},
        {u"\x800€\xFFFF", "E0 A0 80 E2 82 AC EF BF BF"},
        {u"\xD7FF\xE000", "ED 9F BF EE 80 80"},
        {u"\xD800\xDC00", "F0 90 80 80"},
        {u"🎵", "F0 9F 8E B5"},
        {u"\xDBFF\xDFFF", "F4 8F BF BF"},
        // Unpaired surrogates keep a three-byte form of their own.
        {u"\xD800", "ED A0 80"},
        {u"\xDBFF", "ED AF BF"},
        {u"\xDC00", "ED B0 80"},
        {u"\xDFFF", "ED BF BF"},
        {u"\xDC00\xD800", "ED B0 80 ED A0 80"},
        {u"A\xD83C", "41 ED A0 BC"},
        {u"\xDFB5" u"A", "ED BE B5 41"},
        {u"\xD800\xD800\xDC00", "ED A0 80 F0 90 80 80"},
        {u"\xD800\xDC00\xDC00", "F0 90 80 80 ED B0 80"},
    };
    for (const Case& c : cases) {
        const Bytes expected = Hex(c.bytes);
        EXPECT_EQ(codepages::Utf8ByteCount(c.units), expected.size()) << c.bytes;
        Bytes out(expected.size() + 4, 0xEE);
        ASSERT_EQ(codepages::EncodeUtf8(c.units, out.data()), expected.size()) << c.bytes;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected) << c.bytes;
        EXPECT_EQ(out[expected.size()], 0xEE) << c.bytes;
    }

    // A view that ends between the halves of a pair: the half outside it is
    // not looked at.
    const std::u16string_view cut = std::u16string_view(u"A\xD83C\xDFB5").substr(0, 2);
    EXPECT_EQ(codepages::Utf8ByteCount(cut), 4u);
    Bytes out(8);
    ASSERT_EQ(codepages::EncodeUtf8(cut, out.data()), 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Hex("41 ED A0 BC"));
}

TEST(Utf8Encoder, CountAgreesWithEncoderOnAnyUnits) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
    for (int round = 0; round < 2000; ++round) {
        std::u16string s(round % 50, u'\0');
        for (char16_t& c : s) c = static_cast<char16_t>(round % 2 ? unit(rng) : surrogate(rng));
        Bytes out(s.size() * 3);
        EXPECT_EQ(codepages::EncodeUtf8(s, out.data()), codepages::Utf8ByteCount(s)) << Show(s);
    }
}

TEST(Utf8Encoder, WellFormedTextSurvivesTheRoundTrip) {
    std::u16string text;
    for (std::uint32_t cp = 0; cp < 0x110000; cp += cp < 0x10000 ? 1 : 61) {
        if (cp < 0xD800 || cp > 0xDFFF) AppendCodePoint(text, cp);
    }
    AppendCodePoint(text, 0x10FFFF);
    Bytes utf8(codepages::Utf8ByteCount(text));
    ASSERT_EQ(codepages::EncodeUtf8(text, utf8.data()), utf8.size());
    EXPECT_TRUE(Utf8Or1252(utf8) == text);
}

TEST(Wtf8, EveryUnitSequenceComesBackFromItsUtf8) {
    // The line lists keep their text this way, so nothing may change on the
    // way in and out: lone surrogates, pairs, and runs around the 8-unit steps.
    std::mt19937 rng(11);
    const char16_t kinds[] = {u'a', u'\r', 0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (int round = 0; round < 2000; ++round) {
        std::u16string units;
        for (std::uint32_t n = rng() % 40; n > 0; --n)
            units += rng() % 3 == 0 ? kinds[rng() % std::size(kinds)] : static_cast<char16_t>(u'A' + rng() % 26);
        Bytes bytes(codepages::Utf8ByteCount(units) + 1, 0xEE);
        ASSERT_EQ(codepages::EncodeUtf8(units, bytes.data()), bytes.size() - 1);
        ASSERT_EQ(bytes.back(), 0xEE) << "written past the count";
        bytes.pop_back();
        ASSERT_EQ(Show(Decode(codepages::DecodeWtf8, bytes)), Show(units)) << "round " << round;
    }
}

TEST(FileNameBytes, ExactUnitsAndTheSameBytesBack) {
    // A name's bytes need not be UTF-8: what is not well-formed must still
    // name the same file on the way back.
    const struct {
        const char* bytes;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"61 2E 6D 33 75", u"a.m3u"},
        {"63 61 66 C3 A9", u"caf\u00E9"},
        {"63 61 66 E9", u"caf\xDCE9"},
        {"80", u"\xDC80"},
        {"FF", u"\xDCFF"},
        {"C3", u"\xDCC3"},                              // cut short at the end
        {"C3 41", u"\xDCC3" u"A"},
        {"E2 82 41", u"\xDCE2\xDC82" u"A"},
        {"ED A0 80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate is not UTF-8
        {"ED B2 80", u"\xDCED\xDCB2\xDC80"},            // nor the one that means U+DC80
        {"C0 AF", u"\xDCC0\xDCAF"},                     // overlong
        {"F0 9F 8E B5 E9", u"\U0001F3B5\xDCE9"},
        {"F4 90 80 80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        EXPECT_EQ(Show(Decode(codepages::DecodeUtf8Escaping, bytes)), Show(c.units)) << c.bytes;
        Bytes back(codepages::Utf8ByteCount(c.units) + 1, 0xEE);
        back.resize(codepages::EncodeUtf8Unescaping(c.units, back.data()));
        EXPECT_EQ(back, bytes) << c.bytes;
    }
}

TEST(FileNameBytes, EveryByteSequenceComesBack) {
    std::mt19937 rng(5);
    const std::uint8_t kinds[] = {'a', 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes;
        for (std::uint32_t n = rng() % 24; n > 0; --n)
            bytes.push_back(rng() % 2 ? kinds[rng() % std::size(kinds)] : static_cast<std::uint8_t>(rng()));
        const std::u16string units = Decode(codepages::DecodeUtf8Escaping, bytes);
        Bytes back(codepages::Utf8ByteCount(units) + 1, 0xEE);
        const std::size_t n = codepages::EncodeUtf8Unescaping(units, back.data());
        ASSERT_LT(n, back.size());
        back.resize(n);
        ASSERT_EQ(back, bytes) << "round " << round;
    }
    // A real pair whose low half lies in the escape range stays a pair.
    const std::u16string pair = u"\xD83D\xDC80";
    Bytes utf8(codepages::Utf8ByteCount(pair));
    ASSERT_EQ(codepages::EncodeUtf8Unescaping(pair, utf8.data()), 4u);
    EXPECT_EQ(Decode(codepages::DecodeUtf8Escaping, utf8), pair);
}

}  // namespace

namespace {

// With 1252's own characters for its table, the decoder for other single-byte
// code pages must give what the 1252 one gives, on every input.
TEST(Utf8OrSingleByte, WithThe1252TableIsUtf8Or1252) {
    char16_t high[128];
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        ASSERT_EQ(codepages::DecodeUtf8Or1252(&byte, 1, &high[b - 0x80]), 1u);
    }
    const auto both = [&](const Bytes& bytes) {
        std::u16string one(bytes.size(), u'\0'), other(bytes.size(), u'\0');
        one.resize(codepages::DecodeUtf8Or1252(bytes.data(), bytes.size(), one.data()));
        other.resize(codepages::DecodeUtf8OrSingleByte(bytes.data(), bytes.size(), high, other.data()));
        return std::make_pair(one, other);
    };
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const auto [one, other] = both(Bytes{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
            ASSERT_EQ(one, other) << a << ' ' << b;
        }
    }
    const Bytes base = Hex("41 C3 A9 E2 82 AC F0 9F 8E B5 ED A0 80 E2 82 41 C0 AF F4 90 80 80");
    for (std::size_t pos = 0; pos < base.size(); ++pos) {
        for (std::uint8_t bad : {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0xE2}}) {
            Bytes bytes = base;
            bytes[pos] = bad;
            const auto [one, other] = both(bytes);
            ASSERT_EQ(one, other) << int{bad} << " at " << pos;
        }
    }
}

TEST(Utf8OrSingleByte, TakesItsTableForEveryByteOutsideUtf8) {
    char16_t high[128];
    for (unsigned i = 0; i < 128; ++i) high[i] = static_cast<char16_t>(0x0400 + i);
    const Bytes bytes = Hex("C3 A9 C0 E2 82 41");  // é, then a bad byte, a cut sequence and A
    std::u16string out(bytes.size(), u'\0');
    out.resize(codepages::DecodeUtf8OrSingleByte(bytes.data(), bytes.size(), high, out.data()));
    EXPECT_EQ(out, u"\u00e9\u0440\u0462\u0402A");
}

}  // namespace
