// The conversion run over real files: what each file holds afterwards and
// the exact message of the first failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "conversion/ConversionRun.h"
#include "tests/os/posix/file_fixtures.h"

namespace {

using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::WriteBytes;

// Turns a UTF-8 test path into the library's String, the form the conversion run is given.
String P(const std::string& path) { return StringFromUtf8(path); }

TStringList FileList(std::initializer_list<std::string> paths) {
    TStringList list;
    for (const std::string& path : paths) list.Add(P(path));
    return list;
}

// Runs the conversion and returns the message of the failure it ended with.
template <class E>
std::string FailureOf(const TStrings& list) {
    // The handler for E must come first: E derives from Exception, so the other order would send
    // every failure to the "wrong class" branch. That branch names the class, so a comparison of
    // messages fails with the class shown.
    try {
        ConvertPlaylists(list);
    } catch (const E& e) {
        return e.what();
    } catch (const Exception& e) {
        return std::string("wrong class ") + e.ClassName() + ": " + e.what();
    }
    return "no failure";
}

// The length is given because the embedded NUL bytes would end a plain literal. The count is 2 for
// the FF FE mark, 8 for "#E\r\n", 2 for "C" and 8 for "af", U+00E9 and LF: 20 in all.
const std::string kUtf16Playlist = std::string(
    "\xFF\xFE#\0E\0\r\0\n\0"
    "C\0"
    "a\0f\0\xE9\0\n\0",
    20);
// Both the CR LF break and the bare LF come out as CR LF, and the é becomes a plain e.
const std::string kUtf16Converted = "#E\r\nCafe\r\n";

TEST(ConversionRun, EmptyListTouchesNothing) {
    TStringList empty;
    EXPECT_NO_THROW(ConvertPlaylists(empty));
}

// b.m3u has a UTF-8 mark and no final break. The expected bytes show typographic quotes turned
// straight, ü and ß spelled as u and ss, the ideograph spelled out, and a closing CR LF added.
TEST(ConversionRun, RewritesEveryListedFileAsAscii) {
    TempDir dir;
    WriteBytes(dir.Path("a.m3u"), kUtf16Playlist);
    WriteBytes(dir.Path("b.m3u"),
               "\xEF\xBB\xBF"
               "\xE2\x80\x9CS\xC3\xBC\xC3\x9F\xE2\x80\x9D\n\xE6\x9D\xB1.mp3");
    ConvertPlaylists(FileList({dir.Path("a.m3u"), dir.Path("b.m3u")}));
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), kUtf16Converted);
    EXPECT_EQ(ReadBytes(dir.Path("b.m3u")), "\"Suss\"\r\nDong.mp3\r\n");
}

// The file with #EXT-X- tags keeps its URI values and reference lines as percent-encoded UTF-8:
// each of the two bytes D1 8F becomes %D1%8F. Its NAME text is still spelled in ASCII. In the
// plain playlist the path line is spelled too.
TEST(ConversionRun, HlsReferencesArePercentEncodedAndPlainPathsSpelled) {
    TempDir dir;
    WriteBytes(dir.Path("hls.m3u"),
               "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"\xD0\xAF\",URI=\"\xD1\x8F.m3u8\"\n\xD1\x8F.m3u8\n");
    WriteBytes(dir.Path("plain.m3u"), "#EXTM3U\n#EXTINF:1,\xD0\xAF\n\xD1\x8F.mp3\n");
    ConvertPlaylists(FileList({dir.Path("hls.m3u"), dir.Path("plain.m3u")}));
    EXPECT_EQ(ReadBytes(dir.Path("hls.m3u")),
              "#EXTM3U\r\n#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"Ya\",URI=\"%D1%8F.m3u8\"\r\n%D1%8F.m3u8\r\n");
    EXPECT_EQ(ReadBytes(dir.Path("plain.m3u")), "#EXTM3U\r\n#EXTINF:1,Ya\r\nya.mp3\r\n");
}

// Tabs, trailing blanks and empty lines all survive, and existing CR LF breaks are not doubled.
TEST(ConversionRun, AsciiCrLfFileStaysByteForByte) {
    TempDir dir;
    const std::string bytes = "#EXTM3U\r\n#EXTINF:215,A - B\r\n\t/music/a b.mp3 \r\n\r\n";
    WriteBytes(dir.Path("a.m3u"), bytes);
    ConvertPlaylists(FileList({dir.Path("a.m3u")}));
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), bytes);
}

