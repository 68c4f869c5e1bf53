/*
 * Checks DecodeAscii: bytes below 0x80 become the same unit, and each byte from 0x80 up becomes
 * one U+FFFD, so a UTF-8 sequence yields one replacement per byte.
 */
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

TEST(UsAsciiDecoder, ExactUnits) {
    struct Case {
        const char* bytes;
        std::u16string units;
    };
    // Each case gives its input bytes as hex and the exact units expected, including a NUL, which
    // the s suffix keeps.
    const Case cases[] = {
        {"", u""},
        {"00 41 7F", u"\0A\x7F"s},
        {"0D 0A", u"\r\n"},
        // Every byte outside US-ASCII is one replacement character, sequences too.
        {"80", u"\uFFFD"},
        {"FF", u"\uFFFD"},
        {"C3 A9", u"\uFFFD\uFFFD"},
        {"41 E2 82 AC 42",
         u"A\uFFFD\uFFFD\uFFFD"
         u"B"},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(Decode(codepages::DecodeAscii, Hex(c.bytes))), Show(c.units)) << c.bytes;
}

TEST(UsAsciiDecoder, EveryByteAlone) {
    for (unsigned b = 0; b < 256; ++b) {
        const std::u16string units = Decode(codepages::DecodeAscii, Bytes{static_cast<std::uint8_t>(b)});
        // Exactly one unit per byte: the byte itself below 0x80, U+FFFD otherwise.
        ASSERT_EQ(units, std::u16string(1, b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD')) << b;
    }
}

}  // namespace
