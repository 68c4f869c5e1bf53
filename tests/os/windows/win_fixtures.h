// Real files for the Windows tests: a fresh folder, bytes in and out, and
// the system's own error texts to compare with.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/ConversionRun.h"
#include "rtl/Classes.h"
#include "rtl/System.h"

namespace winfix {

// The run behind "Convert" over one playlist.
inline void ConvertOne(const String& path) {
    // ConvertPlaylists takes a list of playlist paths; this one holds only the given path, so the
    // run converts just that file.
    TStringList list;
    list.Add(path);
    ConvertPlaylists(list);
}

// Reuses the String's 16-bit units as wchar_t, which is 16 bits on Windows; the pointer is valid
// only while the String lives unchanged.
inline const wchar_t* W(const String& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Each byte becomes one UTF-16 unit, so ASCII text, such as the digits from std::to_string, comes
// out unchanged.
inline String Ascii(std::string_view text) { return String(text.begin(), text.end()); }

// FormatMessageW's text for the code, trimmed as the messages trim it.
inline String SystemText(DWORD code) {
    wchar_t buffer[256];
    // Language 0 lets the system pick the message language. The returned length leaves out the
    // terminator, and it is 0 when no text is found.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          buffer, 256, nullptr);
    // A zero length from a failed lookup gives an empty String, and the trim loop below then does
    // nothing.
    String text(reinterpret_cast<const char16_t*>(buffer), length);
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
    return text;
}

inline String FullPath(const String& path) {
    wchar_t buffer[4096];
    const DWORD length = ::GetFullPathNameW(W(path), 4096, buffer, nullptr);
    return String(reinterpret_cast<const char16_t*>(buffer), length);
}

inline std::optional<std::string> ReadBytes(const String& path) {
    // The sharing flags let a test read a file that the program still holds open for writing or
    // deleting.
    const HANDLE file = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // nullopt means the file could not be opened, which is different from an existing empty file.
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    // The loop ends when ReadFile fails or reports 0 bytes at the end of the file.
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

inline void WriteBytes(const String& path, std::string_view bytes) {
    // CREATE_ALWAYS truncates an existing file, so the file ends up holding exactly these bytes.
    const HANDLE file =
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // An ASSERT in a void helper returns only from this helper, so the calling test goes on
    // running.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // The check comes after CloseHandle, so a failed write does not leave the handle open.
    ASSERT_TRUE(ok && written == bytes.size());
}

// A folder and all it holds, read-only ones too.
inline void RemoveTree(const String& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(W(folder + u"\\*"), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const String name(reinterpret_cast<const char16_t*>(found.cFileName));
            if (name == u"." || name == u"..") continue;
            const String path = folder + u"\\" + name;
            ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
            // Subfolders are emptied and removed first, because RemoveDirectoryW below only
            // removes an empty folder.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                ::DeleteFileW(W(path));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(W(folder));
}

// A fresh folder under the temporary one, removed with all it holds.
class Folder {
public:
    Folder() {
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        // The serial is shared by all Folders in the process. If a directory with the candidate
        // name cannot be created, the loop tries the next number.
        static unsigned serial = 0;
        for (;;) {
            path_ = String(reinterpret_cast<const char16_t*>(temp)) + u"palvorin-" +
                    Ascii(std::to_string(::GetCurrentProcessId())) + u"-" + Ascii(std::to_string(++serial));
            if (::CreateDirectoryW(W(path_), nullptr)) break;
        }
    }
    ~Folder() { RemoveTree(path_); }
    // Copies are not allowed, so only one destructor removes the folder.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Only builds the path of an entry inside the folder and creates nothing.
    String operator/(std::string_view name) const { return path_ + u"\\" + Ascii(name); }
    String operator/(const String& name) const { return path_ + u"\\" + name; }

    // The names in it, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(W(path_ + u"\\*"), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            // Each UTF-16 unit is narrowed to one char, so an ASCII name comes out as spelled.
            const std::wstring name(found.cFileName);
            if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        // Sorting makes the result independent of the order in which the search returns entries.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    String path_;
};

}  // namespace winfix
