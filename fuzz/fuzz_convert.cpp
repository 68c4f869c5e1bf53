// Any bytes read as a playlist and written back must give US-ASCII lines,
// each ending in CR LF, and writing that output again must change nothing.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "rtl/Classes.h"

namespace {

TBytes Convert(const std::uint8_t* data, std::size_t size)
{
    TBytesStream in(TBytes(data, data + size));
    TStringList lines;
    lines.LoadFromStream(in);
    TBytesStream out;
    lines.SaveToStream(out, TEncoding::ASCII());
    return out.Bytes();
}

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TBytes once = Convert(data, size);
    for (std::size_t i = 0; i < once.size(); ++i) {
        if (once[i] >= 0x80)
            Fail("byte outside US-ASCII");
        if (once[i] == '\r' && (i + 1 == once.size() || once[i + 1] != '\n'))
            Fail("CR without LF");
        if (once[i] == '\n' && (i == 0 || once[i - 1] != '\r'))
            Fail("LF without CR");
        if (once[i] == 0)
            Fail("NUL written");
    }
    if (!once.empty() && once.back() != '\n')
        Fail("last line without CR LF");
    if (Convert(once.data(), once.size()) != once)
        Fail("second conversion changed the bytes");
    return 0;
}
