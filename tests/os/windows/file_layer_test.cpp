// The Windows file layer through the class library, on real files under
// the system in force (Wine here): its refusals with the system's own texts,
// what a rewrite keeps, and what a failure at any call leaves.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "os/File.h"
#include "os/FileNames.h"
#include "os/windows/SystemCalls.h"
#include "rtl/Classes.h"
#include "tests/os/windows/win_fixtures.h"

namespace {

using winfix::Ascii;
using winfix::ConvertOne;
using winfix::Folder;
using winfix::FullPath;
using winfix::ReadBytes;
using winfix::SystemText;
using winfix::W;
using winfix::WriteBytes;

// Builds the exact text an EFOpenError is expected to carry: the fixed prefix, the full path in
// quotes, a full stop, then the system's own text for the code, so a test compares the whole
// message rather than a fragment.
String OpenMessage(const String& path, DWORD code) {
    return u"Cannot open file \"" + FullPath(path) + u"\". " + SystemText(code);
}
// The same shape as OpenMessage, for the refusals raised as EFCreateError when a save cannot make
// its file.
String CreateMessage(const String& path, DWORD code) {
    return u"Cannot create file \"" + FullPath(path) + u"\". " + SystemText(code);
}

// Runs the action and returns the message of an E it raises; an exception of any other type passes
// through and fails the test, and a normal return gives the marker text that the fault runs
// compare against to tell a successful save.
template <class E, class F>
String MessageOf(F&& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

// The tests compare messages as UTF-8 std::string on both sides, so a mismatch is shown as text.
std::string Narrow(const String& text) { return Utf8FromString(text); }

// Each pointer becomes one line of the list, saved as ASCII; the tests expect every line, the last
// included, to end in "\r\n", so {a, "", b} gives "a\r\n\r\nb\r\n".
void Save(const String& path, std::initializer_list<const char16_t*> lines) {
    TStringList list;
    for (const char16_t* line : lines) list.Add(line);
    list.SaveToFile(path, TEncoding::ASCII());
}

// Where the name leads, and to which file.
std::uint64_t IndexOf(const String& path) {
    // No access rights and every share mode, so the file can be looked at while the test or the
    // code under test holds it; if the open fails, info stays zeroed and the index comes out as 0.
    const HANDLE file = ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    // The two 32-bit halves joined: a high part of 1 and a low part of 5 give 0x100000005.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// What the system itself says about opening the path as the reader does:
// its own refusal, or, where it opens a device, the code for a wrong type.
DWORD OpenRefusal(const String& path) {
    // Opened with read access and read sharing only; where this succeeds the path led to something
    // that opens but is no file, and the test then expects the reader to report a wrong file type
    // instead.
    const HANDLE file =
        ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(file);
    return ERROR_BAD_FILE_TYPE;
}

// One way to reach a path the reader must refuse, with the code it must refuse with.
struct OpenCase {
    const char* name;
    std::function<String(const Folder&)> path;  // made ready by the case
    DWORD code;                                 // 0: whatever the system refuses with
};

// Lets gtest show a case by its name, since the std::function member has no printable form.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenErrors : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenErrors, NameThePathAndTheSystemsText) {
    Folder folder;
    const String path = GetParam().path(folder);
    // A code of 0 asks the system at run time, so the device cases follow whatever this system
    // answers.
    const DWORD code = GetParam().code != 0 ? GetParam().code : OpenRefusal(path);
    TStringList list;
    list.Add(u"kept");
    EXPECT_EQ(Narrow(MessageOf<EFOpenError>([&] { list.LoadFromFile(path); })), Narrow(OpenMessage(path, code)));
    // A failed load must leave the list as it was, with its one line.
    ASSERT_EQ(list.Count(), 1);  // unchanged
}

// Devices: NUL, the console under a playlist's name (Windows before 11 and
// Wine take "con.m3u" for it), a device path; none is ever read from.
INSTANTIATE_TEST_SUITE_P(
    Windows, OpenErrors,
    testing::Values(OpenCase{"missing", [](const Folder& f) { return f / "none.m3u"; }, ERROR_FILE_NOT_FOUND},
                    OpenCase{"missing_folder", [](const Folder& f) { return f / "none\\a.m3u"; }, ERROR_PATH_NOT_FOUND},
                    OpenCase{"folder",
                             [](const Folder& f) {
                                 ::CreateDirectoryW(W(f / "sub.m3u"), nullptr);
                                 // A folder under a playlist's name is refused with
                                 // ERROR_ACCESS_DENIED, not read as empty.
                                 return f / "sub.m3u";
                             },
                             ERROR_ACCESS_DENIED},
                    OpenCase{"nul", [](const Folder&) { return String(u"NUL"); }, 0},
                    OpenCase{"device_path", [](const Folder&) { return String(u"\\\\.\\NUL"); }, 0},
                    OpenCase{"con_m3u", [](const Folder& f) { return f / "con.m3u"; }, 0},
                    OpenCase{"two_gib",
                             [](const Folder& f) {
                                 // Sparse: no 2 GiB are written.
                                 const HANDLE file = ::CreateFileW(W(f / "big.m3u"), GENERIC_WRITE, 0, nullptr,
                                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                                 LARGE_INTEGER size;
                                 // 1 << 31 is 2147483648 bytes, exactly 2 GiB; setting the end
                                 // there makes a file of that size without writing its bytes, and
                                 // the reader refuses it as too large.
                                 size.QuadPart = LONGLONG{1} << 31;
                                 ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
                                 ::SetEndOfFile(file);
                                 ::CloseHandle(file);
                                 return f / "big.m3u";
                             },
                             ERROR_FILE_TOO_LARGE},
                    OpenCase{"path_past_260",
                             [](const Folder& f) {
                                 // Three parts of 100, 100 and 104 characters with two backslashes
                                 // give 306 characters past the folder, beyond 260; none of the
                                 // folders exists, so the expected code is a missing path.
                                 const std::string part(100, 'a');
                                 return f / (part + "\\" + part + "\\" + part + ".m3u");
                             },
                             ERROR_PATH_NOT_FOUND},
                    OpenCase{"relative_missing", [](const Folder&) { return String(u"no-such-playlist.m3u"); },
                             ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer's handle shares reading only; while it is open both the load and the save must be
// refused with the sharing code.
TEST(Sharing, AFileHeldForWritingIsRefusedBothWays) {
    Folder folder;
    const String path = folder / "held.m3u";
    WriteBytes(path, "old\r\n");
    const HANDLE writer =
        ::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    TStringList list;
    EXPECT_EQ(Narrow(MessageOf<EFOpenError>([&] { list.LoadFromFile(path); })),
              Narrow(OpenMessage(path, ERROR_SHARING_VIOLATION)));
    EXPECT_EQ(Narrow(MessageOf<EFCreateError>([&] { Save(path, {u"new"}); })),
              Narrow(CreateMessage(path, ERROR_SHARING_VIOLATION)));
    ::CloseHandle(writer);
    // Checked after the handle is closed, so the old bytes show the refused save wrote nothing.
    EXPECT_EQ(ReadBytes(path), "old\r\n");
}

// The read-only attribute makes the save fail with access denied, and the folder must hold no
// other name afterwards.
TEST(ReadOnly, TheAttributeRefusesTheWriteWithAccessDenied) {
    Folder folder;
    const String path = folder / "ro.m3u";
    WriteBytes(path, "old\r\n");
    ASSERT_TRUE(::SetFileAttributesW(W(path), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Narrow(MessageOf<EFCreateError>([&] { Save(path, {u"new"}); })),
              Narrow(CreateMessage(path, ERROR_ACCESS_DENIED)));
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"ro.m3u"});
}

// The message carries the full path of the file that could not be made, not only its folder.
TEST(Create, AMissingFolderNamesTheFullPath) {
    Folder folder;
    const String path = folder / "none\\a.m3u";
    EXPECT_EQ(Narrow(MessageOf<EFCreateError>([&] { Save(path, {u"new"}); })),
              Narrow(CreateMessage(path, ERROR_PATH_NOT_FOUND)));
}

// The UTF-8 é comes back as a plain e once saved as ASCII, and the bare line feeds become "\r\n";
// a changed file index shows a new file took the name.
TEST(Rewrite, ReplacesTheBytesAndLeavesNoOtherName) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "caf\xc3\xa9\nlong old tail that goes away\n");
    const std::uint64_t before = IndexOf(path);
    TStringList list;
    list.LoadFromFile(path);
    list.SaveToFile(path, TEncoding::ASCII());
    EXPECT_EQ(ReadBytes(path), "cafe\r\nlong old tail that goes away\r\n");
    EXPECT_NE(IndexOf(path), before) << "a new file, not a rewrite in place";
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"});
}

// A save to a name that does not exist yet makes the file.
TEST(Rewrite, AMissingFileIsCreated) {
    Folder folder;
    Save(folder / "new.m3u", {u"a", u"", u"b"});
    EXPECT_EQ(ReadBytes(folder / "new.m3u"), "a\r\n\r\nb\r\n");
}

// Each value is a set of attributes set on the playlist before it is rewritten.
class Attributes : public testing::TestWithParam<DWORD> {};

TEST_P(Attributes, AreKept) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old\r\n");
    ASSERT_TRUE(::SetFileAttributesW(W(path), GetParam()));
    // Only these bits are compared; the others may differ between the old file and the new one.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    // Wine gives every file the archive attribute as well.
    const DWORD before = ::GetFileAttributesW(W(path)) & kKept;
    // The attribute is read back first: where the file system dropped it there is nothing to keep,
    // and the case skips.
    if ((before & GetParam()) != GetParam()) GTEST_SKIP() << "this file system keeps no such attribute";
    Save(path, {u"new"});
    // The saved file is a new one, so its attributes must have been carried over from the old
    // file.
    EXPECT_EQ(::GetFileAttributesW(W(path)) & kKept, before);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Windows, Attributes,
                         testing::Values(FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_ARCHIVE,
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                         [](const auto& info) {
                             // The test name joins the set bits in a fixed order: hidden with
                             // archive gives "hiddenarchive".
                             std::string name;
                             if (info.param & FILE_ATTRIBUTE_HIDDEN) name += "hidden";
                             if (info.param & FILE_ATTRIBUTE_SYSTEM) name += "system";
                             if (info.param & FILE_ATTRIBUTE_ARCHIVE) name += "archive";
                             return name;
                         });

// The access list as the system reports it, in its text form.
std::string AccessList(const String& path) {
    // The returned DACL points into the descriptor, so only the descriptor is freed, after its
    // text is taken.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor) != ERROR_SUCCESS) {
        // Unreadable access lists compare equal as "(none)", and a descriptor that cannot be
        // turned into text as "(no text)".
        return "(none)";
    }
    LPWSTR text = nullptr;
    std::string result = "(no text)";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        result = Narrow(String(reinterpret_cast<const char16_t*>(text)));
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

// A protected list set before the save must read back unchanged after it, even though the save
// makes a new file.
TEST(AccessList, IsKept) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old\r\n");
    // Protected: everyone may read, the administrators do all.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                                       &wanted, nullptr));
    // Takes the DACL out of the descriptor made from the text; it points into that descriptor,
    // which is why the descriptor is freed only after the list has been set.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    // The protected flag keeps the folder's inherited entries off the file; const_cast because
    // this function takes a non-const path.
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(W(path)), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, dacl, nullptr);
    ::LocalFree(wanted);
    const std::string before = AccessList(path);
    // Skips where the list could not be set or did not keep the read entry, as on a file system
    // without access lists.
    if (set != ERROR_SUCCESS || before.find("(A;;FR;;;WD)") == std::string::npos) {
        GTEST_SKIP() << "this system keeps no access list on the file: " << before;
    }
    Save(path, {u"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(AccessList(path), before);
}

// A hard-linked file cannot be replaced without splitting its names, so the save must write in
// place: the same file index, and the new bytes under both names.
TEST(HardLink, IsRewrittenInPlaceForEveryName) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old bytes\r\n");
    if (!::CreateHardLinkW(W(folder / "other.m3u"), W(path), nullptr)) GTEST_SKIP() << "no hard links here";
    const std::uint64_t index = IndexOf(path);
    Save(path, {u"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(ReadBytes(folder / "other.m3u"), "new\r\n");
    EXPECT_EQ(IndexOf(path), index);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"list.m3u", "other.m3u"}));
}

// The link must stay a link, and the save must reach its target.
TEST(SymbolicLink, StaysALinkAndItsTargetGetsTheBytes) {
    Folder folder;
    const String target = folder / "target.m3u";
    const String link = folder / "link.m3u";
    WriteBytes(target, "old bytes\r\n");
    // Wine 8 reports success and makes no link.
    const DWORD made = ::CreateSymbolicLinkW(W(link), W(target), 0) ? ::GetFileAttributesW(W(link)) : 0;
    if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "no symbolic links here";
    }
    Save(link, {u"new"});
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    // The link itself keeps its reparse point and was not replaced by a plain file.
    EXPECT_TRUE(::GetFileAttributesW(W(link)) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.m3u", "target.m3u"}));
}

// The stamp is taken while reading; another write in between must make CommitUnlessChanged refuse,
// leave the other program's bytes, and remove the new file it wrote.
TEST(LostUpdate, AChangeSinceTheReadIsKept) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "read\r\n");
    os::FileStamp stamp;
    {
        TFileStream reading(path, fmOpenRead | fmShareDenyWrite);
        stamp = reading.Stamp();
    }
    WriteBytes(path, "another program's\r\n");
    TFileStream writing(path, fmCreate);
    writing.WriteBuffer("mine\r\n", 6);
    EXPECT_FALSE(writing.CommitUnlessChanged(stamp));
    EXPECT_EQ(ReadBytes(path), "another program's\r\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"});
}

