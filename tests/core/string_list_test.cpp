// Reading bytes into lines and writing lines back, through byte streams.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtl/Classes.h"

namespace {

using Lines = std::vector<String>;

// Copies each char of the view into one byte. A literal with the s suffix keeps its inner NULs,
// but a plain literal passed here ends at its first NUL.
TBytes B(std::string_view bytes) { return TBytes(bytes.begin(), bytes.end()); }

// Copies the list's strings in index order, so one EXPECT_EQ checks both the count and every line.
// An empty list gives an empty vector.
Lines LinesOf(const TStringList& list)
{
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// The list already holds one line before loading. No expectation contains that line, so every case
// also checks that LoadFromStream replaces the contents rather than adding to them.
Lines Load(const TBytes& bytes)
{
    TStringList list;
    list.Add(u"left from the previous file");
    TBytesStream stream(bytes);
    list.LoadFromStream(stream);
    return LinesOf(list);
}

// The list is built by Add only, so its lines carry nothing from a read. Other tests compare these
// bytes with saves of lists that were loaded from streams.
TBytes SaveAscii(const Lines& lines)
{
    TStringList list;
    for (const String& line : lines)
        list.Add(line);
    TBytesStream stream;
    list.SaveToStream(stream, TEncoding::ASCII());
    return stream.Bytes();
}

// One named input with the exact lines it must load as. The name also becomes the gtest case name,
// so it must be unique and use only letters, digits and underscores.
struct ReadCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

// gtest finds this overload by argument-dependent lookup, so a failing case is printed by its name
// rather than as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesExactlyTheseLines)
{
    // Comparing whole vectors catches an extra or missing line as well as a wrong one.
    EXPECT_EQ(Load(B(GetParam().bytes)), GetParam().lines);
}

using namespace std::string_literals;

// The last argument names each instance after ReadCase::name, so a failure report shows which
// input failed.
INSTANTIATE_TEST_SUITE_P(
    MarksAndBreaks, Reading,
    testing::Values(
        ReadCase{"Empty", "", {}},
        ReadCase{"Utf16LeMarkAlone", "\xFF\xFE", {}},
        ReadCase{"Utf16BeMarkAlone", "\xFE\xFF", {}},
        ReadCase{"Utf8MarkAlone", "\xEF\xBB\xBF", {}},
        ReadCase{"Utf16Le", "\xFF\xFE" "A\0\r\0\n\0B\0"s, {u"A", u"B"}},
        ReadCase{"Utf16Be", "\xFE\xFF" "\0A\0\r\0B"s, {u"A", u"B"}},
        ReadCase{"Utf16LeOddLastByte", "\xFF\xFE" "A\0B"s, {u"A"}},
        ReadCase{"Utf16LoneSurrogatesKept", "\xFF\xFE" "\x00\xDC" "A\0" "\x3D\xD8" "\n\0\x3D\xD8\x00\xDE"s,
                 {u"\xDC00" u"A" u"\xD83D", u"\U0001F600"}},
        ReadCase{"Utf8Marked", "\xEF\xBB\xBF" "A\r\n", {u"A"}},
        ReadCase{"Utf8MarkedAccent", "\xEF\xBB\xBF\xC3\xA9\r\n", {u"\u00E9"}},
        ReadCase{"IncompleteMark", "\xEF\xBB" "A", {u"\u00EF\u00BB" u"A"}},
        ReadCase{"LoneHighByte", "\xFF", {u"\u00FF"}},
        ReadCase{"Utf8Unmarked", "Bj\xC3\xB6rk", {u"Bj\u00F6rk"}},
        ReadCase{"AnsiUnmarked", "Caf\xE9 \x96 \x80", {u"Caf\u00E9 \u2013 \u20AC"}},
        // A bad byte in a marked file costs only that byte, not the file.
        ReadCase{"Utf8MarkedWithBadByte", "\xEF\xBB\xBF" "a\xE9" "b\r\nc", {u"a\u00E9" u"b", u"c"}},
        ReadCase{"CrLfCrLf", "a\r\n\r\nb", {u"a", u"", u"b"}},
        ReadCase{"LfCr", "a\n\rb", {u"a", u"", u"b"}},
        ReadCase{"CrCrLf", "a\r\r\nb", {u"a", u"", u"b"}},
        ReadCase{"LoneCrAndLf", "a\rb\nc", {u"a", u"b", u"c"}},
        ReadCase{"BreakAlone", "\r\n", {u""}},
        ReadCase{"TrailingBlankLine", "a\r\n\r\n", {u"a", u""}},
        ReadCase{"BlanksKept", " a\t \r\n", {u" a\t "}},
        ReadCase{"InnerMarkKept", "a\xEF\xBB\xBF" "b", {u"a\uFEFF" u"b"}},
        // Long lines cross the word-at-a-time scan in every alignment.
        ReadCase{"LongLines", "0123456789\r\n012345678\n01234567\r0123456",
                 {u"0123456789", u"012345678", u"01234567", u"0123456"}},
        ReadCase{"NulDroppedUtf8", "a\0b\r\n\0\r\nc"s, {u"ab", u"", u"c"}},
        ReadCase{"NulBetweenCrAndLf", "a\r\0\0\nb\r\0"s, {u"a", u"b"}},
        // UTF-32 LE reads as UTF-16 LE with zero units between characters.
        ReadCase{"Utf32LeMark", "\xFF\xFE\0\0A\0\0\0\n\0\0\0"s, {u"A"}},
        // A UTF-16 file without its mark still reads as its letters.
        ReadCase{"Utf16WithoutMark", "A\0B\0\r\0\n\0C\0"s, {u"AB", u"C"}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Each kind is tried at eight shifts, so the repeated tail sits across the 1 MiB boundary at a
// different byte offset each time.
TEST(Reading, LargeStreamsDecodeAsAWhole)
{
    // Past a megabyte the bytes come in pieces: a sequence cut at any
    // piece's end must still decode as one.
    const std::string utf8Tail = "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xE2\x82";
    // The explicit length is needed because the bytes contain NULs, which would end a plain C
    // string early.
    const std::string utf16Tail = std::string("\x3D\xD8\x00\xDE\xE9\x00", 6);
    // Each kind pairs a mark with a tail and the encoding used to work out the expected text.
    const struct {
        std::string mark, tail;
        TEncoding* encoding;
    } kinds[] = {
        {"", utf8Tail, TEncoding::Default()},
        {"\xEF\xBB\xBF", utf8Tail, TEncoding::UTF8()},
        {"\xFF\xFE", utf16Tail, TEncoding::Unicode()},
    };
    for (const auto& kind : kinds) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            // The body length is rounded down to an even number, so a UTF-16 body holds whole
            // units. For example, mark 2 and shift 3 give 1048576 - 2 - 3 = 1048571, which rounds
            // to 1048570.
            std::string body(((std::size_t{1} << 20) - kind.mark.size() - shift) & ~std::size_t{1}, 'a');
            // Zeroing every odd byte turns each pair into a little-endian 'a' unit.
            if (kind.encoding == TEncoding::Unicode())
                for (std::size_t i = 1; i < body.size(); i += 2)
                    body[i] = '\0';
            // Four copies of the tail put multi-byte sequences on both sides of the boundary.
            for (int copies = 0; copies < 4; ++copies)
                body += kind.tail;
            const TBytes all = B(kind.mark + body);
            // The expected text comes from decoding the body in one call, after the mark. The test
            // therefore checks only that reading in pieces agrees with decoding all at once.
            String expected = kind.encoding->GetString(all.data() + kind.mark.size(), body.size());
            // The input has no break, so it must load as exactly one line.
            ASSERT_EQ(Load(all), Lines{expected}) << "mark " << kind.mark.size() << " shift " << shift;
        }
    }
}

TEST(Reading, BreakAcrossPiecesIsOneBreak)
{
    const struct {
        const char* name;
        std::string around;  // the bytes that end the first piece and start the next
        // LfCr expects three lines because LF followed by CR counts as two breaks. CR NUL LF
        // expects two because the NUL is dropped first.
        std::size_t lines;
    } cases[] = {{"CrLf", "\r\n", 2}, {"CrNulLf", std::string("\r\0\n", 3), 2}, {"LfCr", "\n\r", 3}};
    for (const auto& c : cases) {
        // The piece size matches the 1 MiB noted in the test above.
        const std::size_t piece = std::size_t{1} << 20;
        // With piece - 1 letters first, the first byte of around is the last byte of the first
        // piece. For CrLf, CR sits at index 1048575 and LF at 1048576.
        const std::string bytes = std::string(piece - 1, 'a') + c.around + "b";
        const Lines lines = Load(B(bytes));
        ASSERT_EQ(lines.size(), c.lines) << c.name;
        EXPECT_EQ(lines.front(), String(piece - 1, u'a')) << c.name;
        EXPECT_EQ(lines.back(), u"b") << c.name;
    }
}

// The rule the reader must keep, the slow way: NULs dropped, then a break at
// CR LF, CR or LF; bad bytes as 1252.
Lines SplitByHand(std::string bytes)
{
    // NULs go before splitting, so CR NUL LF becomes CR LF and counts as one break.
    std::erase(bytes, '\0');
    Lines lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        // Each line is decoded with the Default encoding over its own slice of the bytes.
        lines.push_back(TEncoding::Default()->GetString(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start,
                                                        i - start));
        // A CR followed by LF is taken as one break by skipping the LF.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes a final line. A trailing break adds no empty line, which
    // matches the TrailingBlankLine case.
    if (start < bytes.size())
        lines.push_back(TEncoding::Default()->GetString(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start,
                                                        bytes.size() - start));
    return lines;
}

// The loaded lines and their ASCII bytes are both compared with the hand split, so a run wrongly
// taken as ASCII shows up in either the lines or the bytes.
TEST(Reading, BreaksAndNulsAnywhereInLongRuns)
{
    // Long runs are looked at many bytes at once. Mixes of breaks, NULs,
    // controls and letters, some outside ASCII, put each next to each other
    // at every place in those blocks. How a line is written shows whether
    // it was taken for ASCII.
    const std::string pieces[] = {
        "a", "a", "a", "a", "a", "a", "abcdefghijklmnopqrstuvwxyz", "\r", "\n", "\r\n", std::string(1, '\0'),
        "\t", "\x0E", "\xC3\xA9", "\xE9",
    };
    // A fixed seed makes every round repeat exactly from run to run.
    std::mt19937 random(2026);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        // Inputs are 64 to 263 bytes before the last piece is added.
        const std::size_t length = 64 + random() % 200;
        while (bytes.size() < length) bytes += pieces[random() % std::size(pieces)];
        // The label prints the full input, so a failure can be replayed.
        const std::string label = "bytes " + testing::PrintToString(bytes);
        const Lines expected = SplitByHand(bytes);
        TStringList list;
        TBytesStream in(B(bytes));
        list.LoadFromStream(in);
        ASSERT_EQ(LinesOf(list), expected) << label;
        TBytesStream out;
        list.SaveToStream(out, TEncoding::ASCII());
        // The reference bytes come from saving the hand-split lines after adding them one by one.
        ASSERT_EQ(out.Bytes(), SaveAscii(expected)) << label;
    }
}

TEST(Reading, FailedReadLeavesTheListAsItWas)
{
    // The stream reports ten bytes but throws on every read, so the load fails before any line is
    // taken.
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
    // One line with its old text shows the list was left as it was before the load.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], u"kept");
}

// One named list of lines with the exact ASCII bytes it must save as.
struct WriteCase {
    const char* name;
    Lines lines;
    std::string bytes;
};

// Prints only the case name when a Writing case fails.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writing : public testing::TestWithParam<WriteCase> {};

TEST_P(Writing, GivesExactlyTheseBytes)
{
    // SaveAscii adds the lines one by one, so these cases test writing apart from reading.
    EXPECT_EQ(SaveAscii(GetParam().lines), B(GetParam().bytes));
}

// Every case expects CR LF after each line, the last one included, and no mark before the text.
INSTANTIATE_TEST_SUITE_P(
    AsciiWithCrLf, Writing,
    testing::Values(
        WriteCase{"NoLines", {}, ""},
        WriteCase{"OneEmptyLine", {u""}, "\r\n"},
        WriteCase{"ThreeLines", {u"a", u"", u"b"}, "a\r\n\r\nb\r\n"},
        WriteCase{"ControlsAsThemselves", {u"\t\x01\x7F"}, "\t\x01\x7F\r\n"},
        WriteCase{"LoneSurrogatesAsQuestionMarks", {u"a\xD800" u"b\xDC00"}, "a?b?\r\n"},
        WriteCase{"NoMarkAndTransliterated", {u"Bj\u00F6rk \u2013 J\u00F3ga", u"\u6771"},
                  "Bjork - Joga\r\n?\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(Writing, LinesLongerThanTheWriteBlockArriveWhole)
{
    // Megabyte-long lines, ASCII and not, among short ones.
    const String longAscii(std::size_t{3} << 20, u'x');
    // 400000 groups of three units give a 1.2-million-unit line that is not ASCII.
    String longLatin;
    for (int i = 0; i < 400000; ++i)
        longLatin += u"\u00DF\u00E9-";
    // In the expected bytes, each three-unit group becomes the four bytes "sse-".
    std::string expected = "a\r\n" + std::string(longAscii.size(), 'x') + "\r\nb\r\n";
    for (int i = 0; i < 400000; ++i)
        expected += "sse-";
    expected += "\r\nc\r\n";
    // EXPECT_TRUE with == keeps gtest from printing megabyte values if the check fails.
    EXPECT_TRUE(SaveAscii({u"a", longAscii, u"b", longLatin, u"c"}) == B(expected));
}

TEST(Writing, LinesReadFromAFileGoOutAsLinesAddedOneByOne)
{
    // Lines read keep their breaks between them in the list, and runs of
    // them may go out as they are held: the bytes must not show it.
    const std::string big(std::size_t{1} << 20, 'x');
    const std::string inputs[] = {
        "a\r\nb\r\n\r\nc",
        "a\r\nb\r\n\r\nc\r\n",
        "a\nb\rc\r\nd\r\n\n\re",
        "one\r\ntwo \xC3\xA9\r\nthree\r\nfour\r\n\xE6\x9D\xB1\r\nfive",
        std::string("nul\0 in\r\0\nline\r\n", 16) + "next\r\n",
        "first\r\n" + big + "\r\n" + big + "\r\nlast \xC3\xA9\r\n" + big,
    };
    for (const std::string& input : inputs) {
        // The breaks tried are CR LF, LF alone, no break at all, and one outside ASCII, which the
        // encoding must convert.
        for (const String& lineBreak : {String(u"\r\n"), String(u"\n"), String(u""), String(u"\u00E9")}) {
            for (TEncoding* encoding : {TEncoding::ASCII(), TEncoding::UTF8()}) {
                TStringList read;
                TBytesStream in(B(input));
                read.LoadFromStream(in);
                TStringList added;
                for (int i = 0; i < read.Count(); ++i)
                    added.Add(read[i]);
                // Both lists take the same break after loading, so they can differ only in how
                // their lines are held.
                read.LineBreak = added.LineBreak = lineBreak;
                TBytesStream fromRead, fromAdded;
                read.SaveToStream(fromRead, encoding);
                added.SaveToStream(fromAdded, encoding);
                // Only the first 40 bytes of the input are printed, because some inputs are
                // megabytes long.
                ASSERT_TRUE(fromRead.Bytes() == fromAdded.Bytes())
                    << input.substr(0, 40) << " with break of " << lineBreak.size() << " units";
            }
        }
    }
}

TEST(Writing, ManyLinesGoOutWholeAndInOrder)
{
    // Enough lines for two threads to take turns, with runs of ASCII held as
    // they are, lines to spell and lines longer than a stretch's usual size.
    std::string input, expected;
    for (int i = 0; i < 300000; ++i) {
        const std::string n = std::to_string(i);
        // Every seventh line is non-ASCII and must be spelled out. i = 50001 is a multiple of 7,
        // so it takes this branch and not the long-line branch.
        if (i % 7 == 0) {
            input += "#EXTINF:" + n + ",Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga\n";
            expected += "#EXTINF:" + n + ",Bjork - Joga\r\n";
        } else if (i % 50000 == 1) {
            input += std::string(200000, 'x') + n + "\r\n";
            expected += std::string(200000, 'x') + n + "\r\n";
        } else {
            input += "/music/" + n + ".mp3\r\n";
            expected += "/music/" + n + ".mp3\r\n";
        }
    }
    // The first write is slow, so that the next stretch is ready before it is done.
    struct SlowFirstWrite : TStream {
        // Guards bytes while WriteBuffer appends to it.
        std::mutex mutex;
        TBytes bytes;
        bool first = true;
        // Size and Position both report the number of bytes written so far.
        std::uint64_t Size() const override { return bytes.size(); }
        std::uint64_t Position() const override { return bytes.size(); }
        void ReadBuffer(void*, std::size_t) override { throw EReadError(u"Stream read error"); }
        void WriteBuffer(const void* data, std::size_t count) override
        {
            // std::exchange returns true only on the first call, so only the first write sleeps.
            if (std::exchange(first, false))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::lock_guard lock(mutex);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), p, p + count);
        }
    };
    TStringList list;
    TBytesStream in(B(input));
    list.LoadFromStream(in);
    SlowFirstWrite out;
    list.SaveToStream(out, TEncoding::ASCII());
    // The output must equal the expected bytes exactly, in order, with nothing lost or repeated.
    EXPECT_TRUE(out.bytes == B(expected));
    TStringList added;
    for (int i = 0; i < list.Count(); ++i)
        added.Add(list[i]);
    TBytesStream addedOut;
    // Lines added one by one must save to the same bytes as the loaded ones.
    added.SaveToStream(addedOut, TEncoding::ASCII());
    EXPECT_TRUE(addedOut.Bytes() == B(expected));
}

TEST(Writing, AFailedWriteEndsTheSaveAndNothingIsWrittenAfterIt)
{
    // Several blocks' worth, so that blocks are written while others are made.
    struct FailingStream : TStream {
        // The number of the call that throws. Calls are counted from 1.
        int failAt = 0;
        int calls = 0;
        std::size_t written = 0;
        std::uint64_t Size() const override { return written; }
        std::uint64_t Position() const override { return written; }
        void ReadBuffer(void*, std::size_t) override { throw EReadError(u"Stream read error"); }
        void WriteBuffer(const void*, std::size_t count) override
        {
            // The count goes up before the check, so call failAt throws and its bytes are never
            // added to written.
            if (++calls >= failAt)
                throw EWriteError(u"Stream write error");
            written += count;
        }
    };
    TStringList list;
    // Two of every three lines hold a letter outside ASCII, so some lines must be converted.
    for (int i = 0; i < 200000; ++i)
        list.Add(i % 3 ? u"/music/caf\u00E9/track.mp3" : u"#EXTINF:123,Artist - Title");
    TBytesStream whole;
    // The full save gives the size that a failed save must stay below.
    list.SaveToStream(whole, TEncoding::ASCII());
    for (int failAt : {1, 2, 3, 5}) {
        FailingStream stream;
        stream.failAt = failAt;
        EXPECT_THROW(list.SaveToStream(stream, TEncoding::ASCII()), EWriteError) << failAt;
        // calls equal to failAt means no WriteBuffer call followed the one that threw.
        EXPECT_EQ(stream.calls, failAt) << "writes after the failed one";
        EXPECT_LT(stream.written, whole.Bytes().size());
    }
}

// SetText treats CR and LF as separate breaks here, so "x\ry\n\nz" gives x, y, an empty line and
// z. GetText puts CR LF after every line, the last one included.
TEST(StringList, TextJoinsAndSplitsByTheSameRule)
{
    TStringList list;
    list.SetText(u"x\ry\n\nz");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetText(), u"x\r\ny\r\n\r\nz\r\n");
    list.Add(u"w");
    EXPECT_EQ(list[4], u"w");
    EXPECT_EQ(list[0], u"x");
    // Empty text gives an empty list, not one empty line.
    list.SetText(u"");
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexOutOfBoundsNamesTheIndex)
{
    TStringList list;
    try {
        (void)list[3];
        FAIL() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
    }
}

// Equal pointers show that each accessor returns the same object on every call.
TEST(Encodings, AreMadeOncePerProcess)
{
    EXPECT_EQ(TEncoding::ASCII(), TEncoding::ASCII());
    EXPECT_EQ(TEncoding::UTF8(), TEncoding::UTF8());
    EXPECT_NE(TEncoding::ASCII(), TEncoding::Default());
    // ASCII writes no mark, which matches the NoMarkAndTransliterated save case.
    EXPECT_TRUE(TEncoding::ASCII()->GetPreamble().empty());
    EXPECT_EQ(TEncoding::UTF8()->GetPreamble(), B("\xEF\xBB\xBF"));
}

TEST(Encodings, UnknownCodePageIsRefused)
{
    try {
        // The constructor itself must throw. No object is made for an unknown code page.
        TMBCSEncoding encoding(1234);
        FAIL() << "no exception";
    } catch (const EEncodingError& e) {
        EXPECT_EQ(e.Message(), u"Invalid code page");
        // ClassName gives the exception's own type name as a C string.
        EXPECT_STREQ(e.ClassName(), "EEncodingError");
    }
}

// A full stop is added only when the last unit's code is above '.'. So "?" and ":" get one, while
// "-", ")", "!", a quote and a space do not. Empty text stays empty.
TEST(Exceptions, DisplayTextAddsAFullStopOnlyAfterCodesAboveIt)
{
    const struct {
        String message, shown;
    } cases[] = {
        {u"", u""},           {u"Failed", u"Failed."},    {u"Code 7", u"Code 7."},
        {u"Done.", u"Done."}, {u"(x)", u"(x)"},           {u"\"q\"", u"\"q\""},
        {u"Hey!", u"Hey!"},   {u"trailing ", u"trailing "}, {u"Why?", u"Why?."},
        {u"Note:", u"Note:."}, {u"a-", u"a-"},            {u"\u00E9", u"\u00E9."},
    };
    // The message is printed as UTF-8 so a failing case can be read in the log.
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << Utf8FromString(c.message);
}

}  // namespace
