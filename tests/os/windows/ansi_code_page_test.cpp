// Files without a mark, read in the ANSI code page in force. CTest runs
// these once a locale (see tests/CMakeLists.txt), with the code page that
// locale must give in PALVORIN_EXPECT_ACP; elsewhere they skip. The Linux
// program is held to the same cases.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/os/ansi_code_page_cases.h"

namespace {

UINT ExpectedCodePage() {
    const char* expected = std::getenv("PALVORIN_EXPECT_ACP");
    return expected != nullptr ? static_cast<UINT>(std::atoi(expected)) : 0;
}

#define SKIP_WITHOUT_LOCALE()                                                        \
    if (ExpectedCodePage() == 0) GTEST_SKIP() << "run by CTest under a locale each"; \
    ASSERT_EQ(::GetACP(), ExpectedCodePage()) << "the locale is missing: Wine fell back"

class Unmarked : public testing::TestWithParam<ansi_cases::Case> {};

TEST_P(Unmarked, ReadsAsTheCodePageSays) {
    SKIP_WITHOUT_LOCALE();
    if (GetParam().codePage != ::GetACP()) GTEST_SKIP() << "for code page " << GetParam().codePage;
    EXPECT_EQ(ansi_cases::Read(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePage, Unmarked, testing::ValuesIn(ansi_cases::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Rewritten : public testing::TestWithParam<ansi_cases::Written> {};

TEST_P(Rewritten, WritesWhatWindowsReads) {
    SKIP_WITHOUT_LOCALE();
    if (GetParam().codePage != ::GetACP()) GTEST_SKIP() << "for code page " << GetParam().codePage;
    const std::string written = ansi_cases::Rewrite(GetParam().bytes);
    EXPECT_TRUE(written == GetParam().written) << ansi_cases::Tail(written) << "\ninstead of\n"
                                               << ansi_cases::Tail(GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePage, Rewritten, testing::ValuesIn(ansi_cases::WrittenCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(AnsiCodePagePieces, Rewritten, testing::ValuesIn(ansi_cases::PieceEdgeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiCodePage, APairAcrossAPieceEdgeStaysWhole) {
    SKIP_WITHOUT_LOCALE();
    const ansi_cases::Case edge = ansi_cases::PairAcrossAPieceEdge();
    if (::GetACP() != edge.codePage) GTEST_SKIP() << "for code page " << edge.codePage;
    const String text = ansi_cases::Read(edge.bytes);
    // Near the edge only, so that a failure stays readable.
    const std::size_t from = TStringList::kDecodePiece - 4;
    ASSERT_GE(text.size(), from);
    EXPECT_EQ(text.substr(from), edge.lines.substr(from));
}

}  // namespace
