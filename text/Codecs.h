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

    // Writing a whole text: where a line tells how the text is to be read
    // (tells gives 1), none tells otherwise (-1) and the rest tell nothing
    // (0), the text is written by the codec told instead; where no line
    // tells anything, by the codec untold, where there is one. Once one line
    // has told, tells is asked only whether a line tells otherwise
    // (onlyOtherwise).
    int (*tells)(const std::uint8_t* line, std::size_t size, bool onlyOtherwise) noexcept = nullptr;
    const Codec* told = nullptr;
    const Codec* untold = nullptr;
};

// UTF-16, little-endian and big-endian.
extern const Codec kUtf16LeCodec;
extern const Codec kUtf16BeCodec;
// UTF-8, else Windows-1252; written as UTF-8.
extern const Codec kUtf8Or1252Codec;
// UTF-8, else another single-byte code page; written as UTF-8.
extern const Codec kUtf8OrSingleByteCodec;
// US-ASCII; written by transliteration, each line's Han characters read as
// it tells (kana, or #EXTINF attributes). Where the lines that tell are all
// Japanese, by the codec that reads all of them in Japanese; where none
// tells, by the one that reads all as Chinese: neither looks at the lines
// again.
extern const Codec kAsciiCodec;
extern const Codec kAsciiJapaneseCodec;
extern const Codec kAsciiChineseCodec;
// A double-byte code page with these lead and trail bytes; written as UTF-8.
Codec DoubleByteCodec(const bool* lead, const bool* trail) noexcept;

}  // namespace codepages
