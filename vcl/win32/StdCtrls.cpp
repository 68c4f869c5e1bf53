/*
 * Each control here owns a TPeer and gets its native child window from CreateChild in its
 * constructor. Setters store the unscaled layout in the peer before ApplyLayout scales and places
 * the window. The list box's row functions act on the LISTBOX window by sending it messages.
 */
#include "vcl/StdCtrls.h"

#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <commctrl.h>

#include <string>

#include "vcl/Backend.h"

// ---- TControl

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::TPeer> peer) : TComponent(AOwner), peer_(std::move(peer)) {}

TControl::~TControl() {
    // The controls' windows go before the window that holds them.
    DestroyComponents();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    vcl::TPeer& peer = Peer();
    peer.left = ALeft;
    peer.top = ATop;
    peer.width = AWidth;
    peer.height = AHeight;
    // ApplyLayout reads the peer's unscaled fields, so they must be stored before this call.
    vcl::ApplyLayout(*this);
}

void TControl::SetCaption(const String& text) {
    SetWindowTextW(Native(this), vcl::Wide(text));
    // A label is resized to fit its new text once the window holds it.
    if (auto* label = dynamic_cast<TLabel*>(this)) vcl::AdjustLabel(*label);
}

void TControl::SetFocus() { ::SetFocus(Native(this)); }

// ---- The controls

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>()) {
    vcl::CreateChild(*this, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
}

TListBox::TListBox(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<vcl::TPeer>()), items_(vcl::ListBoxItems(*this)), Items(items_.get()) {
    // No sorting, one selection, no integral height, no horizontal scrolling.
    vcl::CreateChild(*this, L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, WS_EX_CLIENTEDGE);
    // Runs after CreateChild because ApplyLayout needs the window; it copies the member's starting
    // height into the peer.
    SetItemHeight(itemHeight_);
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    Peer().itemHeight = height;
    vcl::ApplyLayout(*this);
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>()) {
    vcl::CreateChild(*this, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0);
}

// ---- The list box's rows

namespace {

LRESULT Send(const TListBox& list, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(Native(&list), message, wParam, lParam);
}

}  // namespace

int vcl::ListRowCount(const TListBox& list) { return static_cast<int>(Send(list, LB_GETCOUNT, 0, 0)); }

bool vcl::ListRowText(const TListBox& list, int index, String& text) {
    // A negative index never reaches the window, where the WPARAM cast would wrap it; an index
    // past the last row gets LB_ERR from the window, so both return false.
    const LRESULT length = index < 0 ? LB_ERR : Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return false;
    // One extra character for the terminating null that LB_GETTEXT writes.
    std::wstring row(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = Send(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row.data()));
    // The length comes from LB_GETTEXT's own result; if that fails, the row reads as empty but the
    // call still returns true.
    text = S(row.data(), got == LB_ERR ? 0 : static_cast<std::size_t>(got));
    return true;
}

void vcl::ClearListRows(const TListBox& list) { Send(list, LB_RESETCONTENT, 0, 0); }

int vcl::AddListRow(const TListBox& list, std::u16string_view text) {
    const String row(text);
    const LRESULT index = Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row)));
    // Both error codes become -1; otherwise the zero-based index of the new row, which comes at
    // the end because the list box does not sort.
    return index == LB_ERR || index == LB_ERRSPACE ? -1 : static_cast<int>(index);
}

void vcl::SetListUpdating(const TListBox& list, bool updating) {
    // Turning redraw off while rows change avoids repainting for each one; when it is turned back
    // on, the whole client area is invalidated and erased so every change shows at once.
    Send(list, WM_SETREDRAW, updating ? FALSE : TRUE, 0);
    if (!updating) InvalidateRect(Native(&list), nullptr, TRUE);
}