TEST(ConversionRun, ANameThatIsNotUtf8IsTheFileConverted) {
    // Both "caf\xE9" (Latin-1 bytes) and "caf\xC3\xA9" exist: each name must
    // reach its own file.
    TempDir dir;
    // The Latin-1 name is one byte E9 where the UTF-8 name has C3 A9. The list entry is made from
    // the raw bytes by StringFromPathBytes, not by P.
    const std::string latin1 = dir.Path("caf\xE9.m3u"), utf8 = dir.Path("caf\xC3\xA9.m3u");
    WriteBytes(latin1, kUtf16Playlist);
    WriteBytes(utf8, "untouched\n");
    TStringList list;
    list.Add(StringFromPathBytes(latin1));
    ConvertPlaylists(list);
    EXPECT_EQ(ReadBytes(latin1), kUtf16Converted);
    EXPECT_EQ(ReadBytes(utf8), "untouched\n");

    // The message names it with its odd byte escaped, not as another file.
    ::unlink(latin1.c_str());
    const std::string message = FailureOf<EFOpenError>(list);
    // ED B3 A9 is UTF-8's three-byte form of 0xDCE9, which is 0xDC00 plus the odd byte 0xE9. The
    // name is therefore escaped and not mistaken for the UTF-8 file.
    EXPECT_NE(message.find("caf\xED\xB3\xA9.m3u"), std::string::npos) << message;
}

TEST(ConversionRun, SamePathTwiceEndsAsOneConversion) {
    TempDir dir;
    WriteBytes(dir.Path("a.m3u"), kUtf16Playlist);
    // The second pass reads bytes that are already ASCII with CR LF breaks, so it writes the same
    // bytes again.
    ConvertPlaylists(FileList({dir.Path("a.m3u"), dir.Path("a.m3u")}));
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), kUtf16Converted);
}

TEST(ConversionRun, MissingFirstFileStopsBeforeAnyChange) {
    TempDir dir;
    WriteBytes(dir.Path("b.m3u"), kUtf16Playlist);
    const auto list = FileList({dir.Path("missing.m3u"), dir.Path("b.m3u")});
    // The OS text follows "Cannot open file" after a full stop and carries no full stop of its
    // own, since SysErrorMessage cuts trailing ones. The run stops at the first failure, so b.m3u
    // keeps its UTF-16 bytes.
    EXPECT_EQ(FailureOf<EFOpenError>(list),
              "Cannot open file \"" + dir.Path("missing.m3u") + "\". No such file or directory");
    EXPECT_EQ(ReadBytes(dir.Path("b.m3u")), kUtf16Playlist);
}

TEST(ConversionRun, MissingSecondFileFailsAgainOnEveryRun) {
    TempDir dir;
    WriteBytes(dir.Path("a.m3u"), kUtf16Playlist);
    const auto list = FileList({dir.Path("a.m3u"), dir.Path("missing.m3u")});
    const std::string message = "Cannot open file \"" + dir.Path("missing.m3u") + "\". No such file or directory";
    // a.m3u is converted before the missing file fails, and it stays converted. The second run
    // converts its ASCII again to the same bytes, fails with the same message and leaves the
    // list's two entries as they were.
    EXPECT_EQ(FailureOf<EFOpenError>(list), message);
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), kUtf16Converted);
    EXPECT_EQ(FailureOf<EFOpenError>(list), message);
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), kUtf16Converted);
    EXPECT_EQ(list.Count(), 2);
}

TEST(ConversionRun, ReadOnlyFileIsReadButNotRewritten) {
    // Refused even for root: a file nobody may write is read-only here.
    TempDir dir;
    WriteBytes(dir.Path("ro.m3u"), kUtf16Playlist, 0444);
    // The mode is set again explicitly, so the test does not depend on what WriteBytes's mode
    // leaves. Reading succeeds and creating the new file is refused, which leaves the old bytes.
    ASSERT_EQ(::chmod(dir.Path("ro.m3u").c_str(), 0444), 0);
    EXPECT_EQ(FailureOf<EFCreateError>(FileList({dir.Path("ro.m3u")})),
              "Cannot create file \"" + dir.Path("ro.m3u") + "\". Permission denied");
    EXPECT_EQ(ReadBytes(dir.Path("ro.m3u")), kUtf16Playlist);
}

