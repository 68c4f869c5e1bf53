// What each toolkit's backend (vcl/qt/, vcl/win32/) does its own way; the
// rest of the window layer is written once in vcl/, over these.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace vcl {

// ---- The application

// The running executable's full path.
String ModulePath();
// The text in lower case by the toolkit's own rule.
String LowerCase(std::u16string_view text);
// To standard error, as UTF-8.
void WriteError(const String& text);
// The line on standard error for a failure that no box could show,
// "<program>: <what>".
void WriteLastResort(std::u16string_view what);

// ---- The boxes: modal, the text as it is, one OK button that Esc and the
// close box press too

void ShowMessageBox(const String& caption, const String& text);
// With the stop icon.
void ShowErrorBox(const String& caption, const String& text);
// "Application Error" with the stop icon, for a failure before the event
// loop ran: where a box can be shown at all, owned by no window.
void ShowApplicationErrorBox(const String& text) noexcept;

// ---- Files dropped on a form

// The form's window takes file drops or refuses them; a drop it takes goes
// to TForm::DropFiles.
void AcceptDrops(TForm& form, bool accept);

// ---- The open dialog

// Brings up the toolkit's dialog with the component's settings and gives
// the Paths chosen in its order, a missing name with the default extension
// (WithDefaultExtension); false for a cancellation or a failure. FilterIndex
// follows the type chosen in it.
bool ShowOpenDialog(TOpenDialog& dialog, std::vector<String>& paths);

// ---- The native list under a list box, its rows counted from 0

int ListRowCount(const TListBox& list);
// False where there is no row at index.
bool ListRowText(const TListBox& list, int index, String& text);
void ClearListRows(const TListBox& list);
// The new last row's index, or -1 where no row could be added.
int AddListRow(const TListBox& list, std::u16string_view text);
// Redrawing off while updating, one repaint when it ends.
void SetListUpdating(const TListBox& list, bool updating);

// ---- From the neutral part

// The list box's Items over its native rows.
std::unique_ptr<TStrings> ListBoxItems(const TListBox& list);

// The file name at the end of a path: after its last '\', '/' or ':' on
// Windows, its last '/' elsewhere.
inline std::u16string_view FileNameOf(std::u16string_view path) {
#ifdef _WIN32
    constexpr std::u16string_view separators = u"\\/:";
#else
    constexpr std::u16string_view separators = u"/";
#endif
    const std::size_t last = path.find_last_of(separators);
    return last == std::u16string_view::npos ? path : path.substr(last + 1);
}

}  // namespace vcl
