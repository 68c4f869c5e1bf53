// The Win32 window under each control, for the backend and for code that
// knows it runs on Win32.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace vcl {

class TPeer {
public:
    TPeer() = default;
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;
    ~TPeer() {
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        if (font) DeleteObject(font);
    }

    HWND hwnd = nullptr;
    // What the stored layout gives, in pixels at 96 pixels per inch and a
    // text height of 13; the window gets them scaled for its screen.
    int left = 0, top = 0, width = 0, height = 0;
    int itemHeight = 0;  // a list box's
    // A form's own: its font, which every control on it takes, the next
    // control ID and the control that had the focus when it was deactivated.
    HFONT font = nullptr;
    int nextId = 100;
    HWND lastFocus = nullptr;
    HWND firstTabStop = nullptr;
    int clientWidth = 0;
    int clientHeight = 0;
    String fontName;
    int fontHeight = 0;      // the layout's, negative: a character height
    int pixelsPerInch = 96;  // of the monitor the form is on
    int textHeight = 13;     // of a line in the font at that resolution
};

// A length of the stored layout at a form's text height, to the nearest
// whole pixel.
inline int Scaled(int length, const TPeer& form) { return MulDiv(length, form.textHeight, 13); }

// Strings are UTF-16 on both sides.
inline const wchar_t* Wide(const String& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline String S(const wchar_t* text, std::size_t length) {
    return String(reinterpret_cast<const char16_t*>(text), length);
}

// The forms' window class, by which a window is known as the backend's.
inline constexpr wchar_t kFormClass[] = L"PalvorinForm";

// ---- The controls on a form (Children.cpp)

// The control of a window the backend made, or null.
TControl* ControlOf(HWND hwnd);
// Makes the native control for a control on its owner form.
void CreateChild(TControl& control, const wchar_t* windowClass, DWORD style, DWORD exStyle);
// Sizes a label to its text again.
void AdjustLabel(TLabel& label);
// Puts a control where the layout has it, at its size and item height,
// scaled for its form.
void ApplyLayout(TControl& control);

// ---- The system's version and a window's resolution (System.cpp)

// A function of user32 that older systems lack, looked up at run time.
template <class Function>
Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// The resolution of the monitor a window is on; before Windows 10 the
// system's.
int PixelsPerInchOf(HWND hwnd);
// The outer size around a client size with a window's border at a
// resolution: a per-monitor window's frame follows its monitor's.
SIZE OuterSize(HWND hwnd, int clientWidth, int clientHeight, int pixelsPerInch);
// Windows Vista (6.0) or later, by the system's own version number.
bool SystemIsVistaOrLater();

// ---- The open dialog (Dialogs.cpp)

// The classic open dialog's call, GetOpenFileNameW; tests watch it here.
extern BOOL(WINAPI* ClassicOpenDialog)(OPENFILENAMEW* settings);

// ---- The boxes (Boxes.cpp)

// The window the boxes belong to: the main form's.
HWND BoxOwner();
// A task dialog with one OK button; false where visual styles are not in
// force, or the common controls have no task dialog.
bool ShowTaskDialog(HWND owner, const String& caption, const String& text);
// The message form otherwise: the text in a word-wrapping label, OK centred
// below it, the form centred on the screen.
void ShowMessageForm(HWND owner, const String& caption, const String& text);

}  // namespace vcl

inline HWND Native(const TControl* control) { return control->Peer().hwnd; }

// The window a component's owner shows it in, or null.
inline HWND OwnerWindow(const TComponent* component) {
    const auto* owner = dynamic_cast<const TControl*>(component ? component->Owner() : nullptr);
    return owner ? Native(owner) : nullptr;
}
