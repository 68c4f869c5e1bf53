// The OS file layer on real files: error codes, and the bytes and metadata
// left on disk.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/File.h"
#include "rtl/Classes.h"
#include "tests/os/posix/file_fixtures.h"
#include "tests/os/posix/system_call_faults.h"

namespace {

using fixtures::Ascii;
using fixtures::Entries;
using fixtures::Lstat;
using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::WriteBytes;
using Names = std::vector<std::string>;

// Bytes that show where a piece went missing or moved.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Steps through the 26 letters by 7 and shifts by one more every 26 bytes, so each run of 26
    // holds all letters and the next run starts elsewhere; i=0 gives 'a', i=1 gives 7 'h', i=2
    // gives 14 'o', i=26 gives (182+1)%26=1 'b'.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// The new content, then its commit.
os::ErrorCode CommitBytes(os::Replacement& replacement, const void* data, std::size_t count) {
    // A nonzero code from the write returns at once, so a failed write is never committed; the
    // caller's replacement is left uncommitted.
    if (const os::ErrorCode error = os::WriteReplace(replacement, data, count)) return error;
    return os::CommitReplace(replacement);
}

// Begin, write and commit in one call; 0 on success, else the first errno, and the local
// replacement ends with the call, committed or not.
os::ErrorCode Replace(const std::string& path, const std::string& bytes) {
    os::Replacement replacement;
    // A refused begin returns before any byte is written.
    if (const os::ErrorCode error = os::BeginReplace(Ascii(path), replacement)) return error;
    return CommitBytes(replacement, bytes.data(), bytes.size());
}

// A named pipe at the path, for cases where opening must not block waiting for the other end.
void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno); }

// Leaves a socket file on disk at the path: the name stays after the descriptor is closed.
void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled, so a path shorter than sun_path keeps at least one terminating
    // zero byte after the copy.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // bind is checked only after the close so the descriptor is closed on both outcomes.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0) << std::strerror(errno);
}

// The target text is stored as given; a relative target resolves from the link's own folder.
void MakeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << std::strerror(errno);
}

