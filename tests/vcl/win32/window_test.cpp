// The Win32 main window, read back through the system: its frame, font,
// controls, IDs and the keys the dialog manager handles. Runs under Wine on
// a display; no box is brought up.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "vcl/win32/Native.h"

namespace {

std::wstring TextOf(HWND hwnd) {
    wchar_t text[256];
    return std::wstring(text, static_cast<std::size_t>(GetWindowTextW(hwnd, text, 256)));
}

// GetWindowRect gives screen coordinates; MapWindowPoints converts both corners, as two POINTs,
// into the parent's client coordinates.
RECT ClientBounds(HWND control) {
    RECT bounds;
    GetWindowRect(control, &bounds);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// Handles everything queued without waiting for more, so focus from SetForegroundWindow and posted
// drops take effect before the checks.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        window = Native(form.get());
        form->Show();
        SetForegroundWindow(window);
        // Pumped after the form is brought forward so that the focus the tab test reads has
        // settled.
        Pump();
    }

public:
    // Public so that the timer callback, a free function, can reach the form through BoxDrop's
    // test pointer.
    TForm1* Form() const { return form.get(); }

protected:
    std::unique_ptr<TForm1> form;
    HWND window = nullptr;
};

TEST_F(Win32Window, FrameCaptionAndFont) {
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 299);
    EXPECT_EQ(client.bottom, 281);
    EXPECT_EQ(TextOf(window), L"Palvorin");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Neither a maximize box nor a sizing frame: the window keeps the layout's size.
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    for (HWND control : {Native(form->Label1), Native(form->ListBox1), Native(form->Button1), Native(form->Button2)}) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW face{};
        GetObjectW(font, sizeof face, &face);
        // A negative lfHeight gives the character height, not the cell height.
        EXPECT_EQ(face.lfHeight, -11);
        EXPECT_STREQ(face.lfFaceName, L"Tahoma");
    }
}

TEST_F(Win32Window, ControlsWhereTheLayoutPutsThemWithIdsPastOkAndCancel) {
    struct Case {
        TControl* control;
        RECT bounds;
        const wchar_t* text;
    } const cases[] = {
        {form->ListBox1, {8, 24, 289, 241}, L""},
        {form->Button1, {8, 247, 83, 272}, L"Add files..."},
        {form->Button2, {214, 247, 289, 272}, L"Convert"},
    };
    for (const Case& c : cases) {
        HWND hwnd = Native(c.control);
        const RECT bounds = ClientBounds(hwnd);
        EXPECT_EQ(bounds.left, c.bounds.left) << TextOf(hwnd).size();
        EXPECT_EQ(bounds.top, c.bounds.top);
        EXPECT_EQ(bounds.right, c.bounds.right);
        EXPECT_EQ(bounds.bottom, c.bounds.bottom);
        EXPECT_EQ(TextOf(hwnd), c.text);
        // IDs from 100 up cannot equal IDOK (1) or IDCANCEL (2), the commands the dialog manager
        // sends for Enter and Esc.
        EXPECT_GE(GetDlgCtrlID(hwnd), 100);
    }
    // The label keeps its place and takes the size of its text.
    const RECT label = ClientBounds(Native(form->Label1));
    EXPECT_EQ(label.left, 8);
    EXPECT_EQ(label.top, 8);
    EXPECT_GT(label.right, 8);
    EXPECT_EQ(TextOf(Native(form->Label1)), L"Files:");

    HWND list = Native(form->ListBox1);
    const auto listStyle = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
    // Without LBS_NOINTEGRALHEIGHT the list would shrink to a whole number of items instead of
    // keeping the layout's height.
    EXPECT_TRUE(listStyle & LBS_NOINTEGRALHEIGHT);
    EXPECT_FALSE(listStyle & WS_HSCROLL);
    EXPECT_FALSE(listStyle & LBS_SORT);
    EXPECT_FALSE(listStyle & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 13);

    // A vertical scroll bar once the items do not fit, never one across.
    const auto scrollBars = [&] {
        return static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE)) & (WS_VSCROLL | WS_HSCROLL);
    };
    form->ListBox1->Items->SetText(u"one.m3u\r\n");
    EXPECT_EQ(scrollBars(), 0u);
    String many;
    // 30 items of 13 pixels need 390 pixels against a list 217 high, and each is 124 characters
    // wide, yet only a vertical bar may appear.
    for (int i = 0; i < 30; ++i) many += String(120, static_cast<char16_t>(u'a' + i % 26)) + u".m3u\r\n";
    form->ListBox1->Items->SetText(many);
    EXPECT_EQ(scrollBars(), static_cast<DWORD>(WS_VSCROLL));
    EXPECT_EQ(form->ListBox1->Items->Count(), 30);
}

