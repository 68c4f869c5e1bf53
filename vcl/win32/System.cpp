/*
 * Answers questions about the running system, preferring newer system calls and falling back where
 * they are absent. Each looked-up function, and the version answer, is kept in a function-local
 * static, so the lookup happens once per process.
 */
#include "vcl/win32/Native.h"

SIZE vcl::OuterSize(HWND hwnd, int clientWidth, int clientHeight, int pixelsPerInch) {
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT bounds{0, 0, clientWidth, clientHeight};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // If the DPI-aware call is missing or fails, the older call adjusts with the border at the
    // system's resolution. FALSE means the window has no menu.
    if (!adjustForDpi || !adjustForDpi(&bounds, style, FALSE, exStyle, static_cast<UINT>(pixelsPerInch)))
        AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
    // The adjusted rectangle grows into negative left and top values. For example, a 300×200
    // client might become (-8,-31,308,208), giving 316×239.
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

int vcl::PixelsPerInchOf(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow && hwnd)
        if (const UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Falls back to 96 if the screen device reports no resolution.
    return dpi > 0 ? dpi : 96;
}

bool vcl::SystemIsVistaOrLater() {
    // GetVersionEx tells a program what its manifest claims to know of;
    // ntdll tells the truth.
    static const bool vista = [] {
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto getVersion =
            ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        // The system counts as Vista or later if RtlGetVersion is missing or returns a nonzero
        // status.
        return !getVersion || getVersion(&version) != 0 || version.dwMajorVersion >= 6;
    }();
    return vista;
}
