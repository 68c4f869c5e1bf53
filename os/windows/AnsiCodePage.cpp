#include "os/AnsiCodePage.h"

#include <windows.h>

namespace os {
namespace {

AnsiCodePage Learn() {
    AnsiCodePage page;
    const UINT acp = ::GetACP();
    CPINFO info;
    // UTF-8 as the ANSI code page, or one the system cannot describe: the
    // same reading as on Linux.
    if (acp == CP_UTF8 || acp == 1252 || !::GetCPInfo(acp, &info)) return page;
    page.number = acp;
    if (info.MaxCharSize == 2) {
        page.doubleByte = true;
        for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2) {
            for (unsigned b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) page.lead[b] = true;
        }
        return page;
    }
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t c = 0;
        // A byte the code page leaves undefined keeps its own value, as in 1252.
        if (::MultiByteToWideChar(acp, 0, &byte, 1, &c, 1) != 1) c = static_cast<wchar_t>(b);
        page.high[b - 0x80] = static_cast<char16_t>(c);
    }
    return page;
}

}  // namespace

const AnsiCodePage& TheAnsiCodePage() {
    static const AnsiCodePage page = Learn();
    return page;
}

std::size_t DecodeAnsi(const std::uint8_t* bytes, std::size_t count, char16_t* out) {
    std::size_t done = 0;
    // MultiByteToWideChar counts in int: large inputs go in pieces cut
    // between characters.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    const AnsiCodePage& page = TheAnsiCodePage();
    std::size_t written = 0;
    while (done < count) {
        std::size_t piece = count - done;
        if (piece > kPiece) {
            std::size_t end = 0;
            while (end < kPiece) end += page.lead[bytes[done + end]] ? 2 : 1;
            piece = end;
        }
        const int got =
            ::MultiByteToWideChar(page.number, 0, reinterpret_cast<const char*>(bytes + done), static_cast<int>(piece),
                                  reinterpret_cast<wchar_t*>(out + written), static_cast<int>(piece));
        written += static_cast<std::size_t>(got > 0 ? got : 0);
        done += piece;
    }
    return written;
}

}  // namespace os
