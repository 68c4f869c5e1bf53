// The ways back from bytes that hold lone surrogates: the UTF-8 the line
// lists hold (what EncodeUtf8 wrote), and the bytes of file names, whose
// bytes outside UTF-8 are kept as lone surrogates of their own.
#include "text/CodePages.h"
#include "text/Sequences.h"
#include "text/Words.h"

#include <cstring>

namespace codepages {

// Decodes eight bytes at a time when the word's high bits show they are all ASCII, and otherwise
// byte by byte to the end of that block. Each input byte yields at most one output unit (four
// bytes give two), so out needs room for count units. Continuation bytes are not checked, only
// masked.
std::size_t DecodeWtf8(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        // A full block of eight, or the shorter tail, which always takes the byte-by-byte path.
        const std::size_t blockEnd = count - i >= 8 ? i + 8 : count;
        if (blockEnd - i == 8) {
            // Copying into a buffer and then into the word avoids an unaligned or aliasing load;
            // the high-bit test gives the same answer in either byte order.
            std::uint8_t chunk[8];
            std::memcpy(chunk, bytes + i, sizeof chunk);
            std::uint64_t word;
            std::memcpy(&word, chunk, sizeof word);
            if ((word & kHighBits) == 0) {
                WidenAscii<8>(chunk, out + o);
                i += 8;
                o += 8;
                continue;
            }
        }
        // A multi-byte sequence may run past blockEnd; i then jumps beyond it and the outer loop
        // starts the next block from there.
        while (i < blockEnd) {
            const std::uint8_t b0 = bytes[i];
            if (b0 < 0x80) {
                out[o++] = b0;
                ++i;
                continue;
            }
            const std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
            if (length > count - i) return o;  // cut short: not something EncodeUtf8 writes
            // 0x7F >> length keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            std::uint32_t cp = b0 & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3Fu);
            // Three-byte sequences for D800 to DFFF come out as lone surrogates, which is what
            // lets this read what EncodeUtf8 wrote.
            if (cp < 0x10000) {
                out[o++] = static_cast<char16_t>(cp);
            } else {
                // F0 9F 98 80 gives cp 0x1F600; 0xF600 >> 10 is 0x3D, giving D83D, and 0xF600 &
                // 0x3FF is 0x200, giving DE00.
                out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            i += length;
        }
    }
    return o;
}

// Alternates well-formed runs with single bytes. The byte where the well-formed prefix stops
// becomes 0xDC00 plus its value (0xFF as U+DCFF), so each pass consumes at least one byte even
// when run is 0.
std::size_t DecodeUtf8Escaping(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < count) {
        const std::size_t run = Utf8WellFormedPrefix(bytes + i, count - i);
        o += DecodeUtf8Or1252(bytes + i, run, out + o);
        i += run;
        if (i < count) out[o++] = static_cast<char16_t>(0xDC00 + bytes[i++]);
    }
    return o;
}

// Reverses the escaping. A unit from DC80 to DCFF counts as an escaped byte unless a high
// surrogate precedes it, in which case it is half of a pair. The text between escapes goes to
// EncodeUtf8 slice by slice, and the escape itself becomes the single byte c - 0xDC00 (U+DCFF as
// 0xFF).
std::size_t EncodeUtf8Unescaping(std::u16string_view chars, std::uint8_t* out) noexcept {
    std::size_t o = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i];
        const bool escaped = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !IsHighSurrogate(chars[i - 1]));
        if (!escaped) continue;
        o += EncodeUtf8(chars.substr(start, i - start), out + o);
        out[o++] = static_cast<std::uint8_t>(c - 0xDC00);
        start = i + 1;
    }
    // The text after the last escape, which is the whole string when there is none.
    return o + EncodeUtf8(chars.substr(start), out + o);
}

}  // namespace codepages
