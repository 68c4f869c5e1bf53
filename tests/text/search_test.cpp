#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::size_t Find(const std::string& text, const std::string& sought) {
    const std::string copy(text);  // exactly sized, for the sanitizer
    return codepages::FindBytes(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size(),
                                reinterpret_cast<const std::uint8_t*>(sought.data()), sought.size());
}

TEST(FindBytes, EdgeCases) {
    EXPECT_EQ(Find("", ""), 0u);
    EXPECT_EQ(Find("abc", ""), 0u);
    EXPECT_EQ(Find("", "a"), 0u);
    EXPECT_EQ(Find("ab", "abc"), 2u);
    EXPECT_EQ(Find("abc", "abc"), 0u);
    EXPECT_EQ(Find("xxa", "a"), 2u);
    EXPECT_EQ(Find("#EXTINF:1,a-b\n#EXT-X", "#EXT-X-"), 20u);
}

// The sought bytes at every position of texts of every length around the
// width of a vector, among near misses (its first and last byte with
// something else between, or a byte short) that must not match.
TEST(FindBytes, FindsTheFirstAtEveryPosition) {
    const std::string sought = "#EXT-X-";
    const std::string misses[] = {"#EXTINF-", "#EXT-X", "#EXT-Y-", "-X-"};
    for (const std::string& miss : misses) {
        for (std::size_t size = 0; size <= 80; ++size) {
            std::string filler;
            while (filler.size() < size) filler += miss;
            filler.resize(size);
            EXPECT_EQ(Find(filler, sought), size) << miss << " " << size;
            for (std::size_t at = 0; at <= size; ++at) {
                const std::string text = filler.substr(0, at) + sought + filler.substr(at) + sought;
                ASSERT_EQ(Find(text, sought), at) << miss << " " << size << " at " << at;
            }
        }
    }
}

}  // namespace
