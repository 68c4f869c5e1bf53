// The words Chinese and Japanese characters are read by, from the fixed tables of
// tools/asciitable/hanwords.cpp: the longest word at a character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codepages::hanwords {

struct Word {
    std::size_t bytes = 0;  // of the text it takes; 0: none starts here
    const char* reading = nullptr;
    std::size_t length = 0;
};

// The longest Mandarin word that the left bytes at p (UTF-8, a character
// of three bytes first) begin with.
Word LongestMandarin(const std::uint8_t* p, std::size_t left) noexcept;
// The same for Japanese, a kanji alone among them, its okurigana with it;
// the reading is kana, each byte a code point less U+3000.
Word LongestJapanese(const std::uint8_t* p, std::size_t left) noexcept;

// Whether a line's Han characters are Japanese, as far as its own bytes
// tell: kana in it, or the attributes of an #EXTINF line naming Japan or
// Japanese (China or Chinese: not).
bool LineIsJapanese(const std::uint8_t* line, std::size_t size) noexcept;

// What a line tells of a whole text: -1 not Japanese (#EXTINF attributes
// naming China or Chinese, whatever else the line holds), 1 Japanese
// (attributes naming Japan or Japanese, or kana; only attributes with
// onlyAgainst), 0 nothing.
int TellsJapanese(const std::uint8_t* line, std::size_t size, bool onlyAgainst) noexcept;

}  // namespace codepages::hanwords
