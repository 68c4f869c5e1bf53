// Forms and the application object.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "rtl/SysUtils.h"
#include "vcl/Controls.h"

namespace vcl {
// The message of a failure that escaped a handler, and its class name where
// asked for: an Exception's own, "EOutOfMemory" when memory ran out.
String MessageOf(std::exception_ptr failure, String* className);
}  // namespace vcl

// Files dropped on a form: their full Paths, in the drop's order.
using TDropFilesEvent = std::function<void(TObject* Sender, TStrings& Files)>;

// A top-level window. With a single border the client size is the layout's
// and cannot be changed by the user.
class TForm : public TControl {
public:
    enum TFormBorderStyle { bsSizeable, bsSingle };
    enum TBorderIcon : unsigned { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
    using TBorderIcons = unsigned;

    explicit TForm(TComponent* AOwner = nullptr);
    ~TForm() override;

    // In the stored layout's pixels and points, as SetBounds.
    void SetClientSize(int AWidth, int AHeight);
    void SetFont(const String& family, int points);
    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(TBorderIcons icons);
    TFormBorderStyle BorderStyle() const noexcept { return borderStyle_; }
    TBorderIcons BorderIcons() const noexcept { return borderIcons_; }
    // Tab moves through the controls in this order; the first has the
    // focus when the form is shown.
    void SetTabOrder(std::initializer_list<TControl*> controls);

    void Show();
    void Close();
    bool Visible() const;

    // Set, the form takes files dropped on it, but not while a handler runs:
    // such a drop would land amid a conversion or a dialog.
    void SetOnDropFiles(TDropFilesEvent event);
    bool AcceptsDrop() const noexcept;
    // For the backend, a drop's names: what a dialog's choice of them would
    // give goes to the handler. False where the drop is refused or gives
    // nothing.
    bool DropFiles(std::vector<String> paths);

private:
    TDropFilesEvent onDropFiles_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
};

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings up the toolkit, the title and the icon. Where no window can
    // be shown, the program ends here with one line on standard error and
    // exit code 1.
    void Initialize();
    bool Initialized() const noexcept;

    bool MainFormOnTaskBar = false;

    // The caption of the message and error boxes (ApplicationTitleOf the
    // executable's path).
    String Title;

    TForm* MainForm() const noexcept { return mainForm_; }

    // Creates a form of the reference's class and stores it there; the
    // first one becomes the main form. The application owns it.
    template <class Form>
    void CreateForm(Form*& reference) {
        if (!Initialized()) Initialize();
        auto form = std::make_unique<Form>();
        reference = form.get();
        Adopt(std::move(form), [&reference] { reference = nullptr; });
    }

    // Shows the main form and runs the event loop until it closes, then
    // destroys the forms and what the toolkit made for this object.
    void Run();

    // Call inside a catch block: shows the exception being handled.
    void HandleException(TObject* Sender);
    void ShowException(const Exception& E);

    class TBackend;

private:
    friend int ApplicationErrorExit();
    void Adopt(std::unique_ptr<TForm> form, std::function<void()> forget);
    void Halt() noexcept;
    // The forms, last made first, each forgotten by what held it.
    void DestroyForms() noexcept;

    std::unique_ptr<TBackend> backend_;
    struct Owned {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;
    };
    std::vector<Owned> forms_;
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// The application title for an executable's path: its file name up to the
// first dot, every character after the first in lower case.
String ApplicationTitleOf(std::u16string_view exePath);

// For the program's entry, inside the catch of a failure before the event
// loop ran: the "Application Error" box where a box can be shown, the same
// text on standard error, and the exit code 1 to return.
int ApplicationErrorExit();
