// Driving the modal boxes and dialogs that a click brings up.
#pragma once

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"'
         << QString(text).replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).toStdString()
         << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (const QString& text : list) {
        PrintTo(text, out);
        *out << ' ';
    }
    *out << '}';
}
inline void PrintTo(const QDir& dir, std::ostream* out) { PrintTo(dir.path(), out); }

// Runs action; each modal window that comes up meanwhile is handed to handle,
// which must close it. Returns how many came up.
int WhileModal(const std::function<void()>& action, const std::function<void(QWidget&)>& handle);

struct BoxSeen {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
};

// Runs action and dismisses every message box it shows with Esc.
std::vector<BoxSeen> BoxesDuring(const std::function<void()>& action);
