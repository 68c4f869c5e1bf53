// HTTP Live Streaming playlists (those with "#EXT-X-" tags) name their
// media and variants by URI references, relative ones too, which must
// still resolve once written as US-ASCII: where they are in a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codepages::hls {

inline bool IsTag(const std::uint8_t* line, std::size_t size) noexcept {
    return size >= 7 && std::memcmp(line, "#EXT-X-", 7) == 0;
}

// A line that is a reference: neither empty nor a comment or tag.
inline bool IsUriLine(const std::uint8_t* line, std::size_t size) noexcept { return size != 0 && line[0] != '#'; }

// Whether a reference begins with "scheme://" (a letter, then letters,
// digits, '+', '-', '.'): the writer's own rule for web addresses then
// applies to it.
inline bool IsWebAddress(const std::uint8_t* uri, std::size_t size) noexcept {
    const auto letter = [](std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
    if (size == 0 || !letter(uri[0])) return false;
    std::size_t k = 1;
    while (k < size &&
           (letter(uri[k]) || (uri[k] >= '0' && uri[k] <= '9') || uri[k] == '+' || uri[k] == '-' || uri[k] == '.'))
        ++k;
    return size - k >= 3 && std::memcmp(uri + k, "://", 3) == 0;
}

// The first URI="..." value of a tag from from on that is no web address:
// from start to end (its closing quote, or the line's end). An attribute's
// name follows the ':' or a ','.
inline bool NextRelativeUri(const std::uint8_t* tag, std::size_t size, std::size_t from, std::size_t& start,
                            std::size_t& end) noexcept {
    for (std::size_t k = from < 1 ? 1 : from; k + 5 <= size; ++k) {
        if (tag[k] != 'U' || std::memcmp(tag + k, "URI=\"", 5) != 0 || (tag[k - 1] != ':' && tag[k - 1] != ','))
            continue;
        start = k + 5;
        const void* quote = std::memchr(tag + start, '"', size - start);
        end = quote != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - tag) : size;
        if (!IsWebAddress(tag + start, end - start)) return true;
        k = end;
    }
    return false;
}

}  // namespace codepages::hls
