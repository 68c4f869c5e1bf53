#include "ui/Unit1.h"

#include "Unit1.layout.h"
#include "conversion/ConversionRun.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    layout::Load(*this);
    SetOnDropFiles([this](TObject* Sender, TStrings& Files) { FormDropFiles(Sender, Files); });
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    if (!OpenDialog1->Execute()) return;
    ReplaceFiles(*OpenDialog1->Files);
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    ConvertPlaylists(*ListBox1->Items);
    ShowMessage(u"Completed");
}

void TForm1::FormDropFiles(TObject* /*Sender*/, TStrings& Files) { ReplaceFiles(Files); }

void TForm1::ReplaceFiles(const TStrings& Paths) {
    // One row a Path: a Linux file name may hold a line break, which a
    // round trip through Text would split.
    ListBox1->Items->Assign(Paths);
}
