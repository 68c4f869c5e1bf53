// Reading bytes into lines and writing lines back, through byte streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace {

using Lines = std::vector<String>;

TBytes B(std::string_view bytes) { return TBytes(bytes.begin(), bytes.end()); }

Lines LinesOf(const TStrings& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

Lines Load(const TBytes& bytes) {
    TStringList list;
    list.Add(u"left from the previous file");
    TBytesStream stream(bytes);
    list.LoadFromStream(stream);
    return LinesOf(list);
}

TBytes SaveAscii(const Lines& lines) {
    TStringList list;
    for (const String& line : lines) list.Add(line);
    TBytesStream stream;
    list.SaveToStream(stream, TEncoding::ASCII());
    return stream.Bytes();
}

struct ReadCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesExactlyTheseLines) { EXPECT_EQ(Load(B(GetParam().bytes)), GetParam().lines); }

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    MarksAndBreaks, Reading,
    testing::Values(ReadCase{"Empty", "", {}}, ReadCase{"Utf16LeMarkAlone", "\xFF\xFE", {}},
                    ReadCase{"Utf16BeMarkAlone", "\xFE\xFF", {}}, ReadCase{"Utf8MarkAlone", "\xEF\xBB\xBF", {}},
                    ReadCase{"Utf16Le",
                             "\xFF\xFE"
                             "A\0\r\0\n\0B\0"s,
                             {u"A", u"B"}},
                    ReadCase{"Utf16Be",
                             "\xFE\xFF"
                             "\0A\0\r\0B"s,
                             {u"A", u"B"}},
                    ReadCase{"Utf16LeOddLastByte",
                             "\xFF\xFE"
                             "A\0B"s,
                             {u"A"}},
                    ReadCase{"Utf16LoneSurrogatesKept",
                             "\xFF\xFE"
                             "\x00\xDC"
                             "A\0"
                             "\x3D\xD8"
                             "\n\0\x3D\xD8\x00\xDE"s,
                             {u"\xDC00"
                              u"A"
                              u"\xD83D",
                              u"\U0001F600"}},
                    ReadCase{"Utf8Marked",
                             "\xEF\xBB\xBF"
                             "A\r\n",
                             {u"A"}},
                    ReadCase{"Utf8MarkedAccent", "\xEF\xBB\xBF\xC3\xA9\r\n", {u"\u00E9"}},
                    ReadCase{"IncompleteMark",
                             "\xEF\xBB"
                             "A",
                             {u"\u00EF\u00BB"
                              u"A"}},
                    ReadCase{"LoneHighByte", "\xFF", {u"\u00FF"}},
                    ReadCase{"Utf8Unmarked", "Bj\xC3\xB6rk", {u"Bj\u00F6rk"}},
                    ReadCase{"AnsiUnmarked", "Caf\xE9 \x96 \x80", {u"Caf\u00E9 \u2013 \u20AC"}},
                    // A bad byte in a marked file costs only that byte, not the file.
                    ReadCase{"Utf8MarkedWithBadByte",
                             "\xEF\xBB\xBF"
                             "a\xE9"
                             "b\r\nc",
                             {u"a\u00E9"
                              u"b",
                              u"c"}},
                    ReadCase{"CrLfCrLf", "a\r\n\r\nb", {u"a", u"", u"b"}},
                    ReadCase{"LfCr", "a\n\rb", {u"a", u"", u"b"}}, ReadCase{"CrCrLf", "a\r\r\nb", {u"a", u"", u"b"}},
                    ReadCase{"LoneCrAndLf", "a\rb\nc", {u"a", u"b", u"c"}}, ReadCase{"BreakAlone", "\r\n", {u""}},
                    ReadCase{"TrailingBlankLine", "a\r\n\r\n", {u"a", u""}},
                    ReadCase{"BlanksKept", " a\t \r\n", {u" a\t "}},
                    ReadCase{"InnerMarkKept",
                             "a\xEF\xBB\xBF"
                             "b",
                             {u"a\uFEFF"
                              u"b"}},
                    // Long lines cross the word-at-a-time scan in every alignment.
                    ReadCase{"LongLines",
                             "0123456789\r\n012345678\n01234567\r0123456",
                             {u"0123456789", u"012345678", u"01234567", u"0123456"}},
                    ReadCase{"NulDroppedUtf8", "a\0b\r\n\0\r\nc"s, {u"ab", u"", u"c"}},
                    ReadCase{"NulBetweenCrAndLf", "a\r\0\0\nb\r\0"s, {u"a", u"b"}},
                    ReadCase{"NulDroppedUtf8Marked",
                             "\xEF\xBB\xBF"
                             "\0a\0\0b\0"s,
                             {u"ab"}},
                    // Dropped from the decoded text, not from the bytes: it cuts the sequence.
                    ReadCase{"NulInsideASequence", "\xC3\0\xA9"s, {u"\u00C3\u00A9"}},
                    // UTF-32 LE reads as UTF-16 LE with zero units between characters.
                    ReadCase{"Utf32LeMark", "\xFF\xFE\0\0A\0\0\0\n\0\0\0"s, {u"A"}},
                    // A UTF-16 file without its mark still reads as its letters.
                    ReadCase{"Utf16WithoutMark", "A\0B\0\r\0\n\0C\0"s, {u"AB", u"C"}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The rule the reader must keep, the slow way: the bytes after the mark
// decoded whole, U+0000 dropped, then a break at CR LF, CR or LF.
Lines ByTheRule(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(data, bytes.size(), encoding);
    String text = encoding->GetString(data + skip, bytes.size() - skip);
    std::erase(text, u'\0');
    Lines lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find_first_of(u"\r\n", start)) != String::npos; start = at + 1) {
        lines.push_back(text.substr(start, at - start));
        if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ++at;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines read against the rule, and how they are written: that shows
// whether a line was taken for ASCII.
testing::AssertionResult ReadsByTheRule(const std::string& bytes) {
    const Lines expected = ByTheRule(bytes);
    TStringList list;
    TBytesStream in(B(bytes));
    list.LoadFromStream(in);
    if (LinesOf(list) != expected) return testing::AssertionFailure() << "other lines";
    TBytesStream out;
    list.SaveToStream(out, TEncoding::ASCII());
    if (out.Bytes() != SaveAscii(expected)) return testing::AssertionFailure() << "other bytes written";
    return testing::AssertionSuccess();
}

// The list read against one given the same bytes decoded whole: what they
// write as UTF-8 shows the lines exactly, as no line holds a break; as ASCII,
// which lines were taken for ASCII.
testing::AssertionResult ReadsAsDecodedWhole(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(data, bytes.size(), encoding);
    TStringList whole;
    whole.SetText(encoding->GetString(data + skip, bytes.size() - skip));
    TStringList read;
    TBytesStream in(B(bytes));
    read.LoadFromStream(in);
    for (TEncoding* written : {TEncoding::UTF8(), TEncoding::ASCII()}) {
        TBytesStream fromWhole, fromRead;
        whole.SaveToStream(fromWhole, written);
        read.SaveToStream(fromRead, written);
        if (fromRead.Bytes() != fromWhole.Bytes())
            return testing::AssertionFailure()
                   << "other bytes written as " << (written == TEncoding::ASCII() ? "ASCII" : "UTF-8");
    }
    return testing::AssertionSuccess();
}

TEST(Reading, WhatStandsAtAPieceEdgeReadsAsAWhole) {
    // Bytes that are not kept as they stand (a 1252 byte up front sees to
    // that for UTF-8) are decoded a piece at a time, and those that are
    // are checked and split so: a character, a break or a NUL cut where the
    // first piece ends must read as if never cut.
    const std::size_t edge = TStringList::kDecodePiece;
    std::string body;
    for (int i = 0; body.size() < edge + 1024; ++i)
        body += "/music/" + std::to_string(i) + "/" + std::string(500, static_cast<char>('a' + i % 26)) + ".mp3\r\n";
    std::string wide;
    for (char c : body) wide += {c, '\0'};
    using Edges = std::vector<std::pair<const char*, std::string>>;
    const Edges utf8Edges = {
        {"a letter", "\xC3\xA9"},
        {"a symbol", "\xE2\x82\xAC"},
        {"a pair", "\xF0\x9F\x8E\xB5"},
        {"CR LF", "\r\n"},
        {"CR NUL LF", "\r\0\n"s},
        {"LF CR", "\n\r"},
        {"a 1252 byte", "\xE9"},
        {"a NUL", "\0"s},
        {"a NUL in a sequence", "\xC3\0\xA9"s},
        {"a cut sequence", "\xE2\x82x"},
    };
    const Edges utf16Edges = {
        {"a pair", "\x3D\xD8\x00\xDE"s},
        {"CR LF", "\r\0\n\0"s},
        {"a letter", "\xE9\0"s},
        {"a lone surrogate", "\x00\xDC"s},
    };
    const struct {
        const char* name;
        std::string mark, start, body;
        const Edges& edges;
    } kinds[] = {
        {"unmarked", "", "\xE9\r\n", body, utf8Edges},
        {"UTF-16", "\xFF\xFE", "", wide, utf16Edges},
        // Kept where they stand, checked and split a piece at a time: a
        // byte that is not UTF-8 in the second piece has the whole decoded.
        {"well-formed UTF-8", "", "", body, utf8Edges},
        {"marked UTF-8", "\xEF\xBB\xBF", "", body, utf8Edges},
    };
    for (const auto& kind : kinds) {
        const std::string whole = kind.mark + kind.start + kind.body;
        for (const auto& [what, bytes] : kind.edges) {
            for (std::size_t before = 0; before <= bytes.size(); ++before) {
                std::string cut = whole;
                cut.replace(kind.mark.size() + edge - before, bytes.size(), bytes);
                EXPECT_TRUE(ReadsAsDecodedWhole(cut)) << kind.name << ", " << what << " " << before << " before";
            }
        }
    }
}

TEST(Reading, BreaksAndNulsAnywhereInLongRuns) {
    // Long runs are looked at many bytes at once. Mixes of breaks, NULs,
    // controls and letters, some outside ASCII or cut, put each next to
    // each other at every place in those blocks.
    const std::string pieces[] = {
        "a",
        "a",
        "a",
        "a",
        "a",
        "a",
        "abcdefghijklmnopqrstuvwxyz",
        "\r",
        "\n",
        "\r\n",
        std::string(1, '\0'),
        "\t",
        "\x0E",
        "\xC3\xA9",
        "\xE9",
        "\xC3",
    };
    std::mt19937 random(2026);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const std::size_t length = 64 + random() % 200;
        while (bytes.size() < length) bytes += pieces[random() % std::size(pieces)];
        ASSERT_TRUE(ReadsByTheRule(bytes)) << "bytes " << testing::PrintToString(bytes);
    }
}

TEST(Reading, FailedReadLeavesTheListAsItWas) {
    class FailingStream : public TStream {
    public:
        std::uint64_t Size() const override { return 10; }
        std::uint64_t Position() const override { return 0; }
        void ReadBuffer(void*, std::size_t) override { throw EReadError(u"Stream read error"); }
        void WriteBuffer(const void*, std::size_t) override {}
    } stream;
    TStringList list;
    list.Add(u"kept");
    EXPECT_THROW(list.LoadFromStream(stream), EReadError);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], u"kept");
}

