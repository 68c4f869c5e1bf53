/*
 * Runs an action while a 10 ms timer looks for the active modal window. Each visible one is
 * counted and handed to a handler, and BoxesDuring uses this to record message boxes and dismiss
 * them with Esc.
 */
#include "Modal.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

int WhileModal(const std::function<void()>& action, const std::function<void(QWidget&)>& handle) {
    int count = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        ++count;
        // The timer is stopped while handle runs its own event loops, so the same window is not
        // handed over again.
        timer.stop();
        handle(*modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "a modal window was left open";
            // Closing it lets action return, so the test cannot hang.
            modal->close();
        }
        timer.start();
    });
    timer.start();
    action();
    return count;
}

std::vector<BoxSeen> BoxesDuring(const std::function<void()>& action) {
    std::vector<BoxSeen> seen;
    WhileModal(action, [&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr) << "not a message box: " << window.metaObject()->className();
        seen.push_back({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
        QTest::keyClick(box, Qt::Key_Escape);
    });
    return seen;
}
