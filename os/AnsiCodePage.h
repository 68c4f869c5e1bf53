// Which code page serves files without a byte-order mark is the system's
// answer: the ANSI code page in force on Windows; on Linux, which has none,
// the one Windows gives the language of the locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

struct AnsiCodePage {
    unsigned number = 1252;
    bool doubleByte = false;
    char16_t high[128] = {};      // single-byte: what bytes 0x80..0xFF stand for
    bool lead[256] = {};          // double-byte: which bytes begin a pair
    bool trail[256] = {};         // and which may end one
    char16_t defaultChar = u'?';  // double-byte: a pair the page lacks
};

// A lead byte that no trail byte follows: "?" on every page, where 932's
// own default character would read as a middle dot and so as a blank.
constexpr char16_t kLoneLead = u'?';

// Learnt once per process; the same object ever after.
const AnsiCodePage& TheAnsiCodePage();

// For a double-byte code page: the system's lenient decoding, at most one
// unit a byte. A lead byte that no trail byte follows is kLoneLead, and
// the byte after it is read on its own, as Windows reads it.
std::size_t DecodeAnsi(const std::uint8_t* bytes, std::size_t count, char16_t* out);

}  // namespace os
