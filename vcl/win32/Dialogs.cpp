#include "vcl/Dialogs.h"

#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/Backend.h"

namespace {

// Releases a COM interface at the end of its scope.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    Interface** operator&() noexcept { return &p_; }
    Interface* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

class CoString {
public:
    ~CoString() { CoTaskMemFree(p_); }
    PWSTR* operator&() noexcept { return &p_; }
    String Get() const { return p_ ? vcl::S(p_, std::wcslen(p_)) : String(); }

private:
    PWSTR p_ = nullptr;
};

String PathOf(IShellItem& item) {
    CoString name;
    if (SUCCEEDED(item.GetDisplayName(SIGDN_FILESYSPATH, &name))) return name.Get();
    CoString display;
    if (SUCCEEDED(item.GetDisplayName(SIGDN_NORMALDISPLAY, &display))) return display.Get();
    return {};
}

// Room for the folder and the names of a classic dialog's selection.
constexpr DWORD kClassicBufferSize = 65519;

// The settings of the classic dialog that is up; there is one at a time.
const OPENFILENAMEW* shownClassic = nullptr;

// The room a selection of several names takes in the result: the folder,
// then each name in quotes, each ended by a NUL, and one NUL more. Zero
// for a single name, whose room the dialog checks itself.
std::size_t RoomFor(HWND dialog) {
    const LRESULT typedLength = SendMessageW(dialog, CDM_GETSPEC, 0, 0);
    const LRESULT folderLength = SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    if (typedLength <= 0) return 0;
    std::wstring typed(static_cast<std::size_t>(typedLength), L'\0');
    SendMessageW(dialog, CDM_GETSPEC, static_cast<WPARAM>(typed.size()), reinterpret_cast<LPARAM>(typed.data()));
    typed.resize(std::wcslen(typed.c_str()));
    std::size_t room = folderLength > 0 ? static_cast<std::size_t>(folderLength) : 1;
    std::size_t names = 0;
    for (std::size_t open = typed.find(L'"'); open != std::wstring::npos;) {
        const std::size_t close = std::min(typed.find(L'"', open + 1), typed.size());
        room += close - open;  // the name and its NUL
        ++names;
        open = close < typed.size() ? typed.find(L'"', close + 1) : std::wstring::npos;
    }
    return names > 1 ? room + 1 : 0;
}

// Windows fails a selection of several names that does not fit into the
// result; Wine writes it past the end. Either way it is taken as a Cancel,
// before anything is written.
LRESULT CALLBACK KeepToTheResult(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR room) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && RoomFor(dialog) > room) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, KeepToTheResult, 0);
    return DefSubclassProc(dialog, message, wParam, lParam);
}

// The hook the VCL's dialogs always carry, in a child window of the
// explorer-style dialog; ours watches the dialog's OK.
UINT_PTR CALLBACK ClassicHook(HWND hook, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG && shownClassic)
        SetWindowSubclass(GetParent(hook), KeepToTheResult, 0, shownClassic->nMaxFile);
    return 0;
}

bool IsFullPath(std::wstring_view name) {
    return (name.size() >= 2 && name[1] == L':') || (name.size() >= 2 && name[0] == L'\\' && name[1] == L'\\');
}

// The classic dialog's result: one full path, or the folder followed by
// the names in it, each ended by a NUL and the whole by another.
std::vector<String> ClassicPaths(const wchar_t* result) {
    std::vector<std::wstring_view> parts;
    for (const wchar_t* part = result; *part; part += parts.back().size() + 1) parts.emplace_back(part);
    std::vector<String> paths;
    if (parts.size() == 1) {
        paths.push_back(vcl::S(parts[0].data(), parts[0].size()));
        return paths;
    }
    std::wstring folder(parts.empty() ? std::wstring_view() : parts[0]);
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::wstring path = IsFullPath(parts[i]) ? std::wstring(parts[i]) : folder + std::wstring(parts[i]);
        paths.push_back(vcl::S(path.data(), path.size()));
    }
    return paths;
}

