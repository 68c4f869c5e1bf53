// The boxes the Win32 backend shows: read back and dismissed from a timer
// that runs inside their own modal loops, the keys sent the way the dialog
// manager gets them from the keyboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "vcl/win32/Native.h"

namespace {

// Reads up to 4095 characters. GetWindowTextW returns the count it copied, so the string takes
// exactly that many, and an empty or failed read gives an empty string.
std::wstring TextOf(HWND hwnd) {
    wchar_t text[4096];
    return std::wstring(text, static_cast<std::size_t>(GetWindowTextW(hwnd, text, 4096)));
}

// Reads the window class name the same way. Dialog boxes report "#32770"; standard controls report
// names such as "Button" or "Static".
std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64];
    return std::wstring(name, static_cast<std::size_t>(GetClassNameW(hwnd, name, 64)));
}

// One visible control of a box as Read captures it. The style is kept whole so tests can mask out
// bits such as BS_DEFPUSHBUTTON or SS_TYPEMASK.
struct Child {
    std::wstring className, text;
    DWORD style;
    RECT bounds;  // in the box's client area
    SIZE needs;   // of its text in its font, wrapped at its width
};

// Measures text in the control's own font. DT_CALCRECT draws nothing; with DT_WORDBREAK it wraps
// at the given width and returns the extent in the rect, so bottom is the height of all the
// wrapped lines. The old object is selected back before the DC is released.
SIZE TextNeeds(HWND control, const std::wstring& text, int width) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT bounds{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {bounds.right, bounds.bottom};
}

// Filled by Tick over one During call. The count lets tests catch a second box, or no box at all.
struct BoxSeen {
    int count = 0;  // boxes that came up
    std::wstring caption;
    std::vector<Child> children;
    RECT client{}, window{};
    bool ownerEnabled = true;
    bool dismissed = false;  // by the action, not by the watchdog
};

// Escape and Enter go to the focused control as keys, CloseBox goes to the box as WM_SYSCOMMAND,
// and ClickOk is a click on the OK button.
enum class Dismiss { Escape, Enter, CloseBox, ClickOk };

// The one box of the thread that is up, or null.
HWND OpenBox() {
    // EnumThreadWindows walks only this thread's top-level windows. The callback stops at the
    // first visible window of the dialog class, so if several are up, only one is returned.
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

// State shared between During and the timer callback through the global pointer, because a thread
// timer's callback takes no user data. box holds the box last seen, so each new box is counted
// once.
struct Watch {
    BoxSeen seen;
    Dismiss how;
    HWND owner;
    HWND box = nullptr;
    int ticks = 0;
};
// Set only while During runs; Tick dereferences it.
Watch* watch = nullptr;

void Read(HWND box, BoxSeen& seen, HWND owner) {
    seen.caption = TextOf(box);
    GetClientRect(box, &seen.client);
    GetWindowRect(box, &seen.window);
    // Read while the box is up, because a modal box disables its owner until it closes.
    seen.ownerEnabled = owner && IsWindowEnabled(owner);
    EnumChildWindows(
        box,
        [](HWND child, LPARAM out) -> BOOL {
            // Hidden children are skipped, so the tests count visible controls only.
            if (!IsWindowVisible(child)) return TRUE;
            Child c{ClassOf(child), TextOf(child), static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)), {}, {}};
            GetWindowRect(child, &c.bounds);
            // The RECT's two POINTs are mapped from screen coordinates to the parent's client
            // coordinates, the same space as seen.client.
            MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&c.bounds), 2);
            c.needs = TextNeeds(child, c.text, c.bounds.right - c.bounds.left);
            reinterpret_cast<std::vector<Child>*>(out)->push_back(c);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen.children));
}

