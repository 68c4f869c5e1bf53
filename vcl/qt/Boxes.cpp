#include "vcl/qt/Boxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>

#include <algorithm>

#include "vcl/Backend.h"
#include "vcl/Forms.h"
#include "vcl/qt/Native.h"

namespace {

// The message box sizes itself to its text and buttons, and to its caption
// only as wide as a title bar of its own in its own font; a window manager
// then cuts the caption, the only place the title shows, to what is left
// beside its buttons.
class CaptionedBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QRect placed = geometry();
        if (Widen()) {
            // Centred where the message box placed it, before it is on screen.
            const QRect screen = this->screen()->availableGeometry();
            const int left = placed.center().x() - width() / 2;
            move(std::max(screen.left(), std::min(left, screen.right() + 1 - width())), placed.y());
        }
    }

    bool event(QEvent* event) override {
        // The message box sizes itself again on each layout request.
        const bool result = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && isVisible()) Widen();
        return result;
    }

private:
    // Wider only: the layout keeps text and button where it put them.
    bool Widen() {
        const int wanted = std::min(QFontMetrics(font()).horizontalAdvance(windowTitle()) + vcl::titleBarButtonsWidth,
                                    screen()->availableGeometry().width());
        if (width() >= wanted) return false;
        setFixedSize(wanted, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted) : height());
        // Which would only size it back.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        return true;
    }
};

// The main window, whichever window is active when a box comes up: another
// of the program's, or none. Until the main window is on screen, the active
// window.
QWidget* BoxOwner() {
    if (const TForm* main = Application->MainForm())
        if (QWidget* window = Native(main); window && window->isVisible()) return window;
    return QApplication::activeWindow();
}

}  // namespace

namespace vcl {

void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    CaptionedBox box(icon, caption, text, QMessageBox::Ok, BoxOwner());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowMessageBox(const String& caption, const String& text) { ShowBox(QMessageBox::NoIcon, Q(caption), Q(text)); }

void ShowErrorBox(const String& caption, const String& text) { ShowBox(QMessageBox::Critical, Q(caption), Q(text)); }

void ShowApplicationErrorBox(const String& text) noexcept {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) return;
    try {
        ShowBox(QMessageBox::Critical, QStringLiteral("Application Error"), Q(text));
    } catch (...) {}
}

}  // namespace vcl
