#include "ui/Unit1.h"

#include "conversion/ConversionRun.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* Owner) : TForm(Owner)
{
    Ui::TForm1 layout;
    layout.setupUi(this);
    Label1 = layout.Label1;
    ListBox1 = layout.ListBox1;
    Button1 = layout.Button1;
    Button2 = layout.Button2;
    OpenDialog1 = layout.OpenDialog1;
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    if (OpenDialog1->Execute())
        ListBox1->Items->SetText(OpenDialog1->Files->GetText());
}

void TForm1::Button2Click(TObject* /*Sender*/)
{
    ConvertPlaylists(*ListBox1->Items);
    ShowMessage(u"Completed");
}
