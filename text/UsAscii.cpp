// US-ASCII (code page 20127) read back: what it writes is the transliteration.
#include "text/CodePages.h"

namespace codepages {

std::size_t DecodeAscii(const std::uint8_t* bytes, std::size_t count, char16_t* out) noexcept {
    for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i] < 0x80 ? bytes[i] : u'\uFFFD';
    return count;
}

}  // namespace codepages
