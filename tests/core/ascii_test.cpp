#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts, then encodes into a buffer of exactly that many bytes plus a
// guard, and checks that the encoder wrote the count and nothing beyond it.
std::string Ascii(std::u16string_view chars) {
    constexpr std::uint8_t kGuard = 0xA5;
    constexpr std::size_t kSlack = 16;
    const std::size_t count = codepages::AsciiByteCount(chars);
    std::vector<std::uint8_t> out(count + kSlack, kGuard);
    const std::size_t written = codepages::EncodeAscii(chars, out.data());
    EXPECT_EQ(written, count);
    for (std::size_t k = written; k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "written past the count at " << k;
    const std::string ascii(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));

    // The line lists hold their text as UTF-8 and spell it from there: the
    // same bytes must come out.
    std::vector<std::uint8_t> utf8(codepages::Utf8ByteCount(chars));
    codepages::EncodeUtf8(chars, utf8.data());
    // That writer may use a few bytes past its count as scratch, no more.
    const std::size_t room = codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size()) + codepages::kAsciiScratch;
    std::vector<std::uint8_t> fromUtf8(room + kSlack, kGuard);
    EXPECT_EQ(room - codepages::kAsciiScratch, count);
    EXPECT_LE(count, codepages::AsciiMaxByteCount(utf8.size()));
    const std::size_t fromUtf8Written = codepages::EncodeAsciiFromUtf8(utf8.data(), utf8.size(), fromUtf8.data());
    EXPECT_EQ(std::string(fromUtf8.begin(), fromUtf8.begin() + static_cast<std::ptrdiff_t>(fromUtf8Written)), ascii)
        << "from UTF-8";
    for (std::size_t k = room; k < fromUtf8.size(); ++k) EXPECT_EQ(fromUtf8[k], kGuard) << "past the room at " << k;
    return ascii;
}

