// How the line lists, which hold their text as UTF-8 (as EncodeUtf8 writes
// it), read and write each kind of encoding: which functions of CodePages.h
// take the bytes straight to that UTF-8 and back. Where a kind has none
// (null), the lists go through code units, by the encoding's own decoder or
// encoder, which gives the same result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codepages {

// encodeFromUtf8 may change up to this many bytes past what it writes, which
// must be room too.
constexpr std::size_t kFromUtf8Scratch = 16;

struct Codec {
    // Units below 0x80 are written as the bytes of the same value, so that a
    // line of ASCII goes out as it is held.
    bool keepsAscii;
    // Well-formed UTF-8 reads as itself, so that a file of it is held as it stands.
    bool keepsUtf8;

    // Reading: at most maxUtf8Count(n) bytes of UTF-8 come out of n bytes.
    // completeLength says how many of the bytes can be decoded now without
    // changing what they decode to once the bytes after them are known.
    std::size_t (*maxUtf8Count)(std::size_t byteCount) noexcept;
    std::size_t (*completeLength)(const Codec& codec, const std::uint8_t* bytes, std::size_t count) noexcept;
    std::size_t (*decodeToUtf8)(const std::uint8_t* bytes, std::size_t count, std::uint8_t* utf8) noexcept;

    // Writing: at most maxByteCount(n) bytes come out of n bytes of UTF-8;
    // byteCountFromUtf8 gives exactly what encodeFromUtf8 writes.
    std::size_t (*maxByteCount)(std::size_t utf8Count) noexcept;
    std::size_t (*byteCountFromUtf8)(const std::uint8_t* utf8, std::size_t count) noexcept;
    std::size_t (*encodeFromUtf8)(const std::uint8_t* utf8, std::size_t count, std::uint8_t* bytes) noexcept;

    // A double-byte code page's lead and trail bytes, for its completeLength.
    const bool* lead;
    const bool* trail;

    // Writing a whole text: survey gives what a line tells of it, as flags
    // of the codec's own, and written the codec that the text is written by,
    // from those of all lines or-ed. A line of ASCII that is no tag (no '#'
    // first) tells nothing and is not asked. noted holds what lines before
    // it told (some of them, where the text is asked by parts), so that what
    // is told already need not be looked for again; once it holds all of
    // settled (where that names any), no more lines are asked.
    unsigned (*survey)(const std::uint8_t* line, std::size_t size, unsigned noted) noexcept = nullptr;
    const Codec& (*written)(unsigned noted) noexcept = nullptr;
    unsigned settled = 0;
};

// UTF-16, little-endian and big-endian.
extern const Codec kUtf16LeCodec;
extern const Codec kUtf16BeCodec;
// UTF-8, else Windows-1252; written as UTF-8.
extern const Codec kUtf8Or1252Codec;
// UTF-8, else another single-byte code page; written as UTF-8.
extern const Codec kUtf8OrSingleByteCodec;
// US-ASCII; written by transliteration, each line's Han characters read
// as it tells (kana, or #EXTINF attributes), where a line of the text names
// China. Where none does, all of them read in Japanese where the lines that
// tell say so, else all in Chinese: no line is looked at again. In an HTTP
// Live Streaming playlist its URI references are percent-encoded.
extern const Codec kAsciiCodec;
// A double-byte code page with these lead and trail bytes; written as UTF-8.
Codec DoubleByteCodec(const bool* lead, const bool* trail) noexcept;

}  // namespace codepages
