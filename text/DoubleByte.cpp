// The double-byte code pages (932, 936, 949, 950), whose characters the
// system decodes: here only how their bytes pair up.
#include "text/CodePages.h"

namespace codepages {
namespace {

struct Range {
    std::uint8_t first;
    std::uint8_t last;
};

struct Page {
    unsigned number;
    Range leads[2];
    Range trails[3];
};

// As Windows cuts them, whatever the system's tables hold: glibc's lack
// the user-defined rows of 949 and 950 (C9, FE; 81..A0, FA..FE).
constexpr Page kPages[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}}},
    {936, {{0x81, 0xFE}, {0, 0}}, {{0x40, 0x7E}, {0x80, 0xFE}, {0, 0}}},
    {949, {{0x81, 0xFE}, {0, 0}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}},
    {950, {{0x81, 0xFE}, {0, 0}}, {{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}},
};

void Mark(const Range& range, bool* set) {
    // {0, 0} ends a list: NUL is never part of a pair.
    if (range.last == 0) return;
    for (unsigned b = range.first; b <= range.last; ++b) set[b] = true;
}

}  // namespace

bool WindowsDoubleBytes(unsigned codePage, bool* lead, bool* trail) noexcept {
    for (const Page& page : kPages) {
        if (page.number != codePage) continue;
        for (const Range& range : page.leads) Mark(range, lead);
        for (const Range& range : page.trails) Mark(range, trail);
        return true;
    }
    return false;
}

std::size_t DoubleByteLoneLead(const std::uint8_t* bytes, std::size_t count, const bool* lead,
                               const bool* trail) noexcept {
    std::size_t i = 0;
    while (i < count) {
        if (!lead[bytes[i]]) {
            ++i;
        } else if (i + 1 < count && trail[bytes[i + 1]]) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

std::size_t DoubleByteCompleteLength(const std::uint8_t* bytes, std::size_t count, const bool* lead,
                                     const bool* trail) noexcept {
    // A lead byte alone decodes alone, unless it is the last: its pair may
    // follow.
    std::size_t i = 0;
    for (;;) {
        i += DoubleByteLoneLead(bytes + i, count - i, lead, trail);
        if (i + 1 >= count) return i;
        ++i;
    }
}

}  // namespace codepages
