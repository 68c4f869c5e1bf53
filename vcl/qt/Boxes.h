// The modal boxes that the stand-in shows: the simple message box, the error
// box and the start-up failure box differ only in caption, icon and text.
#pragma once

#include <QMessageBox>
#include <QString>

namespace vcl {

// Shows the box over the active window with one OK button, which Esc and the
// close box also press; the text is shown as it is, never as markup. Returns
// once the box is dismissed.
void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

}  // namespace vcl
