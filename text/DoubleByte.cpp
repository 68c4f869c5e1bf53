// The double-byte code pages (932, 936, 949, 950), whose characters the
// system decodes: here only where a text may be cut between them.
#include "text/CodePages.h"

namespace codepages {

std::size_t DoubleByteCompleteLength(const std::uint8_t* bytes, std::size_t count, const bool* lead) noexcept {
    // A pair stays whole.
    std::size_t i = 0;
    while (i < count && !(lead[bytes[i]] && i + 1 == count)) i += lead[bytes[i]] ? 2 : 1;
    return i;
}

}  // namespace codepages
