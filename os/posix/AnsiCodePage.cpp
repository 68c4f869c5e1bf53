#include "os/AnsiCodePage.h"

#include "text/CodePages.h"

namespace os {

// Linux has no ANSI code page: unmarked files read as UTF-8 or 1252.
const AnsiCodePage& TheAnsiCodePage() {
    static const AnsiCodePage page;
    return page;
}

std::size_t DecodeAnsi(const std::uint8_t* bytes, std::size_t count, char16_t* out) {
    return codepages::DecodeUtf8Or1252(bytes, count, out);
}

}  // namespace os
