// The main window at other screen resolutions: the layout's font scaled by
// the resolution over 96, then every control and the client area by the
// text height in that font over 13, each to the nearest pixel; at a move
// to a monitor of another resolution the same for that one. Each
// resolution runs in a Wine prefix set to it (tests/vcl/CMakeLists.txt),
// which PALVORIN_EXPECT_DPI names; without it the prefix's 96.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/Unit1.h"
#include "vcl/win32/Native.h"

namespace {

// Not in the headers for Windows 7.
constexpr UINT kGetDpiScaledSize = 0x02E4;

struct Row {
    int dpi;
    int fontHeight;  // every control's
    int textHeight;  // of a line in that font, Tahoma's
    SIZE client;
    POINT label;  // left and top; the label takes the size of its text
    RECT list, add, convert;
    int itemHeight;
};

constexpr Row kRows[] = {
    {96, -11, 13, {299, 281}, {8, 8}, {8, 24, 289, 241}, {8, 247, 83, 272}, {214, 247, 289, 272}, 13},
    {120, -14, 17, {391, 367}, {10, 10}, {10, 31, 377, 315}, {10, 323, 108, 356}, {280, 323, 378, 356}, 17},
    {144, -17, 21, {483, 454}, {13, 13}, {13, 39, 467, 390}, {13, 399, 134, 439}, {346, 399, 467, 439}, 21},
    {192, -22, 27, {621, 584}, {17, 17}, {17, 50, 601, 501}, {17, 513, 173, 565}, {444, 513, 600, 565}, 27},
};

int ExpectedDpi() {
    const char* dpi = std::getenv("PALVORIN_EXPECT_DPI");
    return dpi ? std::atoi(dpi) : 96;
}

const Row* RowFor(int dpi) {
    for (const Row& row : kRows)
        if (row.dpi == dpi) return &row;
    return nullptr;
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[256];
    return std::wstring(text, static_cast<std::size_t>(GetWindowTextW(hwnd, text, 256)));
}

RECT BoundsOnParent(HWND control) {
    RECT bounds;
    GetWindowRect(control, &bounds);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

struct Measured {
    LOGFONTW face{};
    int lineHeight = 0;
    SIZE text{};  // of the control's text on one line
};

Measured Measure(HWND control) {
    Measured m;
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    GetObjectW(font, sizeof m.face, &m.face);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    m.lineHeight = metrics.tmHeight;
    const std::wstring text = TextOf(control);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &m.text);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
}

std::string Show(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "{%ld, %ld, %ld, %ld}", r.left, r.top, r.right, r.bottom);
    return text;
}

void ExpectLaidOutFor(const TForm1& form, const Row& row) {
    SCOPED_TRACE("at " + std::to_string(row.dpi) + " pixels per inch");
    RECT client;
    GetClientRect(Native(&form), &client);
    EXPECT_EQ(client.right, row.client.cx);
    EXPECT_EQ(client.bottom, row.client.cy);

    struct Control {
        const char* name;
        const TControl* control;
        const RECT* bounds;
    } const controls[] = {
        {"Label1", form.Label1, nullptr},
        {"ListBox1", form.ListBox1, &row.list},
        {"Button1", form.Button1, &row.add},
        {"Button2", form.Button2, &row.convert},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Native(c.control);
        const Measured m = Measure(hwnd);
        EXPECT_EQ(m.face.lfHeight, row.fontHeight);
        EXPECT_STREQ(m.face.lfFaceName, L"Tahoma");
        EXPECT_EQ(m.lineHeight, row.textHeight);
        const RECT bounds = BoundsOnParent(hwnd);
        if (c.bounds) {
            EXPECT_EQ(Show(bounds), Show(*c.bounds));
        } else {
            // Whole: exactly its text's size, where the layout puts it.
            EXPECT_EQ(bounds.left, row.label.x);
            EXPECT_EQ(bounds.top, row.label.y);
            EXPECT_EQ(bounds.right - bounds.left, m.text.cx);
            EXPECT_EQ(bounds.bottom - bounds.top, m.text.cy);
        }
        if (dynamic_cast<const TButton*>(c.control)) {
            // The caption fits inside the button's edges.
            EXPECT_LT(m.text.cx + 6, bounds.right - bounds.left);
            EXPECT_LT(m.text.cy + 6, bounds.bottom - bounds.top);
        }
    }
    // A row as high as a line of its font: no item is cut.
    EXPECT_EQ(SendMessageW(Native(form.ListBox1), LB_GETITEMHEIGHT, 0, 0), row.itemHeight);
}

// Every control whole inside the client area.
void ExpectNothingCut(const TForm1& form) {
    RECT client;
    GetClientRect(Native(&form), &client);
    for (const TControl* control :
         {static_cast<const TControl*>(form.Label1), static_cast<const TControl*>(form.ListBox1),
          static_cast<const TControl*>(form.Button1), static_cast<const TControl*>(form.Button2)}) {
        const RECT bounds = BoundsOnParent(Native(control));
        RECT inside;
        IntersectRect(&inside, &bounds, &client);
        EXPECT_TRUE(EqualRect(&inside, &bounds)) << Show(bounds) << " is not inside " << Show(client);
    }
}

