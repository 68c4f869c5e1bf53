// The modal boxes that the stand-in shows: the simple message box, the error
// box and the start-up failure box differ only in caption, icon and text.
#pragma once

#include <QMessageBox>
#include <QString>

namespace vcl {

// What a box leaves beside its caption for a window manager's title-bar
// buttons: four of about 24 px (openbox puts the window's icon there too) and
// the frame's margins.
inline constexpr int titleBarButtonsWidth = 4 * 24 + 24;

// Shows the box over the main window, or the active window while there is no
// main window on screen, with one OK button, which Esc and the close box also
// press; the text is shown as it is, never as markup. The box is at least as
// wide as its caption and the title-bar buttons, as far as the screen allows.
// Returns once the box is dismissed.
void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

}  // namespace vcl
