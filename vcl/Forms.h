// Forms and the application object, over Qt Widgets.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "rtl/SysUtils.h"

class QApplication;

// Whatever a handler is handed as its Sender.
using TObject = QObject;

// A top-level window. The stored layout sets its border through the two
// properties below; the client size is the layout's and, with a single
// border, cannot be changed by the user.
class TForm : public QWidget {
    Q_OBJECT
    // Also as properties, for a layout saved by Qt Designer, which stores
    // settings it does not know as dynamic properties.
    Q_PROPERTY(TFormBorderStyle BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(TBorderIcons BorderIcons READ BorderIcons WRITE setBorderIcons)

public:
    enum TFormBorderStyle { bsSizeable, bsSingle };
    Q_ENUM(TFormBorderStyle)
    enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
    Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
    Q_FLAG(TBorderIcons)

    explicit TForm(QWidget* Owner = nullptr);

    TFormBorderStyle BorderStyle() const noexcept { return borderStyle_; }
    void setBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const noexcept { return borderIcons_; }
    void setBorderIcons(TBorderIcons icons);

protected:
    // Runs a handler for a signal of the layout's connections. A failure
    // stops here and goes to the application's error box, so no exception
    // ever travels through Qt's event code.
    template <class Form>
    void Dispatch(void (Form::*handler)(TObject* Sender))
    {
        TObject* sender = QObject::sender();
        try {
            (static_cast<Form*>(this)->*handler)(sender);
        } catch (...) {
            HandlerFailed(sender);
        }
    }

    void closeEvent(QCloseEvent* event) override;

private:
    static void HandlerFailed(TObject* Sender) noexcept;
    void ApplyBorder();

    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = TBorderIcons(biSystemMenu | biMinimize | biMaximize);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::TBorderIcons)

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings up Qt (or adopts the QApplication a test made), the title and
    // the icon. With no display to show a window on, the program ends here
    // with one line on standard error and exit code 1.
    void Initialize();

    // Qt gives every top-level window its own taskbar entry, so the main
    // window has one whatever this says.
    bool MainFormOnTaskBar = false;

    // The caption of the message and error boxes (ApplicationTitleOf the
    // executable's path).
    String Title;

    TForm* MainForm() const noexcept { return mainForm_; }

    // Creates a form of the reference's class and stores it there; the
    // first one becomes the main form. The application owns it.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        if (!qt_)
            Initialize();
        auto form = std::make_unique<Form>();
        reference = form.get();
        Adopt(std::move(form), [&reference] { reference = nullptr; });
    }

    // Shows the main form and runs the event loop until it closes, then
    // destroys the forms and the Qt application this object made.
    void Run();

    // Call inside a catch block: shows the exception being handled.
    void HandleException(TObject* Sender);
    void ShowException(const Exception& E);

private:
    friend int ApplicationErrorExit();
    void Adopt(std::unique_ptr<TForm> form, std::function<void()> forget);
    void Halt() noexcept;

    QApplication* qt_ = nullptr;
    std::unique_ptr<QApplication> ownQt_;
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
