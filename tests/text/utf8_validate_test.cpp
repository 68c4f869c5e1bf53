#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/text/decoder_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace decoders;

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
                            << form.name << ' ' << first << ' ' << second << " at " << at
                            << (ascii ? " after ASCII" : "");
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
        {"C3 A9", 2},       {"E2 82 AC", 3},       {"F0 9F 8E B5", 4}, {"F4 8F BF BF", 4},
        {"C3", 0},                                                   // a lead with nothing after it in its step
        {"E2 82", 0},       {"F0 9F 8E", 0},       {"C3 41", 0},     // too short
        {"41 80", 1},                                                // a continuation after ASCII
        {"80", 0},                                                   // a continuation alone
        {"C3 A9 A9", 2},                                             // two continuations
        {"E2 82 AC 80", 3}, {"F0 9F 8E B5 80", 4}, {"E2 82 41", 0},  // no third byte
        {"F0 9F 8E 41", 0},                                          // no fourth byte
        {"F0 9F 41", 0},    {"C1 BF", 0},                            // overlong, two bytes
        {"E0 9F BF", 0},                                             // overlong, three bytes
        {"F0 8F BF BF", 0},                                          // overlong, four bytes
        {"ED A0 80", 0},                                             // surrogate
        {"F4 90 80 80", 0},                                          // past U+10FFFF
        {"F5 80 80 80", 0}, {"F7 BF BF BF", 0},    {"FF", 0},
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

}  // namespace
