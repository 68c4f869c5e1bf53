#include <QApplication>

#include <gtest/gtest.h>

#include "vcl/Forms.h"

namespace {

// The offscreen platform says so for every box and dialog; the rest of Qt's
// messages go out as usual.
QtMessageHandler qtHandler = nullptr;

void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1StringView("This plugin does not support"))) return;
    qtHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qtHandler = qInstallMessageHandler(DropPlatformNotes);
    QApplication qt(argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}