// readlink adds no terminator, so the returned length bounds the text; a failure, such as a path
// that is not a link, gives an empty string.
std::string ReadLinkText(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// lgetxattr reads the name's own attribute without following a link; a missing attribute or any
// failure gives nullopt, which tests compare against directly.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
    char buffer[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Files the cases below hold open against the file layer.
struct Holders {
    // Holds the read side of OpenForReading, and the size it reports, open for as long as the
    // Holders object lives.
    os::File reader;
    std::uint64_t size = 0;
    // A replacement begun in a setup step, whose hold lasts until the Holders object is destroyed.
    os::Replacement writer;
};

// ---------------------------------------------------------------------------

TEST(FileLayerErrorText, IsTheSystemTextUntrimmed) {
    // Each code against the exact system text; 98765 has no name and must come back in the generic
    // form with its number.
    const struct {
        os::ErrorCode code;
        const char16_t* text;
    } cases[] = {
        {ENOENT, u"No such file or directory"},
        {EACCES, u"Permission denied"},
        {EISDIR, u"Is a directory"},
        {ENXIO, u"No such device or address"},
        {EFBIG, u"File too large"},
        {ENOSPC, u"No space left on device"},
        {EROFS, u"Read-only file system"},
        {EPERM, u"Operation not permitted"},
        {EWOULDBLOCK, u"Resource temporarily unavailable"},
        {EIO, u"Input/output error"},
        {98765, u"Unknown error 98765"},
    };
    // The code is streamed on failure so the failing entry is named.
    for (const auto& c : cases) EXPECT_EQ(os::ErrorText(c.code), c.text) << c.code;
}

// Full paths are made by text alone: relative ones are joined to the working folder and then
// normalised.
TEST(FileLayerFullPathName, IsAbsoluteAndLexicallyNormal) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
    // Relative cases resolve against dir/sub from here on, and `here` below is that folder.
    fixtures::ScopedCwd cwd(dir.Path("sub"));
    const std::string here = std::filesystem::current_path();

    // A trailing ".." or "." keeps a trailing slash ("/a/b/.." gives "/a/"), ".." at the root
    // stays at the root, and repeated slashes merge.
    const struct {
        const char* path;
        const char* expected;  // nullptr: whatever std::filesystem makes of it
    } cases[] = {
        {"/a/./b/../c.m3u", "/a/c.m3u"},
        {"//a///b", "/a/b"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/b/..", "/a/"},
        {"/a/.", "/a/"},
        {"/a/b/", "/a/b/"},
        {"/a/../../b", "/b"},
        {"a.m3u", nullptr},
        {"./x/../b.m3u", nullptr},
        {"../up.m3u", nullptr},
        {"../../../../../../../../../../x", nullptr},
        {".", nullptr},
        {"missing/dir/", nullptr},
    };
    for (const auto& c : cases) {
        const std::string expected =
            c.expected ? c.expected : std::filesystem::absolute(c.path).lexically_normal().string();
        EXPECT_EQ(os::FullPathName(Ascii(c.path)), Ascii(expected)) << c.path;
    }
    // Empty input stays empty rather than becoming the working folder.
    EXPECT_EQ(os::FullPathName(u""), u"");

    // Text that is not valid UTF-16 or not ASCII passes through untouched.
    const String odd = u"/x/\xD800/caf\u00E9/\xDC01.m3u";
    // Lone surrogates and non-ASCII letters in an absolute path come back unchanged.
    EXPECT_EQ(os::FullPathName(odd), odd);
    // A relative odd name is joined to the working folder with one slash.
    EXPECT_EQ(os::FullPathName(u"\xDC01 \u00E9.m3u"), Ascii(here) + u"/\xDC01 \u00E9.m3u");
    // No link is resolved and nothing need exist.
    MakeLink("/nowhere", dir.Path("sub/link"));
    // "link" points to "/nowhere", yet "link/.." still cancels to the working folder, showing the
    // link is never followed.
    EXPECT_EQ(os::FullPathName(u"link/../a.m3u"), Ascii(here) + u"/a.m3u");
}

// ---------------------------------------------------------------------------

TEST(FileLayerRead, ReadsExactlyTheFileAndNoMore) {
    // The content is read through the file and through a relative link beside it; both must give
    // the same bytes.
    TempDir dir;
    const std::string content = "#EXTM3U\r\nA.mp3\r\n";
    WriteBytes(dir.Path("list.m3u"), content);
    MakeLink("list.m3u", dir.Path("link.m3u"));

    for (const char* name : {"list.m3u", "link.m3u"}) {
        os::File file;
        std::uint64_t size = 0;
        ASSERT_EQ(os::OpenForReading(Ascii(dir.Path(name)), file, size), 0) << name;
        // The size is reported on open, before any read.
        ASSERT_EQ(size, content.size());
        // Two reads, 4 bytes and the rest, show that each read continues where the last one
        // stopped.
        std::string bytes(4, '\0'), rest(content.size() - 4, '\0');
        EXPECT_EQ(os::ReadExact(file, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(os::ReadExact(file, rest.data(), rest.size()), 0);
        EXPECT_EQ(bytes + rest, content);
        char extra;
        EXPECT_EQ(os::ReadExact(file, &extra, 1), EIO) << "a read past the end is short";
        // A zero-byte read needs no buffer and succeeds even at the end of the file.
        EXPECT_EQ(os::ReadExact(file, nullptr, 0), 0);
    }
}

// A descriptor opened write-only is wrapped in os::File so that read itself fails.
TEST(FileLayerRead, ReportsTheReadError) {
    TempDir dir;
    WriteBytes(dir.Path("list.m3u"), "abc");
    os::File writeOnly(::open(dir.Path("list.m3u").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writeOnly.IsOpen());
    char buffer[3];
    // The system's EBADF is passed on as it is, unlike a short read, which is reported as EIO.
    EXPECT_EQ(os::ReadExact(writeOnly, buffer, sizeof buffer), EBADF);
}

// Playlist-like lines, a few of the pieces a list decodes at a time, or
// at least the given size.
std::string LargeContent(std::size_t size = 3 * TStringList::kDecodePiece) {
    // Each round adds one EXTINF line and one path line; the loop stops at the first length at or
    // past size, so the result may overrun by one pair.
    std::string content;
    for (int i = 0; content.size() < size; ++i)
        content += "#EXTINF:" + std::to_string(i) + ",Artist - Title\r\n/music/" + std::to_string(i) + ".mp3\r\n";
    return content;
}

// The lines of a file read through the file layer against those of the
// same bytes read from memory, and the bytes they are written back as.
void ExpectLinesAsFromMemory(const TempDir& dir, const std::string& bytes, const std::string& label) {
    // Every call writes the same file name, so one TempDir serves a whole run of cases.
    WriteBytes(dir.Path("big.m3u"), bytes);
    TStringList fromFile, fromMemory;
    fromFile.LoadFromFile(Ascii(dir.Path("big.m3u")));
    // The same bytes loaded from memory are the reference the file load must match.
    TBytesStream stream(TBytes(bytes.begin(), bytes.end()));
    fromMemory.LoadFromStream(stream);
    // An ASSERT here leaves only this helper; the caller goes on with its next case.
    ASSERT_EQ(fromFile.Count(), fromMemory.Count()) << label;
    // As UTF-8 every line comes out exactly, no line holding a break.
    for (TEncoding* encoding : {TEncoding::UTF8(), TEncoding::ASCII()}) {
        TBytesStream savedFromFile, savedFromMemory;
        // Saving as ASCII as well compares how both lists treat characters outside ASCII.
        fromFile.SaveToStream(savedFromFile, encoding);
        fromMemory.SaveToStream(savedFromMemory, encoding);
        ASSERT_TRUE(savedFromFile.Bytes() == savedFromMemory.Bytes()) << label;
    }
}

TEST(FileLayerRead, LargeFilesGiveTheLinesTheirBytesGive) {
    // Kept where they stand where well-formed UTF-8, else decoded; read into
    // memory, or mapped from the size on where that pays.
    for (const std::size_t size : {3 * TStringList::kDecodePiece, os::kMapAtLeast + TStringList::kDecodePiece}) {
        const std::string body = LargeContent(size);
        std::string utf16;
        // Each byte is followed by a zero byte, giving the two-byte, low-byte-first text the
        // "UTF-16" case needs.
        for (char c : body) utf16 += {c, '\0'};
        // Variants that change the decoding choice: a mark at the start, a foreign sequence at the
        // end or at the start, NULs within one piece or split over two, and a sequence cut off at
        // the end.
        const std::pair<const char*, std::string> cases[] = {
            {"plain", body},
            {"marked", "\xEF\xBB\xBF" + body},
            {"UTF-8 at the end", body + "caf\xC3\xA9\r\n"},
            {"1252 at the end", body + "caf\xE9\r\n"},
            {"1252 at the start", "caf\xE9\r\n" + body},
            {"a NUL", body.substr(0, 1000) + std::string("nul\0inside\r\n", 12) + body},
            {"NULs in two pieces",
             body.substr(0, 1000) + std::string("\0", 1) + body + std::string("\r\0\n", 3) + body},
            {"cut short at the end", body + "\xE2\x82"},
            {"UTF-16", "\xFF\xFE" + utf16},
        };
        TempDir dir;
        for (const auto& [label, bytes] : cases)
            ExpectLinesAsFromMemory(dir, bytes, label + (" of " + std::to_string(size)));
    }
}

// The mapping needs a single link and at least os::kMapAtLeast bytes; the threshold itself counts.
TEST(FileLayerRead, MapsOnlyAFileOfOneLinkAndOfTheSizeThatPays) {
    // A second name would see the file rewritten in place, under the mapping.
    const struct {
        const char* what;
        std::size_t size;
        bool linked;
        bool mapped;
    } cases[] = {
        {"large, one link", os::kMapAtLeast, false, true},
        {"large, two links", os::kMapAtLeast, true, false},
        {"below the size", os::kMapAtLeast - 1, false, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir.Path("list.m3u"), std::string(c.size, 'a'));
        if (c.linked) {
            // A second hard link raises the link count to 2, which alone turns the mapping off.
            ASSERT_EQ(::link(dir.Path("list.m3u").c_str(), dir.Path("other.m3u").c_str()), 0);
        }
        os::File file;
        std::uint64_t size = 0;
        ASSERT_EQ(os::OpenForReading(Ascii(dir.Path("list.m3u")), file, size), 0);
        // A null block means the file was not mapped and must be read instead.
        const os::LargeBlock<std::uint8_t> block = os::MapForReading(file, size);
        EXPECT_EQ(block != nullptr, c.mapped) << c.what;
        if (block) {
            // The last byte is read through the mapping, showing it covers the whole file.
            EXPECT_EQ(block[c.size - 1], 'a') << c.what;
        }
    }
}

// A mapping whose file shrinks keeps reading: bytes past the new end read as zero, and MappingCut
// reports it.
TEST(FileLayerRead, AFileCutShortUnderItsMappingReadsAsZerosAndSaysSo) {
    TempDir dir;
    const std::size_t size = os::kMapAtLeast + 12345;
    WriteBytes(dir.Path("list.m3u"), std::string(size, 'a'));
    os::File file;
    std::uint64_t got = 0;
    ASSERT_EQ(os::OpenForReading(Ascii(dir.Path("list.m3u")), file, got), 0);
    const os::LargeBlock<std::uint8_t> block = os::MapForReading(file, got);
    ASSERT_TRUE(block);
    EXPECT_EQ(block[size - 1], 'a');
    // Before the cut nothing is reported for the block.
    EXPECT_FALSE(os::MappingCut(block.get()));
    // Another program, which no lock holds off.
    ASSERT_EQ(::truncate(dir.Path("list.m3u").c_str(), 4096), 0);
    EXPECT_EQ(block[4095], 'a');
    // Byte 4096 lies on the first page past the new end; it reads as zero instead of raising
    // SIGBUS.
    EXPECT_EQ(block[4096], 0);
    EXPECT_EQ(block[size - 1], 0);
    // Any address inside the block reports the cut, not only its start.
    EXPECT_TRUE(os::MappingCut(block.get() + 100));
    // Zeros that were put in its place read the same once let go of.
    os::ReleaseMapped(block.get(), size);
    // After ReleaseMapped the zero pages put in place stay readable.
    EXPECT_EQ(block[size - 1], 0);
    // The address of a local variable is not in any mapping and is never reported.
    EXPECT_FALSE(os::MappingCut(&got)) << "no other memory is a mapping";
}

TEST(FileLayerReadDeathTest, ABusErrorOutsideAMappingStillEndsTheProgram) {
    TempDir dir;
    WriteBytes(dir.Path("list.m3u"), std::string(os::kMapAtLeast, 'a'));
    // The guard in place, for a mapping of its own.
    os::File file;
    std::uint64_t size = 0;
    ASSERT_EQ(os::OpenForReading(Ascii(dir.Path("list.m3u")), file, size), 0);
    const os::LargeBlock<std::uint8_t> block = os::MapForReading(file, size);
    ASSERT_TRUE(block);
    const auto touchPastTheEnd = [&] {
        // A second mapping of two pages made directly with mmap, which the layer does not know of.
        void* other = ::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, static_cast<int>(file.Handle()), 0);
        // Cutting the file to 100 bytes leaves the second page of that mapping past the end.
        ASSERT_EQ(::ftruncate(::open(dir.Path("list.m3u").c_str(), O_WRONLY), 100), 0);
        // Reading through volatile forces the fault on the page past the end, and printf uses the
        // value so the read is kept.
        std::printf("%d\n", static_cast<volatile std::uint8_t*>(other)[4096]);
    };
    // The guard handles only its own mappings, so a fault elsewhere must still kill the child the
    // death test runs in.
    EXPECT_DEATH(touchPastTheEnd(), "");
    // A SIGBUS raised with no faulting address anywhere also ends the program.
    EXPECT_DEATH(::raise(SIGBUS), "");
}

TEST(FileLayerRead, AListOfAFileCutShortUnderItFailsAsAReadAndNeverCrashes) {
    // Cut before the bytes are split into lines, or after, before they are
    // written: either is a read error, the list as it was before the first.
    const std::string bytes = LargeContent(os::kMapAtLeast + TStringList::kDecodePiece);
    // The same text as two-byte UTF-16, which is decoded into memory instead.
    const std::string utf16 = [&] {
        std::string wide = "\xFF\xFE";
        for (char c : bytes) wide += {c, '\0'};
        return wide;
    }();
    for (const std::string* content : {&bytes, &utf16}) {
        for (const bool afterLoad : {false, true}) {
            const std::string label = (content == &bytes ? "UTF-8, cut " : "UTF-16, cut ") +
                                      std::string(afterLoad ? "after the split" : "before the split");
            TempDir dir;
            const std::string path = dir.Path("list.m3u");
            WriteBytes(path, *content);
            TStringList list;
            // A line put in first, so a failed load can be seen to leave the list unchanged.
            list.Add(u"kept");
            {
                TFileStream stream(Ascii(path), fmOpenRead | fmShareDenyWrite);
                if (!afterLoad) {
                    // The cut comes after the open and before the load, while the stream holds the
                    // file.
                    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
                    EXPECT_THROW(list.LoadFromStream(stream), EReadError) << label;
                    ASSERT_EQ(list.Count(), 1) << label;
                    EXPECT_EQ(list[0], u"kept") << label;
                    // Leaving this scope closes the reader before the next case begins.
                    continue;
                }
                // The load succeeds; the scope then ends and the reader is closed.
                list.LoadFromStream(stream);
            }
            // The reader is closed: the writer gets the file, mapped or not.
            TFileStream writer(Ascii(path), fmCreate);
            // The cut comes after the load: mapped UTF-8 lines now reach past the file's end.
            ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
            TBytesStream out;
            // Saving reads the UTF-8 lines from the cut mapping and fails as a read; the UTF-16
            // lines were copied out when decoded, so saving them succeeds.
            if (content == &bytes)
                EXPECT_THROW(list.SaveToStream(out, TEncoding::ASCII()), EReadError) << label;
            else
                EXPECT_NO_THROW(list.SaveToStream(out, TEncoding::ASCII())) << label << ": decoded into memory";
        }
    }
}

TEST(FileLayerRead, ARewriteMapsWhatItWillRenameOverAndACutUnderItIsAReadError) {
    // Read on the hold the rewrite keeps: mapped where a new file will be
    // renamed over it (one link), read into memory where it is rewritten in
    // place; cut short by another program (a lock stops only those who ask
    // for it), the load fails as a read, the list and the file as they were.
    const std::string bytes = LargeContent(os::kMapAtLeast + TStringList::kDecodePiece);
    for (const bool linked : {false, true}) {
        for (const bool cut : {false, true}) {
            // Four runs: one or two links, with or without a cut while the rewrite's hold is open.
            const std::string label = std::string(linked ? "two links" : "one link") + (cut ? ", cut" : "");
            TempDir dir;
            const std::string path = dir.Path("list.m3u");
            WriteBytes(path, bytes);
            if (linked) {
                ASSERT_EQ(::link(path.c_str(), dir.Path("other.m3u").c_str()), 0);
            }
            faults::Plan plan;
            // The plan is set to record the calls made while it is installed; they are counted
            // from plan.log after the block.
            plan.record = true;
            TStringList list;
            list.Add(u"kept");
            {
                faults::ScopedPlan installed(plan);
                // The read-write, exclusive open the rewrite route takes before loading.
                TFileStream stream(Ascii(path), fmOpenReadWrite | fmShareExclusive);
                if (cut) {
                    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
                    EXPECT_THROW(list.LoadFromStream(stream), EReadError) << label;
                    EXPECT_EQ(list.Count(), 1) << label;
                    // The failed load wrote nothing: the file keeps the 1000 bytes the cut left.
                    EXPECT_EQ(fixtures::Lstat(path).st_size, 1000) << label;
                    continue;
                }
                list.LoadFromStream(stream);
            }
            // Only read and pread are counted; a mapped load makes neither.
            const auto reads = std::count_if(plan.log.begin(), plan.log.end(), [](const faults::Record& r) {
                return r.call == faults::Call::kPread || r.call == faults::Call::kRead;
            });
            // With one link the file is mapped and read with no read calls; with two it is read
            // into memory.
            EXPECT_EQ(reads == 0, !linked) << label;
            TBytesStream memory(TBytes(bytes.begin(), bytes.end()));
            TStringList fromMemory;
            fromMemory.LoadFromStream(memory);
            TBytesStream saved, savedFromMemory;
            list.SaveToStream(saved, TEncoding::UTF8());
            fromMemory.SaveToStream(savedFromMemory, TEncoding::UTF8());
            // The loaded lines must match a load of the same bytes from memory.
            EXPECT_TRUE(saved.Bytes() == savedFromMemory.Bytes()) << label;
        }
    }
}

// A file made unusable in one way, and the error that must name it.
struct RefusalCase {
    const char* what;
    // May be empty; it runs after the TempDir exists and before the call under test.
    std::function<void(const TempDir&, Holders&)> setup;
    // Relative to the case's TempDir.
    const char* path;
    // The errno the call must return, not just any failure.
    os::ErrorCode expected;
};

TEST(FileLayerRead, RefusesWhatItCannotRead) {
    const RefusalCase cases[] = {
        {"missing file", {}, "missing.m3u", ENOENT},
        {"missing folder", {}, "nowhere/list.m3u", ENOENT},
        {"folder", [](const TempDir& d, Holders&) { ::mkdir(d.Path("x").c_str(), 0755); }, "x", EISDIR},
        // Opening a FIFO must come back at once, not wait for a writer.
        {"FIFO", [](const TempDir& d, Holders&) { MakeFifo(d.Path("x")); }, "x", ENXIO},
        {"socket", [](const TempDir& d, Holders&) { MakeSocket(d.Path("x")); }, "x", ENXIO},
        {"device behind a link", [](const TempDir& d, Holders&) { MakeLink("/dev/null", d.Path("x")); }, "x", ENXIO},
        {"file held by a writer",
         [](const TempDir& d, Holders& h) {
             WriteBytes(d.Path("x"), "old");
             // The writer's hold lasts as long as holders, through the open below.
             ASSERT_EQ(os::BeginReplace(Ascii(d.Path("x")), h.writer), 0);
         },
         "x", EWOULDBLOCK},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Holders holders;
        // An empty std::function means the case needs no setup.
        if (c.setup) c.setup(dir, holders);
        os::File file;
        // Seeded with 77 to show a refused open leaves the size untouched.
        std::uint64_t size = 77;
        EXPECT_EQ(os::OpenForReading(Ascii(dir.Path(c.path)), file, size), c.expected) << c.what;
        // A refusal must not leave a half-open file behind.
        EXPECT_FALSE(file.IsOpen()) << c.what;
        EXPECT_EQ(size, 77u) << c.what;
    }
}

// The limit lies at 2^31 bytes: one byte less opens, 2^31 itself is EFBIG.
TEST(FileLayerRead, RefusesTwoGibibytesAndMore) {
    const struct {
        off_t size;
        os::ErrorCode expected;
    } cases[] = {
        {(off_t{1} << 31) - 1, 0},
        {off_t{1} << 31, EFBIG},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.Path("huge.m3u");
        WriteBytes(path, "");
        // truncate grows the empty file to the size without the test writing its bytes.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << std::strerror(errno);
        os::File file;
        std::uint64_t size = 0;
        EXPECT_EQ(os::OpenForReading(Ascii(path), file, size), c.expected) << c.size;
        // The file is open exactly when the open succeeded.
        EXPECT_EQ(file.IsOpen(), c.expected == 0);
        if (c.expected == 0) {
            EXPECT_EQ(size, static_cast<std::uint64_t>(c.size));
        }
    }
}

// Two readers open at once; while either is open, a replacement cannot begin.
TEST(FileLayerRead, ReadersShareTheFileAndHoldOffWriters) {
    TempDir dir;
    const String path = Ascii(dir.Path("list.m3u"));
    WriteBytes(dir.Path("list.m3u"), "old");
    {
        os::File first, second;
        std::uint64_t size = 0;
        ASSERT_EQ(os::OpenForReading(path, first, size), 0);
        ASSERT_EQ(os::OpenForReading(path, second, size), 0);
        os::Replacement replacement;
        // Refused at once with EWOULDBLOCK rather than waiting for the readers.
        EXPECT_EQ(os::BeginReplace(path, replacement), EWOULDBLOCK);
    }
    // Both readers closed at the end of the block above, so the replacement may begin.
    EXPECT_EQ(Replace(dir.Path("list.m3u"), "new"), 0) << "closing the readers lets a writer in";
    EXPECT_EQ(ReadBytes(dir.Path("list.m3u")), "new");
}

// ---------------------------------------------------------------------------

TEST(FileLayerReplace, ReplacesTheBytesAndKeepsOwnerModeAndAttributes) {
    const struct {
        mode_t mode;
        std::string before, after;
    } cases[] = {
        {0640, "#EXTM3U\r\nold line\r\n", "#EXTM3U\r\n"},
        {06755, "", Pattern(100000)},  // set-id bits too, and a write in pieces
        {0602, "shrinks to nothing", ""},
    };
    // Root is needed for chown to another owner; without it every case is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.Path("list.m3u");
        WriteBytes(path, c.before);
        ASSERT_EQ(::chown(path.c_str(), 1234, 2345), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // User attributes may be refused by the file system; they are checked only when set.
        const bool attributes = ::setxattr(path.c_str(), "user.palvorin", "kept", 4, 0) == 0;

        ASSERT_EQ(Replace(path, c.after), 0) << std::oct << c.mode;

        EXPECT_EQ(ReadBytes(path), c.after);
        const struct stat st = Lstat(path);
        // The permission and set-id bits must match exactly after the replacement.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
        if (attributes) {
            EXPECT_EQ(Attribute(path, "user.palvorin"), "kept");
        }
        EXPECT_EQ(Entries(dir.Path()), Names{"list.m3u"}) << "no temporary file is left";
    }
}

// The binary form of a POSIX ACL as the kernel keeps it in an attribute.
std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    // Little-endian: put writes the low byte first, size bytes of it. A 4-byte header, then 8
    // bytes per entry, so five entries give 4+40=44 bytes.
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    // The only header field: the version.
    put(2, 4);  // version
    for (const auto& [tag, permissions, id] : entries) {
        // Each entry is a 2-byte tag, 2-byte permissions and a 4-byte id.
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

TEST(FileLayerReplace, KeepsTheAccessControlListAndNoOtherOne) {
    // The id of entries that name no particular user or group.
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    // user::rw- user:1234:rw- group::r-- mask::rw- other::---
    const std::string fileAcl =
        Acl({{0x01, 6, kNoId}, {0x02, 6, 1234}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
    // A folder default that a new file in it would inherit.
    const std::string folderDefault =
        Acl({{0x01, 7, kNoId}, {0x02, 7, 4321}, {0x04, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
    const struct {
        const char* what;
        bool fileHasAcl;
    } cases[] = {{"file with an ACL", true}, {"file without one, in a folder with a default", false}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.Path("list.m3u");
        WriteBytes(path, "old", 0640);
        const char* access = "system.posix_acl_access";
        // Skipped where the file system refuses ACLs.
        if (c.fileHasAcl && ::setxattr(path.c_str(), access, fileAcl.data(), fileAcl.size(), 0) != 0) {
            GTEST_SKIP() << "ACLs refused here: " << std::strerror(errno);
        }
        // A file newly made in this folder would take this default; the replacement must not gain
        // it.
        if (!c.fileHasAcl && ::setxattr(dir.Path().c_str(), "system.posix_acl_default", folderDefault.data(),
                                        folderDefault.size(), 0) != 0) {
            GTEST_SKIP() << "default ACLs refused here: " << std::strerror(errno);
        }
        // nullopt in the second case; the replacement must keep that nullopt.
        const std::optional<std::string> before = Attribute(path, access);
        const mode_t mode = Lstat(path).st_mode;

        ASSERT_EQ(Replace(path, "new"), 0) << c.what;

        EXPECT_EQ(ReadBytes(path), "new");
        EXPECT_EQ(Attribute(path, access), before) << c.what;
        // st_mode is compared whole, group bits and file type included.
        EXPECT_EQ(Lstat(path).st_mode, mode) << c.what;
    }
}

// Grow, shrink and empty contents through one of two hard links.
TEST(FileLayerReplace, HardLinksKeepTheirInode) {
    const std::string before = "0123456789";
    for (const std::string& after : {std::string("0123456789abcdef"), std::string("01"), std::string()}) {
        TempDir dir;
        WriteBytes(dir.Path("a.m3u"), before, 0604);
        ASSERT_EQ(::link(dir.Path("a.m3u").c_str(), dir.Path("b.m3u").c_str()), 0);
        // The inode both names share before the replacement.
        const ino_t inode = Lstat(dir.Path("a.m3u")).st_ino;

        ASSERT_EQ(Replace(dir.Path("a.m3u"), after), 0) << after;

        for (const char* name : {"a.m3u", "b.m3u"}) {
            const struct stat st = Lstat(dir.Path(name));
            // Both names keep the old inode and the count of 2: the file is rewritten in place,
            // never replaced by a new one.
            EXPECT_EQ(st.st_ino, inode) << name;
            EXPECT_EQ(st.st_nlink, 2u) << name;
            EXPECT_EQ(st.st_mode & 07777, 0604u) << name;
            EXPECT_EQ(ReadBytes(dir.Path(name)), after) << name;
        }
        EXPECT_EQ(Entries(dir.Path()), (Names{"a.m3u", "b.m3u"}));
    }
}

// A chain top.m3u to links/rel.m3u to real/target.m3u, each target relative to its link's folder,
// plus a link to a file not yet there.
TEST(FileLayerReplace, ALinkStaysALinkAndItsTargetChanges) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.Path("links").c_str(), 0755), 0);
    WriteBytes(dir.Path("real/target.m3u"), "old");
    MakeLink("../real/target.m3u", dir.Path("links/rel.m3u"));
    MakeLink("links/rel.m3u", dir.Path("top.m3u"));
    MakeLink("real/made.m3u", dir.Path("dangling.m3u"));

    // The write goes through two links and lands on the final target.
    ASSERT_EQ(Replace(dir.Path("top.m3u"), "new"), 0);
    EXPECT_EQ(ReadBytes(dir.Path("real/target.m3u")), "new");
    EXPECT_TRUE(S_ISLNK(Lstat(dir.Path("top.m3u")).st_mode));
    // Neither link in the chain is replaced or rewritten.
    EXPECT_EQ(ReadLinkText(dir.Path("top.m3u")), "links/rel.m3u");
    EXPECT_EQ(ReadLinkText(dir.Path("links/rel.m3u")), "../real/target.m3u");

    // A dangling link: its target is the file to create.
    ASSERT_EQ(Replace(dir.Path("dangling.m3u"), "made"), 0);
    // The file is created where the dangling link points, and the link keeps its text.
    EXPECT_EQ(ReadBytes(dir.Path("real/made.m3u")), "made");
    EXPECT_EQ(ReadLinkText(dir.Path("dangling.m3u")), "real/made.m3u");

    // No temporary file is left beside either target.
    EXPECT_EQ(Entries(dir.Path("real")), (Names{"made.m3u", "target.m3u"}));
    EXPECT_EQ(Entries(dir.Path("links")), Names{"rel.m3u"});
}

TEST(FileLayerReplace, CreatesAMissingFileWithDefaultRights) {
    const struct {
        mode_t umask;
        String name;
        std::string onDisk;  // UTF-8
        bool relative;
        // Expected mode is 0666 with the umask cleared: 022 gives 0644, 077 gives 0600, 002 gives
        // 0664.
        mode_t mode;
    } cases[] = {
        {022, u"new.m3u", "new.m3u", false, 0644},
        {077, u"caf\u00E9 \u266B.m3u", "caf\xC3\xA9 \xE2\x99\xAB.m3u", false, 0600},
        {002, u"here.m3u", "here.m3u", true, 0664},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fixtures::ScopedUmask umask(c.umask);
        // The relative case runs in dir; the others run from "/" with a full path.
        fixtures::ScopedCwd cwd(c.relative ? dir.Path() : std::string("/"));
        // Relative: the bare name; otherwise dir, a slash and the name.
        const String path = c.relative ? c.name : Ascii(dir.Path()) + u"/" + c.name;
        os::Replacement replacement;
        ASSERT_EQ(os::BeginReplace(path, replacement), 0) << c.onDisk;
        // 9 is the length of "#EXTM3U\r\n": seven letters and the two line-break bytes.
        ASSERT_EQ(CommitBytes(replacement, "#EXTM3U\r\n", 9), 0);

        // The name on disk is the UTF-8 form of the String name.
        const std::string onDisk = dir.Path(c.onDisk);
        EXPECT_EQ(ReadBytes(onDisk), "#EXTM3U\r\n");
        const struct stat st = Lstat(onDisk);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.onDisk;
        // A new file belongs to the effective user.
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(Entries(dir.Path()), Names{c.onDisk});
    }
}

TEST(FileLayerReplace, AnAbandonedReplacementLeavesTheOldState) {
    TempDir dir;
    const std::string path = dir.Path("list.m3u");
    WriteBytes(path, "old");
    {
        os::Replacement replacement;
        ASSERT_EQ(os::BeginReplace(Ascii(path), replacement), 0);
        // The move empties replacement; moved ends uncommitted with the block.
        os::Replacement moved = std::move(replacement);
        // A moved-from replacement has nothing to commit and returns EINVAL.
        EXPECT_EQ(CommitBytes(replacement, "x", 1), EINVAL) << "moved from";
    }
    EXPECT_EQ(ReadBytes(path), "old");
    {
        os::Replacement replacement;
        // Beginning on a missing name creates that file at once.
        ASSERT_EQ(os::BeginReplace(Ascii(dir.Path("new.m3u")), replacement), 0);
        EXPECT_EQ(Entries(dir.Path()), (Names{"list.m3u", "new.m3u"}))
            << "the new file, and no name for the one its content goes into";
    }
    EXPECT_EQ(Entries(dir.Path()), Names{"list.m3u"}) << "a file it made is removed again";
    // The earlier replacement, which had a lock, was dropped at the end of its block, so this one
    // can begin.
    EXPECT_EQ(Replace(path, "new"), 0) << "the lock is gone";
    EXPECT_EQ(ReadBytes(path), "new");
}

TEST(FileLayerReplace, RefusesToBeginAndLeavesTheFile) {
    const RefusalCase cases[] = {
        // Even for root: nobody may write it.
        {"read-only file", [](const TempDir& d, Holders&) { ::chmod(d.Path("list.m3u").c_str(), 0444); }, "list.m3u",
         EACCES},
        {"missing folder", {}, "nowhere/list.m3u", ENOENT},
        {"path through a file", {}, "list.m3u/x.m3u", ENOTDIR},
        {"folder", [](const TempDir& d, Holders&) { ::mkdir(d.Path("x").c_str(), 0755); }, "x", EISDIR},
        {"FIFO", [](const TempDir& d, Holders&) { MakeFifo(d.Path("x")); }, "x", ENXIO},
        {"device behind a link", [](const TempDir& d, Holders&) { MakeLink("/dev/null", d.Path("x")); }, "x", ENXIO},
        {"links in a loop", [](const TempDir& d, Holders&) { MakeLink("x", d.Path("x")); }, "x", ELOOP},
        {"file held by a reader",
         [](const TempDir& d, Holders& h) {
             ASSERT_EQ(os::OpenForReading(Ascii(d.Path("list.m3u")), h.reader, h.size), 0);
         },
         "list.m3u", EWOULDBLOCK},
        {"file held by a writer",
         [](const TempDir& d, Holders& h) { ASSERT_EQ(os::BeginReplace(Ascii(d.Path("list.m3u")), h.writer), 0); },
         "list.m3u", EWOULDBLOCK},
        // flock locks belong to the open file, so a second open conflicts
        // as another process's would.
        {"file locked by someone else",
         [](const TempDir& d, Holders& h) {
             // A descriptor opened outside the layer, wrapped so holders closes it, then locked
             // shared with flock.
             h.reader = os::File(::open(d.Path("list.m3u").c_str(), O_RDONLY | O_CLOEXEC));
             ASSERT_EQ(::flock(static_cast<int>(h.reader.Handle()), LOCK_SH), 0);
         },
         "list.m3u", EWOULDBLOCK},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir.Path("list.m3u"), "old");
        Holders holders;
        if (c.setup) c.setup(dir, holders);
        // Taken after setup, so files it made count as part of the old state.
        const Names before = Entries(dir.Path());

        os::Replacement replacement;
        EXPECT_EQ(os::BeginReplace(Ascii(dir.Path(c.path)), replacement), c.expected) << c.what;
        // A replacement that never began has nothing to commit and returns EINVAL.
        EXPECT_EQ(CommitBytes(replacement, "new", 3), EINVAL) << c.what << ": nothing to commit";

        // A refused begin changes neither the bytes nor the names in the folder.
        EXPECT_EQ(ReadBytes(dir.Path("list.m3u")), "old") << c.what;
        EXPECT_EQ(Entries(dir.Path()), before) << c.what;
    }
}

TEST(FileLayerReplace, ReadOnlyMountRefuses) {
    TempDir dir;
    // A 64 KiB tmpfs; when mounting is refused the test is skipped.
    fixtures::TmpfsMount mount(dir, "ro", "size=64k,mode=0755");
    if (!mount.Mounted()) GTEST_SKIP() << mount.Reason();
    WriteBytes(mount.Path("list.m3u"), "old");
    // Remounted read-only only after the old file has been written.
    ASSERT_EQ(mount.RemountReadOnly(), 0);

    // Both an existing name and a new one must be refused with EROFS.
    for (const char* name : {"list.m3u", "new.m3u"}) {
        os::Replacement replacement;
        EXPECT_EQ(os::BeginReplace(Ascii(mount.Path(name)), replacement), EROFS) << name;
    }
    EXPECT_EQ(ReadBytes(mount.Path("list.m3u")), "old");
    EXPECT_EQ(Entries(mount.Path()), Names{"list.m3u"});
}

TEST(FileLayerReplace, ImmutableFileRefuses) {
    TempDir dir;
    const std::string path = dir.Path("list.m3u");
    WriteBytes(path, "old");
    // Declared after dir, so the flag is cleared before dir removes the folder.
    fixtures::ScopedImmutable immutable(path);
    if (immutable.Error() != 0)
        GTEST_SKIP() << "the immutable flag is refused here: " << std::strerror(immutable.Error());

    os::Replacement replacement;
    // EPERM, not EACCES, names the immutable flag.
    EXPECT_EQ(os::BeginReplace(Ascii(path), replacement), EPERM);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(dir.Path()), Names{"list.m3u"});
}

// The file is kept, its inode too, when no file can be made beside it.
void ExpectRewrittenInPlace(const std::string& folder) {
    // Grows to 3000 bytes and then shrinks to five, checking after each step.
    const std::string path = folder + "/list.m3u";
    const struct stat before = Lstat(path);
    for (const std::string& content : {Pattern(3000), std::string("short")}) {
        ASSERT_EQ(Replace(path, content), 0);
        EXPECT_EQ(ReadBytes(path), content);
        // Same inode and mode, and no other entry: neither step went through a new file.
        EXPECT_EQ(Lstat(path).st_ino, before.st_ino);
        EXPECT_EQ(Lstat(path).st_mode, before.st_mode);
        EXPECT_EQ(Entries(folder), Names{"list.m3u"});
    }
}

TEST(FileLayerReplace, RewritesInPlaceInAFolderThatTakesNoNewFile) {
    {
        TempDir dir;
        // nr_inodes caps the inodes on the mount, so once list.m3u is written no other file can be
        // made beside it.
        fixtures::TmpfsMount mount(dir, "full", "size=64k,nr_inodes=2,mode=0755");
        if (!mount.Mounted()) GTEST_SKIP() << mount.Reason();
        WriteBytes(mount.Path("list.m3u"), "old", 0640);
        SCOPED_TRACE("no inode left");
        ExpectRewrittenInPlace(mount.Path());
    }
    {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
        WriteBytes(dir.Path("sub/list.m3u"), "old", 0640);
        // An immutable folder takes no new entries, while the file inside stays writable.
        fixtures::ScopedImmutable immutable(dir.Path("sub"));
        if (immutable.Error() != 0)
            GTEST_SKIP() << "the immutable flag is refused here: " << std::strerror(immutable.Error());
        SCOPED_TRACE("immutable folder");
        ExpectRewrittenInPlace(dir.Path("sub"));
    }
}

TEST(FileLayerReplace, RewritesInPlaceWhenTheOwnerCannotBeGivenAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner and switching users need root";
    TempDir dir;
    // The folder must be searchable by the child, which runs as another user.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // The shared folder is open to all for writing, so the child can create files there; only the
    // owner can push it to rewrite in place.
    ASSERT_EQ(::mkdir(dir.Path("shared").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.Path("shared").c_str(), 0777), 0);
    const std::string path = dir.Path("shared/list.m3u");
    WriteBytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 4321, 2345), 0);
    // Group-writable, so the child, as a member of group 2345, can write it.
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const ino_t inode = Lstat(path).st_ino;

    // A user of the file's group may write it but cannot give a new file
    // another owner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid runs before setuid, since after setuid the child could no longer change its
        // group; exit code 101 marks a failed switch.
        if (::setgroups(0, nullptr) != 0 || ::setgid(2345) != 0 || ::setuid(1234) != 0) ::_exit(101);
        ::_exit(Replace(path, "new content") & 0xFF);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "errno or 101 for the user switch";

    EXPECT_EQ(ReadBytes(path), "new content");
    const struct stat st = Lstat(path);
    // Inode, owner, group and mode unchanged: the file was rewritten in place.
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(Entries(dir.Path("shared")), Names{"list.m3u"});
}

// The three ways a replacement can go, for the write failures below.
enum class Route { kNewFile, kInPlace, kCreate };

// A route and its label for the loops over kRoutes.
struct RouteCase {
    const char* what;
    Route route;
};

constexpr RouteCase kRoutes[] = {
    {"new file renamed over the old", Route::kNewFile},
    {"in place, for a hard link", Route::kInPlace},
    {"a file it creates", Route::kCreate},
};

// Sets the folder up for the route; the old state to expect afterwards is
// what Entries and the bytes show now.
void SetUpRoute(const std::string& folder, Route route, const std::string& old) {
    // The create route starts from an empty folder.
    if (route == Route::kCreate) return;
    WriteBytes(folder + "/list.m3u", old);
    // A second link forces the in-place route.
    if (route == Route::kInPlace) {
        ASSERT_EQ(::link((folder + "/list.m3u").c_str(), (folder + "/other.m3u").c_str()), 0);
    }
}

// The state SetUpRoute left: nothing for the create route, else the old bytes and the names set
// up.
void ExpectOldState(const std::string& folder, Route route, const std::string& old, const char* what) {
    if (route == Route::kCreate) {
        EXPECT_EQ(Entries(folder), Names{}) << what << ": the file it made is gone";
        return;
    }
    EXPECT_EQ(ReadBytes(folder + "/list.m3u"), old) << what;
    if (route == Route::kInPlace) {
        EXPECT_EQ(ReadBytes(folder + "/other.m3u"), old) << what;
        EXPECT_EQ(Entries(folder), (Names{"list.m3u", "other.m3u"})) << what;
    } else {
        EXPECT_EQ(Entries(folder), Names{"list.m3u"}) << what;
    }
}

TEST(FileLayerReplace, AFullDiskKeepsTheOldBytes) {
    const std::string old = Pattern(5000);
    // 1 MiB of content cannot fit the 64 KiB mount, while the 5000 old bytes do.
    const std::string content = Pattern(1 << 20);
    for (const RouteCase& c : kRoutes) {
        TempDir dir;
        fixtures::TmpfsMount mount(dir, "small", "size=64k,mode=0755");
        // Skips the whole test, not only this route.
        if (!mount.Mounted()) GTEST_SKIP() << mount.Reason();
        SetUpRoute(mount.Path(), c.route, old);

        EXPECT_EQ(Replace(mount.Path("list.m3u"), content), ENOSPC) << c.what;
        ExpectOldState(mount.Path(), c.route, old, c.what);
    }
}

TEST(FileLayerReplace, AFileSizeLimitIsAWriteError) {
    const std::string old = Pattern(5000);
    // 2 MiB against a 1 MiB limit, while the 5000 old bytes stay under it.
    const std::string content = Pattern(2 << 20);
    for (const RouteCase& c : kRoutes) {
        TempDir dir;
        SetUpRoute(dir.Path(), c.route, old);
        os::ErrorCode error;
        {
            // The process would die of SIGXFSZ unless the layer ignores it.
            fixtures::ScopedFileSizeLimit limit(1 << 20);
            ASSERT_TRUE(limit.Set());
            error = Replace(dir.Path("list.m3u"), content);
        }
        EXPECT_EQ(error, EFBIG) << c.what;
        ExpectOldState(dir.Path(), c.route, old, c.what);
    }
}

// The inode flags of the file, or -1 when it cannot be opened or asked.
int InodeFlags(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

TEST(FileLayerReplace, TheNewFileKeepsTheFlagsItCanCarry) {
    TempDir dir;
    const std::string path = dir.Path("list.m3u");
    WriteBytes(path, "old");
    // Flags a new file can take over from the old one.
    const int carried = FS_NODUMP_FL | FS_NOATIME_FL;
    // Skipped when the file system refuses to set them.
    if (const int error = fixtures::ChangeInodeFlags(path, carried, 0)) {
        GTEST_SKIP() << "no-dump and no-atime flags refused here: " << std::strerror(error);
    }
    const ino_t inode = Lstat(path).st_ino;
    ASSERT_EQ(Replace(path, "new"), 0);
    EXPECT_EQ(ReadBytes(path), "new");
    // A new inode shows this went through a new file renamed over the old, so the flags had to be
    // carried.
    EXPECT_NE(Lstat(path).st_ino, inode) << "a new file, renamed over the old";
    EXPECT_EQ(InodeFlags(path) & carried, carried);
    EXPECT_EQ(Entries(dir.Path()), Names{"list.m3u"});
}

}  // namespace
