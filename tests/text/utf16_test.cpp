/*
 * Tests the UTF-16 little- and big-endian decoders, the encoders and the complete-length helpers.
 * The decoders are checked against exact cases and, for every length up to 80, for byte order,
 * with an odd last byte dropped. The encoders are checked byte for byte, for writing nothing past
 * their count, and by decoding their output back. The complete-length helpers share one table of
 * little-endian cases, swapped per pair for the big-endian one.
 */
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

TEST(Utf16Decoders, ExactUnits) {
    struct Case {
        Decoder decoder;
        const char* bytes;
        std::u16string units;
    };
    // The decoders neither join nor replace surrogates and keep byte order marks as ordinary
    // units; an odd final byte gives no unit.
    const Case cases[] = {
        {codepages::DecodeUtf16Le, "", u""},
        {codepages::DecodeUtf16Le, "41", u""},
        {codepages::DecodeUtf16Le, "41 00 42", u"A"},
        {codepages::DecodeUtf16Le, "41 00 0D 00 0A 00 42 00", u"A\r\nB"},
        {codepages::DecodeUtf16Le, "00 00 41 00", u"\0A"s},  // the rest of a UTF-32 mark
        {codepages::DecodeUtf16Le, "00 D8 41 00 00 DC",
         u"\xD800"
         u"A\xDC00"},
        {codepages::DecodeUtf16Le, "FF FE FE FF", u"\xFEFF\xFFFE"},
        {codepages::DecodeUtf16Be, "", u""},
        {codepages::DecodeUtf16Be, "00", u""},
        {codepages::DecodeUtf16Be, "00 41 00 0D 00 42", u"A\rB"},
        {codepages::DecodeUtf16Be, "00 41 00", u"A"},
        {codepages::DecodeUtf16Be, "00 00 D8 00 00 41 DC 00",
         u"\0\xD800"
         u"A\xDC00"s},
        {codepages::DecodeUtf16Be, "FF FE FE FF", u"\xFFFE\xFEFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.decoder, Hex(c.bytes)), c.units) << c.bytes;
}

TEST(Utf16Decoders, EveryLengthKeepsByteOrder) {
    for (std::size_t len = 0; len <= 80; ++len) {
        Bytes b(len);
        // Since 37 is odd, i * 37 is distinct modulo 256 for every i below 256, so no two bytes
        // repeat and a swapped pair cannot pass; for example, the first two bytes are 8B and B0.
        for (std::size_t i = 0; i < len; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 0x8B);
        const std::u16string le = Decode(codepages::DecodeUtf16Le, b);
        const std::u16string be = Decode(codepages::DecodeUtf16Be, b);
        // Integer halving: a length of 5 gives 2 units, and the fifth byte is not read.
        ASSERT_EQ(le.size(), len / 2);
        ASSERT_EQ(be.size(), len / 2);
        for (std::size_t k = 0; k < len / 2; ++k) {
            // For bytes 8B B0, little-endian gives 0xB08B and big-endian gives 0x8BB0.
            ASSERT_EQ(le[k], b[2 * k] | (b[2 * k + 1] << 8)) << "length " << len << " unit " << k;
            ASSERT_EQ(be[k], (b[2 * k] << 8) | b[2 * k + 1]) << "length " << len << " unit " << k;
        }
    }
}

TEST(Utf16Encoders, ExactBytes) {
    struct Case {
        std::u16string units;
        const char* le;
        const char* be;
    };
    const Case cases[] = {
        {u"", "", ""},
        {u"A", "41 00", "00 41"},
        {u"\0A\r\n"s, "00 00 41 00 0D 00 0A 00", "00 00 00 41 00 0D 00 0A"},
        {u"\u00E9\u20AC", "E9 00 AC 20", "00 E9 20 AC"},
        {u"\U0001F3B5", "3C D8 B5 DF", "D8 3C DF B5"},
        // Lone surrogates and the marks as they stand.
        {u"\xDC00"
         u"A\xD83D",
         "00 DC 41 00 3D D8", "DC 00 00 41 D8 3D"},
        {u"\xFEFF\xFFFE", "FF FE FE FF", "FE FF FF FE"},
    };
    for (const Case& c : cases) {
        for (const bool le : {true, false}) {
            const Bytes expected = Hex(le ? c.le : c.be);
            // Two guard bytes of 0xEE follow the expected size; the first of them must stay
            // untouched.
            Bytes out(expected.size() + 2, 0xEE);
            const std::size_t n =
                le ? codepages::EncodeUtf16Le(c.units, out.data()) : codepages::EncodeUtf16Be(c.units, out.data());
            ASSERT_EQ(n, expected.size()) << Show(c.units);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), expected) << Show(c.units);
            EXPECT_EQ(out[n], 0xEE) << "written past the count";
            // And back again, unit for unit.
            EXPECT_EQ(Decode(le ? codepages::DecodeUtf16Le : codepages::DecodeUtf16Be, expected), c.units);
        }
    }
}

TEST(Utf16CompleteLength, WholeUnitsAndAHighSurrogateKeptForItsPair) {
    struct Case {
        const char* le;
        std::size_t complete;
    };
    // The count is the length of the longest run of whole units, minus a final high surrogate
    // (D800 to DBFF) whose low may still come; for example, 41 00 3D D8 00 gives 2, since A counts
    // while the high surrogate and the odd byte wait.
    const Case cases[] = {
        {"", 0},
        {"41", 0},
        {"41 00", 2},
        {"41 00 42", 2},
        {"3D D8", 0},  // a high surrogate: its pair may follow
        {"3D D8 00", 0},
        {"41 00 3D D8", 2},
        {"41 00 3D D8 00", 2},
        {"3D D8 00 DE", 4},  // a whole pair
        {"00 DE", 2},        // a low surrogate ends nothing
        {"00 DE 3D D8 3D D8", 4},
        {"FF DB", 0},
        {"00 DC", 2},
        {"FF D7", 2},
    };
    for (const Case& c : cases) {
        const Bytes le = Hex(c.le);
        Bytes be = le;
        // Swapping each byte pair gives the big-endian form; an odd last byte stays where it is,
        // so the same count must come out.
        for (std::size_t k = 0; k + 1 < be.size(); k += 2) std::swap(be[k], be[k + 1]);
        const Bytes leInput(le), beInput(be);
        EXPECT_EQ(codepages::Utf16LeCompleteLength(leInput.data(), leInput.size()), c.complete) << c.le;
        EXPECT_EQ(codepages::Utf16BeCompleteLength(beInput.data(), beInput.size()), c.complete)
            << c.le << " high byte first";
    }
}

}  // namespace