// Runs every 50 ms from whichever loop pumps messages on this thread, including the box's own
// modal loop. For each box, the first tick that sees it only records it, the next tick reads and
// dismisses it, and later ticks only wait for the timeout.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Watch& w = *watch;
    ++w.ticks;
    HWND box = OpenBox();
    if (!box) return;
    if (box != w.box) {
        // A box lays itself out on its first messages; read it once it settled.
        w.box = box;
        ++w.seen.count;
        return;
    }
    // An empty caption and no children mean the box is not yet read, so each box is read and
    // dismissed once.
    if (w.seen.caption.empty() && w.seen.children.empty()) {
        Read(box, w.seen, w.owner);
        // Set before posting, since the box may be gone by the next tick.
        w.seen.dismissed = true;
        HWND focus = GetFocus();
        switch (w.how) {
        case Dismiss::Escape:
            // Posted to the focused control the way the keyboard delivers it, so the dialog
            // manager turns it into a command. The box itself is the fallback when nothing has
            // focus.
            PostMessageW(focus ? focus : box, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        case Dismiss::Enter:
            PostMessageW(focus ? focus : box, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case Dismiss::CloseBox:
            PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Dismiss::ClickOk:
            // Only a Button whose text is exactly "OK" is clicked. If there is none, nothing is
            // posted and the box stays up until the timeout.
            if (HWND ok = FindWindowExW(box, nullptr, L"Button", L"OK")) PostMessageW(ok, BM_CLICK, 0, 0);
            break;
        }
        return;
    }
    // Still up long after the key: the test fails, but does not hang.
    if (w.ticks > 100) {
        w.seen.dismissed = false;
        EndDialog(box, IDCANCEL);
    }
}

// show() must block in a modal loop for the timer to act. A timer with no window fires from any
// loop on this thread. Once show returns, the timer and the pointer are cleared, so the next
// During starts fresh.
BoxSeen During(Dismiss how, HWND owner, const std::function<void()>& show) {
    // Aggregate initialisation leaves seen empty, box null and ticks at zero.
    Watch w{{}, how, owner};
    watch = &w;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
    show();
    KillTimer(nullptr, timer);
    watch = nullptr;
    return w.seen;
}

// Compares class names without regard to case.
std::vector<Child> Of(const BoxSeen& seen, const wchar_t* className) {
    std::vector<Child> found;
    for (const Child& c : seen.children)
        if (_wcsicmp(c.className.c_str(), className) == 0) found.push_back(c);
    return found;
}

// Looks for an exact match of the whole text on any child, whatever its class.
bool HasText(const BoxSeen& seen, const std::wstring& text) {
    for (const Child& c : seen.children)
        if (c.text == text) return true;
    return false;
}

class Win32Boxes : public ::testing::Test {
protected:
    // The form's native handle is passed as the owner of every box. The form is brought to the
    // foreground before any box is shown.
    void SetUp() override {
        Application->Initialize();  // the title, the boxes' caption
        form = std::make_unique<TForm1>();
        owner = Native(form.get());
        form->Show();
        SetForegroundWindow(owner);
    }

    std::unique_ptr<TForm1> form;
    HWND owner = nullptr;
};

// The int printed on a failure is the enum's value: Escape 0, Enter 1, CloseBox 2, ClickOk 3.
const Dismiss kEveryWay[] = {Dismiss::Escape, Dismiss::Enter, Dismiss::CloseBox, Dismiss::ClickOk};

TEST_F(Win32Boxes, TheMessageFormHasTheTextAndOneCentredOkAndGoesEveryWay) {
    for (Dismiss how : kEveryWay) {
        const BoxSeen seen = During(how, owner, [&] { vcl::ShowMessageForm(owner, u"palvorin", u"Completed"); });
        const int way = static_cast<int>(how);
        ASSERT_EQ(seen.count, 1) << way;
        EXPECT_TRUE(seen.dismissed) << way;
        EXPECT_EQ(seen.caption, L"palvorin");
        EXPECT_FALSE(seen.ownerEnabled) << "the main window takes input while the box is up";
        const std::vector<Child> buttons = Of(seen, L"Button");
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons[0].text, L"OK");
        EXPECT_TRUE(buttons[0].style & BS_DEFPUSHBUTTON);
        const std::vector<Child> labels = Of(seen, L"Static");
        ASSERT_EQ(labels.size(), 1u) << "no icon, one label";
        EXPECT_EQ(labels[0].text, L"Completed");
        EXPECT_NE(labels[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_ICON));
        EXPECT_LE(labels[0].bounds.bottom, buttons[0].bounds.top) << "OK below the text";
        // Adding left and right gives twice the button's centre, which is compared with the client
        // width. A 75-pixel button at 112..187 in a 300-pixel client sums to 299, within 1.
        EXPECT_LE(std::abs(buttons[0].bounds.left + buttons[0].bounds.right - seen.client.right), 1) << "OK centred";
        // Checked after During returns, once the box has closed.
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(Win32Boxes, TheMessageFormWrapsLongTextAndStaysOnTheScreenCentred) {
    String text;
    // 120 copies of "word " make 600 characters before "end", far wider than any box, so the text
    // must wrap.
    for (int i = 0; i < 120; ++i) text += u"word ";
    text += u"end";
    const BoxSeen seen = During(Dismiss::Enter, owner, [&] { vcl::ShowMessageForm(owner, u"palvorin", text); });
    ASSERT_EQ(seen.count, 1);
    const std::vector<Child> labels = Of(seen, L"Static");
    ASSERT_EQ(labels.size(), 1u);
    // String holds char16_t units, which the cast reads as wchar_t for the comparison.
    EXPECT_TRUE(labels[0].text == std::wstring(reinterpret_cast<const wchar_t*>(text.c_str())));
    // A height of more than three 13-pixel lines, that is over 39 pixels.
    EXPECT_GT(labels[0].bounds.bottom - labels[0].bounds.top, 3 * 13) << "the text is wrapped";

    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(seen.window.right - seen.window.left, work.right - work.left);
    // Each edge sum is twice a centre, so the window's centre must lie within a pixel of the work
    // area's centre.
    EXPECT_LE(std::abs((seen.window.left + seen.window.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((seen.window.top + seen.window.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(Win32Boxes, TheMessageFormIsWideEnoughForItsCaption) {
    // Sixty 'W' characters make a caption wider than the short body text.
    const String caption(60, u'W');
    const BoxSeen seen = During(Dismiss::Escape, owner, [&] { vcl::ShowMessageForm(owner, caption, u"OK?"); });
    ASSERT_EQ(seen.count, 1);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Measured in the system caption font on the screen DC; afterwards the font is deselected and
    // deleted.
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, vcl::Wide(caption), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    EXPECT_GE(seen.window.right - seen.window.left, size.cx);
}

// Its margins and button made for 96 pixels per inch grow with the
// resolution (PALVORIN_EXPECT_DPI, tests/vcl/CMakeLists.txt), its text in
// the system's font for it.
TEST_F(Win32Boxes, TheMessageFormsMetricsFollowTheResolutionAndItsTextIsWhole) {
    const char* expected = std::getenv("PALVORIN_EXPECT_DPI");
    // Without the variable the test uses 96, so scaled returns each length unchanged. At 144,
    // scaled(12) is MulDiv(12, 144, 96) = 18.
    const int dpi = expected ? std::atoi(expected) : 96;
    const auto scaled = [dpi](int length) { return MulDiv(length, dpi, 96); };
    String longText;
    for (int i = 0; i < 40; ++i) longText += u"playlist ";
    // Both a short text and a wrapping text are checked against the same fixed margins and button
    // size.
    for (const String& text : {String(u"Completed"), longText}) {
        const BoxSeen seen = During(Dismiss::Enter, owner, [&] { vcl::ShowMessageForm(owner, u"palvorin", text); });
        ASSERT_EQ(seen.count, 1);
        const std::vector<Child> labels = Of(seen, L"Static");
        const std::vector<Child> buttons = Of(seen, L"Button");
        ASSERT_EQ(labels.size(), 1u);
        ASSERT_EQ(buttons.size(), 1u);
        const RECT& label = labels[0].bounds;
        const RECT& ok = buttons[0].bounds;
        EXPECT_EQ(label.left, scaled(12));
        EXPECT_EQ(label.top, scaled(12));
        // needs was measured at the label's own width, so these fail if the label is too narrow or
        // too short for its wrapped text.
        EXPECT_LE(labels[0].needs.cx, label.right - label.left) << "the text is cut on the right";
        EXPECT_LE(labels[0].needs.cy, label.bottom - label.top) << "the text is cut at the bottom";
        EXPECT_EQ(ok.right - ok.left, scaled(75));
        EXPECT_EQ(ok.bottom - ok.top, scaled(25));
        EXPECT_EQ(ok.top - label.bottom, scaled(16));
        EXPECT_EQ(seen.client.bottom - ok.bottom, scaled(12));
        EXPECT_LE(std::abs(ok.left + ok.right - seen.client.right), 1) << "OK centred";
        EXPECT_LT(buttons[0].needs.cy, ok.bottom - ok.top);
    }
}

// Under Wine the theme is on and the manifest's common controls 6 are linked
// in, so "Completed" comes in a task dialog.
TEST_F(Win32Boxes, CompletedComesInATaskDialogThatEveryWayDismisses) {
    for (Dismiss how : kEveryWay) {
        // ShowMessage takes no owner or caption; the caption is expected to be Application->Title.
        const BoxSeen seen = During(how, owner, [&] { ShowMessage(u"Completed"); });
        const int way = static_cast<int>(how);
        ASSERT_EQ(seen.count, 1) << way;
        EXPECT_TRUE(seen.dismissed) << way << ": the box stayed";
        EXPECT_EQ(seen.caption, reinterpret_cast<const wchar_t*>(Application->Title.c_str()));
        EXPECT_TRUE(HasText(seen, L"Completed"));
        const std::vector<Child> buttons = Of(seen, L"Button");
        ASSERT_EQ(buttons.size(), 1u) << way;
        EXPECT_EQ(buttons[0].text, L"OK");
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(Win32Boxes, TheErrorBoxHasTheStopIconAndTheFullStopRule) {
    // message is what the exception carries and shown is the text the box must show. The cases
    // append a full stop unless the message already ends in one, even after "?".
    struct Case {
        String message;
        std::wstring shown;
    } const cases[] = {
        {u"Cannot open file \"C:\\a.m3u\". File not found", L"Cannot open file \"C:\\a.m3u\". File not found."},
        {u"Stream write error.", L"Stream write error."},
        {u"Why?", L"Why?."},
    };
    for (const Case& c : cases) {
        const BoxSeen seen = During(Dismiss::Escape, owner, [&] { Application->ShowException(Exception(c.message)); });
        ASSERT_EQ(seen.count, 1);
        EXPECT_TRUE(seen.dismissed);
        EXPECT_EQ(seen.caption, reinterpret_cast<const wchar_t*>(Application->Title.c_str()));
        EXPECT_TRUE(HasText(seen, c.shown)) << c.message.size();
        bool icon = false;
        // Any Static whose type is SS_ICON counts, since the box may hold several Static controls.
        for (const Child& s : Of(seen, L"Static")) icon = icon || (s.style & SS_TYPEMASK) == SS_ICON;
        EXPECT_TRUE(icon);
        ASSERT_EQ(Of(seen, L"Button").size(), 1u);
        EXPECT_FALSE(seen.ownerEnabled);
    }
}

}  // namespace