// With nothing written since the stamp, the commit goes through and replaces the bytes.
TEST(LostUpdate, AnUnchangedFileIsReplaced) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "read\r\n");
    os::FileStamp stamp;
    {
        TFileStream reading(path, fmOpenRead | fmShareDenyWrite);
        stamp = reading.Stamp();
    }
    TFileStream writing(path, fmCreate);
    writing.WriteBuffer("mine\r\n", 6);
    EXPECT_TRUE(writing.CommitUnlessChanged(stamp));
    EXPECT_EQ(ReadBytes(path), "mine\r\n");
}

// What a conversion cut short between its new file and the move leaves:
// the new file under its hidden name, here left by a move that fails and a
// removal that does nothing.
std::string LeaveNewFile(const String& path, const String& name = u"list.m3u") {
    // The move fails with access denied and the removal claims success without doing anything, so
    // the new file stays under its hidden name; captureless lambdas are used because the table
    // takes plain function pointers.
    os::windows::Calls().moveFileEx = [](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
        return ::SetLastError(ERROR_ACCESS_DENIED), FALSE;
    };
    os::windows::Calls().deleteFile = [](LPCWSTR) -> BOOL { return TRUE; };
    // The cut-short save is expected to surface as a stream write error.
    const String message = MessageOf<EWriteError>([&] { Save(path, {u"cut"}); });
    // The real calls come back before any expectation, so a failing check cannot leave the fault
    // installed.
    os::windows::Calls() = os::windows::RealCalls();
    EXPECT_EQ(Narrow(message), "Stream write error");
    // The name os::TempName gives the playlist, which is the name the leftover is expected to
    // carry in the folder.
    return Narrow(os::TempName(name));
}

