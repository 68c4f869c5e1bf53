// UTF-8 wherever the bytes are well-formed, Windows-1252 elsewhere: how a
// file marked as UTF-8 reads, and one without a mark where the code page is
// 1252. Plain loops over the buffers the caller sized; the ASCII run is
// written so that the compiler can vectorise it.
#include "text/CodePages.h"
#include "text/Sequences.h"
#include "text/Words.h"

#include <cstring>

namespace codepages {

namespace {

// Windows-1252 for 80..9F; the five bytes it leaves undefined keep their own
// value, as the C1 control of the same number.
constexpr char16_t kCp1252From80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t Cp1252(std::uint8_t b) noexcept {
    return (b >= 0x80 && b < 0xA0) ? kCp1252From80[b - 0x80] : char16_t{b};
}

inline std::size_t PutUtf8(char16_t c, std::uint8_t* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

}  // namespace

std::size_t DecodeUtf8Or1252(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        // Playlists are mostly ASCII. Long runs go 16 bytes at a time, through
        // local copies that the output cannot alias, so that the widening is
        // a vector unpack.
        while (count - i >= 16) {
            std::uint8_t chunk[16];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t first, second;
            std::memcpy(&first, chunk, 8);
            std::memcpy(&second, chunk + 8, 8);
            if ((first | second) & kHighBits) break;
            WidenAscii<16>(chunk, out + o);
            i += 16;
            o += 16;
        }
        // Then a word: all of it if it is ASCII, else up to its first high
        // byte, found from the word without a loop over its bytes.
        if (count - i >= 8) {
            std::uint8_t chunk[8];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t word;
            std::memcpy(&word, chunk, 8);
            const std::uint64_t high = word & kHighBits;
            if (high == 0) {
                WidenAscii<8>(chunk, out + o);
                i += 8;
                o += 8;
                continue;
            }
            const std::size_t ascii = BytesBeforeFirstHigh(high);
            for (std::size_t k = 0; k < ascii; ++k) out[o + k] = chunk[k];
            i += ascii;
            o += ascii;
        } else if (i == count) {
            break;
        }

        const std::uint8_t b0 = bytes[i];
        if (b0 < 0x80) {
            out[o++] = b0;
            ++i;
            continue;
        }

        switch (WellFormedLength(bytes + i, count - i)) {
        case 2:
            out[o++] = static_cast<char16_t>(((b0 & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
            continue;
        case 3:
            out[o++] =
                static_cast<char16_t>(((b0 & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
            continue;
        case 4: {
            const std::uint32_t cp = ((b0 & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
                                     ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
            out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += 4;
            continue;
        }
        default:
            break;
        }
        // Not the start of a well-formed sequence: this byte alone is 1252,
        // and whatever follows it gets its own chance.
        out[o++] = Cp1252(b0);
        ++i;
    }
    return o;
}

std::size_t Utf8Or1252ToUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) noexcept {
    // Well-formed UTF-8 is already what comes out: copied a run at a time, up
    // to each byte that must be spelled anew.
    std::size_t i = 0;
    std::size_t o = 0;
    for (;;) {
        if (i == count) return o;
        const std::size_t run = Utf8WellFormedPrefix(bytes + i, count - i);
        std::memcpy(out + o, bytes + i, run);
        i += run;
        o += run;
        if (i == count) return o;
        o += PutUtf8(Cp1252(bytes[i]), out + o);
        ++i;
    }
}

std::size_t Utf8Or1252CompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept {
    // A lead byte always starts a decision of its own (no well-formed
    // sequence holds one inside), so the text may be cut before any lead
    // byte; it must be cut before one whose sequence would run past the end.
    for (std::size_t i = count > 3 ? count - 3 : 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                                   : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4
                                                            : 1;
        if (i + length > count) return i;
    }
    return count;
}

}  // namespace codepages
