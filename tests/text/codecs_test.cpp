// The ways of each kind of encoding straight between its bytes and the
// UTF-8 that the line lists hold must give what going through code units
// gives, and keep within their bounds.
#include "text/Codecs.h"
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace decoders;

// Reference UTF-8 for a run of code units: sized exactly by Utf8ByteCount, then filled by
// EncodeUtf8.
Bytes Utf8Of(const std::u16string& units) {
    Bytes utf8(codepages::Utf8ByteCount(units));
    codepages::EncodeUtf8(units, utf8.data());
    return utf8;
}

// Bytes of the kinds that matter to every decoder here: ASCII, breaks,
// well-formed and cut sequences, surrogates in either byte order, bytes
// outside everything.
Bytes RandomBytes(std::mt19937& rng) {
    static const Bytes pieces[] = {
        Hex("41"),    Hex("0D 0A"), Hex("00"),       Hex("C3 A9"), Hex("E2 82 AC"), Hex("F0 9F 8E B5"),
        Hex("C3"),    Hex("E2 82"), Hex("ED A0 80"), Hex("3D D8"), Hex("00 DE"),    Hex("D8 3D"),
        Hex("DE 00"), Hex("80"),    Hex("FF"),       Hex("82 A0"),
    };
    Bytes bytes;
    // Between 0 and 29 pieces, so the empty input and very short inputs come up often.
    for (std::uint32_t n = rng() % 30; n > 0; --n) {
        const Bytes& piece = pieces[rng() % std::size(pieces)];
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

// Pairs each codec with the decoder to code units that serves as its reference; the codec is held
// by reference to the constants below.
struct Kind {
    const char* name;
    const codepages::Codec& codec;
    Decoder decoder;
};

const Kind kKinds[] = {
    {"UTF-16 LE", codepages::kUtf16LeCodec, codepages::DecodeUtf16Le},
    {"UTF-16 BE", codepages::kUtf16BeCodec, codepages::DecodeUtf16Be},
    {"UTF-8 or 1252", codepages::kUtf8Or1252Codec, codepages::DecodeUtf8Or1252},
    {"US-ASCII", codepages::kAsciiCodec, codepages::DecodeAscii},
};

// For each random input and each kind, the straight decode (where there is one) and every split at
// the point completeLength reports must give the same UTF-8 as decoding the whole text to code
// units and encoding those units.
TEST(Codecs, ReadingStraightAndInPiecesGivesTheUnitsUtf8) {
    std::mt19937 rng(1252);
    for (int round = 0; round < 500; ++round) {
        const Bytes bytes = RandomBytes(rng);
        for (const Kind& kind : kKinds) {
            const codepages::Codec& codec = kind.codec;
            const Bytes expected = Utf8Of(Decode(kind.decoder, bytes));
            // The bound the codec reports for an input length must cover what the reference
            // produced.
            ASSERT_LE(expected.size(), codec.maxUtf8Count(bytes.size())) << kind.name;
            if (codec.decodeToUtf8 != nullptr) {
                // One byte more than the bound, prefilled with 0xEE; only the prefix of the
                // returned length is kept and compared.
                Bytes straight(codec.maxUtf8Count(bytes.size()) + 1, 0xEE);
                straight.resize(codec.decodeToUtf8(bytes.data(), bytes.size(), straight.data()));
                ASSERT_EQ(straight, expected) << kind.name << ", round " << round;
            }
            // Cut where completeLength says, the rest carried into the next piece.
            for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
                const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
                // completeLength receives the codec itself as its first argument. Only head is
                // shown to it, but the split below is made in the whole text.
                const std::size_t ready = codec.completeLength(codec, head.data(), head.size());
                ASSERT_LE(ready, cut) << kind.name;
                // Decoding bytes before ready and from ready onward separately must match the
                // whole. This holds only if ready falls where a character begins. For example, a
                // cut that left C3 at the end of one piece and A9 at the start of the next could
                // read differently from C3 A9 read together.
                Bytes pieces = Utf8Of(
                    Decode(kind.decoder, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ready))));
                const Bytes rest = Utf8Of(
                    Decode(kind.decoder, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(ready), bytes.end())));
                pieces.insert(pieces.end(), rest.begin(), rest.end());
                ASSERT_EQ(pieces, expected) << kind.name << ", round " << round << ", cut " << cut;
            }
        }
    }
}

