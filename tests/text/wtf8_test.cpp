#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

TEST(Wtf8, EveryUnitSequenceComesBackFromItsUtf8) {
    // The line lists keep their text this way, so nothing may change on the
    // way in and out: lone surrogates, pairs, and runs around the 8-unit steps.
    std::mt19937 rng(11);
    const char16_t kinds[] = {u'a',   u'\r',  0,      0x7F,   0x80,   0x7FF,  0x800,
                              0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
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
        {"C3", u"\xDCC3"},  // cut short at the end
        {"C3 41",
         u"\xDCC3"
         u"A"},
        {"E2 82 41",
         u"\xDCE2\xDC82"
         u"A"},
        {"ED A0 80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate is not UTF-8
        {"ED B2 80", u"\xDCED\xDCB2\xDC80"},  // nor the one that means U+DC80
        {"C0 AF", u"\xDCC0\xDCAF"},           // overlong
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
