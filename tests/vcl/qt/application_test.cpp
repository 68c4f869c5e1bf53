// The application object: its title, its run and its ends.
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "Modal.h"
#include "ui/Unit1.h"
#include "vcl/qt/Native.h"

namespace {

QString Q(const String& text) { return QString::fromStdU16String(text); }

// The folder and everything from the first dot are dropped, and the letters after the first are
// lowered: "PlayList.Fixer.exe" gives "Playlist" and "PALVORIN" gives "Palvorin". A name starting
// with a dot gives an empty title, and a 300-character folder makes no difference.
TEST(ApplicationTitle, FromTheExecutablesFileName) {
    const String longFolder = u"/opt/" + String(300, u'd') + u"/";
    struct Case {
        String path;
        String title;
    } const cases[] = {
        {u"X.EXE", u"X"},
        {u"report.old.final.exe", u"report"},
        {u"PlayList.Fixer.exe", u"Playlist"},
        {u"/usr/local/bin/palvorin", u"palvorin"},
        {u"/opt/tools.d/PALVORIN", u"Palvorin"},
        {longFolder + u"Long.Path.exe", u"Long"},
        {u"/opt/.hidden", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Q(ApplicationTitleOf(c.path)), Q(c.title)) << Q(c.path).toStdString();
}

TEST(ApplicationRun, ReturnsOnceTheMainWindowIsClosed) {
    // The first form created becomes MainForm.
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    QTimer closer;
    // The timer fires inside Run's loop, so closing the main window from there is what lets Run
    // return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (Form1 && Form1->Visible()) Form1->Close();
    });
    closer.start(10);
    Application->Run();
    // The halt after the loop destroyed the window and forgot it.
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

// "Convert" ending while another window of the program is active: "Completed"
// and the error box are the main window's all the same.
TEST(ApplicationRun, TheBoxesAreTheMainWindowsWhicheverWindowIsActive) {
    // Everything runs from a zero-delay timer inside Run, so the boxes come up while the
    // application loop is running.
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    int boxes = 0;
    QTimer::singleShot(0, [&] {
        QWidget* main = Native(Form1);
        // An empty list ends with "Completed" and a missing file ends with the error box, so two
        // boxes are expected in all.
        for (const char* items : {"", "/nonexistent/gone.m3u"}) {
            SCOPED_TRACE(items);
            Form1->ListBox1->Items->SetText(StringFromUtf8(items));
            // Another window is made active before each click, so "active window" and "main
            // window" differ, yet each box's parent must still be the main window.
            other.show();
            other.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
            WhileModal([&] { Native(Form1->Button2)->click(); },
                       [&](QWidget& box) {
                           ++boxes;
                           EXPECT_EQ(box.parentWidget(), main);
                           QTest::keyClick(&box, Qt::Key_Escape);
                       });
        }
        // Closing the main window ends Run.
        Form1->Close();
    });
    Application->Run();
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(Form1, nullptr);
}

// The message ends as in the error box (ExceptionDisplayText).
TEST(ApplicationErrorExit, ShowsApplicationErrorAndGivesExitCodeOne) {
    struct Case {
        std::function<void()> raise;
        QString expected;
    } const cases[] = {
        {[] { throw EOutOfResources(u"Unable to insert a line"); },
         "Exception EOutOfResources in module ui_tests at 0000000000000000.\r\nUnable to insert a line.\r\n"},
        // A closing parenthesis keeps the error box's text unchanged, but
        // gets a full stop here.
        {[] { throw EStringListError(u"List index out of bounds (3)"); },
         "Exception EStringListError in module ui_tests at 0000000000000000.\r\nList index out of bounds (3).\r\n"},
        {[] { throw EStringListError(u"Done."); },
         "Exception EStringListError in module ui_tests at 0000000000000000.\r\nDone.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        int code = 0;
        std::vector<BoxSeen> boxes;
        // Captured before raising, so the line ApplicationErrorExit writes to stderr can be
        // compared with the box text.
        testing::internal::CaptureStderr();
        try {
            c.raise();
        } catch (...) {
            // Called inside the catch, where the raised exception is the one being handled.
            boxes = BoxesDuring([&] { code = ApplicationErrorExit(); });
        }
        // The same text goes to stderr and into the box. A full stop is added unless the message
        // already ends with one, so "(3)" becomes "(3)." but "Done." stays as it is.
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()), c.expected);
        EXPECT_EQ(code, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Application Error");
        EXPECT_EQ(boxes[0].text, c.expected);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].buttons, 1);
    }
}

TEST(ApplicationInitialize, NamesTheDesktopEntryByTheApplicationId) {
    EXPECT_EQ(QGuiApplication::desktopFileName(), "io.github.palvorin.Palvorin");
}

// The real program, started where no window can be shown, under its own name
// and copied under another: the line names the file that was started.
TEST(ProgramWithoutDisplay, PrintsOneLineAndExitsWithOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A copy under another name shows that the line names the file that was started, not a fixed
    // program name.
    const QString renamed = folder.filePath(QStringLiteral("Renamed.Tool"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PALVORIN_EXE), renamed));

    struct Case {
        const char* name;
        QString exe;
        std::vector<std::pair<QString, QString>> environment;
        QString line;
    } const cases[] = {
        {"nothing named",
         PALVORIN_EXE,
         {},
         "palvorin: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {"a display nobody serves",
         PALVORIN_EXE,
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":59999"}},
         "palvorin: no display to show the window on (the window system could not be started)\n"},
        {"renamed, nothing named",
         renamed,
         {},
         "Renamed.Tool: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {"renamed, a display nobody serves",
         renamed,
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":59999"}},
         "Renamed.Tool: no display to show the window on (the window system could not be started)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Display variables are inherited otherwise; removing them first leaves only the case's
        // own settings, and ":59999" names a display nobody serves.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        for (const auto& [name, value] : c.environment) environment.insert(name, value);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(c.exe, {});
        // Up to 60 s is allowed for the program to start and fail.
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), c.line);
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
