// Each kind of encoding as the line lists see it, side by side. The bounds:
// UTF-8 spends at most three bytes a code unit (four for a pair of two), and
// n bytes of UTF-8 hold at most n units.
#include "text/Codecs.h"
#include "text/CodePages.h"
#include "text/HanWords.h"

#include <algorithm>

namespace codepages {

static_assert(kFromUtf8Scratch >= kAsciiScratch);

namespace {

std::size_t ThreeAByte(std::size_t count) noexcept { return count * 3; }
std::size_t ThreeAUnit16(std::size_t byteCount) noexcept { return byteCount / 2 * 3; }
std::size_t TwoAByte(std::size_t count) noexcept { return count * 2; }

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
std::size_t WholePairs(const Codec& codec, const std::uint8_t* bytes, std::size_t count) noexcept {
    return DoubleByteCompleteLength(bytes, count, codec.lead, codec.trail);
}

std::size_t SameCount(const std::uint8_t*, std::size_t count) noexcept { return count; }
std::size_t Copy(const std::uint8_t* utf8, std::size_t count, std::uint8_t* bytes) noexcept {
    std::copy(utf8, utf8 + count, bytes);
    return count;
}

}  // namespace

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

// US-ASCII by transliteration: the three ways differ only in how they read
// Han characters.
constexpr Codec Transliterating(decltype(Codec::byteCountFromUtf8) count,
                                decltype(Codec::encodeFromUtf8) encode) noexcept {
    return {
        .keepsAscii = true,
        .keepsUtf8 = false,
        .maxUtf8Count = ThreeAByte,
        .completeLength = All,
        .decodeToUtf8 = nullptr,
        .maxByteCount = AsciiMaxByteCount,
        .byteCountFromUtf8 = count,
        .encodeFromUtf8 = encode,
        .lead = nullptr,
        .trail = nullptr,
    };
}

}  // namespace

constinit const Codec kAsciiJapaneseCodec =
    Transliterating(AsciiByteCountFromUtf8Japanese, EncodeAsciiFromUtf8Japanese);
constinit const Codec kAsciiChineseCodec = Transliterating(AsciiByteCountFromUtf8Chinese, EncodeAsciiFromUtf8Chinese);
constinit const Codec kAsciiCodec = [] {
    Codec codec = Transliterating(AsciiByteCountFromUtf8, EncodeAsciiFromUtf8);
    codec.tells = hanwords::TellsJapanese;
    codec.told = &kAsciiJapaneseCodec;
    codec.untold = &kAsciiChineseCodec;
    return codec;
}();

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
