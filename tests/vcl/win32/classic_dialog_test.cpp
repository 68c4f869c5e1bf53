// Windows before Vista, in a Wine prefix set to Windows XP
// (tests/vcl/CMakeLists.txt): "Add files..." brings up the classic open
// dialog, GetOpenFileNameW, whose settings are read where the backend
// calls it, and names are typed into it from a timer in its own modal
// loop; "Completed" comes in the message form. From Vista on, the classic
// dialog does not come up.
#include <windows.h>

#include <cderr.h>
#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "vcl/win32/Native.h"

namespace {

// Sizes the buffer from GetWindowTextLengthW plus one for the NUL, then trims it to the count
// GetWindowTextW really copied, so the result never carries trailing NULs when the text turns out
// shorter than reported.
std::wstring TextOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Names longer than 63 characters are cut; the names compared here, such as "#32770", "Button" and
// "Static", are far shorter.
std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64];
    return std::wstring(name, static_cast<std::size_t>(GetClassNameW(hwnd, name, 64)));
}

// Takes exactly text.size() characters from vcl::Wide's pointer, so the length comes from the
// String and not from a terminating NUL.
std::wstring Wide(const String& text) { return std::wstring(vcl::Wide(text), text.size()); }

// What the backend handed the dialog, and what came of it.
struct Call {
    // A copy of the structure as the backend passed it, taken before Watched swaps the buffer; its
    // pointers still point into the backend's memory, so the tests only compare them or test them
    // for null.
    OPENFILENAMEW settings{};
    std::wstring filter;     // the pairs, each part ended by a NUL
    std::wstring startName;  // the buffer's text at the start
    std::wstring defaultExt;
    // result is what GetOpenFileNameW returned; error is CommDlgExtendedError read straight after
    // it, 0 both on success and on a plain Cancel.
    BOOL result = FALSE;
    DWORD error = 0;
    bool wroteBeyond = false;  // past nMaxFile
};
// One entry per Watched call, in call order; SetUp and the Vista test clear it, and the tests read
// back() for the latest call.
std::vector<Call> calls;
// A smaller buffer than the backend's, where nonzero.
DWORD smallerBuffer = 0;

// Runs the real dialog on a copy of the buffer with room behind it, so
// that a write past its end shows instead of breaking the heap.
BOOL WINAPI Watched(OPENFILENAMEW* settings) {
    // The texts are copied before the dialog runs, because the dialog rewrites lpstrFile with the
    // selection.
    Call call;
    call.settings = *settings;
    // Walks the filter list part by part until an empty part; each part keeps its NUL, so "M3U
    // Playlist", NUL, "*.m3u", NUL gives 12 + 1 + 5 + 1 = 19 characters.
    for (const wchar_t* part = settings->lpstrFilter; part && *part; part += std::wcslen(part) + 1)
        call.filter += std::wstring(part) + L'\0';
    call.startName = settings->lpstrFile;
    call.defaultExt = settings->lpstrDefExt ? settings->lpstrDefExt : L"";

    wchar_t* const buffer = settings->lpstrFile;
    const DWORD size = settings->nMaxFile;
    // given is the length the dialog is told; a nonzero smallerBuffer shrinks it without touching
    // the backend's own buffer.
    const DWORD given = smallerBuffer ? smallerBuffer : size;
    // Twice the backend's size, all '#', so a character other than '#' anywhere from index given
    // to the end was written past nMaxFile; with the backend's 65519 that is 131038 characters.
    std::vector<wchar_t> roomy(2 * static_cast<std::size_t>(size), L'#');
    std::copy(buffer, buffer + given, roomy.begin());
    settings->lpstrFile = roomy.data();
    settings->nMaxFile = given;
    // The dialog's modal loop runs inside this call, and it is there that While's timer calls
    // Tick.
    call.result = GetOpenFileNameW(settings);
    // Read at once, before any other common-dialog call can replace the error.
    call.error = CommDlgExtendedError();
    call.wroteBeyond = std::any_of(roomy.begin() + given, roomy.end(), [](wchar_t c) { return c != L'#'; });
    // Only the first given characters go back, then pointer and size are restored, so the backend
    // reads its own buffer as if it had called the dialog itself.
    std::copy(roomy.begin(), roomy.begin() + given, buffer);
    settings->lpstrFile = buffer;
    settings->nMaxFile = size;
    calls.push_back(call);
    return call.result;
}

// What the dialog showed when it came up.
struct Seen {
    int dialogs = 0;
    std::vector<std::wstring> children;  // the visible ones, "class: text"
    std::wstring nameBox;
    std::wstring folder;
    bool ownerEnabled = true;
    bool done = false;  // the action was taken, not the watchdog's
};

