// The open-file dialog component and the simple message box.
#pragma once

#include <vector>

#include "rtl/Classes.h"
#include "vcl/Controls.h"

// Sits on its form only to carry the stored layout's settings; Execute
// brings up a modal file dialog owned by the form's window.
class TOpenDialog : public TComponent {
public:
    enum TOpenOption : unsigned {
        ofHideReadOnly = 0x1,
        ofNoChangeDir = 0x2,  // keep the current directory after a selection
        ofAllowMultiSelect = 0x4,
        ofEnableSizing = 0x8,
    };
    using TOpenOptions = unsigned;

    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

    // "Description|pattern" pairs, further pairs after another '|'; several
    // patterns of one type are separated by ';'.
    String Filter;
    int FilterIndex = 1;
    // Added to a typed name that has no extension.
    String DefaultExt;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
    // The dialog's starting file name; after a selection its first Path.
    String FileName;

    // False when the dialog was cancelled, closed or could not be shown.
    // Otherwise Files holds the full Paths chosen, in the dialog's order,
    // each once. A name typed need not name an existing file.
    bool Execute();

private:
    TStringList files_;

public:
    TStrings* const Files = &files_;
};

namespace vcl {
// The rules both backends' dialogs follow. For a chosen path: a name
// without an extension that names no file (exists false) gets "." and
// defaultExt.
String WithDefaultExtension(const String& path, const String& defaultExt, bool exists);

// The Paths that a choice gives, from those a dialog or a drop reported: in
// their order, each once, none empty.
std::vector<String> ChosenPaths(std::vector<String> paths);

// For a Filter: its pairs in order; a description without its pattern at
// the end is no file type.
struct TFileType {
    String description;
    String patterns;
};
std::vector<TFileType> FileTypesOf(const String& filter);
}  // namespace vcl

// A modal box captioned with the application title: the text, no icon, one
// OK button. Esc and the close box dismiss it as OK does.
void ShowMessage(const String& Msg);
