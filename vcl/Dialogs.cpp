/*
 * The open dialog's path rules, its Execute and the message box are implemented here. Execute
 * takes the backend's raw paths through ChosenPaths, and only a non-empty result replaces Files
 * and FileName, so a cancellation leaves both as they were.
 */
#include "vcl/Dialogs.h"

#include <algorithm>

#include "vcl/Backend.h"
#include "vcl/Forms.h"

String vcl::WithDefaultExtension(const String& path, const String& defaultExt, bool exists) {
    const std::u16string_view name = FileNameOf(path);
    if (exists || defaultExt.empty() || name.empty() || name.find(u'.') != std::u16string_view::npos) return path;
    return path + u"." + defaultExt;
}

// "Lists|*.m3u|All|*.*" gives two types; "Lists|*.m3u|All" gives one, since the last description
// has no '|' after it and ends the loop.
std::vector<vcl::TFileType> vcl::FileTypesOf(const String& filter) {
    std::vector<TFileType> types;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find(u'|', start);
        if (bar == String::npos) break;
        const std::size_t next = filter.find(u'|', bar + 1);
        types.push_back({filter.substr(start, bar - start),
                         filter.substr(bar + 1, next == String::npos ? String::npos : next - bar - 1)});
        if (next == String::npos) break;
        start = next + 1;
    }
    return types;
}

// Each path is checked against those already kept by a linear search, so a repeat keeps its first
// position.
std::vector<String> vcl::ChosenPaths(std::vector<String> paths) {
    std::vector<String> chosen;
    for (String& path : paths)
        if (!path.empty() && std::find(chosen.begin(), chosen.end(), path) == chosen.end())
            chosen.push_back(std::move(path));
    return chosen;
}

bool TOpenDialog::Execute() {
    std::vector<String> paths;
    if (!vcl::ShowOpenDialog(*this, paths)) return false;
    const std::vector<String> chosen = vcl::ChosenPaths(std::move(paths));
    if (chosen.empty()) return false;
    files_.Clear();
    for (const String& path : chosen) files_.Add(path);
    FileName = chosen.front();
    return true;
}

void ShowMessage(const String& Msg) { vcl::ShowMessageBox(Application->Title, Msg); }