// Before Windows Vista: the chosen paths, false for a cancellation or a failure.
bool ShowClassicDialog(TOpenDialog& component, HWND owner, std::vector<String>& paths) {
    // The pairs of name and pattern, each ended by a NUL and the list by another.
    std::wstring filter;
    for (const vcl::TFileType& type : vcl::FileTypesOf(component.Filter)) {
        filter += vcl::Wide(type.description);
        filter += L'\0';
        filter += vcl::Wide(type.patterns);
        filter += L'\0';
    }
    filter += L'\0';
    std::vector<wchar_t> result(kClassicBufferSize, L'\0');
    component.FileName.copy(reinterpret_cast<char16_t*>(result.data()), result.size() - 1);

    OPENFILENAMEW settings{};
    settings.lStructSize = sizeof settings;
    settings.hwndOwner = owner;
    settings.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    settings.nFilterIndex = static_cast<DWORD>(component.FilterIndex);
    settings.lpstrFile = result.data();
    settings.nMaxFile = kClassicBufferSize;
    settings.lpstrDefExt = component.DefaultExt.empty() ? nullptr : vcl::Wide(component.DefaultExt);
    settings.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
    if (component.Options & TOpenDialog::ofHideReadOnly) settings.Flags |= OFN_HIDEREADONLY;
    if (component.Options & TOpenDialog::ofNoChangeDir) settings.Flags |= OFN_NOCHANGEDIR;
    if (component.Options & TOpenDialog::ofAllowMultiSelect) settings.Flags |= OFN_ALLOWMULTISELECT;
    if (component.Options & TOpenDialog::ofEnableSizing) settings.Flags |= OFN_ENABLESIZING;
    settings.lpfnHook = ClassicHook;
    shownClassic = &settings;
    const BOOL chosen = vcl::ClassicOpenDialog(&settings);
    shownClassic = nullptr;
    // Cancelled, or failed: a selection too long for the buffer among them.
    if (!chosen) return false;
    paths = ClassicPaths(result.data());
    if (settings.nFilterIndex >= 1) component.FilterIndex = static_cast<int>(settings.nFilterIndex);
    return true;
}

// Vista and later, likewise.
bool ShowItemDialog(TOpenDialog& component, HWND owner, std::vector<String>& paths) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return false;
    // Exactly these options: no demand that files or folders exist.
    dialog->SetOptions((component.Options & TOpenDialog::ofAllowMultiSelect)
                           ? FILEOPENDIALOGOPTIONS{FOS_ALLOWMULTISELECT}
                           : FILEOPENDIALOGOPTIONS{0});
    if (!component.DefaultExt.empty()) dialog->SetDefaultExtension(vcl::Wide(component.DefaultExt));
    const std::vector<vcl::TFileType> filter = vcl::FileTypesOf(component.Filter);
    std::vector<COMDLG_FILTERSPEC> types;
    for (const vcl::TFileType& type : filter) types.push_back({vcl::Wide(type.description), vcl::Wide(type.patterns)});
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        const int index = component.FilterIndex;
        dialog->SetFileTypeIndex(
            index >= 1 && static_cast<std::size_t>(index) <= types.size() ? static_cast<UINT>(index) : 1);
    }
    if (!component.FileName.empty()) dialog->SetFileName(vcl::Wide(component.FileName));

    if (FAILED(dialog->Show(owner))) return false;
    ComPtr<IShellItemArray> results;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(&results)) || FAILED(results->GetCount(&count)) || count == 0) return false;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(results->GetItemAt(i, &item))) paths.push_back(PathOf(*item.operator->()));
    }
    UINT index = 0;
    if (SUCCEEDED(dialog->GetFileTypeIndex(&index)) && index >= 1) component.FilterIndex = static_cast<int>(index);
    return true;
}

}  // namespace

BOOL(WINAPI* vcl::ClassicOpenDialog)(OPENFILENAMEW*) = GetOpenFileNameW;

bool vcl::ShowOpenDialog(TOpenDialog& component, std::vector<String>& paths) {
    HWND owner = OwnerWindow(&component);
    if (!owner) owner = BoxOwner();
    if (SystemIsVistaOrLater() ? !ShowItemDialog(component, owner, paths) : !ShowClassicDialog(component, owner, paths))
        return false;
    // Wine's item dialog and a selection of several names in the classic
    // one leave the default extension out.
    for (String& path : paths)
        if (!path.empty())
            path = WithDefaultExtension(path, component.DefaultExt,
                                        GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES);
    return true;
}
