// Each kind of encoding as the line lists see it, side by side. The bounds:
// UTF-8 spends at most three bytes a code unit (four for a pair of two), and
// n bytes of UTF-8 hold at most n units.
#include "text/Codecs.h"
#include "text/CodePages.h"
#include "text/HanWords.h"

#include <algorithm>

namespace codepages {

// Callers leave kFromUtf8Scratch bytes of room past what encodeFromUtf8 writes, so this keeps that
// room at least what EncodeAsciiFromUtf8 needs; the build stops if the transliterator ever needs
// more.
static_assert(kFromUtf8Scratch >= kAsciiScratch);

namespace {

// Decoding gives at most one unit a byte, and a unit at most three bytes of UTF-8: 4 bytes give at
// most 12.
std::size_t ThreeAByte(std::size_t count) noexcept { return count * 3; }
// Only whole two-byte units count and the odd byte is dropped: 5 bytes give 2 units, at most 6
// bytes. A surrogate pair is 4 bytes in, 4 out, within its 6.
std::size_t ThreeAUnit16(std::size_t byteCount) noexcept { return byteCount / 2 * 3; }
// n bytes of UTF-8 hold at most n units, each written as two bytes.
std::size_t TwoAByte(std::size_t count) noexcept { return count * 2; }

// Every byte is read on its own, so nothing at the end waits for what follows.
std::size_t All(const Codec&, const std::uint8_t*, std::size_t count) noexcept { return count; }
std::size_t WholeUnitsLe(const Codec&, const std::uint8_t* bytes, std::size_t count) noexcept {
    return Utf16LeCompleteLength(bytes, count);
}
std::size_t WholeUnitsBe(const Codec&, const std::uint8_t* bytes, std::size_t count) noexcept {
    return Utf16BeCompleteLength(bytes, count);
}
std::size_t WholeSequences(const Codec&, const std::uint8_t* bytes, std::size_t count) noexcept {
    return Utf8Or1252CompleteLength(bytes, count);
}
// This is why completeLength takes the Codec: the pair tables travel in it.
std::size_t WholePairs(const Codec& codec, const std::uint8_t* bytes, std::size_t count) noexcept {
    return DoubleByteCompleteLength(bytes, count, codec.lead, codec.trail);
}

// The writing codecs that hold UTF-8 put out the held bytes unchanged, so the count is the length
// given.
std::size_t SameCount(const std::uint8_t*, std::size_t count) noexcept { return count; }
std::size_t Copy(const std::uint8_t* utf8, std::size_t count, std::uint8_t* bytes) noexcept {
    std::copy(utf8, utf8 + count, bytes);
    return count;
}

}  // namespace

// With decodeToUtf8 and encodeFromUtf8 null, the lists go through code units by the UTF-16 decoder
// and encoder.
constinit const Codec kUtf16LeCodec = {
    .keepsAscii = false,
    .keepsUtf8 = false,
    .maxUtf8Count = ThreeAUnit16,
    .completeLength = WholeUnitsLe,
    .decodeToUtf8 = nullptr,
    .maxByteCount = TwoAByte,
    .byteCountFromUtf8 = nullptr,
    .encodeFromUtf8 = nullptr,
    .lead = nullptr,
    .trail = nullptr,
};

constinit const Codec kUtf16BeCodec = {
    .keepsAscii = false,
    .keepsUtf8 = false,
    .maxUtf8Count = ThreeAUnit16,
    .completeLength = WholeUnitsBe,
    .decodeToUtf8 = nullptr,
    .maxByteCount = TwoAByte,
    .byteCountFromUtf8 = nullptr,
    .encodeFromUtf8 = nullptr,
    .lead = nullptr,
    .trail = nullptr,
};

// Writing copies what is held; its bound stays the encoding's MaxByteCount,
// three bytes a unit.
constinit const Codec kUtf8Or1252Codec = {
    .keepsAscii = true,
    .keepsUtf8 = true,
    .maxUtf8Count = ThreeAByte,
    .completeLength = WholeSequences,
    .decodeToUtf8 = Utf8Or1252ToUtf8,
    .maxByteCount = ThreeAByte,
    .byteCountFromUtf8 = SameCount,
    .encodeFromUtf8 = Copy,
    .lead = nullptr,
    .trail = nullptr,
};

// No field of Codec carries the high table DecodeUtf8OrSingleByte needs, so reading goes through
// code units.
constinit const Codec kUtf8OrSingleByteCodec = {
    .keepsAscii = true,
    .keepsUtf8 = true,
    .maxUtf8Count = ThreeAByte,
    .completeLength = WholeSequences,
    .decodeToUtf8 = nullptr,
    .maxByteCount = ThreeAByte,
    .byteCountFromUtf8 = SameCount,
    .encodeFromUtf8 = Copy,
    .lead = nullptr,
    .trail = nullptr,
};

namespace {

// US-ASCII by transliteration: the ways differ only in how they read Han
// characters, and in whether the text is an HLS playlist.
template <HanReading reading, bool hls>
constexpr Codec Transliterating() noexcept {
    // completeLength is All here: ASCII reading takes one byte at a time.
    return {
        .keepsAscii = true,
        .keepsUtf8 = false,
        .maxUtf8Count = ThreeAByte,
        .completeLength = All,
        .decodeToUtf8 = nullptr,
        .maxByteCount = AsciiMaxByteCount,
        .byteCountFromUtf8 = AsciiByteCountFromUtf8In<reading, hls>,
        .encodeFromUtf8 = EncodeAsciiFromUtf8In<reading, hls>,
        .lead = nullptr,
        .trail = nullptr,
    };
}

// Indexed [hls][reading], with the columns in HanReading's order; AsciiWritten casts the enum to
// pick a column.
constinit const Codec kAsciiWritten[2][3] = {
    {Transliterating<HanReading::kByLine, false>(), Transliterating<HanReading::kJapanese, false>(),
     Transliterating<HanReading::kChinese, false>()},
    {Transliterating<HanReading::kByLine, true>(), Transliterating<HanReading::kJapanese, true>(),
     Transliterating<HanReading::kChinese, true>()},
};

// kTellsNotJapanese wins over everything, then any Japanese flag. For example, kTellsHls with
// kTellsJapaneseUnlessHls and nothing else leaves the mask without that flag and gives
// kAsciiWritten[1][2], Chinese.
const Codec& AsciiWritten(unsigned noted) noexcept {
    const bool hls = (noted & hanwords::kTellsHls) != 0;
    // In HLS, kana in a reference are gone once it is percent-encoded.
    const unsigned japanese = hanwords::kTellsJapanese | (hls ? 0u : unsigned{hanwords::kTellsJapaneseUnlessHls});
    const HanReading reading = (noted & hanwords::kTellsNotJapanese) != 0 ? HanReading::kByLine
                               : (noted & japanese) != 0                  ? HanReading::kJapanese
                                                                          : HanReading::kChinese;
    return kAsciiWritten[hls][static_cast<int>(reading)];
}

}  // namespace

// The codec before any line is surveyed reads by line, outside HLS.
constinit const Codec kAsciiCodec = [] {
    Codec codec = Transliterating<HanReading::kByLine, false>();
    codec.survey = hanwords::TellPlaylist;
    codec.written = AsciiWritten;
    // Once both flags are noted, AsciiWritten gives [1][kByLine] whatever else lines tell, so no
    // more lines need asking.
    codec.settled = hanwords::kTellsNotJapanese | hanwords::kTellsHls;
    return codec;
}();

// Only the pointers are kept: the two 256-entry arrays must outlive every copy of the returned
// Codec.
Codec DoubleByteCodec(const bool* lead, const bool* trail) noexcept {
    return {
        .keepsAscii = true,
        .keepsUtf8 = false,
        .maxUtf8Count = ThreeAByte,
        .completeLength = WholePairs,
        .decodeToUtf8 = nullptr,
        .maxByteCount = ThreeAByte,
        .byteCountFromUtf8 = SameCount,
        .encodeFromUtf8 = Copy,
        .lead = lead,
        .trail = trail,
    };
}

}  // namespace codepages
