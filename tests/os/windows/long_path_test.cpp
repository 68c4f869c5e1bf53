// Paths of MAX_PATH and longer: the form in which they reach the system's
// file calls, and whole conversions and refusals at such depths. Wine
// takes long paths without \\?\ too, so the form is checked by itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/windows/FileChecks.h"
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

std::string Narrow(const String& text) { return Utf8FromString(text); }

String Prefixed(const String& full) { return u"\\\\?\\" + full; }

// A path under folder of about length characters, in folders of 100.
String Deep(const String& folder, std::size_t length, const char* name) {
    String path = folder;
    while (path.size() + 1 + std::char_traits<char>::length(name) < length) path += u"\\" + String(100, u'd');
    return path + u"\\" + Ascii(name);
}

// Its folders, made through \\?\ as a system with the limit needs.
void MakeFolders(const String& path) {
    for (std::size_t at = path.find(u'\\', 3); at != String::npos; at = path.find(u'\\', at + 1)) {
        ::CreateDirectoryW(W(Prefixed(path.substr(0, at))), nullptr);
    }
}

// A folder and all it holds, removed through \\?\ at the end.
class Tree {
public:
    explicit Tree(const String& path) : path_(path) {}
    ~Tree() { winfix::RemoveTree(Prefixed(path_)); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

private:
    String path_;
};

struct FormCase {
    const char* name;
    String given;
    String expected;  // empty: the path as given
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class SystemForm : public testing::TestWithParam<FormCase> {};

TEST_P(SystemForm, IsTheFullFormBehindThePrefixFromMaxPathOn) {
    const FormCase& c = GetParam();
    EXPECT_EQ(Narrow(os::windows::SystemPath(c.given).Text()), Narrow(c.expected.empty() ? c.given : c.expected));
}

const String kLong(300, u'n');
// The most that still goes as given: 259 characters and the terminator.
const String kLast = u"C:\\" + String(MAX_PATH - 4, u'x');

INSTANTIATE_TEST_SUITE_P(
    Windows, SystemForm,
    testing::Values(FormCase{"short", u"C:\\music\\list.m3u", u""},
                    FormCase{"short_unnormalised", u"C:/music/../music/./list.m3u", u""},
                    FormCase{"relative", u"list.m3u", u""}, FormCase{"short_unc", u"\\\\server\\share\\list.m3u", u""},
                    FormCase{"last_unprefixed", kLast, u""},
                    FormCase{"first_prefixed", kLast + u"x", Prefixed(kLast + u"x")},
                    FormCase{"long", u"C:\\" + kLong + u"\\list.m3u", Prefixed(u"C:\\" + kLong + u"\\list.m3u")},
                    // What \\?\ no longer does, done first: separators,
                    // dot folders, a trailing dot and blank.
                    FormCase{"long_unnormalised", u"C:/" + kLong + u"/x/../.\\list.m3u. ",
                             Prefixed(u"C:\\" + kLong + u"\\list.m3u")},
                    FormCase{"long_relative", kLong + u"\\list.m3u", Prefixed(FullPath(kLong + u"\\list.m3u"))},
                    FormCase{"long_unc", u"\\\\server\\share\\" + kLong, u"\\\\?\\UNC\\server\\share\\" + kLong},
                    FormCase{"long_unc_slashes", u"//server/share/" + kLong, u"\\\\?\\UNC\\server\\share\\" + kLong},
                    FormCase{"prefixed_already", Prefixed(u"C:\\" + kLong + u"\\.\\x"), u""},
                    FormCase{"device", u"\\\\.\\NUL", u""}),
    [](const auto& info) { return std::string(info.param.name); });

class DeepPlaylist : public testing::TestWithParam<bool> {};

// Replaced by a new file, and, with a second name, rewritten in place
// behind a backup: every name made beside it is longer still.
TEST_P(DeepPlaylist, IsConverted) {
    Folder folder;
    const Tree tree(folder / "d");
    const String path = Deep(folder / "d", 320, "list.m3u");
    ASSERT_GE(path.size(), 300u);
    MakeFolders(path);
    WriteBytes(Prefixed(path), "caf\xc3\xa9\n\xc3\x84r\n");
    if (GetParam() && !::CreateHardLinkW(W(Prefixed(path + u"2")), W(Prefixed(path)), nullptr)) {
        GTEST_SKIP() << "no hard links here";
    }
    ConvertOne(path);
    EXPECT_EQ(ReadBytes(Prefixed(path)), "cafe\r\nAr\r\n");
    if (GetParam()) {
        EXPECT_EQ(ReadBytes(Prefixed(path + u"2")), "cafe\r\nAr\r\n");
    }
    // Nothing left beside it.
    std::vector<String> names;
    WIN32_FIND_DATAW found;
    const String there = Prefixed(path.substr(0, path.rfind(u'\\')));
    const HANDLE search = ::FindFirstFileW(W(there + u"\\*"), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const String name(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != u"." && name != u"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    EXPECT_EQ(names.size(), GetParam() ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Windows, DeepPlaylist, testing::Bool(),
                         [](const auto& info) { return info.param ? "linked" : "single"; });

TEST(DeepPlaylist, TheErrorNamesThePathAsGiven) {
    Folder folder;
    const Tree tree(folder / "d");
    const String missing = Deep(folder / "d", 320, "missing.m3u");
    MakeFolders(missing);
    const String noFolder = missing.substr(0, missing.rfind(u'\\')) + u"\\none\\list.m3u";
    struct {
        String path;
        const char16_t* pattern;
        DWORD code;
    } const cases[] = {
        {missing, u"Cannot open file \"", ERROR_FILE_NOT_FOUND},
        {noFolder, u"Cannot create file \"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        String message = u"(nothing raised)";
        try {
            TStringList list;
            if (c.code == ERROR_FILE_NOT_FOUND) {
                list.LoadFromFile(c.path);
            } else {
                list.Add(u"x");
                list.SaveToFile(c.path, TEncoding::ASCII());
            }
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(Narrow(message), Narrow(c.pattern + c.path + u"\". " + SystemText(c.code)));
    }
}

// Through Wine's folder for UNC names (dosdevices\unc\SERVER\SHARE), which
// only Wine has: there the deep folders are made and the bytes read back.
TEST(DeepPlaylist, IsConvertedUnderAUncName) {
    wchar_t prefix[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || prefix[0] != L'/') GTEST_SKIP() << "not under Wine";
    String unix(reinterpret_cast<const char16_t*>(prefix), length);
    for (char16_t& c : unix) c = c == u'/' ? u'\\' : c;
    const String server = u"palvorin-" + Ascii(std::to_string(::GetCurrentProcessId()));
    const String mirror = u"Z:" + unix + u"\\dosdevices\\unc\\" + server;
    const String unc = u"\\\\" + server + u"\\share";
    const Tree tree(mirror);
    const String path = Deep(unc, 320, "list.m3u");
    const String there = mirror + u"\\share" + path.substr(unc.size());
    MakeFolders(there);
    WriteBytes(Prefixed(there), "caf\xc3\xa9\n");
    if (!ReadBytes(Prefixed(u"UNC\\" + path.substr(2)))) GTEST_SKIP() << "this Wine has no UNC folder";
    ConvertOne(path);
    EXPECT_EQ(ReadBytes(Prefixed(there)), "cafe\r\n");
}

}  // namespace
