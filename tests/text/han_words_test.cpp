#include "text/HanWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// The UTF-8 of a Japanese reading as the tables hold it: each byte a kana
// less U+3000.
std::string KanaOf(const char* reading, std::size_t length) {
    std::string out;
    for (std::size_t k = 0; k < length; ++k) {
        const char32_t cp = 0x3000 + static_cast<std::uint8_t>(reading[k]);
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Every word the listing shows, looked up on its own bytes, is found whole
// and reads as the listing says: whatever way its pair keeps its words
// (few, one after another; many, at one stride), none is passed over.
TEST(HanWords, EveryListedWordIsFoundWholeWithItsReading) {
    std::ifstream listing(PALVORIN_HAN_WORDS_LISTING);
    if (!listing) GTEST_SKIP() << "no listing at " << PALVORIN_HAN_WORDS_LISTING;
    std::size_t words = 0;
    for (std::string line; std::getline(listing, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        const std::size_t second = line.find('\t', tab + 1);
        ASSERT_NE(second, std::string::npos) << line;
        const std::string lexicon = line.substr(0, tab);
        const std::string word = line.substr(tab + 1, second - tab - 1);
        const std::string reading = line.substr(second + 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
        const codepages::hanwords::Word found = lexicon == "zh"
                                                    ? codepages::hanwords::LongestMandarin(bytes, word.size())
                                                    : codepages::hanwords::LongestJapanese(bytes, word.size());
        ASSERT_EQ(found.bytes, word.size()) << lexicon << " " << word;
        const std::string read =
            lexicon == "zh" ? std::string(found.reading, found.length) : KanaOf(found.reading, found.length);
        ASSERT_EQ(read, reading) << lexicon << " " << word;
        ++words;
    }
    EXPECT_GT(words, 200000u);
}

}  // namespace