// Ok clicks the OK button, Cancel the Cancel button, CloseBox sends SC_CLOSE as the caption's
// close box does.
enum class End { Ok, Cancel, CloseBox };
struct Action {
    std::wstring typed;  // into the name box, if any, before OK
    End end;
};

// Shared between While and Tick through the global drive, since a thread timer callback gets no
// user data; dialog is the handle last seen, ticks counts timer calls after the action.
struct Drive {
    Action action;
    HWND owner;
    Seen seen;
    HWND dialog = nullptr;
    int ticks = 0;  // since the action
};
// Non-null only while While runs.
Drive* drive = nullptr;

// The one dialog-class window of the thread that is up, or null.
HWND DialogUp() {
    // The callback stops at the first visible window of class "#32770" by returning FALSE after
    // writing it through the LPARAM; with none, found stays null.
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The Explorer-style open dialog keeps its name field in the combo box cmb13; where that is
// absent, the edit edt1 is used.
HWND NameBox(HWND dialog) {
    HWND box = GetDlgItem(dialog, cmb13);
    return box ? box : GetDlgItem(dialog, edt1);
}

// Runs every 50 ms from whichever message loop the thread is in, the dialog's modal loop included;
// a dialog's first sighting only records its handle, the next tick reads it and acts, and later
// ticks count toward the watchdog.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Drive& d = *drive;
    HWND dialog = DialogUp();
    // With no dialog up nothing advances, so the watchdog counts only while a dialog is up.
    if (!dialog) return;
    // Only the first dialog gets the action: for a later handle, done is already set, so that
    // dialog is left to the watchdog.
    if (dialog != d.dialog) {
        // Read it once it has settled.
        d.dialog = dialog;
        ++d.seen.dialogs;
        return;
    }
    if (!d.seen.done) {
        d.seen.done = true;
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM out) -> BOOL {
                if (IsWindowVisible(child))
                    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(ClassOf(child) + L": " +
                                                                                 TextOf(child));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&d.seen.children));
        d.seen.nameBox = TextOf(NameBox(dialog));
        wchar_t folder[MAX_PATH] = L"";
        // CDM_GETFOLDERPATH has the open dialog write its current folder into folder, at most
        // MAX_PATH characters.
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        d.seen.folder = folder;
        // A modal dialog disables its owner, so true here means the main window still takes input.
        d.seen.ownerEnabled = IsWindowEnabled(d.owner) != FALSE;
        switch (d.action.end) {
        case End::Ok:
            // An empty typed leaves the name box as the dialog filled it, the start name included.
            if (!d.action.typed.empty()) SetWindowTextW(NameBox(dialog), d.action.typed.c_str());
            // Posted rather than sent, so the click is handled by the dialog's own loop after Tick
            // returns, not from inside the timer callback.
            PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            break;
        case End::Cancel:
            PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
            break;
        case End::CloseBox:
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        return;
    }
    // Still up long after: the test fails, but does not hang.
    if (++d.ticks > 200) {
        d.seen.done = false;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// Installs drive and a thread timer with no window, runs show, which returns only once its dialog
// has closed, then removes both; drive must be cleared because d ends with this call.
Seen While(const Action& action, HWND owner, const std::function<void()>& show) {
    Drive d{action, owner, {}};
    drive = &d;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
    show();
    KillTimer(nullptr, timer);
    drive = nullptr;
    return d.seen;
}

std::vector<std::wstring> Items(TStrings& strings) {
    std::vector<std::wstring> items;
    for (int i = 0; i < strings.Count(); ++i) items.push_back(Wide(strings.Get(i)));
    return items;
}

class Win32BeforeVista : public ::testing::Test {
protected:
    // Stops the test at once on Vista or later, where the classic dialog does not come up; the
    // folder name carries the process id so that separate runs do not share files.
    void SetUp() override {
        ASSERT_FALSE(vcl::SystemIsVistaOrLater()) << "the prefix is not set to Windows XP";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"palvorin-classic-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        for (const wchar_t* name : {L"a.m3u", L"b.m3u"}) {
            HANDLE file =
                CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(file);
        }
        // TearDown goes back to the temp path before it removes the folder, since a working
        // directory cannot be removed.
        SetCurrentDirectoryW(folder.c_str());
        calls.clear();
        smallerBuffer = 0;
        // Every classic open call the backend makes now passes through Watched; TearDown puts
        // GetOpenFileNameW back.
        vcl::ClassicOpenDialog = Watched;
        Application->Initialize();
        form = std::make_unique<TForm1>();
        window = Native(form.get());
        form->Show();
        SetForegroundWindow(window);
    }

    void TearDown() override {
        vcl::ClassicOpenDialog = GetOpenFileNameW;
        form.reset();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        SetCurrentDirectoryW(temp);
        for (const wchar_t* name : {L"a.m3u", L"b.m3u"}) DeleteFileW((folder + L"\\" + name).c_str());
        // RemoveDirectoryW removes only empty directories, so both files are deleted first.
        RemoveDirectoryW(folder.c_str());
    }

    Seen AddFiles(const Action& action) {
        return While(action, window, [&] { form->Button1->Click(); });
    }

    std::wstring In(const std::wstring& name) const { return folder + L"\\" + name; }

    // As after a selection of that name in the folder, where the next use
    // then starts; the list holds it.
    void StartIn(const std::wstring& name) {
        const std::wstring path = In(name);
        // wchar_t is 16 bits on Windows, so the cast keeps the UTF-16 code units as they are.
        form->OpenDialog1->FileName = String(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
        form->ListBox1->Items->SetText(form->OpenDialog1->FileName + u"\r\n");
    }

    std::wstring folder;
    std::unique_ptr<TForm1> form;
    HWND window = nullptr;
};

TEST_F(Win32BeforeVista, AddFilesBringsUpTheClassicDialogWithTheLayoutsSettings) {
    const Seen seen = AddFiles({L"", End::Cancel});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(seen.dialogs, 1);
    EXPECT_TRUE(seen.done);
    EXPECT_FALSE(seen.ownerEnabled) << "the main window takes input while the dialog is up";
    const OPENFILENAMEW& settings = calls[0].settings;
    EXPECT_EQ(settings.lStructSize, sizeof(OPENFILENAMEW));
    EXPECT_EQ(settings.hwndOwner, window);
    EXPECT_EQ(settings.Flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_ENABLESIZING |
                                                 OFN_EXPLORER | OFN_ENABLEHOOK));
    EXPECT_NE(settings.lpfnHook, nullptr);
    // The length is given because the literal holds NULs; built from the pointer alone, the string
    // would end at the first one.
    EXPECT_EQ(calls[0].filter, std::wstring(L"M3U Playlist\0*.m3u\0", 19));
    EXPECT_EQ(settings.nFilterIndex, 1u);
    EXPECT_EQ(calls[0].defaultExt, L"m3u");
    EXPECT_EQ(settings.lpstrTitle, nullptr);
    EXPECT_EQ(settings.lpstrInitialDir, nullptr);
    // The backend's buffer length, which the long-selection test fills exactly.
    EXPECT_EQ(settings.nMaxFile, 65519u);
    EXPECT_EQ(calls[0].startName, L"");
    EXPECT_EQ(form->ListBox1->Items->Count(), 0);
    EXPECT_TRUE(IsWindowEnabled(window));
}

