// UTF-16 in either byte order: two bytes a code unit, each unit taken as it
// stands, lone surrogates too.
#include "text/CodePages.h"
#include "text/Sequences.h"

#include <cstring>

namespace codepages {

namespace {

// Blocks of 16 units go through local copies, which the output cannot alias,
// so that each block is a few vector shuffles; the rest goes unit by unit.
template <bool kHighFirst>
std::size_t DecodeUtf16(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    constexpr int kFirstShift = kHighFirst ? 8 : 0;
    constexpr int kSecondShift = kHighFirst ? 0 : 8;
    const std::size_t units = count / 2;
    std::size_t k = 0;
    for (; units - k >= 16; k += 16) {
        std::uint8_t chunk[32];
        std::memcpy(chunk, bytes + 2 * k, sizeof chunk);
        char16_t wide[16];
        for (int j = 0; j < 16; ++j)
            wide[j] = static_cast<char16_t>((chunk[2 * j] << kFirstShift) | (chunk[2 * j + 1] << kSecondShift));
        std::memcpy(out + k, wide, sizeof wide);
    }
    for (; k < units; ++k)
        out[k] = static_cast<char16_t>((bytes[2 * k] << kFirstShift) | (bytes[2 * k + 1] << kSecondShift));
    return units;
}

template <bool kHighFirst>
std::size_t EncodeUtf16(std::u16string_view chars, std::uint8_t* out) noexcept {
    for (char16_t c : chars) {
        *out++ = static_cast<std::uint8_t>(kHighFirst ? c >> 8 : c & 0xFF);
        *out++ = static_cast<std::uint8_t>(kHighFirst ? c & 0xFF : c >> 8);
    }
    return chars.size() * 2;
}

// Whole units, and a pair kept whole: its halves decoded apart would each
// become a character of their own on the way to UTF-8.
template <bool kHighFirst>
std::size_t Utf16CompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept {
    const std::size_t whole = count & ~std::size_t{1};
    char16_t last = 0;
    if (whole >= 2 && DecodeUtf16<kHighFirst>(bytes + whole - 2, 2, &last) == 1 && IsHighSurrogate(last))
        return whole - 2;
    return whole;
}

}  // namespace

std::size_t DecodeUtf16Le(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    return DecodeUtf16<false>(bytes, count, out);
}

std::size_t DecodeUtf16Be(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    return DecodeUtf16<true>(bytes, count, out);
}

std::size_t EncodeUtf16Le(std::u16string_view chars, std::uint8_t* out) noexcept {
    return EncodeUtf16<false>(chars, out);
}

std::size_t EncodeUtf16Be(std::u16string_view chars, std::uint8_t* out) noexcept {
    return EncodeUtf16<true>(chars, out);
}

std::size_t Utf16LeCompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept {
    return Utf16CompleteLength<false>(bytes, count);
}

std::size_t Utf16BeCompleteLength(const std::uint8_t* bytes, std::size_t count) noexcept {
    return Utf16CompleteLength<true>(bytes, count);
}

}  // namespace codepages