std::u16string CodePoint(std::uint32_t cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    return {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
}

struct Case {
    const char* name;
    std::u16string input;
    std::string ascii;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Spelling : public testing::TestWithParam<Case> {};

TEST_P(Spelling, GivesTheFixedBytes) {
    EXPECT_EQ(Ascii(GetParam().input), GetParam().ascii);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Spelling,
    testing::Values(Case{"e_acute", u"é", "e"}, Case{"e_combining_acute", u"e\u0301", "e"},
                    Case{"n_tilde", u"ñ", "n"}, Case{"sharp_s", u"ß", "ss"}, Case{"AE", u"Æ", "AE"},
                    Case{"OE", u"Œ", "OE"}, Case{"O_stroke", u"Ø", "O"}, Case{"o_stroke", u"ø", "o"},
                    Case{"L_stroke", u"Ł", "L"}, Case{"L_middle_dot", u"Ŀŀ", "Ll"}, Case{"double_quotes", u"“x”", "\"x\""},
                    Case{"single_quotes", u"‘x’", "'x'"}, Case{"en_dash", u"–", "-"}, Case{"em_dash", u"—", "-"},
                    Case{"ellipsis", u"…", "..."}, Case{"trade_mark", u"™", "TM"}, Case{"fi_ligature", u"ﬁ", "fi"},
                    Case{"fullwidth_A", u"Ａ", "A"}, Case{"superscript_two", u"²", "2"},
                    Case{"no_break_space", u"a\u00A0b", "a b"}, Case{"euro", u"€", "?"}, Case{"cjk", u"東", "?"},
                    Case{"cyrillic", u"Ж", "?"}, Case{"emoji", u"😀", "?"},
                    // Other scripts are not romanised: one "?" a letter.
                    Case{"cyrillic_word", u"Щука", "????"},
                    Case{"math_bold_A", u"\U0001D400", "A"},
                    Case{"format_characters", u"\uFEFFa\u200Bb\u200Cc\u200Dd\u2060", "abcd"},
                    // Line and page breaks would split a playlist line.
                    Case{"line_breaks", u"a\u0085b\u2028c\u2029d", "a?b?c?d"},
                    Case{"mixed_line", u"C:\\Música\\Björk – Jóga.mp3", "C:\\Musica\\Bjork - Joga.mp3"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Surrogates, Spelling,
    testing::Values(Case{"pair", u"a\U0001F600b", "a?b"}, Case{"pair_to_letter", u"x\U0001D400\U0001D41Ay", "xAay"},
                    Case{"lone_high_at_end", u"ab\xD83D", "ab?"}, Case{"lone_high_alone", u"\xD83D", "?"},
                    Case{"lone_low", u"a\xDE00" u"b", "a?b"}, Case{"low_then_high", u"\xDE00\xD83D", "??"},
                    Case{"pair_split_by_ascii", u"\xD835x\xDC00", "?x?"},
                    Case{"two_highs_then_low", u"\xD835\xD835\xDC00", "?A"},
                    // Long enough for the eight-unit runs on either side.
                    Case{"pair_between_runs", u"abcdefghij\U0001D400klmnopqrst", "abcdefghijAklmnopqrst"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AsciiTransliteration, KeepsEveryAsciiValue) {
    std::u16string all;
    std::string expected;
    for (int c = 0; c < 0x80; ++c) {
        all += static_cast<char16_t>(c);
        expected += static_cast<char>(c);
    }
    EXPECT_EQ(Ascii(all), expected);
    // Each value alone too, outside the run path.
    for (int c = 0; c < 0x80; ++c) EXPECT_EQ(Ascii(all.substr(c, 1)), expected.substr(c, 1)) << c;
    EXPECT_EQ(Ascii(u""), "");
}

TEST(AsciiTransliteration, AsciiRunsOfEveryLengthBetweenLetters) {
    // The runs are copied in differently sized pieces by their length.
    for (std::size_t length = 0; length <= 40; ++length) {
        std::u16string run;
        std::string spelled;
        for (std::size_t k = 0; k < length; ++k) {
            run += static_cast<char16_t>(u'a' + k % 26);
            spelled += static_cast<char>('a' + k % 26);
        }
        EXPECT_EQ(Ascii(u"\u00E9" + run + u"\u6771" + run + u"\u00DF"), "e" + spelled + "?" + spelled + "ss") << length;
    }
}

TEST(AsciiTransliteration, SequenceCutShortAtTheEndOfUtf8IsOneQuestionMark) {
    // Never written by the lists, but the writer must not read past the end:
    // the bytes sit in a block of exactly their size.
    const std::vector<std::vector<std::uint8_t>> cuts = {{0xC3}, {0xE6, 0x97}, {0xE6}, {0xF0, 0x9F, 0x98}};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (const auto& cut : cuts) {
            std::vector<std::uint8_t> utf8;
            std::string expected;
            for (std::size_t k = 0; k < length; ++k) {
                utf8.push_back(static_cast<std::uint8_t>('a' + k % 26));
                expected += static_cast<char>('a' + k % 26);
            }
            utf8.insert(utf8.end(), cut.begin(), cut.end());
            expected += '?';
            std::vector<std::uint8_t> out(expected.size() + codepages::kAsciiScratch);
            const std::size_t written = codepages::EncodeAsciiFromUtf8(utf8.data(), utf8.size(), out.data());
            EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), expected)
                << length << " bytes before a cut of " << cut.size();
            EXPECT_EQ(codepages::AsciiByteCountFromUtf8(utf8.data(), utf8.size()), expected.size());
        }
    }
}

TEST(AsciiTransliteration, StopsAtTheEndOfTheView) {
    // The pair's low half lies just past the view: the high half is alone.
    const std::u16string text = u"abcdefgh\U0001D400";
    EXPECT_EQ(Ascii(std::u16string_view(text).substr(0, 9)), "abcdefgh?");
    EXPECT_EQ(Ascii(std::u16string_view(text).substr(0, 7)), "abcdefg");
}

// Every code point, in chunks and alone: only printable ASCII comes out of
// the table, and a character spells the same whatever stands around it.
TEST(AsciiTransliteration, EveryCodePointGivesPrintableAscii) {
    constexpr std::uint32_t kChunk = 0x1000;
    for (std::uint32_t base = 0; base <= 0x10FFFF; base += kChunk) {
        std::u16string chunk;
        std::string alone;
        for (std::uint32_t cp = base; cp < base + kChunk; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // paired up in a chunk: see the surrogate cases
            const std::u16string one = CodePoint(cp);
            const std::string spelled = Ascii(one);
            if (cp < 0x80) {
                ASSERT_EQ(spelled, std::string(1, static_cast<char>(cp)));
            } else {
                for (char b : spelled) {
                    ASSERT_TRUE(b >= 0x20 && b <= 0x7E) << "U+" << std::hex << cp << " gives byte " << int(b);
                }
            }
            chunk += one;
            alone += spelled;
        }
        ASSERT_EQ(Ascii(chunk), alone) << "chunk at U+" << std::hex << base;
    }
}

}  // namespace
