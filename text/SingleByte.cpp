// UTF-8 wherever the bytes are well-formed, another single-byte code page
// (874, 1250 to 1258) elsewhere: how a file without a mark reads where the
// code page is one of those.
#include "text/CodePages.h"

namespace codepages {

std::size_t DecodeUtf8OrSingleByte(const std::uint8_t* bytes, std::size_t count, const char16_t* high,
                                   char16_t* out) noexcept {
    std::size_t o = 0;
    for (std::size_t i = 0; i < count;) {
        const std::size_t good = Utf8WellFormedPrefix(bytes + i, count - i);
        o += DecodeWtf8(bytes + i, good, out + o);
        i += good;
        // Bytes below 0x80 are always well-formed, so this one is above.
        if (i < count) out[o++] = high[bytes[i++] - 0x80];
    }
    return o;
}

}  // namespace codepages
