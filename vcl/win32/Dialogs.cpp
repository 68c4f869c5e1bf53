#include "vcl/Dialogs.h"

#include "vcl/win32/Native.h"  // <windows.h> before the other system headers

#include <shobjidl.h>

#include <string>
#include <vector>


namespace {

// Releases a COM interface at the end of its scope.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (p_)
            p_->Release();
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

// "M3U Playlist|*.m3u|..." as the dialog's pairs of name and pattern.
std::vector<String> FilterParts(const String& filter)
{
    std::vector<String> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find(u'|', start);
        parts.push_back(filter.substr(start, bar == String::npos ? String::npos : bar - start));
        if (bar == String::npos)
            break;
        start = bar + 1;
    }
    if (parts.size() % 2)
        parts.pop_back();
    return parts;
}

String PathOf(IShellItem& item)
{
    CoString name;
    if (SUCCEEDED(item.GetDisplayName(SIGDN_FILESYSPATH, &name)))
        return name.Get();
    CoString display;
    if (SUCCEEDED(item.GetDisplayName(SIGDN_NORMALDISPLAY, &display)))
        return display.Get();
    return {};
}

}  // namespace

bool TOpenDialog::Execute()
{
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return false;
    // Exactly these options: no demand that files or folders exist.
    dialog->SetOptions((Options & ofAllowMultiSelect) ? FILEOPENDIALOGOPTIONS{FOS_ALLOWMULTISELECT} : FILEOPENDIALOGOPTIONS{0});
    if (!DefaultExt.empty())
        dialog->SetDefaultExtension(vcl::W(DefaultExt));
    const std::vector<String> parts = FilterParts(Filter);
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < parts.size(); i += 2)
        types.push_back({vcl::W(parts[i]), vcl::W(parts[i + 1])});
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        dialog->SetFileTypeIndex(FilterIndex >= 1 && static_cast<std::size_t>(FilterIndex) <= types.size()
                                     ? static_cast<UINT>(FilterIndex)
                                     : 1);
    }
    if (!FileName.empty())
        dialog->SetFileName(vcl::W(FileName));

    HWND owner = OwnerWindow(this);
    if (FAILED(dialog->Show(owner ? owner : vcl::BoxOwner())))
        return false;
    ComPtr<IShellItemArray> results;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(&results)) || FAILED(results->GetCount(&count)) || count == 0)
        return false;

    std::vector<String> paths;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (FAILED(results->GetItemAt(i, &item)))
            continue;
        String path = PathOf(*item.operator->());
        if (path.empty())
            continue;
        // Wine's dialog does not add the default extension itself.
        path = vcl::WithDefaultExtension(path, DefaultExt, GetFileAttributesW(vcl::W(path)) != INVALID_FILE_ATTRIBUTES);
        bool seen = false;
        for (const String& earlier : paths)
            seen = seen || earlier == path;
        if (!seen)
            paths.push_back(std::move(path));
    }
    if (paths.empty())
        return false;
    files_.Clear();
    for (const String& path : paths)
        files_.Add(path);
    FileName = paths.front();
    UINT index = 0;
    if (SUCCEEDED(dialog->GetFileTypeIndex(&index)) && index >= 1)
        FilterIndex = static_cast<int>(index);
    return true;
}

void ShowMessage(const String& Msg)
{
    HWND owner = vcl::BoxOwner();
    if (!vcl::ShowTaskDialog(owner, Application->Title, Msg))
        vcl::ShowMessageForm(owner, Application->Title, Msg);
}
