// Unit1: the main window of Palvorin, TForm1.
//
// How it is put together:
//   - resources/Unit1.ui holds the layout: the five components with their
//     geometry and texts, the tab order, the window's settings, and the
//     connections from Button1 and Button2 to the handlers below by name.
//     tools/layoutgen turns it at build time into code that builds the form
//     and a table of the handlers by name, through which the connections
//     are bound; the constructor runs it.
//   - The components are the stand-ins of vcl/ (TLabel, TListBox, TButton,
//     TOpenDialog); what is under them is their backend's, Qt or Win32,
//     and nothing here depends on which.
//   - A failure in a handler ends in the application's error box and
//     never reaches the toolkit (TControl::Fire).
//   - Playlists dropped on the window replace the list as a choice in the
//     dialog does (FormDropFiles, bound in the constructor: the layout
//     binds only clicks); the form refuses drops while a handler runs.
//   - The window keeps no state of its own: the list and the dialog hold it.
#pragma once

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner = nullptr);

    TLabel* Label1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;

    // "Add files...": the chosen playlists replace the list.
    void Button1Click(TObject* Sender);
    // "Convert": every listed playlist rewritten, then "Completed".
    void Button2Click(TObject* Sender);
    // Files dropped on the window: they replace the list.
    void FormDropFiles(TObject* Sender, TStrings& Files);

private:
    // The list's whole contents made these Paths, in their order.
    void ReplaceFiles(const TStrings& Paths);
};

extern TForm1* Form1;