TEST(ConversionRun, RelativePathIsNamedAbsolute) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
    fixtures::ScopedCwd cwd(dir.Path("sub"));
    // Neither x nor no/such exists, so "." and ".." are folded by name against the working folder
    // rather than resolved on disk. The message names the folded absolute path.
    EXPECT_EQ(FailureOf<EFOpenError>(FileList({"./x/../none.m3u"})),
              "Cannot open file \"" + dir.Path("sub/none.m3u") + "\". No such file or directory");
    EXPECT_EQ(FailureOf<EFOpenError>(FileList({"../no/such/../dir.m3u"})),
              "Cannot open file \"" + dir.Path("no/dir.m3u") + "\". No such file or directory")
        << "reading comes first, so a missing folder is an open error";
}

// As on Windows, where these need \\?\: 320 characters deep, replaced
// or, with a second name, rewritten in place, and named as given.
TEST(ConversionRun, DeepPathsAreConvertedAndNamedAsGiven) {
    for (const bool linked : {false, true}) {
        TempDir dir;
        std::string folder = dir.Path();
        // sizeof counts the NUL, so it is 10. The loop stops once the folder is 311 characters or
        // more, which makes the path at least 320. Each step adds 101.
        while (folder.size() + sizeof "/list.m3u" <= 320) {
            folder += "/" + std::string(100, 'd');
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        }
        const std::string path = folder + "/list.m3u";
        WriteBytes(path, "caf\xc3\xa9\n\xc3\x84r\n");
        if (linked) {
            // The second name makes the file hard-linked. The tests' own comment expects this case
            // to be rewritten in place instead of replaced.
            ASSERT_EQ(::link(path.c_str(), (path + "2").c_str()), 0);
        }
        ConvertPlaylists(FileList({path}));
        EXPECT_EQ(ReadBytes(path), "cafe\r\nAr\r\n") << linked;
        if (linked) {
            EXPECT_EQ(ReadBytes(path + "2"), "cafe\r\nAr\r\n");
        }
        // No temporary or backup file is left beside the playlist: one name, or two with the link.
        EXPECT_EQ(fixtures::Entries(folder).size(), linked ? 2u : 1u);
        EXPECT_EQ(FailureOf<EFOpenError>(FileList({folder + "/missing.m3u"})),
                  "Cannot open file \"" + folder + "/missing.m3u\". No such file or directory");
    }
}

TEST(ConversionRun, NonRegularFilesAreRefusedWithoutBlocking) {
    TempDir dir;
    // Opening a FIFO in a way that waits for a writer would hang the test. The expected texts are
    // those of ENXIO and EISDIR.
    ASSERT_EQ(::mkfifo(dir.Path("fifo.m3u").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.Path("dir.m3u").c_str(), 0755), 0);
    EXPECT_EQ(FailureOf<EFOpenError>(FileList({dir.Path("fifo.m3u")})),
              "Cannot open file \"" + dir.Path("fifo.m3u") + "\". No such device or address");
    EXPECT_EQ(FailureOf<EFOpenError>(FileList({dir.Path("dir.m3u")})),
              "Cannot open file \"" + dir.Path("dir.m3u") + "\". Is a directory");
}

// A playlist of at least size bytes with LF breaks, which become CR LF.
std::string LfPlaylist(std::size_t size) {
    std::string playlist = "#EXTM3U\n";
    // The loop may overshoot size by up to one entry, so the result is at least size bytes.
    for (int i = 0; playlist.size() < size; ++i)
        playlist += "#EXTINF:" + std::to_string(i) + ",Artist - Title\n/music/" + std::to_string(i) + ".mp3\n";
    return playlist;
}

