// The one splitting rule, over text held as UTF-8 (whose CR, LF and NUL
// bytes never stand inside a character): a line ends at CR, at LF or at
// CR LF, and a break at the very end adds no empty line. U+0000 never
// reaches a line: it is dropped where it stands, the rest moving up.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "text/Words.h"

namespace codepages {

// The text may come in pieces: Feed takes what has been added since the
// last call, while it is still in the cache, and Finish ends it. Each line
// goes to addLine(start, length, ascii) in order; Feed updates length for
// the NULs it drops.
class LineSplitter {
public:
    // From start on: the bytes before it are no line's.
    explicit LineSplitter(std::size_t start = 0) : lineStart_(start), scan_(start) {}

    template <class AddLine>
    void Feed(std::uint8_t* text, std::size_t& length, AddLine addLine) {
        for (;;) {
            if (afterCr_) {
                if (scan_ < length && text[scan_] == 0) {
                    // Dropped before it can keep CR and LF apart.
                    length = DropNuls(text, length);
                    continue;
                }
                if (scan_ == length) return;  // an LF may still come
                afterCr_ = false;
                if (text[scan_] == '\n') lineStart_ = ++scan_;
            }
            // Whole blocks at once; the last few bytes, and a NUL, one at a time.
            bool atNul = false;
            while (!atNul && length - scan_ >= 64) atNul = FeedBlock(text, addLine);
            if (afterCr_ && !atNul) continue;  // the block ended in a CR: an LF may come next
            if (scan_ == length) return;
            const std::uint8_t byte = text[scan_];
            if (byte == '\r' || byte == '\n') {
                addLine(lineStart_, scan_ - lineStart_, nonAscii_ == 0);
                nonAscii_ = 0;
                lineStart_ = ++scan_;
                afterCr_ = byte == '\r';
            } else if (byte == 0) {
                length = DropNuls(text, length);
            } else {
                nonAscii_ |= byte & 0x80u;
                ++scan_;
            }
        }
    }

    template <class AddLine>
    void Finish(std::size_t length, AddLine addLine) {
        if (lineStart_ < length) addLine(lineStart_, length - lineStart_, nonAscii_ == 0);
    }

private:
    // All NULs from scan_ on go in one pass, so that many cost no more than one.
    std::size_t DropNuls(std::uint8_t* text, std::size_t length) const {
        return static_cast<std::size_t>(std::remove(text + scan_, text + length, 0) - text);
    }

    // The 64 bytes at scan_, their breaks taken one after another from one
    // mask of the bytes up to 0x0D (CR, LF and NUL are all below 0x0E); true
    // where it stopped at a NUL, at scan_.
    template <class AddLine>
    bool FeedBlock(const std::uint8_t* text, AddLine addLine) {
        const std::size_t base = scan_;
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        for (unsigned k = 0; k < 64; k += 16) {
            high |= std::uint64_t{HighMask16(text + base + k)} << k;
            low |= std::uint64_t{AtMostMask16(text + base + k, 0x0D)} << k;
        }
        // high keeps only the bits of the line under way.
        for (; low != 0; low &= low - 1) {
            const int bit = std::countr_zero(low);
            const std::size_t at = base + static_cast<std::size_t>(bit);
            const std::uint8_t byte = text[at];
            const std::uint64_t before = high & ((std::uint64_t{1} << bit) - 1);
            if (byte == '\r' || byte == '\n') {
                if (byte == '\n' && afterCr_ && at == lineStart_) {
                    afterCr_ = false;  // the LF of a CR LF
                } else {
                    addLine(lineStart_, at - lineStart_, (nonAscii_ | before) == 0);
                    nonAscii_ = 0;
                    afterCr_ = byte == '\r';
                }
                lineStart_ = at + 1;
                high &= ~((std::uint64_t{2} << bit) - 1);  // at bit 63 the shift gives 0: all go
            } else if (byte == 0) {
                nonAscii_ |= before != 0;
                scan_ = at;
                afterCr_ = afterCr_ && lineStart_ == at;
                return true;
            }
        }
        nonAscii_ |= high != 0;
        scan_ = base + 64;
        afterCr_ = afterCr_ && lineStart_ == scan_;
        return false;
    }

    std::size_t lineStart_;
    std::size_t scan_;
    unsigned nonAscii_ = 0;  // not 0 once the line has a byte of 0x80 or more
    bool afterCr_ = false;
};

// The whole text at once.
template <class AddLine>
void SplitLines(std::uint8_t* text, std::size_t& length, AddLine addLine) {
    LineSplitter splitter;
    splitter.Feed(text, length, addLine);
    splitter.Finish(length, addLine);
}

}  // namespace codepages
