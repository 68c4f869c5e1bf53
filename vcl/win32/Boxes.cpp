#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <commctrl.h>

#include <algorithm>

#include "vcl/Backend.h"

namespace vcl {

HWND BoxOwner() {
    // The main window even when another one is active: the box must stay
    // with the program's own window and come back to it.
    if (TForm* main = Application->MainForm(); main && Native(main)) return Native(main);
    return GetActiveWindow();
}

namespace {

// Wine's task dialog ignores the IDCANCEL that Esc sends even where it may be
// cancelled; Esc must dismiss the box as OK does, on Windows too.
LRESULT CALLBACK EscapeAsOk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
        PostMessageW(hwnd, TDM_CLICK_BUTTON, IDOK, 0);
        return 0;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, EscapeAsOk, 0);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

HRESULT CALLBACK TaskDialogEvent(HWND hwnd, UINT notification, WPARAM, LPARAM, LONG_PTR) {
    if (notification == TDN_CREATED) SetWindowSubclass(hwnd, EscapeAsOk, 0, 0);
    return S_OK;
}

bool VisualStylesInForce() {
    // Looked up at run time, as the task dialog is: Windows before Vista
    // has no themes to ask about.
    HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
    if (!uxtheme) uxtheme = LoadLibraryW(L"uxtheme.dll");
    using IsAppThemedFn = BOOL(WINAPI*)();
    auto isAppThemed =
        uxtheme ? reinterpret_cast<IsAppThemedFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "IsAppThemed")))
                : nullptr;
    return isAppThemed && isAppThemed();
}

// The message form's metrics, in pixels at 96 pixels per inch; scaled for
// the monitor it comes up on.
constexpr int kMargin = 12;
constexpr int kSpacing = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// Room for the caption's icon and buttons beside its text, also where a
// window manager draws them (openbox needs about 110).
constexpr int kCaptionAllowance = 128;
constexpr int kMessageId = 100;

struct MessageForm {
    const String* caption;
    const String* text;
    HFONT font = nullptr;
};

int TextWidth(HDC dc, HFONT font, const String& text) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, Wide(text), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size.cx;
}

// The system's fonts for a resolution: a per-monitor window's may differ
// from the system's own.
NONCLIENTMETRICSW FontsAt(int pixelsPerInch) {
    using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = User32Function<ForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(pixelsPerInch)))
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics;
}

void LayOutMessageForm(HWND dialog, MessageForm& form) {
    const int pixelsPerInch = PixelsPerInchOf(dialog);
    const auto scaled = [pixelsPerInch](int length) { return MulDiv(length, pixelsPerInch, 96); };
    const int margin = scaled(kMargin);
    const int spacing = scaled(kSpacing);
    const int buttonWidth = scaled(kButtonWidth);
    const int buttonHeight = scaled(kButtonHeight);
    NONCLIENTMETRICSW metrics = FontsAt(pixelsPerInch);
    form.font = CreateFontIndirectW(&metrics.lfMessageFont);
    HFONT captionFont = CreateFontIndirectW(&metrics.lfCaptionFont);

    RECT work{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = monitor.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int screenWidth = work.right - work.left;

    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, form.font);
    RECT textBounds{0, 0, std::max(screenWidth / 2, buttonWidth), 0};
    DrawTextW(dc, Wide(*form.text), static_cast<int>(form.text->size()), &textBounds,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    const int captionWidth = TextWidth(dc, captionFont, *form.caption) + scaled(kCaptionAllowance);
    ReleaseDC(dialog, dc);
    DeleteObject(captionFont);

    const int textWidth = textBounds.right - textBounds.left;
    const int textHeight = std::max<int>(textBounds.bottom - textBounds.top,
                                         metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight : 13);
    const int clientWidth =
        std::min(std::max({textWidth, buttonWidth, captionWidth - 2 * margin}) + 2 * margin, screenWidth);
    const int clientHeight = margin + textHeight + spacing + buttonHeight + margin;

    HWND label = CreateWindowExW(0, L"STATIC", Wide(*form.text), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin,
                                 margin, clientWidth - 2 * margin, textHeight, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMessageId)), nullptr, nullptr);
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              (clientWidth - buttonWidth) / 2, margin + textHeight + spacing, buttonWidth, buttonHeight,
                              dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
    for (HWND control : {label, ok}) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), FALSE);

    const SIZE outer = OuterSize(dialog, clientWidth, clientHeight, pixelsPerInch);
    const int width = outer.cx;
    const int height = outer.cy;
    SetWindowPos(dialog, nullptr, work.left + (screenWidth - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
    SetWindowTextW(dialog, Wide(*form.caption));
    SetFocus(ok);
}

INT_PTR CALLBACK MessageFormEvent(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        LayOutMessageForm(dialog, *reinterpret_cast<MessageForm*>(lParam));
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        // OK, Enter, Esc and the close box alike.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

bool ShowTaskDialog(HWND owner, const String& caption, const String& text) {
    // Wine set to an older Windows still has it; that Windows did not.
    if (!SystemIsVistaOrLater() || !VisualStylesInForce()) return false;
    // Only the common controls 6 that the manifest asks for have it.
    using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    auto taskDialog = comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                                   reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                             : nullptr;
    if (!taskDialog) return false;
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = Wide(caption);
    config.pszContent = Wide(text);
    config.nDefaultButton = IDOK;
    config.pfCallback = TaskDialogEvent;
    return SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr));
}

void ShowMessageForm(HWND owner, const String& caption, const String& text) {
    // An empty template: the form lays itself out for its text.
    alignas(DWORD) WORD layout[16]{};
    auto* header = reinterpret_cast<DLGTEMPLATE*>(layout);
    header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    header->dwExtendedStyle = WS_EX_DLGMODALFRAME;
    // Menu, class and title stay empty (the words after the header are 0).
    MessageForm form{&caption, &text};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), header, owner, MessageFormEvent,
                            reinterpret_cast<LPARAM>(&form));
    // Its controls are gone with it.
    if (form.font) DeleteObject(form.font);
}

void ShowMessageBox(const String& caption, const String& text) {
    HWND owner = BoxOwner();
    if (!ShowTaskDialog(owner, caption, text)) ShowMessageForm(owner, caption, text);
}

void ShowErrorBox(const String& caption, const String& text) {
    MessageBoxW(BoxOwner(), Wide(text), Wide(caption), MB_OK | MB_ICONERROR);
}

void ShowApplicationErrorBox(const String& text) noexcept {
    MessageBoxW(nullptr, Wide(text), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace vcl