TEST(ConversionRun, RefusedWriteKeepsTheOldBytes) {
    // A small playlist; one large enough to be read through a copy in memory
    // and written by two threads in turn; and one whose new file is synced
    // on the way, before the write is refused. The breaks grow, so that the
    // limit lets each be read and stops it being written.
    const std::string large = LfPlaylist(std::size_t{6} << 20);
    const std::string larger = LfPlaylist(std::size_t{17} << 20);
    const std::pair<std::string, std::size_t> cases[] = {
        {"#EXTM3U\n" + std::string(8192, 'x'), 4096},
        {large, large.size() + 4096},
        {larger, larger.size() + 4096},
    };
    for (const auto& [old, bytes] : cases) {
        TempDir dir;
        WriteBytes(dir.Path("a.m3u"), old);
        fixtures::ScopedFileSizeLimit limit(bytes);
        ASSERT_TRUE(limit.Set());
        EXPECT_EQ(FailureOf<EWriteError>(FileList({dir.Path("a.m3u")})), "Stream write error");
        EXPECT_TRUE(ReadBytes(dir.Path("a.m3u")) == old) << old.size();
        // A refused write leaves no partial new file in the folder.
        EXPECT_EQ(fixtures::Entries(dir.Path()), std::vector<std::string>{"a.m3u"});
    }
}

TEST(ConversionRun, LargePlaylistsArriveWholeByEitherWay) {
    // Megabytes go in pieces, into a new file beside the playlist or, for a
    // hard-linked one, held until the playlist is rewritten in place; the
    // larger new file is synced on the way too.
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{17} << 20}) {
        std::string playlist = "#EXTM3U\r\n";
        for (int i = 0; playlist.size() < size; ++i)
            playlist += "#EXTINF:" + std::to_string(i) + ",Bj\xC3\xB6rk \xE2\x80\x93 \xE6\x9D\xB1\n/m/" +
                        std::string(static_cast<std::size_t>(i % 300), 'x') + ".mp3\r\n";
        // The expected bytes come from the same load and ASCII save done in memory. The file run
        // must match it byte for byte.
        TBytesStream in(TBytes(playlist.begin(), playlist.end()));
        TStringList lines;
        lines.LoadFromStream(in);
        TBytesStream out;
        lines.SaveToStream(out, TEncoding::ASCII());
        const std::string expected(out.Bytes().begin(), out.Bytes().end());
        // This guards against a truncated or empty expectation making the comparison pass
        // trivially.
        ASSERT_GT(expected.size(), size * 2 / 3);

        TempDir dir;
        WriteBytes(dir.Path("a.m3u"), playlist);
        WriteBytes(dir.Path("b.m3u"), playlist);
        ASSERT_EQ(::link(dir.Path("b.m3u").c_str(), dir.Path("b-link.m3u").c_str()), 0);
        ConvertPlaylists(FileList({dir.Path("a.m3u"), dir.Path("b.m3u")}));
        EXPECT_TRUE(ReadBytes(dir.Path("a.m3u")) == expected) << size;
        // b.m3u is hard-linked, so its new bytes must show through the other name as well. The
        // exact list of three entries shows that nothing was left over.
        EXPECT_TRUE(ReadBytes(dir.Path("b-link.m3u")) == expected) << size;
        EXPECT_EQ(fixtures::Entries(dir.Path()), (std::vector<std::string>{"a.m3u", "b-link.m3u", "b.m3u"}));
    }
}

TEST(SaveToFile, CreatesAMissingFileAndNamesAMissingFolder) {
    TempDir dir;
    TStringList lines;
    lines.Add(u"\u00C6on");
    lines.SaveToFile(P(dir.Path("new.m3u")), TEncoding::ASCII());
    // Æ is spelled as two letters, and a line break is added after the last line.
    EXPECT_EQ(ReadBytes(dir.Path("new.m3u")), "AEon\r\n");
    try {
        lines.SaveToFile(P(dir.Path("none/new.m3u")), TEncoding::ASCII());
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(),
                     ("Cannot create file \"" + dir.Path("none/new.m3u") + "\". No such file or directory").c_str());
    }
}

TEST(SaveToFile, NoLinesLeavesAnEmptyFile) {
    TempDir dir;
    WriteBytes(dir.Path("a.m3u"), "old content\r\n");
    TStringList lines;
    lines.SaveToFile(P(dir.Path("a.m3u")), TEncoding::ASCII());
    // With no lines the old content is dropped, and not even a line break is written.
    EXPECT_EQ(ReadBytes(dir.Path("a.m3u")), "");
}

}  // namespace
