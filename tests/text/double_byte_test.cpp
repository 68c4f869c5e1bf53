#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace decoders;

struct Page {
    bool lead[256] = {};
    bool trail[256] = {};
    explicit Page(unsigned codePage) { EXPECT_TRUE(codepages::WindowsDoubleBytes(codePage, lead, trail)); }
};

// Each code page's bytes as ranges, "lead | trail" (NUL never in either).
std::string Ranges(const bool* set) {
    std::string out;
    for (unsigned b = 0; b < 256; ++b) {
        if (!set[b] || (b > 0 && set[b - 1])) continue;
        unsigned last = b;
        while (last < 255 && set[last + 1]) ++last;
        char range[8];
        std::snprintf(range, sizeof range, "%02X-%02X", b, last);
        out += (out.empty() ? "" : " ") + std::string(range);
    }
    return out;
}

TEST(WindowsDoubleBytes, AsWindowsPairsThem) {
    const struct {
        unsigned codePage;
        const char* bytes;
    } cases[] = {
        {932, "81-9F E0-FC | 40-7E 80-FC"},
        {936, "81-FE | 40-7E 80-FE"},
        {949, "81-FE | 41-5A 61-7A 81-FE"},
        {950, "81-FE | 40-7E A1-FE"},
    };
    for (const auto& c : cases) {
        const Page page(c.codePage);
        EXPECT_EQ(Ranges(page.lead) + " | " + Ranges(page.trail), c.bytes) << c.codePage;
    }
    bool lead[256] = {};
    bool trail[256] = {};
    EXPECT_FALSE(codepages::WindowsDoubleBytes(1252, lead, trail));
    EXPECT_EQ(Ranges(lead) + Ranges(trail), "");
}

// Where the first lead byte alone stands, and where a text may be cut: in
// Shift-JIS (932) and Big5 (950), whose lead bytes 81..A0 cannot end a pair.
TEST(DoubleByteLoneLead, ALeadByteWithoutItsTrailStandsAlone) {
    const struct {
        unsigned codePage;
        const char* bytes;
        std::size_t lone;
        std::size_t complete;
    } cases[] = {
        {932, "", 0, 0},
        {932, "41 42", 2, 2},
        {932, "82", 0, 0},  // at the end: its trail may follow
        {932, "41 82", 1, 1},
        {932, "82 A0", 2, 2},
        {932, "82 A0 82", 2, 2},
        {932, "82 82 82", 2, 2},  // a lead byte as the trail of a pair
        {932, "82 82 82 82", 4, 4},
        {932, "82 0A 41", 0, 3},  // a line break is no trail
        {932, "82 0D 0A", 0, 3},
        {932, "82 00", 0, 2},
        {932, "82 20 82 A0", 0, 4},
        {932, "82 7F 82 0A", 0, 4},
        {932, "82 FD", 0, 2},
        {932, "41 82 0A", 1, 3},
        {932, "82 A0 82 0A", 2, 4},
        {932, "A0 FD FE FF", 4, 4},  // no lead bytes
        {950, "81 81 40", 0, 3},     // 81 cannot follow 81: then 81 40 is a pair
        {950, "81 81", 0, 1},
        {950, "A1 80", 0, 2},
        {950, "A1 A1", 2, 2},
        {949, "81 41 81 5B", 2, 4},
        {949, "81 61 81 60", 2, 4},
    };
    for (const auto& c : cases) {
        const Page page(c.codePage);
        const Bytes bytes = Hex(c.bytes);
        const Bytes input(bytes);  // exactly sized, for the sanitizer
        EXPECT_EQ(codepages::DoubleByteLoneLead(input.data(), input.size(), page.lead, page.trail), c.lone)
            << c.codePage << ": " << c.bytes;
        EXPECT_EQ(codepages::DoubleByteCompleteLength(input.data(), input.size(), page.lead, page.trail), c.complete)
            << c.codePage << ": " << c.bytes;
    }
}

// Decoding up to the cut and then the rest gives what decoding the whole
// gives: after the cut, a character begins. Every byte is tried after every
// lead byte, at every position of a short text.
TEST(DoubleByteCompleteLength, EndsWhereACharacterEnds) {
    for (const unsigned codePage : {932u, 936u, 949u, 950u}) {
        const Page page(codePage);
        // Where the characters of the whole text begin.
        const auto starts = [&](const Bytes& bytes) {
            std::vector<bool> at(bytes.size() + 1, false);
            for (std::size_t i = 0; i < bytes.size();) {
                at[i] = true;
                i += page.lead[bytes[i]] && i + 1 < bytes.size() && page.trail[bytes[i + 1]] ? 2 : 1;
            }
            at[bytes.size()] = true;
            return at;
        };
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            if (!page.lead[lead]) continue;
            for (unsigned next = 0; next <= 0xFF; ++next) {
                for (std::size_t position = 0; position < 3; ++position) {
                    Bytes bytes(3, 0x41);
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                 {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(next)});
                    const std::vector<bool> at = starts(bytes);
                    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
                        const std::size_t complete =
                            codepages::DoubleByteCompleteLength(bytes.data(), cut, page.lead, page.trail);
                        ASSERT_TRUE(at[complete]) << codePage << ": " << lead << " " << next << " cut " << cut;
                        // Only a lead byte at the cut is held back.
                        ASSERT_TRUE(complete == cut || (complete + 1 == cut && page.lead[bytes[complete]]));
                    }
                }
            }
        }
    }
}

}  // namespace
