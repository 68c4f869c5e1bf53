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

// In an HTTP Live Streaming playlist, the same for an "#EXT-X-" tag: kana
// outside its relative URI values, which are written percent-encoded.
bool HlsTagIsJapanese(const std::uint8_t* tag, std::size_t size) noexcept;

// What a line tells of a whole playlist. The lines that tell are all
// Japanese where none gives kTellsNotJapanese and one gives kTellsJapanese,
// or kTellsJapaneseUnlessHls outside an HTTP Live Streaming playlist (one
// with a line that gives kTellsHls).
enum : unsigned {
    kTellsJapanese = 1,           // attributes naming Japan or Japanese, or kana
    kTellsJapaneseUnlessHls = 2,  // kana only in a reference that HLS writes percent-encoded
    kTellsNotJapanese = 4,        // #EXTINF attributes naming China or Chinese, whatever else the line holds
    kTellsHls = 8,                // an "#EXT-X-" tag
};
// noted: what other lines told, so that kana are not looked for again.
unsigned TellPlaylist(const std::uint8_t* line, std::size_t size, unsigned noted) noexcept;

}  // namespace codepages::hanwords