// The rectangle the system suggests on a move, at the origin.
using Suggest = RECT (*)(HWND window, const Row& from, const Row& to);

// Per-monitor v1 (Windows 8.1, Windows 10 before 1607): the window's
// rectangle times the ratio of the resolutions, frame and all.
RECT ScaledByTheResolutions(HWND window, const Row& from, const Row& to) {
    RECT now;
    GetWindowRect(window, &now);
    return {0, 0, MulDiv(now.right - now.left, to.dpi, from.dpi), MulDiv(now.bottom - now.top, to.dpi, from.dpi)};
}

// Per-monitor v2: the layout's size there, in the frame Wine draws.
RECT TheLayoutsSize(HWND window, const Row&, const Row& to) {
    RECT frame{0, 0, to.client.cx, to.client.cy};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return frame;
}

class Win32Scaling : public ::testing::Test {
protected:
    void SetUp() override {
        row = RowFor(ExpectedDpi());
        ASSERT_NE(row, nullptr) << "no row for " << ExpectedDpi() << " pixels per inch";
        form = std::make_unique<TForm1>();
        window = Native(form.get());
        form->Show();
        ASSERT_EQ(vcl::PixelsPerInchOf(window), row->dpi) << "the prefix is not at the resolution of the run";
    }

    const Row* row = nullptr;
    std::unique_ptr<TForm1> form;
    HWND window = nullptr;
};

TEST_F(Win32Scaling, TheWindowIsLaidOutForTheScreensResolution) { ExpectLaidOutFor(*form, *row); }

TEST_F(Win32Scaling, AMoveToAnotherResolutionLaysItOutForThatOneInTheSuggestedRectangle) {
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    const auto adjustForDpi = vcl::User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));

    // Through every other resolution and back to the first, each from the
    // stored layout: a rounding carried from one to the next shows.
    const std::size_t start = static_cast<std::size_t>(row - kRows);
    const std::size_t count = std::size(kRows);
    for (std::size_t step = 1; step <= count; ++step) {
        const Row& next = kRows[(start + step) % count];
        SCOPED_TRACE("moved to " + std::to_string(next.dpi));
        const WPARAM dpi = MAKEWPARAM(next.dpi, next.dpi);

        // Asked first, the window answers the layout's client size there in
        // the frame of that resolution.
        if (adjustForDpi) {
            RECT frame{0, 0, next.client.cx, next.client.cy};
            adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(next.dpi));
            SIZE asked{};
            EXPECT_TRUE(SendMessageW(window, kGetDpiScaledSize, next.dpi, reinterpret_cast<LPARAM>(&asked)));
            EXPECT_EQ(asked.cx, frame.right - frame.left);
            EXPECT_EQ(asked.cy, frame.bottom - frame.top);
        }

        // Wine draws the frame of its own resolution whatever the message says.
        RECT suggested{0, 0, next.client.cx, next.client.cy};
        AdjustWindowRectEx(&suggested, style, FALSE, exStyle);
        OffsetRect(&suggested, 40 + 10 * static_cast<int>(step) - suggested.left,
                   30 + 10 * static_cast<int>(step) - suggested.top);
        SendMessageW(window, WM_DPICHANGED, dpi, reinterpret_cast<LPARAM>(&suggested));

        RECT taken;
        GetWindowRect(window, &taken);
        EXPECT_EQ(Show(taken), Show(suggested));
        ExpectLaidOutFor(*form, next);
    }
}

TEST_F(Win32Scaling, AMoveTakesTheSuggestedPositionAndTheLayoutsSizeWhateverSizeIsSuggested) {
    struct Case {
        const char* name;
        Suggest suggest;
    } const cases[] = {
        {"scaled by the resolutions", ScaledByTheResolutions},
        {"the layout's size", TheLayoutsSize},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("suggested: ") + c.name);
        // To every other resolution and back: up the suggestion of v1 is too
        // small, down too large.
        for (const Row& other : kRows) {
            if (&other == row) continue;
            const Row* from = row;
            for (const Row* to : {&other, row}) {
                SCOPED_TRACE("from " + std::to_string(from->dpi) + " to " + std::to_string(to->dpi));
                ++step;
                RECT suggested = c.suggest(window, *from, *to);
                OffsetRect(&suggested, 20 + 7 * step, 15 + 5 * step);
                SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to->dpi, to->dpi), reinterpret_cast<LPARAM>(&suggested));

                RECT taken;
                GetWindowRect(window, &taken);
                EXPECT_EQ(taken.left, suggested.left);
                EXPECT_EQ(taken.top, suggested.top);
                ExpectLaidOutFor(*form, *to);
                ExpectNothingCut(*form);
                from = to;
            }
        }
    }
}

}  // namespace
