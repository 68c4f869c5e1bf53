/*
 * Tests DecodeUtf8OrSingleByte, which decodes UTF-8 and takes a caller's 128-entry table for each
 * byte outside well-formed UTF-8. The first test fills that table with what DecodeUtf8Or1252 gives
 * for each of 0x80 to 0xFF alone, then requires both decoders to agree on every two-byte input and
 * on a mixed sample spoiled at each position. The second shows that the table is indexed by the
 * byte minus 0x80.
 */
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

// With 1252's own characters for its table, the decoder for other single-byte
// code pages must give what the 1252 one gives, on every input.
TEST(Utf8OrSingleByte, WithThe1252TableIsUtf8Or1252) {
    // high[b - 0x80] holds the unit for byte b; a lone high byte is never well-formed UTF-8, so
    // the 1252 decoder must give exactly one unit for it.
    char16_t high[128];
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        ASSERT_EQ(codepages::DecodeUtf8Or1252(&byte, 1, &high[b - 0x80]), 1u);
    }
    const auto both = [&](const Bytes& bytes) {
        // Each output is sized at one unit per input byte, then cut to the count its decoder
        // returns.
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
        // 0xFF is never a lead, 0x80 is a stray continuation and 0xE2 starts a new sequence, so
        // each position is broken in three different ways.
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
    // Trace: C0 gives high[0x40] = U+0440, E2 gives high[0x62] = U+0462 and 82 gives high[0x02] =
    // U+0402; the cut E2 82 falls back one byte at a time.
    EXPECT_EQ(out, u"\u00e9\u0440\u0462\u0402A");
}

}  // namespace
