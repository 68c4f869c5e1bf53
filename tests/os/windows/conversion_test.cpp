// The conversion run on Windows files: the whole way from the list of
// Paths to the bytes, and another program's change in the middle of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "conversion/ConversionRun.h"
#include "conversion/PlaylistRewrite.h"
#include "os/windows/SystemCalls.h"
#include "rtl/Classes.h"
#include "tests/os/windows/win_fixtures.h"

namespace {

using winfix::ConvertOne;
using winfix::Folder;
using winfix::FullPath;
using winfix::ReadBytes;
using winfix::SystemText;
using winfix::W;
using winfix::WriteBytes;

TEST(Conversion, StopsAtTheFirstFailureWithTheFilesBeforeItDone) {
    Folder folder;
    using namespace std::string_literals;
    WriteBytes(folder / "a.m3u", "\xff\xfe\xc4\x00r\x00\r\x00\n\x00\x1c\x20x\x00\x1d\x20"s);  // UTF-16 LE "Är", "“x”"
    WriteBytes(folder / "c.m3u", "caf\xe9\n");
    TStringList list;
    for (const char* name : {"a.m3u", "b.m3u", "c.m3u"}) list.Add(folder / name);
    String message;
    try {
        ConvertPlaylists(list);
    } catch (const EFOpenError& e) {
        message = e.Message();
    }
    EXPECT_EQ(Utf8FromString(message), Utf8FromString(u"Cannot open file \"" + FullPath(folder / "b.m3u") + u"\". " +
                                                      SystemText(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(ReadBytes(folder / "a.m3u"), "Ar\r\n\"x\"\r\n");
    EXPECT_EQ(ReadBytes(folder / "c.m3u"), "caf\xe9\n");
}

// Another program that puts a new file of its own in the playlist's place
// (renaming the old one away, which the hold allows) right as the new bytes
// are flushed, as often as it is told to.
int changes = 0;
String changed;

BOOL WINAPI FlushAndChange(HANDLE file) {
    if (changes > 0) {
        --changes;
        ::MoveFileExW(W(changed), W(changed + u".away" + winfix::Ascii(std::to_string(changes))), 0);
        WriteBytes(changed, "theirs \xe9\r\n");
    }
    return os::windows::RealCalls().flushFileBuffers(file);
}

class AnotherProgram : public testing::Test {
protected:
    void SetUp() override {
        changed = path;
        WriteBytes(path, "mine \xe9\r\n");
        os::windows::Calls().flushFileBuffers = FlushAndChange;
    }
    void TearDown() override { os::windows::Calls() = os::windows::RealCalls(); }
    Folder folder;
    String path = folder / "list.m3u";
};

TEST_F(AnotherProgram, OnceMakesTheRunReadItsBytesAgain) {
    changes = 1;
    ConvertOne(path);
    EXPECT_EQ(ReadBytes(path), "theirs e\r\n");
}

TEST_F(AnotherProgram, EveryTimeStopsTheRunAndKeepsItsBytes) {
    changes = 1000;
    String message;
    try {
        ConvertOne(path);
    } catch (const EFCreateError& e) {
        message = e.Message();
    }
    EXPECT_EQ(Utf8FromString(message),
              Utf8FromString(u"Cannot create file \"" + FullPath(path) +
                             u"\". The file was changed by another program while it was converted"));
    EXPECT_EQ(ReadBytes(path), "theirs \xe9\r\n");
    EXPECT_EQ(1000 - changes, kRewriteTries);
}

}  // namespace
