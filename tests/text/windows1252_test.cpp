#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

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
    const Bytes base =
        Hex("2F 6D 75 73 69 63 2F C3 A9 74 C3 A9 20 E2 82 AC 20 6A 61 7A 7A 20 F0 9F 8E B5 "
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
                for (std::uint32_t n = below(20); n > 0; --n)
                    b.push_back(static_cast<std::uint8_t>(0x20 + below(0x5F)));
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

}  // namespace
