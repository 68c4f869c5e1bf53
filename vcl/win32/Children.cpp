/*
 * Ties native child windows to their controls. CreateChild makes a child of the owning form's
 * window, stores the control's address in the window's user data and hands it the form's font.
 * ControlOf reads that address back, but only for windows under a form-class root. ApplyLayout
 * places a control scaled by its form's peer, then lets an auto-sized label fit its text.
 */
#include "vcl/win32/Native.h"

#include <string>

namespace {

String TextOf(HWND hwnd) {
    // One more character than the length makes room for the NUL. The copied count returned below
    // sets the final size.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    return vcl::S(text.data(), static_cast<std::size_t>(length));
}

}  // namespace

TControl* vcl::ControlOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    wchar_t name[32];
    // Only windows of the form's class and the controls on them carry one.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    // The class is checked before the user data is read, because other windows may keep anything
    // there.
    if (!root || !GetClassNameW(root, name, 32) || std::wstring(name) != kFormClass) return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void vcl::CreateChild(TControl& control, const wchar_t* windowClass, DWORD style, DWORD exStyle) {
    auto* form = dynamic_cast<TForm*>(control.Owner());
    if (!form) throw Exception(u"A control needs a form as its owner");
    TPeer& formPeer = form->Peer();
    // Each child takes the next number from the form's counter as its control id.
    const int id = formPeer.nextId++;
    // The window starts at zero size. ApplyLayout's SetWindowPos gives it its place.
    HWND hwnd = CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, formPeer.hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) throw EOutOfResources(u"Error creating window");
    control.Peer().hwnd = hwnd;
    // ControlOf and the form's message handler turn the window back into this control through this
    // value.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
    if (formPeer.font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(formPeer.font), FALSE);
}

// A label takes the size of its text in its font, keeping its left and top.
void vcl::AdjustLabel(TLabel& label) {
    HWND hwnd = Native(&label);
    if (!label.AutoSize || !hwnd) return;
    const String text = TextOf(hwnd);
    HDC dc = GetDC(hwnd);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    // A control that reports no font measures with the stock GUI font.
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT bounds{0, 0, 0, 0};
    // DT_CALCRECT only measures, without drawing. For single-line text 40 pixels wide in a
    // 13-pixel font, bounds becomes 0,0,40,13.
    DrawTextW(dc, Wide(text), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    SetWindowPos(hwnd, nullptr, 0, 0, bounds.right, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void vcl::ApplyLayout(TControl& control) {
    TPeer& peer = control.Peer();
    const auto* form = dynamic_cast<const TForm*>(control.Owner());
    // With no form as owner, the stored values are used unscaled.
    if (!form) {
        SetWindowPos(peer.hwnd, nullptr, peer.left, peer.top, peer.width, peer.height, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const TPeer& scale = form->Peer();
    SetWindowPos(peer.hwnd, nullptr, Scaled(peer.left, scale), Scaled(peer.top, scale), Scaled(peer.width, scale),
                 Scaled(peer.height, scale), SWP_NOZORDER | SWP_NOACTIVATE);
    // After the font, which sets a list box's item height to its own.
    if (peer.itemHeight > 0)
        SendMessageW(peer.hwnd, LB_SETITEMHEIGHT, 0, MAKELPARAM(Scaled(peer.itemHeight, scale), 0));
    // This runs last, so a label's fitted size replaces the scaled width and height but keeps the
    // scaled left and top.
    if (auto* label = dynamic_cast<TLabel*>(&control)) AdjustLabel(*label);
}