struct WriteCase {
    const char* name;
    Lines lines;
    std::string bytes;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writing : public testing::TestWithParam<WriteCase> {};

TEST_P(Writing, GivesExactlyTheseBytes) { EXPECT_EQ(SaveAscii(GetParam().lines), B(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(AsciiWithCrLf, Writing,
                         testing::Values(WriteCase{"NoLines", {}, ""}, WriteCase{"OneEmptyLine", {u""}, "\r\n"},
                                         WriteCase{"ThreeLines", {u"a", u"", u"b"}, "a\r\n\r\nb\r\n"},
                                         WriteCase{"ControlsAsThemselves", {u"\t\x01\x7F"}, "\t\x01\x7F\r\n"},
                                         WriteCase{"LoneSurrogatesAsQuestionMarks",
                                                   {u"a\xD800"
                                                    u"b\xDC00"},
                                                   "a?b?\r\n"},
                                         WriteCase{"NoMarkAndTransliterated",
                                                   {u"Bj\u00F6rk \u2013 J\u00F3ga", u"\u6771"},
                                                   "Bjork - Joga\r\nDong\r\n"}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(Writing, LinesLongerThanTheWriteBlockArriveWhole) {
    // Lines of several blocks, ASCII and not, among short ones.
    const std::size_t block = TStringList::kWriteBlock;
    const String longAscii(3 * block + 1, u'x');
    String longLatin;
    for (std::size_t i = 0; i < block / 2; ++i) longLatin += u"\u00DF\u00E9-";
    std::string expected = "a\r\n" + std::string(longAscii.size(), 'x') + "\r\nb\r\n";
    for (std::size_t i = 0; i < block / 2; ++i) expected += "sse-";
    expected += "\r\nc\r\n";
    EXPECT_TRUE(SaveAscii({u"a", longAscii, u"b", longLatin, u"c"}) == B(expected));
}

TEST(Writing, WhatFollowsAFullBlockGoesOutAfterIt) {
    // Lines with LF are copied into the block with CR LF. With 0 to 8 bytes
    // of it left, the next thing must still go out whole and in its place:
    // a short run of lines that stand as written, one written from where it
    // stands, or a line to spell. A spelled line ends the file.
    const std::size_t block = TStringList::kWriteBlock;
    const std::string longRun(TStringList::kHeldRun, 'r');
    const struct {
        const char* name;
        std::string next, written;
    } cases[] = {
        {"a short run", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"a long run", longRun + "\r\n", longRun + "\r\n"},
        {"a line to spell", "\xC3\xA9\r\n", "e\r\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t left = 0; left <= 8; ++left) {
            const std::string filler(block - left - 2, 'x');
            const std::string input = filler + "\n" + c.next + "z\xC3\xA9\n";
            TStringList list;
            TBytesStream in(B(input));
            list.LoadFromStream(in);
            TBytesStream out;
            list.SaveToStream(out, TEncoding::ASCII());
            EXPECT_TRUE(out.Bytes() == B(filler + "\r\n" + c.written + "ze\r\n")) << c.name << ", " << left << " left";
        }
    }
}

TEST(Writing, LinesReadFromAFileGoOutAsLinesAddedOneByOne) {
    // Lines read keep their breaks between them in the list, and runs of
    // them may go out as they are held, the long ones straight from there:
    // the bytes must not show it.
    const std::string longRun(TStringList::kHeldRun - 2, 'x');  // with CR LF, just long enough
    const std::string shortRun(TStringList::kHeldRun - 3, 'x');
    const std::string inputs[] = {
        "a\r\nb\r\n\r\nc",
        "a\r\nb\r\n\r\nc\r\n",
        "a\nb\rc\r\nd\r\n\n\re",
        "one\r\ntwo \xC3\xA9\r\nthree\r\nfour\r\n\xE6\x9D\xB1\r\nfive",
        std::string("nul\0 in\r\0\nline\r\n", 16) + "next\r\n",
        "first\r\n" + longRun + "\r\n\xC3\xA9\r\n" + shortRun + "\r\nlast \xC3\xA9\r\n" + longRun,
        "\xEF\xBB\xBF" + longRun + "\r\n" + shortRun + "\r\n",
    };
    for (const std::string& input : inputs) {
        for (const String& lineBreak : {String(u"\r\n"), String(u"\n"), String(u""), String(u"\u00E9")}) {
            for (TEncoding* encoding : {TEncoding::ASCII(), TEncoding::UTF8()}) {
                TStringList read;
                TBytesStream in(B(input));
                read.LoadFromStream(in);
                TStringList added;
                for (int i = 0; i < read.Count(); ++i) added.Add(read[i]);
                read.LineBreak = added.LineBreak = lineBreak;
                TBytesStream fromRead, fromAdded;
                read.SaveToStream(fromRead, encoding);
                added.SaveToStream(fromAdded, encoding);
                ASSERT_TRUE(fromRead.Bytes() == fromAdded.Bytes())
                    << input.substr(0, 40) << " with break of " << lineBreak.size() << " units";
            }
        }
    }
}

TEST(Writing, AFailedWriteEndsTheSaveAndNothingIsWrittenAfterIt) {
    // Several blocks' worth, so that there is something left to write when a write fails.
    struct FailingStream : TStream {
        int failAt = 0;
        int calls = 0;
        std::size_t written = 0;
        std::uint64_t Size() const override { return written; }
        std::uint64_t Position() const override { return written; }
        void ReadBuffer(void*, std::size_t) override { throw EReadError(u"Stream read error"); }
        void WriteBuffer(const void*, std::size_t count) override {
            if (++calls >= failAt) throw EWriteError(u"Stream write error");
            written += count;
        }
    };
    // A big list too, whose pieces other threads are encoding meanwhile.
    for (const std::size_t bytes : {6 * TStringList::kWriteBlock, TStringList::kPiecesAtLeast + 1}) {
        TStringList list;
        while (list.Count() < static_cast<int>(bytes / 20))
            list.Add(list.Count() % 3 ? u"/music/caf\u00E9/track.mp3" : u"#EXTINF:123,Artist - Title");
        TBytesStream whole;
        list.SaveToStream(whole, TEncoding::ASCII());
        for (int failAt : {1, 2, 3, 5}) {
            FailingStream stream;
            stream.failAt = failAt;
            EXPECT_THROW(list.SaveToStream(stream, TEncoding::ASCII()), EWriteError) << failAt;
            EXPECT_EQ(stream.calls, failAt) << "writes after the failed one";
            EXPECT_LT(stream.written, whole.Bytes().size());
        }
    }
}

// A list of its own, with nothing but what every list has.
class PlainStrings : public TStrings {
public:
    int Count() const override { return static_cast<int>(lines_.size()); }
    String Get(int index) const override { return lines_.at(static_cast<std::size_t>(index)); }
    void Clear() override { lines_.clear(); }
    int Add(std::u16string_view line) override {
        lines_.emplace_back(line);
        return Count() - 1;
    }

private:
    Lines lines_;
};

TEST(Strings, AnyListReadsAndWritesAsTheLineListDoes) {
    // The plain way every list has and the line list's own ways must agree.
    const std::string inputs[] = {
        "",
        "a\r\nb\n\rc\r",
        "\xEF\xBB\xBF"
        "Bj\xC3\xB6rk\r\n\xE6\x9D\xB1\r\n",
        "Caf\xE9 \x96 \x80\r\n\0\0\0x\r\0\ny"s,
        "\xFF\xFE"
        "A\0\r\0\n\0\x00\xDC"
        "B\0\x3D\xD8\x00\xDE"s,
        std::string(TStringList::kWriteBlock + 1, 'x') + "\r\n\xC3\xA9",
    };
    for (const std::string& input : inputs) {
        TStringList list;
        PlainStrings plain;
        TBytesStream forList(B(input)), forPlain(B(input));
        list.LoadFromStream(forList);
        plain.LoadFromStream(forPlain);
        ASSERT_EQ(LinesOf(plain), LinesOf(list)) << input.substr(0, 40);
        for (const String& lineBreak : {String(u"\r\n"), String(u"\u00E9")}) {
            for (TEncoding* encoding :
                 {TEncoding::ASCII(), TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::Default()}) {
                list.LineBreak = plain.LineBreak = lineBreak;
                TBytesStream fromList, fromPlain;
                list.SaveToStream(fromList, encoding);
                plain.SaveToStream(fromPlain, encoding);
                ASSERT_TRUE(fromList.Bytes() == fromPlain.Bytes()) << input.substr(0, 40);
            }
        }
    }
}

TEST(Strings, BigListsReadAndWriteAsAnyListDoes) {
    // A big list is read and written in pieces on several threads, each
    // piece from an LF on: what stands at their edges, a piece that must
    // be read otherwise (a NUL, a byte that is not UTF-8, no LF for long)
    // and held lines among spelled ones must not show.
    const std::size_t big = TStringList::kPiecesAtLeast + TStringList::kDecodePiece / 2;
    const auto repeat = [&](const std::string& unit) {
        std::string bytes;
        while (bytes.size() < big) bytes += unit;
        return bytes;
    };
    const std::string held = repeat("#EXTINF:12,Artist - Title\r\n/music/a/b.mp3\r\n");
    const std::string mixed = repeat("#EXTINF:12,Caf\xC3\xA9\n/music/\xE6\x9D\xB1/b.mp3\r\nx\r\n\n");
    const std::string crOnly = repeat("a\rb\xC3\xA9\r");
    const auto at = [](std::string bytes, std::size_t where, const std::string& what) {
        return bytes.insert(where, what);
    };
    const std::string noBreak(2 * TStringList::kDecodePiece, 'x');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"held lines", held},
        {"mixed lines and breaks", mixed},
        {"no LF", crOnly},
        {"a NUL in the middle", at(mixed, big / 2, "\r\0\n"s)},
        {"not UTF-8 at the end", mixed + "\xE9\r\n"},
        {"not UTF-8 at the start", "\xE9" + held},
        {"a line of two pieces", at(held, big / 3, noBreak)},
        {"marked, then no break at the end", "\xEF\xBB\xBF" + mixed + "last \xC3\xA9"},
    };
    for (const auto& c : cases) {
        TStringList list;
        PlainStrings plain;
        TBytesStream forList(B(c.bytes)), forPlain(B(c.bytes));
        list.LoadFromStream(forList);
        plain.LoadFromStream(forPlain);
        ASSERT_TRUE(LinesOf(plain) == LinesOf(list)) << c.name;
        TStringList added;
        added.Assign(plain);
        for (TEncoding* encoding : {TEncoding::ASCII(), TEncoding::UTF8()}) {
            TBytesStream fromList, fromAdded, fromPlain;
            list.SaveToStream(fromList, encoding);
            added.SaveToStream(fromAdded, encoding);
            plain.SaveToStream(fromPlain, encoding);
            EXPECT_TRUE(fromList.Bytes() == fromPlain.Bytes()) << c.name;
            EXPECT_TRUE(fromAdded.Bytes() == fromPlain.Bytes()) << c.name << ", lines added";
        }
    }
}

TEST(Writing, KanjiAloneReadAsTheTellingLinesOfTheWholeListSay) {
    // A line of kanji alone reads in Japanese where every line that tells
    // (kana, #EXTINF attributes) says Japanese; a line that names China, or
    // none that tells, keeps it Chinese. Also where the list is big enough
    // to be asked a piece a thread, the telling line far from the kanji.
    const std::string filler = "/music/a/b.mp3\n";
    std::string many;
    while (many.size() < TStringList::kPiecesAtLeast + TStringList::kDecodePiece) many += filler;
    std::string manyOut;
    for (std::size_t k = 0; k < many.size() / filler.size(); ++k) manyOut += "/music/a/b.mp3\r\n";
    const struct {
        const char* name;
        std::string input, written;
    } cases[] = {
        {"kana, then kanji alone", "\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93\n\xE6\x9D\xB1\xE4\xBA\xAC",
         "terebi\r\nToukyou\r\n"},
        {"kanji alone only", "\xE6\x9D\xB1\xE4\xBA\xAC\n\xE5\x8C\x97\xE4\xBA\xAC", "Dong Jing\r\nBeijing\r\n"},
        {"a tag naming Japan, then kanji alone", "#EXTINF:-1 tvg-country=\"JP\",NHK\n\xE6\x9D\xB1\xE4\xBA\xAC.m3u8",
         "#EXTINF:-1 tvg-country=\"JP\",NHK\r\nToukyou.m3u8\r\n"},
        {"a tag naming China, then kana and kanji",
         "#EXTINF:-1 tvg-country=\"CN\",CCTV\n\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93\xE6\x9D\xB1\xE4\xBA\xAC",
         "#EXTINF:-1 tvg-country=\"CN\",CCTV\r\nterebi Toukyou\r\n"},
        {"kana, and a tag naming China",
         "\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93\n#EXTINF:-1 tvg-country=\"CN\",CCTV\n\xE5\x8C\x97\xE4\xBA\xAC",
         "terebi\r\n#EXTINF:-1 tvg-country=\"CN\",CCTV\r\nBeijing\r\n"},
        {"big: kanji alone first, kana last",
         "\xE6\x9D\xB1\xE4\xBA\xAC\n" + many + "\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93\n",
         "Toukyou\r\n" + manyOut + "terebi\r\n"},
        {"big: kanji alone first, a tag naming China last",
         "\xE6\x9D\xB1\xE4\xBA\xAC\n\xE3\x83\x86\n" + many + "#EXTINF:-1 tvg-country=\"CN\",CCTV\n",
         "Dong Jing\r\nte\r\n" + manyOut + "#EXTINF:-1 tvg-country=\"CN\",CCTV\r\n"},
        // Named China, whether it is HLS (its references percent-encoded) is still to be told.
        {"big: a tag naming China first, an HLS tag last",
         "#EXTINF:-1 tvg-country=\"CN\",CCTV\n\xD0\xB2.ts\n" + many + "#EXT-X-ENDLIST\n",
         "#EXTINF:-1 tvg-country=\"CN\",CCTV\r\n%D0%B2.ts\r\n" + manyOut + "#EXT-X-ENDLIST\r\n"},
    };
    for (const auto& c : cases) {
        TStringList list;
        TBytesStream in(B(c.input));
        list.LoadFromStream(in);
        TBytesStream out;
        list.SaveToStream(out, TEncoding::ASCII());
        EXPECT_TRUE(out.Bytes() == B(c.written))
            << c.name << ": " << std::string(out.Bytes().begin(), out.Bytes().begin() + 40);
    }
}

TEST(StringList, TextJoinsAndSplitsByTheSameRule) {
    TStringList list;
    list.SetText(u"x\ry\n\nz");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetText(), u"x\r\ny\r\n\r\nz\r\n");
    list.Add(u"w");
    EXPECT_EQ(list[4], u"w");
    EXPECT_EQ(list[0], u"x");
    list.SetText(u"");
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, AssignTakesEachLineWholeInPlaceOfTheOldOnes) {
    TStringList source;
    source.Add(u"/music/two\nlines.m3u");
    source.Add(u"");
    source.Add(u"/music/a\r\nb.m3u");
    TStringList list;
    list.Add(u"old");
    list.Assign(source);
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i], source[i]) << i;
    list.Assign(list);
    EXPECT_EQ(list.Count(), 3);
}

// Strings[i] := line, on a list read from bytes (whose lines stand in the
// block as read) and on one of lines added, by the line list's own way and
// by the way every list has; what is saved afterwards is the lines as they
// are now.
TEST(Strings, PutReplacesOneLineAndTheSaveWritesIt) {
    const std::string read = "a\r\nb\r\nc\r\n" + std::string(TStringList::kHeldRun, 'x') + "\r\nd\r\n";
    TStringList loaded;
    TBytesStream in(B(read));
    loaded.LoadFromStream(in);
    TStringList added;
    PlainStrings plain;
    for (int i = 0; i < loaded.Count(); ++i) {
        added.Add(loaded[i]);
        plain.Add(loaded[i]);
    }
    for (TStrings* list :
         {static_cast<TStrings*>(&loaded), static_cast<TStrings*>(&added), static_cast<TStrings*>(&plain)}) {
        list->Put(1, u"\u00E9t\u00E9 longer than b");
        list->Put(4, u"");
        list->Put(0, u"A");
        ASSERT_EQ(list->Count(), 5);
        EXPECT_EQ((*list)[0], u"A");
        EXPECT_EQ((*list)[1], u"\u00E9t\u00E9 longer than b");
        EXPECT_EQ((*list)[2], u"c");
        EXPECT_EQ((*list)[3], String(TStringList::kHeldRun, u'x'));
        EXPECT_EQ((*list)[4], u"");
        TBytesStream out;
        list->SaveToStream(out, TEncoding::ASCII());
        EXPECT_TRUE(out.Bytes() ==
                    B("A\r\nete longer than b\r\nc\r\n" + std::string(TStringList::kHeldRun, 'x') + "\r\n\r\n"));
        EXPECT_THROW(list->Put(5, u"z"), EStringListError);
        EXPECT_THROW(list->Put(-1, u"z"), EStringListError);
    }
}

TEST(StringList, IndexOutOfBoundsNamesTheIndex) {
    TStringList list;
    try {
        (void)list[3];
        FAIL() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
    }
}

TEST(Encodings, AreMadeOncePerProcess) {
    EXPECT_EQ(TEncoding::ASCII(), TEncoding::ASCII());
    EXPECT_EQ(TEncoding::UTF8(), TEncoding::UTF8());
    EXPECT_NE(TEncoding::ASCII(), TEncoding::Default());
    EXPECT_TRUE(TEncoding::ASCII()->GetPreamble().empty());
    EXPECT_EQ(TEncoding::UTF8()->GetPreamble(), B("\xEF\xBB\xBF"));
}

TEST(Encodings, UnknownCodePageIsRefused) {
    try {
        TMBCSEncoding encoding(1234);
        FAIL() << "no exception";
    } catch (const EEncodingError& e) {
        EXPECT_EQ(e.Message(), u"Invalid code page");
        EXPECT_STREQ(e.ClassName(), "EEncodingError");
    }
}

TEST(Exceptions, DisplayTextAddsAFullStopOnlyAfterCodesAboveIt) {
    const struct {
        String message, shown;
    } cases[] = {
        {u"", u""},          {u"Failed", u"Failed."}, {u"Code 7", u"Code 7."}, {u"Done.", u"Done."},
        {u"(x)", u"(x)"},    {u"\"q\"", u"\"q\""},    {u"Hey!", u"Hey!"},      {u"trailing ", u"trailing "},
        {u"Why?", u"Why?."}, {u"Note:", u"Note:."},   {u"a-", u"a-"},          {u"\u00E9", u"\u00E9."},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << Utf8FromString(c.message);
}

}  // namespace
