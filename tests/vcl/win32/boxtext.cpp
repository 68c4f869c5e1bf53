// For the Windows smoke run: prints, as UTF-8, the texts of the controls of
// the visible dialog-class window with the caption given, one a line; exit
// code 1 when there is none. X cannot read what Wine draws in a box.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

BOOL CALLBACK PrintText(HWND child, LPARAM) {
    wchar_t text[4096];
    if (GetWindowTextW(child, text, 4096) > 0) std::printf("%s\n", Utf8(text).c_str());
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HWND box = FindWindowW(L"#32770", argv[1]);
    if (!box || !IsWindowVisible(box)) return 1;
    EnumChildWindows(box, PrintText, 0);
    return 0;
}
