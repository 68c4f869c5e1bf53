// Files without a mark, read in the ANSI code page in force. CTest runs
// these once a locale (see tests/CMakeLists.txt), with the code page that
// locale must give in PALVORIN_EXPECT_ACP; elsewhere they skip.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rtl/Classes.h"

namespace {

UINT ExpectedCodePage() {
    const char* expected = std::getenv("PALVORIN_EXPECT_ACP");
    return expected != nullptr ? static_cast<UINT>(std::atoi(expected)) : 0;
}

#define SKIP_WITHOUT_LOCALE()                                                        \
    if (ExpectedCodePage() == 0) GTEST_SKIP() << "run by CTest under a locale each"; \
    ASSERT_EQ(::GetACP(), ExpectedCodePage()) << "the locale is missing: Wine fell back"

// The system's own decoding of the bytes in a code page.
String Through(UINT codePage, const std::string& bytes) {
    std::wstring out(bytes.size(), L'\0');
    out.resize(::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                                     static_cast<int>(out.size())));
    return String(out.begin(), out.end());
}

String Read(const std::string& bytes) {
    TStringList list;
    TBytesStream stream(TBytes(bytes.begin(), bytes.end()));
    list.LoadFromStream(stream);
    String text;
    for (int i = 0; i < list.Count(); ++i) text += list.Get(i) + u"|";
    return text;
}

struct Case {
    UINT codePage;
    const char* name;
    std::string bytes;
    String lines;  // joined with "|"; empty: the whole file through the code page
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Unmarked : public testing::TestWithParam<Case> {};

TEST_P(Unmarked, ReadsAsTheCodePageSays) {
    SKIP_WITHOUT_LOCALE();
    if (GetParam().codePage != ::GetACP()) GTEST_SKIP() << "for code page " << GetParam().codePage;
    const String expected = GetParam().lines.empty() ? Through(::GetACP(), GetParam().bytes) + u"|" : GetParam().lines;
    EXPECT_EQ(Read(GetParam().bytes), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AnsiCodePage, Unmarked,
    testing::Values(
        Case{1252, "latin1", "caf\xe9 \x80", u"caf\u00e9 \u20ac|"},
        Case{1252, "utf8", "caf\xc3\xa9\r\nb", u"caf\u00e9|b|"},
        Case{1251, "cyrillic", "\xc0\xe1\r\n\x80", u"\u0410\u0431|\u0402|"},
        Case{1251, "utf8_and_cyrillic_mixed", "\xc3\xa9 \xc0", u"\u00e9 \u0410|"},
        Case{932, "shift_jis", "\x93\xfa\x96\x7b", u"\u65e5\u672c|"},
        Case{932, "whole_utf8", "\xe6\x97\xa5\r\n\xe6\x9c\xac", u"\u65e5|\u672c|"},
        // Well-formed UTF-8 in part only: the whole file is Shift-JIS.
        Case{932, "utf8_then_shift_jis", "\xe6\x97\xa5\x93\xfa", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A pair cut by the edge of a decoded piece stays one character.
TEST(AnsiCodePage, APairAcrossAPieceEdgeStaysWhole) {
    SKIP_WITHOUT_LOCALE();
    if (::GetACP() != 932) GTEST_SKIP() << "for a double-byte code page";
    std::string bytes(TStringList::kDecodePiece - 1, 'a');
    bytes += "\x93\xfa\x80";  // 0x80 alone: no UTF-8 anywhere
    const String text = Read(bytes);
    EXPECT_EQ(text, Through(932, bytes) + u"|");
    EXPECT_EQ(text.substr(TStringList::kDecodePiece - 1, 1), u"\u65e5");
}

}  // namespace
