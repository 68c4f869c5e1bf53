// The code page the Linux program takes from the locale in place of
// Windows' ANSI code page, and files without a mark read in it. CTest runs
// the AnsiCodePage tests once a locale (see tests/CMakeLists.txt), with the
// code page that locale must give in PALVORIN_EXPECT_ACP; elsewhere they
// skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/AnsiCodePage.h"
#include "os/posix/LocaleCodePage.h"
#include "tests/os/ansi_code_page_cases.h"

namespace {

using namespace std::string_literals;

TEST(LocaleCodePage, TheFirstNonEmptyVariableDecides) {
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        unsigned codePage;
    } cases[] = {
        {nullptr, nullptr, nullptr, 1252},
        {"", "", "", 1252},
        {"el_GR.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8", 1253},
        {nullptr, "tr_TR.UTF-8", "ru_RU.UTF-8", 1254},
        {"", "", "ko_KR.UTF-8", 949},
        {"", nullptr, "th_TH.UTF-8", 874},
        {"C", nullptr, "ru_RU.UTF-8", 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::AnsiCodePageForLocale(c.lcAll, c.lcCtype, c.lang), c.codePage)
            << (c.lcAll ? c.lcAll : "unset") << " / " << (c.lcCtype ? c.lcCtype : "unset") << " / "
            << (c.lang ? c.lang : "unset");
    }
}

TEST(LocaleCodePage, GivesWhatWindowsGivesTheLanguage) {
    const struct {
        const char* locale;
        unsigned codePage;
    } cases[] = {
        {"ru_RU.UTF-8", 1251},
        {"uk_UA.UTF-8", 1251},
        {"be_BY.UTF-8", 1251},
        {"sr_RS.UTF-8", 1251},
        {"sr_RS@latin", 1250},
        {"sr_RS.UTF-8@latin", 1250},
        {"uz_UZ.UTF-8", 1254},
        {"uz_UZ.UTF-8@cyrillic", 1251},
        {"pl_PL.ISO-8859-2", 1250},
        {"hu_HU.UTF-8", 1250},
        {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254},
        {"he_IL.UTF-8", 1255},
        {"iw_IL", 1255},
        {"fa_IR.UTF-8", 1256},
        {"lv_LV.UTF-8", 1257},
        {"vi_VN", 1258},
        {"th_TH.TIS-620", 874},
        {"ja_JP.eucJP", 932},
        {"ko_KR.EUC-KR", 949},
        {"zh_CN.GB18030", 936},
        {"zh_SG", 936},
        {"zh", 936},
        {"zh_TW.UTF-8", 950},
        {"zh_HK.UTF-8", 950},
        {"zh_MO", 950},
        {"pt_BR.UTF-8", 1252},
        {"de_DE@euro", 1252},
        {"C", 1252},
        {"C.UTF-8", 1252},
        {"POSIX", 1252},
        // Languages whose codes only begin like one of those above.
        {"kok_IN", 1252},
        {"ber_MA", 1252},
        {"srn", 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::AnsiCodePageForLocale(nullptr, nullptr, c.locale), c.codePage) << c.locale;
}

unsigned ExpectedCodePage() {
    const char* expected = std::getenv("PALVORIN_EXPECT_ACP");
    return expected != nullptr ? static_cast<unsigned>(std::atoi(expected)) : 0;
}

#define SKIP_WITHOUT_LOCALE()                                                        \
    if (ExpectedCodePage() == 0) GTEST_SKIP() << "run by CTest under a locale each"; \
    ASSERT_EQ(os::TheAnsiCodePage().number, ExpectedCodePage()) << "iconv lacks the code page"

class Unmarked : public testing::TestWithParam<ansi_cases::Case> {};

TEST_P(Unmarked, ReadsAsTheCodePageSays) {
    SKIP_WITHOUT_LOCALE();
    if (GetParam().codePage != os::TheAnsiCodePage().number) GTEST_SKIP() << "for code page " << GetParam().codePage;
    EXPECT_EQ(ansi_cases::Read(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePage, Unmarked, testing::ValuesIn(ansi_cases::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Rewritten : public testing::TestWithParam<ansi_cases::Written> {};

TEST_P(Rewritten, WritesWhatWindowsReads) {
    SKIP_WITHOUT_LOCALE();
    if (GetParam().codePage != os::TheAnsiCodePage().number) GTEST_SKIP() << "for code page " << GetParam().codePage;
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
    if (os::TheAnsiCodePage().number != edge.codePage) GTEST_SKIP() << "for code page " << edge.codePage;
    const String text = ansi_cases::Read(edge.bytes);
    // Near the edge only, so that a failure stays readable.
    const std::size_t from = TStringList::kDecodePiece - 4;
    ASSERT_GE(text.size(), from);
    EXPECT_EQ(text.substr(from), edge.lines.substr(from));
}

// Whatever stands where the first piece ends reads as it reads alone: the
// pieces are cut where the decoder's characters end.
TEST(AnsiCodePage, WhatStandsAtAPieceEdgeReadsAsAlone) {
    SKIP_WITHOUT_LOCALE();
    const os::AnsiCodePage& page = os::TheAnsiCodePage();
    if (!page.doubleByte) GTEST_SKIP() << "for a double-byte code page";
    unsigned first = 0x80;
    while (!page.lead[first]) ++first;
    const char lead = static_cast<char>(first);
    // A pair, one the code page lacks, a lead byte before a NUL and before a break.
    for (const std::string& at : {lead + "\xa1"s, lead + "\x7f"s, lead + "\0"s, lead + "\r\n"s}) {
        // 0x80 alone keeps the file from reading as UTF-8.
        const String alone = ansi_cases::Read(at + "\x80");
        for (std::size_t before = 0; before <= at.size(); ++before) {
            const std::size_t ahead = TStringList::kDecodePiece - before;
            const String text = ansi_cases::Read(std::string(ahead, 'a') + at + "\x80");
            ASSERT_GE(text.size(), ahead);
            EXPECT_EQ(text.substr(0, ahead), String(ahead, u'a'));
            EXPECT_EQ(text.substr(ahead), alone) << before << " bytes before the edge";
        }
    }
}

}  // namespace