TEST_F(Win32Window, TabGoesListAddConvertAndTheLabelTakesNoFocus) {
    HWND order[] = {Native(form->ListBox1), Native(form->Button1), Native(form->Button2)};
    // SetUp leaves the focus in the list; tabbing goes list, Add, Convert, and back to the list.
    EXPECT_EQ(GetFocus(), order[0]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetNextDlgTabItem(window, order[i], FALSE), order[(i + 1) % 3]) << i;
}

// Enter and Esc in the list click nothing; Esc on Convert clicks nothing; Enter clicks the focused
// button once, Convert or Add.
TEST_F(Win32Window, EnterAndEscapeFromTheDialogManagerPressNothingInTheList) {
    form->ListBox1->Items->SetText(u"a.m3u\r\nb.m3u\r\n");
    int clicks = 0;
    // Counting handlers replace both buttons' own, so no open dialog or conversion starts.
    form->Button1->OnClick = [&](TObject*) { ++clicks; };
    form->Button2->OnClick = [&](TObject*) { ++clicks; };
    struct Case {
        HWND focus;
        WPARAM command;
        int clicks;
    } const cases[] = {
        {Native(form->ListBox1), IDOK, 0}, {Native(form->ListBox1), IDCANCEL, 0}, {Native(form->Button2), IDCANCEL, 0},
        {Native(form->Button2), IDOK, 1},  {Native(form->Button1), IDOK, 1},
    };
    for (const Case& c : cases) {
        clicks = 0;
        SetFocus(c.focus);
        // What IsDialogMessage sends for Enter and Esc in a window that is no dialog.
        SendMessageW(window, WM_COMMAND, c.command, 0);
        EXPECT_EQ(clicks, c.clicks) << c.command;
    }
    EXPECT_EQ(form->ListBox1->Items->Count(), 2);
}

// A drop as the shell hands one over: a DROPFILES header, then each name
// ended by a NUL and one more NUL, in memory from GlobalAlloc that the
// window releases.
HDROP DropOf(const std::vector<std::wstring>& names) {
    // Starts at 1 for the closing NUL; {"ab"} takes 1 + 3 = 4 characters.
    std::size_t chars = 1;
    for (const std::wstring& name : names) chars += name.size() + 1;
    // GHND gives zeroed memory, so the header's other fields and the closing NUL are already zero.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // The names start right after the header, and fWide marks them as UTF-16.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(header + 1);
    for (const std::wstring& name : names) {
        std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        text += name.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

std::vector<std::wstring> Items(TStrings& strings) {
    std::vector<std::wstring> items;
    for (int i = 0; i < strings.Count(); ++i)
        items.emplace_back(reinterpret_cast<const wchar_t*>(strings.Get(i).c_str()), strings.Get(i).size());
    return items;
}

// A folder of playlists a and b and a folder sub to drop.
class Win32Drops : public Win32Window {
protected:
    // Each playlist holds "x\n", while sub is a folder; the base SetUp runs last, so the form
    // comes up after the files exist.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"palvorin-drops-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW(In(L"sub").c_str(), nullptr);
        for (const wchar_t* name : {L"a.m3u", L"b.m3u"}) {
            HANDLE file = CreateFileW(In(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, "x\n", 2, &written, nullptr);
            CloseHandle(file);
        }
        Win32Window::SetUp();
    }

    void TearDown() override {
        // The form goes first; then the files, sub and the folder, since a directory must be empty
        // before RemoveDirectoryW takes it.
        form.reset();
        for (const wchar_t* name : {L"a.m3u", L"b.m3u"}) DeleteFileW(In(name).c_str());
        RemoveDirectoryW(In(L"sub").c_str());
        RemoveDirectoryW(folder.c_str());
    }

public:
    std::wstring In(const std::wstring& name) const { return folder + L"\\" + name; }

protected:
    void DropNow(const std::vector<std::wstring>& names) {
        // Sent, so the drop has been handled when DropNow returns.
        SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(names)), 0);
    }

    std::wstring folder;
};

