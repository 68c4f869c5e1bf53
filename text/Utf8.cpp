// UTF-8 from code units: the form in which the line lists hold their text.
#include "text/CodePages.h"
#include "text/Sequences.h"

#include <cstring>

namespace codepages {

namespace {

// The length of the run of units below 0x80 at the start, in blocks of 8.
inline std::size_t AsciiUnitRun(const char16_t* p, std::size_t size) noexcept {
    std::size_t i = 0;
    while (size - i >= 8) {
        std::uint64_t words[2];
        std::memcpy(words, p + i, sizeof words);
        if ((words[0] | words[1]) & 0xFF80FF80FF80FF80u) break;
        i += 8;
    }
    return i;
}

}  // namespace

std::size_t Utf8ByteCount(std::u16string_view chars) noexcept {
    const std::size_t size = chars.size();
    std::size_t n = AsciiUnitRun(chars.data(), size);
    for (std::size_t i = n; i < size; ++i) {
        const char16_t c = chars[i];
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (IsHighSurrogate(c) && i + 1 < size && IsLowSurrogate(chars[i + 1])) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

std::size_t EncodeUtf8(std::u16string_view chars, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
    const std::size_t size = chars.size();
    while (i < size) {
        // Eight units at a time: narrowed through local copies where all are
        // ASCII, so that it vectorises; else the eight one by one.
        const std::size_t blockEnd = size - i >= 8 ? i + 8 : size;
        if (blockEnd - i == 8) {
            char16_t units[8];
            std::memcpy(units, chars.data() + i, sizeof units);
            std::uint64_t words[2];
            std::memcpy(words, units, sizeof words);
            if (((words[0] | words[1]) & 0xFF80FF80FF80FF80u) == 0) {
                std::uint8_t bytes[8];
                for (int u = 0; u < 8; ++u) bytes[u] = static_cast<std::uint8_t>(units[u]);
                std::memcpy(out + o, bytes, sizeof bytes);
                i += 8;
                o += 8;
                continue;
            }
        }
        while (i < blockEnd) {
            const char16_t c = chars[i++];
            if (c < 0x80) {
                out[o++] = static_cast<std::uint8_t>(c);
            } else if (c < 0x800) {
                out[o++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
                out[o++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            } else if (IsHighSurrogate(c) && i < size && IsLowSurrogate(chars[i])) {
                const std::uint32_t cp = 0x10000 + ((std::uint32_t{c} - 0xD800) << 10) + (chars[i++] - 0xDC00u);
                out[o++] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            } else {
                // Lone surrogates included, so every Text survives the trip.
                out[o++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
                out[o++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
                out[o++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            }
        }
    }
    return o;
}

}  // namespace codepages
