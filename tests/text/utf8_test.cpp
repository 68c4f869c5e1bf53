/*
 * Tests EncodeUtf8 and Utf8ByteCount: exact bytes for each length of sequence and for surrogates,
 * agreement between the count and the bytes written on random units, and a round trip of sampled
 * code points through Utf8Or1252. A high surrogate is joined only with a low that directly follows
 * it inside the view; any other surrogate gets its own three-byte form.
 */
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

TEST(Utf8Encoder, ExactBytes) {
    struct Case {
        std::u16string units;
        const char* bytes;
    };
    // In the case D800 D800 DC00, the first high is followed by another high and stays alone as ED
    // A0 80; the second joins DC00 as F0 90 80 80.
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
        {u"\xDFB5"
         u"A",
         "ED BE B5 41"},
        {u"\xD800\xD800\xDC00", "ED A0 80 F0 90 80 80"},
        {u"\xD800\xDC00\xDC00", "F0 90 80 80 ED B0 80"},
    };
    for (const Case& c : cases) {
        const Bytes expected = Hex(c.bytes);
        EXPECT_EQ(codepages::Utf8ByteCount(c.units), expected.size()) << c.bytes;
        // Four guard bytes of 0xEE; the first must survive, so nothing is written past the count.
        Bytes out(expected.size() + 4, 0xEE);
        ASSERT_EQ(codepages::EncodeUtf8(c.units, out.data()), expected.size()) << c.bytes;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected) << c.bytes;
        EXPECT_EQ(out[expected.size()], 0xEE) << c.bytes;
    }

    // A view that ends between the halves of a pair: the half outside it is
    // not looked at.
    const std::u16string_view cut = std::u16string_view(u"A\xD83C\xDFB5").substr(0, 2);
    // A plus a high surrogate whose low lies outside the view gives 1 + 3 = 4 bytes.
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
        // Odd rounds draw any unit and even rounds only surrogates, giving dense runs of lone and
        // paired halves. Three bytes per unit is enough, since a pair takes 4 bytes for 2 units.
        for (char16_t& c : s) c = static_cast<char16_t>(round % 2 ? unit(rng) : surrogate(rng));
        Bytes out(s.size() * 3);
        EXPECT_EQ(codepages::EncodeUtf8(s, out.data()), codepages::Utf8ByteCount(s)) << Show(s);
    }
}

TEST(Utf8Encoder, WellFormedTextSurvivesTheRoundTrip) {
    std::u16string text;
    // A step of 1 below U+10000 covers every BMP value outside the surrogates; a step of 61 above
    // it samples the rest and never lands on 0x10FFFF, which is appended afterwards.
    for (std::uint32_t cp = 0; cp < 0x110000; cp += cp < 0x10000 ? 1 : 61) {
        if (cp < 0xD800 || cp > 0xDFFF) AppendCodePoint(text, cp);
    }
    AppendCodePoint(text, 0x10FFFF);
    Bytes utf8(codepages::Utf8ByteCount(text));
    ASSERT_EQ(codepages::EncodeUtf8(text, utf8.data()), utf8.size());
    EXPECT_TRUE(Utf8Or1252(utf8) == text);
}

}  // namespace