TEST_F(Win32Drops, DroppedFilesReplaceTheListInTheirOrderEachOnceWithoutFolders) {
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    form->ListBox1->Items->SetText(u"old.m3u\r\n");
    SendMessageW(Native(form->ListBox1), LB_SETCURSEL, 0, 0);
    // sub is a folder, b repeats and new.m3u does not exist: the list keeps b, a and new.m3u, in
    // that order.
    DropNow({In(L"b.m3u"), In(L"sub"), In(L"a.m3u"), In(L"b.m3u"), In(L"new.m3u")});
    EXPECT_EQ(Items(*form->ListBox1->Items), (std::vector<std::wstring>{In(L"b.m3u"), In(L"a.m3u"), In(L"new.m3u")}));
    EXPECT_EQ(SendMessageW(Native(form->ListBox1), LB_GETCURSEL, 0, 0), LB_ERR) << "an item is selected";

    // Nothing but a folder: nothing to take, the list stays.
    DropNow({In(L"sub")});
    EXPECT_EQ(form->ListBox1->Items->Count(), 3);
}

// The box that ends a run is up while the run's drop arrives: it was posted
// while the run held the thread. Neither it nor one sent while the box is up
// is taken; once the run has returned, a drop is.
struct BoxDrop {
    Win32Drops* test;
    int boxes = 0;
    int ticks = 0;
}* boxDrop = nullptr;

// On the first tick with a box up, sends a drop to the form, so it is handled inside the box's
// loop, then clicks OK; a box still up after 100 ticks, about five seconds, is closed with
// IDCANCEL.
void CALLBACK DropOnTheFormWhileABoxIsUp(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            wchar_t name[16];
            if (!IsWindowVisible(hwnd) || !GetClassNameW(hwnd, name, 16) || std::wstring(name) != L"#32770")
                return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    if (++boxDrop->ticks == 1) {
        ++boxDrop->boxes;
        SendMessageW(Native(boxDrop->test->Form()), WM_DROPFILES,
                     reinterpret_cast<WPARAM>(DropOf({boxDrop->test->In(L"b.m3u")})), 0);
        if (HWND ok = FindWindowExW(box, nullptr, L"Button", L"OK")) PostMessageW(ok, BM_CLICK, 0, 0);
    } else if (boxDrop->ticks > 100) {
        EndDialog(box, IDCANCEL);
    }
}

TEST_F(Win32Drops, NoDropIsTakenWhileAConversionRuns) {
    const std::vector<std::vector<std::wstring>> lists = {{In(L"a.m3u")}, {In(L"a.m3u"), In(L"gone.m3u")}};
    for (const std::vector<std::wstring>& list : lists) {
        SCOPED_TRACE(list.size());
        String text;
        for (const std::wstring& path : list)
            text += String(reinterpret_cast<const char16_t*>(path.c_str()), path.size()) + u"\r\n";
        form->ListBox1->Items->SetText(text);
        // Posted before the run starts, so it waits in the queue while Button2's click holds the
        // thread.
        PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({In(L"b.m3u")})), 0);
        BoxDrop seen{this};
        boxDrop = &seen;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, DropOnTheFormWhileABoxIsUp);
        form->Button2->Click();
        KillTimer(nullptr, timer);
        boxDrop = nullptr;
        // Handles whatever was left in the queue once the run has returned; the list must still be
        // the one set above.
        Pump();
        EXPECT_EQ(seen.boxes, 1);
        EXPECT_EQ(Items(*form->ListBox1->Items), list);
    }
    // With no run going, a drop replaces the list.
    DropNow({In(L"b.m3u")});
    EXPECT_EQ(Items(*form->ListBox1->Items), std::vector<std::wstring>{In(L"b.m3u")});
}

// As the cases show: the file name up to its first dot, the first letter upper case and the rest
// lower, É included; dots in folders do not count, and an empty path gives an empty title.
TEST(Win32Title, FromTheExecutablesFileName) {
    struct Case {
        String path, title;
    } const cases[] = {
        {u"C:\\X.EXE", u"X"},
        {u"C:\\bin\\report.old.final.exe", u"report"},
        {u"D:\\PlayList.Fixer.exe", u"Playlist"},
        {u"\\\\server\\share\\PALVORIN.EXE", u"Palvorin"},
        {u"C:\\dir.d\\\u00C9T\u00C9.exe", u"\u00C9t\u00E9"},
        {u"", u""},
    };
    // The size is streamed on failure, since the String itself is not printed.
    for (const Case& c : cases) EXPECT_TRUE(ApplicationTitleOf(c.path) == c.title) << c.path.size();
}

}  // namespace
