// The program's entry: bring up the application, create the main window and
// run until it is closed.
#include "ui/Unit1.h"

int main() {
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    } catch (...) {
        return ApplicationErrorExit();
    }
    return 0;
}
