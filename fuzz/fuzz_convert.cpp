// Any bytes read as a playlist and written back must give US-ASCII lines,
// each ending in CR LF, as many as were read, the lines that were ASCII
// unchanged, and writing that output again must change nothing. The same
// bytes spelled straight from UTF-8 must count exactly what is written,
// within the bound, whatever addresses or neighbours they hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rtl/Classes.h"
#include "text/CodePages.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

TBytes Convert(const TStringList& lines) {
    TBytesStream out;
    lines.SaveToStream(out, TEncoding::ASCII());
    return out.Bytes();
}

TBytes Convert(const std::uint8_t* data, std::size_t size, TStringList& lines) {
    TBytesStream in(TBytes(data, data + size));
    lines.LoadFromStream(in);
    return Convert(lines);
}

// The transliteration over the bytes as they are (mostly not what the line
// lists hold): the count and the writing agree, nothing lands past the
// room, and only ASCII comes out.
void SpellDirectly(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t kGuard = 0xA5;
    const std::size_t count = codepages::AsciiByteCountFromUtf8(data, size);
    if (count > codepages::AsciiMaxByteCount(size)) Fail("more bytes than the bound");
    std::vector<std::uint8_t> out(count + codepages::kAsciiScratch + 1, kGuard);
    if (codepages::EncodeAsciiFromUtf8(data, size, out.data()) != count) Fail("the count and the writing disagree");
    if (out.back() != kGuard) Fail("written past the room");
    if (std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
                    [](std::uint8_t b) { return b >= 0x80; }))
        Fail("byte outside US-ASCII spelled");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpellDirectly(data, size);
    TStringList lines;
    const TBytes once = Convert(data, size, lines);
    int line = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < once.size(); ++i) {
        if (once[i] >= 0x80) Fail("byte outside US-ASCII");
        if (once[i] == '\r' && (i + 1 == once.size() || once[i + 1] != '\n')) Fail("CR without LF");
        if (once[i] == 0) Fail("NUL written");
        if (once[i] != '\n') continue;
        if (i == 0 || once[i - 1] != '\r') Fail("LF without CR");
        if (line >= lines.Count()) Fail("more lines written than read");
        const String read = lines.Get(line);
        if (std::all_of(read.begin(), read.end(), [](char16_t c) { return c < 0x80; }) &&
            !std::equal(read.begin(), read.end(), once.begin() + static_cast<std::ptrdiff_t>(start),
                        once.begin() + static_cast<std::ptrdiff_t>(i - 1)))
            Fail("an ASCII line changed");
        ++line;
        start = i + 1;
    }
    if (!once.empty() && once.back() != '\n') Fail("last line without CR LF");
    if (line != lines.Count()) Fail("fewer lines written than read");
    TStringList again;
    if (Convert(once.data(), once.size(), again) != once) Fail("second conversion changed the bytes");
    return 0;
}