TEST(Codecs, WritingCountsExactlyWithinTheBound) {
    std::mt19937 rng(20127);
    // A mix of ASCII, a line break, two- and three-byte characters, the halves of a surrogate pair
    // in both orders and a lone low surrogate, so both paired and unpaired surrogates occur.
    const char16_t kinds[] = {u'a', u'\r', 0x7F, 0xE9, 0x20AC, 0x4E2D, 0x0416, 0xD83C, 0xDFB5, 0xDC00, 0xFFFF};
    for (int round = 0; round < 2000; ++round) {
        std::u16string units;
        for (std::uint32_t n = rng() % 40; n > 0; --n) units += kinds[rng() % std::size(kinds)];
        const Bytes utf8 = Utf8Of(units);
        for (const Kind& kind : kKinds) {
            const codepages::Codec& codec = kind.codec;
            if (codec.encodeFromUtf8 == nullptr) {
                // A codec either has both the count and the encode from UTF-8, or has neither and
                // is skipped.
                ASSERT_EQ(codec.byteCountFromUtf8, nullptr) << kind.name << ": both ways or neither";
                continue;
            }
            const std::size_t count = codec.byteCountFromUtf8(utf8.data(), utf8.size());
            ASSERT_LE(count, codec.maxByteCount(utf8.size())) << kind.name;
            // The exact count plus the scratch the encoder is allowed; the byte at out[room] is a
            // guard that must stay 0xEE.
            const std::size_t room = count + codepages::kFromUtf8Scratch;
            Bytes out(room + 1, 0xEE);
            // The encoder's return must equal the count given beforehand, not merely stay within
            // the bound.
            ASSERT_EQ(codec.encodeFromUtf8(utf8.data(), utf8.size(), out.data()), count) << kind.name;
            ASSERT_EQ(out[room], 0xEE) << kind.name << ": written past the room";
            // A codec that keeps UTF-8 must write its input through unchanged.
            if (codec.keepsUtf8) {
                ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)), utf8) << kind.name;
            }
        }
    }
}

TEST(Codecs, WhatPassesThroughAsItIs) {
    // ASCII as held, for the kinds whose bytes below 0x80 are those units;
    // well-formed UTF-8 as read, for those that read it as itself.
    const Bytes ascii = Hex("41 0D 0A 00 7F");
    const Bytes utf8 = Hex("41 C3 A9 E2 82 AC F0 9F 8E B5");
    for (const Kind& kind : kKinds) {
        const codepages::Codec& codec = kind.codec;
        if (codec.keepsAscii) {
            // Room for the input plus the encoder's scratch, as the writing test allows.
            Bytes out(ascii.size() + codepages::kFromUtf8Scratch);
            ASSERT_EQ(codec.encodeFromUtf8(ascii.data(), ascii.size(), out.data()), ascii.size()) << kind.name;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ascii.size())), ascii) << kind.name;
        }
        if (codec.keepsUtf8) {
            // Well-formed UTF-8 decoded to units and encoded again must come back byte for byte.
            EXPECT_EQ(Utf8Of(Decode(kind.decoder, utf8)), utf8) << kind.name;
        }
    }
    // These checks fix which flags each codec carries, so each branch of the loop above is
    // reached.
    EXPECT_TRUE(codepages::kUtf8Or1252Codec.keepsAscii && codepages::kUtf8Or1252Codec.keepsUtf8);
    EXPECT_TRUE(codepages::kAsciiCodec.keepsAscii && !codepages::kAsciiCodec.keepsUtf8);
    EXPECT_FALSE(codepages::kUtf16LeCodec.keepsAscii || codepages::kUtf16BeCodec.keepsAscii);
}

TEST(Codecs, OtherCodePagesCutAsTheirDecodersAsk) {
    // Another single-byte code page reads UTF-8 as the 1252 one does; a
    // double-byte one keeps its pairs whole and is not UTF-8.
    const codepages::Codec& single = codepages::kUtf8OrSingleByteCodec;
    // A minimal double-byte page: 82 leads and both 82 and A0 trail, so the random piece 82 A0
    // forms a pair and a lone 82 or 80 does not.
    bool lead[256] = {};
    bool trail[256] = {};
    lead[0x82] = true;
    trail[0x82] = trail[0xA0] = true;
    const codepages::Codec pairs = codepages::DoubleByteCodec(lead, trail);
    EXPECT_TRUE(single.keepsAscii && single.keepsUtf8);
    EXPECT_TRUE(pairs.keepsAscii && !pairs.keepsUtf8);
    EXPECT_EQ(single.decodeToUtf8, nullptr);
    EXPECT_EQ(pairs.decodeToUtf8, nullptr);
    std::mt19937 rng(874);
    for (int round = 0; round < 500; ++round) {
        const Bytes bytes = RandomBytes(rng);
        // Each codec's completeLength must agree with the free function it stands for, on the same
        // random inputs.
        EXPECT_EQ(single.completeLength(single, bytes.data(), bytes.size()),
                  codepages::Utf8Or1252CompleteLength(bytes.data(), bytes.size()));
        EXPECT_EQ(pairs.completeLength(pairs, bytes.data(), bytes.size()),
                  codepages::DoubleByteCompleteLength(bytes.data(), bytes.size(), lead, trail));
    }
}

}  // namespace