// The next save must remove the leftover under its exact name and keep look-alikes that could be a
// user's own files.
TEST(Leftover, TheNextConversionRemovesItAndNoOtherName) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old\r\n");
    const std::string left = LeaveNewFile(path);
    ASSERT_EQ(folder.Names(), (std::vector<std::string>{left, "list.m3u"}));
    EXPECT_EQ(ReadBytes(folder / left), "cut\r\n");
    // Of the same form with another hash, without the hash, not hidden.
    const std::vector<std::string> users = {".list.m3u.0123456789abcdef.tmp", ".list.m3u.tmp", left.substr(1)};
    for (const std::string& name : users) WriteBytes(folder / name, "mine\r\n");
    const std::uint64_t before = IndexOf(path);
    Save(path, {u"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_NE(IndexOf(path), before) << "a new file moved over it, under the same name";
    std::vector<std::string> expected = users;
    expected.push_back("list.m3u");
    // Sorted to match the order folder.Names gives; only the leftover is missing from the folder
    // after the save.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
    for (const std::string& name : users) EXPECT_EQ(ReadBytes(folder / name), "mine\r\n") << name;
}

// While the leftover is held open its name cannot be freed for a new file, so the save falls back
// to writing in place and keeps the file index.
TEST(Leftover, OneHeldOpenStaysAndThePlaylistIsRewrittenInPlace) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old\r\n");
    const std::string left = LeaveNewFile(path);
    const HANDLE held = ::CreateFileW(W(folder / left), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::uint64_t before = IndexOf(path);
    Save(path, {u"new"});
    ::CloseHandle(held);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(IndexOf(path), before) << "no new file could take the name";
    EXPECT_EQ(ReadBytes(folder / left), "cut\r\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{left, "list.m3u"}));
    // Once let go, it is left over, and goes.
    Save(path, {u"newer"});
    EXPECT_EQ(ReadBytes(path), "newer\r\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"});
}

// A folder under the hidden name is not removed, and the save still succeeds past it.
TEST(Leftover, AFolderOfThatNameStays) {
    Folder folder;
    const String path = folder / "list.m3u";
    WriteBytes(path, "old\r\n");
    const std::string name = Narrow(os::TempName(String(u"list.m3u")));
    ASSERT_TRUE(::CreateDirectoryW(W(folder / name), nullptr));
    Save(path, {u"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{name, "list.m3u"}));
}

// ASCII letters only; every other byte, UTF-8 included, is left as it is.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Each case sets up a name next to the playlist that the save must leave alone.
TEST(Leftover, OnlyTheNameSpeltAsOursGoes) {
    const std::string ours = Narrow(os::TempName(String(u"list.m3u")));
    const struct {
        const char* what;
        std::string name;
        bool refuseListing;  // the folder's entry cannot be looked up
    } cases[] = {
        {"a user's file of that name in capitals", Upper(ours), false},
        {"one with the hash in capitals", ".list.m3u." + Upper(ours.substr(10, 16)) + ".tmp", false},
        {"the leftover, where the folder tells nothing", ours, true},
    };
    for (const auto& c : cases) {
        Folder folder;
        const String path = folder / "list.m3u";
        WriteBytes(path, "old\r\n");
        WriteBytes(folder / c.name, "mine\r\n");
        // With the folder's listing refused, the name's exact spelling cannot be confirmed, so
        // even the real leftover stays.
        if (c.refuseListing) {
            os::windows::Calls().findFirstFile = [](LPCWSTR, LPWIN32_FIND_DATAW) -> HANDLE {
                return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
            };
        }
        Save(path, {u"new"});
        // Restored on every pass, before the checks, so the next case runs on the real calls.
        os::windows::Calls() = os::windows::RealCalls();
        EXPECT_EQ(ReadBytes(path), "new\r\n") << c.what;
        EXPECT_EQ(ReadBytes(folder / c.name), "mine\r\n") << c.what;
        std::vector<std::string> expected = {c.name, "list.m3u"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.Names(), expected) << c.what;
    }
}

TEST(Leftover, ALongNameKeepsItsSurrogatePairWholeAndGoes) {
    // 205 units, 207 bytes as UTF-8 (which Wine's names are): the pair lies
    // across the 200th unit.
    const String name = String(199, u'a') + u"\U0001F3B5.m3u";
    // The hidden name keeps the 199 letters and drops the pair whole, together with ".m3u", before
    // the hash and ".tmp", instead of splitting the pair at the 200th unit.
    const String made = u"." + String(199, u'a') + u".c6e89dd8dff0628d.tmp";
    Folder folder;
    const String path = folder / name;
    WriteBytes(path, "old\r\n");
    EXPECT_EQ(LeaveNewFile(path, name), Narrow(made));
    EXPECT_EQ(ReadBytes(folder / made), "cut\r\n");
    EXPECT_EQ(folder.Names().size(), 2u);
    Save(path, {u"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    // A missing file reads back as std::nullopt.
    EXPECT_EQ(ReadBytes(folder / made), std::nullopt) << "the next conversion removes it";
    EXPECT_EQ(folder.Names().size(), 1u);
}

// A rewrite in place whose backup outlives it, as a crash between the new
// bytes and the removal leaves it: the next conversion puts the old bytes
// back while the file holds the new ones, and refuses while it holds
// others; a read alone leaves both as they are.
class Interrupted : public testing::Test {
protected:
    // The hard link forces a rewrite in place, and a removal that does nothing leaves
    // ".list.m3u.palvorin-backup" beside the new bytes, as a crash would.
    void SetUp() override {
        WriteBytes(path, "old bytes\r\n");
        // A skip in SetUp skips the whole test.
        if (!::CreateHardLinkW(W(folder / "link.m3u"), W(path), nullptr)) GTEST_SKIP() << "no hard links here";
        os::windows::Calls().deleteFile = [](LPCWSTR) -> BOOL { return TRUE; };  // the backup stays
        Save(path, {u"new"});
        os::windows::Calls() = os::windows::RealCalls();
        // The three names, in the order folder.Names gives them.
        ASSERT_EQ(folder.Names(), (std::vector<std::string>{".list.m3u.palvorin-backup", "link.m3u", "list.m3u"}));
    }
    void TearDown() override { os::windows::Calls() = os::windows::RealCalls(); }
    Folder folder;
    String path = folder / "list.m3u";
};

TEST_F(Interrupted, TheNextConversionPutsTheOldBytesBack) {
    // Converted from the old bytes: the new ones would read "new".
    ConvertOne(path);
    // Both names show the old bytes again, and the backup is gone once they are back.
    EXPECT_EQ(ReadBytes(path), "old bytes\r\n");
    EXPECT_EQ(ReadBytes(folder / "link.m3u"), "old bytes\r\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.m3u", "list.m3u"}));
}

// Only a conversion settles the backup: a load returns the new bytes and leaves all three names.
TEST_F(Interrupted, AReadLeavesTheBackupToTheConversion) {
    TStringList list;
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(Narrow(list.Get(0)), "new");
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{".list.m3u.palvorin-backup", "link.m3u", "list.m3u"}));
}

TEST_F(Interrupted, OtherBytesInTheFileKeepTheBackupAndRefuse) {
    {
        // Through the same file, so that it stays the one the backup names.
        const HANDLE file = ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(file, "theirs\r\n", 8, &written, nullptr);
        ::CloseHandle(file);
    }
    const String backup = folder / ".list.m3u.palvorin-backup";
    // The conversion refuses with both paths in the message and changes nothing.
    EXPECT_EQ(
        Narrow(MessageOf<EFOpenError>([&] { ConvertOne(path); })),
        Narrow(u"Cannot open file \"" + FullPath(path) + u"\". An interrupted conversion left the backup \"" +
               FullPath(backup) + u"\", which no longer fits the file; keep what you need and remove the backup"));
    EXPECT_EQ(ReadBytes(path), "theirs\r\n");
    // Playlist, link and backup all stay.
    EXPECT_EQ(folder.Names().size(), 3u);
}

// Before Vista kernel32 has no SetFileInformationByHandle: a look-up that
// finds nothing gives the older way, which must still move a new file over
// the old one with its attributes, and remove the new file a conversion cut
// short left.
FARPROC FindNothing(const wchar_t*, const char*) noexcept { return nullptr; }

// Built once from a look-up that finds nothing, so the table takes the older paths where a
// function is missing; static, so the returned reference stays valid.
const os::windows::SystemCalls& BeforeVista() {
    static const os::windows::SystemCalls calls = os::windows::RealCallsFrom(FindNothing);
    return calls;
}

TEST(BeforeVista, ANewFileTakesTheOldOnesPlaceAndAttributes) {
    // Guards the test's premise: with the same function as the real table the older way would
    // never run.
    ASSERT_NE(BeforeVista().setFileInformationByHandle, os::windows::RealCalls().setFileInformationByHandle)
        << "the older way would not be what runs";
    const struct {
        const char* what;
        DWORD attributes;
        bool leftover;  // a conversion cut short left its new file
    } cases[] = {
        {"a plain file (the new one is made hidden)", 0, false},
        {"a hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
        {"a leftover beside it", 0, true},
    };
    // Hidden and system are compared; archive is not.
    constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const auto& c : cases) {
        Folder folder;
        const String path = folder / "list.m3u";
        WriteBytes(path, "old\r\n");
        // A case with no attributes makes no call, so only a failed set stops the test.
        ASSERT_TRUE(c.attributes == 0 || ::SetFileAttributesW(W(path), c.attributes));
        if (c.leftover) LeaveNewFile(path);
        // As this file system keeps them.
        const DWORD shown = ::GetFileAttributesW(W(path)) & kShown;
        const std::uint64_t before = IndexOf(path);
        // Installed only around the save; the setup above and the checks below use the real calls.
        os::windows::Calls() = BeforeVista();
        Save(path, {u"new"});
        os::windows::Calls() = os::windows::RealCalls();
        EXPECT_EQ(ReadBytes(path), "new\r\n") << c.what;
        EXPECT_NE(IndexOf(path), before) << c.what << ": a new file, not a rewrite in place";
        EXPECT_EQ(::GetFileAttributesW(W(path)) & kShown, shown) << c.what;
        // No leftover and no other hidden name remain after the older way has run.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"}) << c.what;
    }
}

// Fails the nth call of one kind with the given error; the others go through.
// The calls that do not fail are those of base.
class Fault {
public:
    // Copies the given table into the active one and remembers it, so each armed wrapper forwards
    // the calls that do not fail to it; the destructor puts the real calls back.
    explicit Fault(const os::windows::SystemCalls& calls) {
        base = &calls;
        os::windows::Calls() = calls;
    }
    ~Fault() { os::windows::Calls() = os::windows::RealCalls(); }
    // Static because the wrappers are captureless lambdas that cannot carry state of their own.
    static int remaining;
    static const os::windows::SystemCalls* base;
};
int Fault::remaining = 0;
const os::windows::SystemCalls* Fault::base = &os::windows::RealCalls();

// True exactly once, when the count reaches zero: with remaining at 3, calls 1 and 2 go through,
// call 3 fails, and call 4 onwards sees -1 and goes through again.
bool Due() { return --Fault::remaining == 0; }

struct FaultCase {
    const char* name;
    void (*arm)(os::windows::SystemCalls&);
};

// Each Arm function replaces one member with a wrapper that fails on the due call with a set error
// and otherwise forwards to base; every other member stays as base has it.
void ArmWrite(os::windows::SystemCalls& c) {
    c.writeFile = [](HANDLE h, LPCVOID b, DWORD n, LPDWORD done, LPOVERLAPPED o) -> BOOL {
        if (Due()) return ::SetLastError(ERROR_WRITE_FAULT), FALSE;
        return Fault::base->writeFile(h, b, n, done, o);
    };
}
void ArmFlush(os::windows::SystemCalls& c) {
    c.flushFileBuffers = [](HANDLE h) -> BOOL {
        if (Due()) return ::SetLastError(ERROR_WRITE_FAULT), FALSE;
        return Fault::base->flushFileBuffers(h);
    };
}
void ArmMove(os::windows::SystemCalls& c) {
    c.moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
        if (Due()) return ::SetLastError(ERROR_ACCESS_DENIED), FALSE;
        return Fault::base->moveFileEx(from, to, flags);
    };
}
void ArmEnd(os::windows::SystemCalls& c) {
    c.setEndOfFile = [](HANDLE h) -> BOOL {
        if (Due()) return ::SetLastError(ERROR_WRITE_FAULT), FALSE;
        return Fault::base->setEndOfFile(h);
    };
}
void ArmInfo(os::windows::SystemCalls& c) {
    c.setFileInformationByHandle = [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS k, LPVOID i, DWORD n) -> BOOL {
        if (Due()) return ::SetLastError(ERROR_ACCESS_DENIED), FALSE;
        return Fault::base->setFileInformationByHandle(h, k, i, n);
    };
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The kind of call to fail, whether the playlist has a second hard-linked name, and whether the
// before-Vista table is the base.
class Faults : public testing::TestWithParam<std::tuple<FaultCase, bool, bool>> {};

// Every call of the kind failed in turn, until a run meets no failure: each
// run ends with the old bytes or the new ones, never a mix, and no stray name.
TEST_P(Faults, LeaveTheOldBytesOrTheNew) {
    const auto& [fault, linked, beforeVista] = GetParam();
    const std::string oldBytes = "old content, longer than the new\r\n";
    // Run n fails the nth call of the kind, beginning with the first.
    for (int n = 1; n < 50; ++n) {
        Folder folder;
        const String path = folder / "list.m3u";
        WriteBytes(path, oldBytes);
        std::vector<std::string> names{"list.m3u"};
        if (linked) {
            if (!::CreateHardLinkW(W(folder / "link.m3u"), W(path), nullptr)) GTEST_SKIP() << "no hard links here";
            // Put first, matching the order of folder.Names, as "link.m3u" sorts before
            // "list.m3u".
            names.insert(names.begin(), "link.m3u");
        }
        Fault guard(beforeVista ? BeforeVista() : os::windows::RealCalls());
        // Set after the guard and before arming, so that no call made while installing is counted.
        Fault::remaining = n;
        fault.arm(os::windows::Calls());
        const String message = MessageOf<EWriteError>([&] { Save(path, {u"new"}); });
        // A count at or below zero shows the nth call was reached and failed; otherwise the save
        // made fewer calls of this kind than n.
        const bool hit = Fault::remaining <= 0;
        os::windows::Calls() = os::windows::RealCalls();
        if (message == u"(nothing raised)") {
            EXPECT_EQ(ReadBytes(path), "new\r\n") << "call " << n;
        } else {
            EXPECT_EQ(Narrow(message), "Stream write error") << "call " << n;
            // A failed save must leave the old bytes whole; as they are longer than the new ones,
            // any mix of old and new would show.
            EXPECT_EQ(ReadBytes(path), oldBytes) << "call " << n;
        }
        // Whether the save succeeded or not, no hidden name may be left beside the playlist.
        EXPECT_EQ(folder.Names(), names) << "call " << n;
        // A run whose call count never reached n had no failure, so every earlier n has already
        // been covered.
        if (!hit) return;
    }
    // Reached only if each of the 49 runs met its failure.
    FAIL() << "the failures never ran out";
}

INSTANTIATE_TEST_SUITE_P(Windows, Faults,
                         testing::Combine(testing::Values(FaultCase{"write", ArmWrite}, FaultCase{"flush", ArmFlush},
                                                          FaultCase{"move", ArmMove}, FaultCase{"end", ArmEnd},
                                                          FaultCase{"info", ArmInfo}),
                                          testing::Bool(), testing::Bool()),
                         [](const auto& info) {
                             // The fault name with the link and table flags:
                             // "move_linked_beforeVista", or "write_single" for the plain case.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_linked" : "_single") +
                                    (std::get<2>(info.param) ? "_beforeVista" : "");
                         });

}  // namespace
