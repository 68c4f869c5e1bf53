#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace decoders;

// Lead bytes as Shift-JIS has them: 81..9F and E0..FC.
struct ShiftJisLeads {
    bool lead[256] = {};
    ShiftJisLeads() {
        for (unsigned b = 0x81; b <= 0x9F; ++b) lead[b] = true;
        for (unsigned b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
    }
};

TEST(DoubleByteCompleteLength, APairStaysWhole) {
    const ShiftJisLeads leads;
    struct Case {
        const char* bytes;
        std::size_t complete;
    };
    const Case cases[] = {
        {"", 0},         {"41", 1},          {"41 42", 2}, {"82", 0},  // a lead byte alone at the end
        {"41 82", 1},    {"82 A0", 2},                                 // a pair
        {"82 A0 82", 2}, {"82 82", 2},                                 // a lead byte as the second of a pair
        {"82 82 82", 2}, {"82 82 82 82", 4}, {"82 00", 2},             // the pair's second byte is taken as it is
        {"A0 82", 1},                                                  // A0 is no lead byte
        {"FD FE FF", 3}, {"E0 41 E0", 2},
    };
    for (const Case& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        EXPECT_EQ(codepages::DoubleByteCompleteLength(bytes.data(), bytes.size(), leads.lead), c.complete) << c.bytes;
    }
}

}  // namespace
