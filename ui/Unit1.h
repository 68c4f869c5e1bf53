// Unit1: the main window of Palvorin, TForm1.
//
// How it is put together:
//   - resources/Unit1.ui holds the layout: the five components with their
//     geometry and texts, the tab order, the window's settings, and the
//     connections from clicked() of Button1 and Button2 to the slots below.
//     uic turns it into Ui::TForm1; the constructor applies it and keeps
//     the component pointers as this class's fields.
//   - The components are the stand-ins of vcl/ (TLabel, TListBox, TButton,
//     TOpenDialog), Qt widgets underneath.
//   - Each slot calls its handler through TForm::Dispatch, so a failure in a
//     handler ends in the application's error box and never reaches Qt.
//   - The window keeps no state of its own: the list and the dialog hold it.
#pragma once

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Owner = nullptr);

    TLabel* Label1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;

    // "Add files...": the chosen playlists replace the list.
    void Button1Click(TObject* Sender);
    // "Convert": every listed playlist rewritten, then "Completed".
    void Button2Click(TObject* Sender);

public Q_SLOTS:
    // Public because the code uic writes takes their addresses.
    void Button1Click() { Dispatch(&TForm1::Button1Click); }
    void Button2Click() { Dispatch(&TForm1::Button2Click); }
};

extern TForm1* Form1;