// Each case starts from old.m3u in the list; "gone" does not exist and comes back with the default
// extension "m3u", while "new.txt" keeps its own.
TEST_F(Win32BeforeVista, TypedNamesComeBackAsFullPathsInTheirOrder) {
    struct Case {
        const char* name;
        std::wstring typed;
        std::vector<std::wstring> paths;
    } const cases[] = {
        {"one file", L"a.m3u", {In(L"a.m3u")}},
        {"several, in the order typed", L"\"b.m3u\" \"a.m3u\"", {In(L"b.m3u"), In(L"a.m3u")}},
        {"a missing name gets the extension", L"gone", {In(L"gone.m3u")}},
        {"missing names among several",
         L"\"gone\" \"a.m3u\" \"new.txt\"",
         {In(L"gone.m3u"), In(L"a.m3u"), In(L"new.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartIn(L"old.m3u");
        const Seen seen = AddFiles({c.typed, End::Ok});
        EXPECT_TRUE(seen.done);
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls.back().result);
        EXPECT_FALSE(calls.back().wroteBeyond);
        EXPECT_EQ(Items(*form->ListBox1->Items), c.paths);
        EXPECT_EQ(Items(*form->OpenDialog1->Files), c.paths);
        EXPECT_EQ(Wide(form->OpenDialog1->FileName), c.paths.front());
        EXPECT_EQ(SendMessageW(Native(form->ListBox1), LB_GETCURSEL, 0, 0), LB_ERR) << "an item is selected";
    }
}

// After b and a are chosen, Cancel and the close box both find the first path as start text, the
// name box showing only its file part and the dialog in folder.
TEST_F(Win32BeforeVista, TheNextUseStartsAtThePreviousFirstPathAndCancelChangesNothing) {
    AddFiles({L"\"b.m3u\" \"a.m3u\"", End::Ok});
    const std::vector<std::wstring> chosen = {In(L"b.m3u"), In(L"a.m3u")};
    ASSERT_EQ(Items(*form->ListBox1->Items), chosen);
    for (End end : {End::Cancel, End::CloseBox}) {
        SCOPED_TRACE(end == End::Cancel ? "Cancel" : "the close box");
        const Seen seen = AddFiles({L"", end});
        EXPECT_TRUE(seen.done);
        EXPECT_EQ(calls.back().startName, In(L"b.m3u"));
        EXPECT_EQ(seen.nameBox, L"b.m3u");
        EXPECT_EQ(seen.folder, folder);
        EXPECT_FALSE(calls.back().result);
        EXPECT_EQ(Items(*form->ListBox1->Items), chosen);
        EXPECT_EQ(Items(*form->OpenDialog1->Files), chosen);
        EXPECT_EQ(Wide(form->OpenDialog1->FileName), In(L"b.m3u"));
    }
}

// Quoted names of up to 200 characters whose folder and names, each ended
// by a NUL, and the final NUL take exactly room characters.
std::wstring NamesTaking(std::size_t room, const std::wstring& folder, std::size_t* count) {
    std::wstring typed;
    // Room less the folder and its NUL, less the final NUL; each name then takes its length plus
    // its NUL: with 350 left the last two get 174 each, since 350 - 175 leaves 175 and 174 + 1
    // uses it up.
    std::size_t left = room - (folder.size() + 1) - 1;
    *count = 0;
    for (int i = 0; left > 0; ++i) {
        // Padded with 'n' in front of its index and ".m3u", so each name is distinct and ends in
        // the extension.
        const std::wstring number = std::to_wstring(i) + L".m3u";
        // The last two share what is left, so that neither is too short.
        std::size_t length = left <= 400 ? (left > 200 ? left / 2 : left) - 1 : 200;
        length = std::max(length, number.size());
        typed += L"\"" + std::wstring(length - number.size(), L'n') + number + L"\" ";
        left -= length + 1;
        ++*count;
    }
    return typed;
}

// fitting fills nMaxFile's 65519 characters exactly, tooLong one more; a selection past the
// buffer, whatever the dialog's own error, must leave the list and FileName at old.m3u.
TEST_F(Win32BeforeVista, ASelectionTooLongForTheBufferIsTakenAsCancel) {
    std::size_t fits = 0, over = 0;
    const std::wstring fitting = NamesTaking(65519, folder, &fits);
    const std::wstring tooLong = NamesTaking(65520, folder, &over);
    struct Case {
        const char* name;
        std::wstring typed;
        DWORD buffer;       // 0: the backend's
        std::size_t paths;  // 0: taken as Cancel
        DWORD error;        // the dialog's own
    } const cases[] = {
        {"several names that just fit", fitting, 0, fits, 0},
        {"several names one character too long", tooLong, 0, 0, 0},
        {"one name in a buffer too small for it", L"a.m3u", 10, 0, FNERR_BUFFERTOOSMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartIn(L"old.m3u");
        // 0 keeps the backend's length; SetUp resets it for the next test.
        smallerBuffer = c.buffer;
        const Seen seen = AddFiles({c.typed, End::Ok});
        EXPECT_TRUE(seen.done);
        ASSERT_FALSE(calls.empty());
        EXPECT_FALSE(calls.back().wroteBeyond) << "the dialog wrote past the buffer";
        EXPECT_EQ(calls.back().error, c.error);
        if (c.paths) {
            EXPECT_TRUE(calls.back().result);
            EXPECT_EQ(form->ListBox1->Items->Count(), static_cast<int>(c.paths));
            continue;
        }
        EXPECT_FALSE(calls.back().result);
        EXPECT_EQ(Items(*form->ListBox1->Items), std::vector<std::wstring>{In(L"old.m3u")});
        EXPECT_EQ(Wide(form->OpenDialog1->FileName), In(L"old.m3u"));
    }
}

// The message box is also of class "#32770", so Tick drives it, and End::Ok with nothing typed
// only clicks its OK.
TEST_F(Win32BeforeVista, CompletedComesInTheMessageForm) {
    const Seen seen = While({L"", End::Ok}, window, [] { ShowMessage(u"Completed"); });
    EXPECT_EQ(seen.dialogs, 1);
    EXPECT_TRUE(seen.done);
    EXPECT_EQ(seen.children, (std::vector<std::wstring>{L"Static: Completed", L"Button: OK"}));
}

// Where Wine is not set to an older Windows.
TEST(Win32OpenDialog, FromVistaOnTheItemDialogServesInstead) {
    // A plain TEST without the fixture: it hooks the classic dialog itself, and calls staying
    // empty shows that a different dialog served.
    ASSERT_TRUE(vcl::SystemIsVistaOrLater());
    calls.clear();
    vcl::ClassicOpenDialog = Watched;
    Application->Initialize();
    TForm1 form;
    form.Show();
    const Seen seen = While({L"", End::Cancel}, Native(&form), [&] { form.Button1->Click(); });
    // Restored as soon as the dialog has closed, before the checks.
    vcl::ClassicOpenDialog = GetOpenFileNameW;
    EXPECT_EQ(seen.dialogs, 1);
    EXPECT_TRUE(seen.done);
    EXPECT_TRUE(calls.empty()) << "the classic dialog came up";
}

}  // namespace
