// The modal boxes: their width against their caption.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "Modal.h"
#include "vcl/qt/Boxes.h"

namespace {

// A box as shown, with its label and OK button placed in the box's own coordinates, plus the
// widths its size is checked against.
struct Shown {
    QString caption;
    QSize size;
    int captionWidth = 0;
    int screenWidth = 0;
    QRect text;
    QRect button;
};

// The box the action shows, as laid out on screen, dismissed with Esc.
Shown ShownDuring(const std::function<void()>& action) {
    Shown shown;
    WhileModal(action, [&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        // Qt's message box gives its text label this object name.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        // The rectangles are mapped into the box, so the comparisons do not depend on where the
        // box sits on screen.
        shown = {box->windowTitle(),
                 box->size(),
                 QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()),
                 box->screen()->availableGeometry().width(),
                 QRect(label->mapTo(box, QPoint()), label->size()),
                 QRect(ok->mapTo(box, QPoint()), ok->size())};
        QTest::keyClick(box, Qt::Key_Escape);
    });
    return shown;
}

// The box must be at least as wide as its caption plus the title-bar buttons, capped at the screen
// width, and never narrower than Qt's own box. Height, text position, button size and top, and the
// button's right margin stay as in Qt's box. A caption of 400 'W' runs past the screen, so the cap
// applies.
TEST(MessageBox, IsWideEnoughForItsCaptionAndTheTitleBarButtons) {
    for (const QMessageBox::Icon icon : {QMessageBox::NoIcon, QMessageBox::Critical}) {
        // Qt's own box of the same text and icon places text and button.
        const Shown natural = ShownDuring([&] {
            QMessageBox box(icon, QString(), QStringLiteral("Completed"), QMessageBox::Ok);
            box.exec();
        });
        for (const QString& caption : {QString(), QStringLiteral("ui_tests"), QStringLiteral("Palvorin"),
                                       QStringLiteral("A caption much longer than the text"), QString(400, u'W')}) {
            SCOPED_TRACE(testing::Message() << "icon " << icon << ", caption of " << caption.size());
            const Shown shown = ShownDuring([&] { vcl::ShowBox(icon, caption, QStringLiteral("Completed")); });
            EXPECT_EQ(shown.caption, caption);
            EXPECT_GE(shown.size.width(), std::min(shown.captionWidth + vcl::titleBarButtonsWidth, shown.screenWidth));
            EXPECT_GE(shown.size.width(), natural.size.width());
            EXPECT_LE(shown.size.width(), shown.screenWidth);
            EXPECT_EQ(shown.size.height(), natural.size.height());
            EXPECT_EQ(shown.text.topLeft(), natural.text.topLeft());
            EXPECT_EQ(shown.button.size(), natural.button.size());
            EXPECT_EQ(shown.button.top(), natural.button.top());
            EXPECT_EQ(shown.size.width() - shown.button.right(), natural.size.width() - natural.button.right());
        }
    }
}

}  // namespace
