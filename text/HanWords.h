// The words Chinese characters are read by, from the fixed tables of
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

}  // namespace codepages::hanwords
