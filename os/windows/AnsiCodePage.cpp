#include "os/AnsiCodePage.h"

#include <windows.h>

#include "text/CodePages.h"

namespace os {
namespace {

AnsiCodePage Learn() {
    AnsiCodePage page;
    const UINT acp = ::GetACP();
    CPINFOEXW info;
    // UTF-8 as the ANSI code page, or one the system cannot describe: the
    // same reading as on Linux.
    if (acp == CP_UTF8 || acp == 1252 || !::GetCPInfoExW(acp, 0, &info)) return page;
    page.number = acp;
    if (info.MaxCharSize == 2) {
        page.doubleByte = true;
        page.defaultChar = static_cast<char16_t>(info.UnicodeDefaultChar);
        if (codepages::WindowsDoubleBytes(acp, page.lead, page.trail)) return page;
        // Another double-byte code page: any byte but NUL ends a pair.
        for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2) {
            for (unsigned b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) page.lead[b] = true;
        }
        for (unsigned b = 1; b <= 0xFF; ++b) page.trail[b] = true;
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
    const AnsiCodePage& page = TheAnsiCodePage();
    std::size_t written = 0;
    // MultiByteToWideChar counts in int: large runs go in pieces cut
    // between characters.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    const auto convert = [&](std::size_t from, std::size_t length) {
        while (length != 0) {
            std::size_t piece = length;
            if (piece > kPiece) {
                piece = 0;
                while (piece < kPiece) piece += page.lead[bytes[from + piece]] ? 2 : 1;
            }
            const int got = ::MultiByteToWideChar(page.number, 0, reinterpret_cast<const char*>(bytes + from),
                                                  static_cast<int>(piece), reinterpret_cast<wchar_t*>(out + written),
                                                  static_cast<int>(piece));
            written += static_cast<std::size_t>(got > 0 ? got : 0);
            from += piece;
            length -= piece;
        }
    };
    // A lead byte that no trail byte follows is never passed on: Wine
    // takes any byte but NUL after it into the pair (a line break too),
    // where Windows reads that byte on its own.
    for (std::size_t done = 0; done < count;) {
        const std::size_t run = codepages::DoubleByteLoneLead(bytes + done, count - done, page.lead, page.trail);
        convert(done, run);
        done += run;
        if (done < count) {
            out[written++] = kLoneLead;
            ++done;
        }
    }
    return written;
}

}  // namespace os
