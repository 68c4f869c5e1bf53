#include "vcl/Forms.h"

#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vcl/Backend.h"

namespace {

DWORD StyleOf(TForm::TFormBorderStyle style, TForm::TBorderIcons icons) {
    DWORD bits = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (style == TForm::bsSizeable) bits |= WS_THICKFRAME;
    if (icons & TForm::biSystemMenu) {
        bits |= WS_SYSMENU;
        if (icons & TForm::biMinimize) bits |= WS_MINIMIZEBOX;
        if (icons & TForm::biMaximize) bits |= WS_MAXIMIZEBOX;
    }
    return bits;
}

// The outer size that gives the form its client size with its current border.
void ApplyClientSize(HWND hwnd, const vcl::TPeer& peer) {
    const SIZE outer = vcl::OuterSize(hwnd, vcl::Scaled(peer.clientWidth, peer), vcl::Scaled(peer.clientHeight, peer),
                                      peer.pixelsPerInch);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The window at a position with the layout's client size, measured again
// once there: Wine draws the frame of its own resolution whatever the
// window's. A minimised window has no client area to measure.
void PlaceWithClientSize(HWND hwnd, const vcl::TPeer& peer, int left, int top) {
    const int width = vcl::Scaled(peer.clientWidth, peer);
    const int height = vcl::Scaled(peer.clientHeight, peer);
    const SIZE outer = vcl::OuterSize(hwnd, width, height, peer.pixelsPerInch);
    SetWindowPos(hwnd, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    if (IsIconic(hwnd) || !GetClientRect(hwnd, &client)) return;
    if (client.right != width || client.bottom != height)
        SetWindowPos(hwnd, nullptr, 0, 0, outer.cx + width - client.right, outer.cy + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The layout's font at a resolution: its height scaled from 96 pixels per inch.
HFONT FontAt(const vcl::TPeer& form, int pixelsPerInch) {
    return CreateFontW(MulDiv(form.fontHeight, pixelsPerInch, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, vcl::Wide(form.fontName));
}

// The height of a line of text in a font; the layout's 13 if it cannot be told.
int TextHeightOf(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return measured ? metrics.tmHeight : 13;
}

// The form's font made for a resolution and everything on it laid out
// again from the stored layout, so that no rounding adds up from one
// resolution to the next.
void ScaleFor(TForm& form, int pixelsPerInch, bool sizeWindow) {
    vcl::TPeer& peer = form.Peer();
    if (peer.fontName.empty()) return;
    HFONT font = FontAt(peer, pixelsPerInch);
    if (!font) return;
    HFONT old = peer.font;
    peer.font = font;
    peer.pixelsPerInch = pixelsPerInch;
    peer.textHeight = TextHeightOf(font);
    for (HWND child = GetWindow(Native(&form), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (TControl* control = vcl::ControlOf(child)) vcl::ApplyLayout(*control);
    }
    if (old) DeleteObject(old);
    if (sizeWindow) ApplyClientSize(Native(&form), peer);
}

// The files of a drop the form takes now; folders are no playlists, as in
// the dialog. The drop is released in any case.
std::vector<String> DroppedPaths(const TForm& form, HDROP drop) {
    struct Release {
        HDROP drop;
        ~Release() { DragFinish(drop); }
    } release{drop};
    std::vector<String> paths;
    if (!form.AcceptsDrop()) return paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        paths.push_back(vcl::S(name.data(), name.size()));
    }
    return paths;
}

// Not in the headers for Windows 7, which never sends it.
constexpr UINT kGetDpiScaledSize = 0x02E4;

LRESULT FormMessage(TForm& form, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    vcl::TPeer& peer = form.Peer();
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0 && HIWORD(wParam) == BN_CLICKED) {
            if (auto* button = dynamic_cast<TButton*>(vcl::ControlOf(reinterpret_cast<HWND>(lParam)))) button->Click();
            return 0;
        }
        // IsDialogMessage sends IDOK for Enter: it presses the focused
        // button and nothing else; IDCANCEL, for Esc, does nothing.
        if (lParam == 0 && LOWORD(wParam) == IDOK) {
            if (auto* button = dynamic_cast<TButton*>(vcl::ControlOf(GetFocus()))) button->Click();
            return 0;
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DROPFILES:
        form.DropFiles(DroppedPaths(form, reinterpret_cast<HDROP>(wParam)));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus)) peer.lastFocus = focus;
        } else if (!HIWORD(wParam)) {
            HWND target = peer.lastFocus && IsWindow(peer.lastFocus) ? peer.lastFocus : peer.firstTabStop;
            if (target) SetFocus(target);
        }
        return 0;
    case kGetDpiScaledSize: {
        // Asked before a move to a monitor of another resolution: the size
        // the layout has there, which the system then suggests.
        const int pixelsPerInch = static_cast<int>(wParam);
        HFONT font = FontAt(peer, pixelsPerInch);
        if (!font) return FALSE;
        const int textHeight = TextHeightOf(font);
        DeleteObject(font);
        *reinterpret_cast<SIZE*>(lParam) = vcl::OuterSize(hwnd, MulDiv(peer.clientWidth, textHeight, 13),
                                                          MulDiv(peer.clientHeight, textHeight, 13), pixelsPerInch);
        return TRUE;
    }
    case WM_DPICHANGED: {
        // Only the suggestion's position: without the question above
        // (per-monitor v1) its size is the old one times the ratio of the
        // resolutions, not the layout's, and would cut the controls off.
        ScaleFor(form, HIWORD(wParam), false);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        PlaceWithClientSize(hwnd, peer, suggested->left, suggested->top);
        return 0;
    }
    case WM_CLOSE:
        // Closing the main form ends the program; the halt destroys it.
        if (Application->MainForm() == &form)
            PostQuitMessage(0);
        else
            ShowWindow(hwnd, SW_HIDE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    auto* form = dynamic_cast<TForm*>(control);
    if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
    // No exception may unwind through the system's frames.
    try {
        return FormMessage(*form, hwnd, message, wParam, lParam);
    } catch (...) {
        Application->HandleException(form);
        return 0;
    }
}

void RegisterFormClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
    wc.hIconSm = static_cast<HICON>(LoadImageW(wc.hInstance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = vcl::kFormClass;
    RegisterClassExW(&wc);
}

}  // namespace

// ---- TForm

TForm::TForm(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>()) {
    if (!Application->Initialized()) Application->Initialize();
    HWND hwnd = CreateWindowExW(0, vcl::kFormClass, L"", StyleOf(borderStyle_, borderIcons_), CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), static_cast<TControl*>(this));
    if (!hwnd) throw EOutOfResources(u"Error creating window");
    Peer().hwnd = hwnd;
    Peer().pixelsPerInch = vcl::PixelsPerInchOf(hwnd);
}

TForm::~TForm() = default;

void TForm::SetClientSize(int AWidth, int AHeight) {
    Peer().clientWidth = AWidth;
    Peer().clientHeight = AHeight;
    ApplyClientSize(Native(this), Peer());
}

void TForm::SetFont(const String& family, int points) {
    // The layout's points at 96 pixels per inch: 8 points are 11 pixels.
    Peer().fontName = family;
    Peer().fontHeight = -MulDiv(points, 96, 72);
    ScaleFor(*this, Peer().pixelsPerInch, true);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    SetWindowLongPtrW(Native(this), GWL_STYLE, static_cast<LONG_PTR>(StyleOf(borderStyle_, borderIcons_)));
    ApplyClientSize(Native(this), Peer());
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    SetWindowLongPtrW(Native(this), GWL_STYLE, static_cast<LONG_PTR>(StyleOf(borderStyle_, borderIcons_)));
    ApplyClientSize(Native(this), Peer());
}

void TForm::SetTabOrder(std::initializer_list<TControl*> controls) {
    // The dialog manager's Tab follows the z-order of the tab stops.
    HWND previous = HWND_TOP;
    for (TControl* control : controls) {
        SetWindowPos(Native(control), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = Native(control);
    }
    Peer().firstTabStop = controls.size() ? Native(*controls.begin()) : nullptr;
}

void TForm::Show() {
    ShowWindow(Native(this), SW_SHOWNORMAL);
    UpdateWindow(Native(this));
}

void TForm::Close() { SendMessageW(Native(this), WM_CLOSE, 0, 0); }

bool TForm::Visible() const { return IsWindowVisible(Native(this)) != FALSE; }

void vcl::AcceptDrops(TForm& form, bool accept) { DragAcceptFiles(Native(&form), accept ? TRUE : FALSE); }

// ---- TApplication

class TApplication::TBackend {
public:
    bool initialized = false;
    bool ole = false;
};

TApplication::TApplication() : backend_(std::make_unique<TBackend>()) {}

TApplication::~TApplication() {
    // Reached only when the program ended without Run or ApplicationErrorExit;
    // what is left stays to the OS.
    for (Owned& owned : forms_) static_cast<void>(owned.form.release());
}

bool TApplication::Initialized() const noexcept { return backend_->initialized; }

void TApplication::Initialize() {
    if (backend_->initialized) return;
    backend_->initialized = true;
    // The open dialog is an OLE object and needs a single-threaded apartment.
    backend_->ole = SUCCEEDED(OleInitialize(nullptr));
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass();
    Title = ApplicationTitleOf(vcl::ModulePath());
}

void TApplication::Run() {
    if (mainForm_) {
        mainForm_->Show();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            try {
                HWND main = mainForm_ ? Native(mainForm_) : nullptr;
                if (main && IsDialogMessageW(main, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            } catch (...) {
                HandleException(nullptr);
            }
        }
    }
    Halt();
}

void TApplication::Halt() noexcept {
    DestroyForms();
    if (backend_->ole) {
        OleUninitialize();
        backend_->ole = false;
    }
    backend_->initialized = false;
}

// ---- The program and standard error

String vcl::ModulePath() {
    // Grown until the whole path fits, so the title never comes from a cut one.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return S(path.data(), length);
        path.resize(path.size() * 2);
    }
}

String vcl::LowerCase(std::u16string_view text) {
    String lower(text);
    if (!lower.empty()) CharLowerBuffW(reinterpret_cast<wchar_t*>(lower.data()), static_cast<DWORD>(lower.size()));
    return lower;
}

void vcl::WriteError(const String& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, Wide(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, Wide(text), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                            nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void vcl::WriteLastResort(std::u16string_view what) { WriteError(u"palvorin: " + String(what) + u"\n"); }
