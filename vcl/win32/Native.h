// The Win32 window under each control, for the backend and for code that
// knows it runs on Win32.
#pragma once

#include <windows.h>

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
    ~TPeer()
    {
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        if (font)
            DeleteObject(font);
    }

    HWND hwnd = nullptr;
    // A form's own: its font, which every control on it takes, the next
    // control ID and the control that had the focus when it was deactivated.
    HFONT font = nullptr;
    int nextId = 100;
    HWND lastFocus = nullptr;
    HWND firstTabStop = nullptr;
    int clientWidth = 0;
    int clientHeight = 0;
};

// Strings are UTF-16 on both sides.
inline const wchar_t* W(const String& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline String S(const wchar_t* text, std::size_t length)
{
    return String(reinterpret_cast<const char16_t*>(text), length);
}

// The control of a window the backend made, or null.
TControl* ControlOf(HWND hwnd);
// Makes the native control for a control on its owner form.
void CreateChild(TControl& control, const wchar_t* windowClass, DWORD style, DWORD exStyle);
// Sizes a label to its text again.
void AdjustLabel(TLabel& label);

// The window the boxes belong to: the main form's.
HWND BoxOwner();
// A task dialog with one OK button; false where visual styles are not in
// force, or the common controls have no task dialog.
bool ShowTaskDialog(HWND owner, const String& caption, const String& text);
// The message form otherwise: the text in a word-wrapping label, OK centred
// below it, the form centred on the screen.
void ShowMessageForm(HWND owner, const String& caption, const String& text);

}  // namespace vcl

inline HWND Native(const TControl* control)
{
    return control->Peer().hwnd;
}

// The window a component's owner shows it in, or null.
inline HWND OwnerWindow(const TComponent* component)
{
    const auto* owner = dynamic_cast<const TControl*>(component ? component->Owner() : nullptr);
    return owner ? Native(owner) : nullptr;
}
