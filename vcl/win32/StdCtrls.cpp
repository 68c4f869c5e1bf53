#include "vcl/StdCtrls.h"

#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <commctrl.h>

#include <limits>
#include <string>


namespace {

String TextOf(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    return vcl::S(text.data(), static_cast<std::size_t>(length));
}

// A label takes the size of its text in its font, keeping its left and top.
}  // namespace

void vcl::AdjustLabel(TLabel& label)
{
    HWND hwnd = Native(&label);
    if (!label.AutoSize || !hwnd)
        return;
    const String text = TextOf(hwnd);
    HDC dc = GetDC(hwnd);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT bounds{0, 0, 0, 0};
    DrawTextW(dc, vcl::W(text), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    SetWindowPos(hwnd, nullptr, 0, 0, bounds.right, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

class TListBoxStrings final : public TStrings {
public:
    explicit TListBoxStrings(const TListBox& owner) : owner_(owner) {}

    int Count() const override { return static_cast<int>(Send(LB_GETCOUNT, 0, 0)); }

    String Get(int index) const override
    {
        const LRESULT length = index < 0 ? LB_ERR : Send(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length == LB_ERR)
            throw EStringListError(u"List index out of bounds (" + vcl::S(std::to_wstring(index).c_str(), std::to_wstring(index).size()) + u")");
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT got = Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        return vcl::S(text.data(), got == LB_ERR ? 0 : static_cast<std::size_t>(got));
    }

    void Clear() override { Send(LB_RESETCONTENT, 0, 0); }

    int Add(std::u16string_view line) override
    {
        const String text(line);
        const LRESULT index = Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(vcl::W(text)));
        if (index == LB_ERR || index == LB_ERRSPACE)
            throw EOutOfResources(u"Unable to insert a line");
        return static_cast<int>(index);
    }

protected:
    void SetUpdateState(bool updating) override
    {
        Send(WM_SETREDRAW, updating ? FALSE : TRUE, 0);
        if (!updating)
            InvalidateRect(Native(&owner_), nullptr, TRUE);
    }

private:
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return SendMessageW(Native(&owner_), message, wParam, lParam);
    }

    const TListBox& owner_;
};

}  // namespace

// ---- TControl

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::TPeer> peer) : TComponent(AOwner), peer_(std::move(peer)) {}

TControl::~TControl()
{
    // The controls' windows go before the window that holds them.
    DestroyComponents();
}

void vcl::ApplyLayout(TControl& control)
{
    TPeer& peer = control.Peer();
    const auto* form = dynamic_cast<const TForm*>(control.Owner());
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
    if (auto* label = dynamic_cast<TLabel*>(&control))
        AdjustLabel(*label);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TPeer& peer = Peer();
    peer.left = ALeft;
    peer.top = ATop;
    peer.width = AWidth;
    peer.height = AHeight;
    vcl::ApplyLayout(*this);
}

void TControl::SetCaption(const String& text)
{
    SetWindowTextW(Native(this), vcl::W(text));
    if (auto* label = dynamic_cast<TLabel*>(this))
        vcl::AdjustLabel(*label);
}

void TControl::SetFocus()
{
    ::SetFocus(Native(this));
}

// ---- The controls

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>())
{
    vcl::CreateChild(*this, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
}

TListBox::TListBox(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<vcl::TPeer>()),
      items_(std::make_unique<TListBoxStrings>(*this)),
      Items(items_.get())
{
    // No sorting, one selection, no integral height, no horizontal scrolling.
    vcl::CreateChild(*this, L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                     WS_EX_CLIENTEDGE);
    SetItemHeight(itemHeight_);
}

TListBox::~TListBox() = default;

void TListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    Peer().itemHeight = height;
    vcl::ApplyLayout(*this);
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>())
{
    vcl::CreateChild(*this, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0);
}
