// The ASCII form of a host name, for the addresses in playlists. Our own
// Punycode over a fixed lowercase table, so that every system writes the
// same bytes; plain functions over bytes that allocate nothing and keep no
// state. The caller sizes the output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codepages {

// host: UTF-8 as EncodeUtf8 writes it. Labels end at '.', U+3002, U+FF0E
// and U+FF61, each written as '.'. An all-ASCII label is copied unchanged;
// any other is lower-cased and written as "xn--" and its Punycode (as
// itself if lower-casing left only ASCII). A label that is not well-formed
// UTF-8, holds a lone surrogate or more than kMaxLabelCodePoints code
// points has each non-ASCII byte written as %XX instead. Only ASCII comes
// out, and a space, '/', '?' or '#' only where the host has it.
// Returns the count of bytes; writes them when out is not null.
std::size_t HostToAscii(const std::uint8_t* host, std::size_t count, std::uint8_t* out) noexcept;

// The most that HostToAscii gives for count bytes.
std::size_t HostAsciiMaxCount(std::size_t count) noexcept;

// The longest label, in code points, that is written as Punycode.
constexpr std::size_t kMaxLabelCodePoints = 255;

}  // namespace codepages
