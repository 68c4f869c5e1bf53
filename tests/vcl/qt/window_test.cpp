// The main window, driven through its real widgets: layout, keys, the open
// dialog and the conversion behind "Convert".
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Modal.h"
#include "text/String.h"
#include "ui/Unit1.h"
#include "vcl/qt/Native.h"

namespace {

QString Q(const String& text) { return QString::fromStdU16String(text); }

// A URI list served as its bytes, as the window system's drop data serves
// it: QMimeData's own setData would read it as URLs and write them back
// tidied, a broken escape mended.
class UriListBytes final : public QMimeData {
public:
    explicit UriListBytes(QByteArray uris) : uris_(std::move(uris)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/uri-list"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        return type == u"text/uri-list" ? QVariant(uris_) : QVariant();
    }

private:
    QByteArray uris_;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        startFolder = QDir::currentPath();
        form = std::make_unique<TForm1>();
        window = Native(form.get());
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // A selection moves the working folder, which would outlive the folder.
    void TearDown() override { QDir::setCurrent(startFolder); }

    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < form->ListBox1->Items->Count(); ++i) items.append(Q(form->ListBox1->Items->Get(i)));
        return items;
    }

    void SetItems(const QStringList& paths) { form->ListBox1->Items->SetText((paths.join("\r\n")).toStdU16String()); }

    QString PathOf(const QString& name) const { return QDir::toNativeSeparators(folder.filePath(name)); }

    void Write(const QString& name, const QByteArray& bytes) const {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray Read(const QString& name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Clicks "Add files..." and hands the file dialog, once it has the
    // keyboard, to use, which must accept or cancel it.
    int AddFiles(const std::function<void(QFileDialog&, QLineEdit&)>& use) {
        return WhileModal([&] { QTest::mouseClick(Native(form->Button1), Qt::LeftButton); },
                          [&](QWidget& window) {
                              auto* dialog = qobject_cast<QFileDialog*>(&window);
                              ASSERT_NE(dialog, nullptr) << window.metaObject()->className();
                              ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
                              auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                              ASSERT_NE(edit, nullptr) << "the file-name box does not have the focus";
                              ASSERT_EQ(edit->window(), dialog);
                              use(*dialog, *edit);
                          });
    }

    // A drag of a URI list onto the file list, delivered to the window as
    // the window system delivers one: entered, then dropped where entering
    // was taken. Whether the window took the drop, as a copy.
    bool Drop(const QByteArray& uris, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
        const UriListBytes data(uris);
        QWindow* handle = window->windowHandle();
        const QPoint at = Native(form->ListBox1)->geometry().center();
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &enter);
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(handle, &leave);
            return false;
        }
        QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &drop);
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }

    // A file URI of a name in the folder, its bytes escaped.
    QByteArray UriOf(const QByteArray& name) const {
        return "file://" + (folder.path().toUtf8() + '/' + name).toPercentEncoding("/");
    }

    // A file by the bytes of its name, which need not be UTF-8.
    void WriteBytesNamed(const QByteArray& name, const QByteArray& bytes) const {
        std::FILE* file = std::fopen((folder.path().toUtf8() + '/' + name).constData(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file),
                  static_cast<std::size_t>(bytes.size()));
        std::fclose(file);
    }

    QByteArray ReadBytesNamed(const QByteArray& name) const {
        std::FILE* file = std::fopen((folder.path().toUtf8() + '/' + name).constData(), "rb");
        if (!file) return "<missing>";
        QByteArray bytes;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, static_cast<qsizetype>(n));
        std::fclose(file);
        return bytes;
    }

    static QPushButton* OpenButton(QFileDialog& dialog) {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    }

    static void TypeAndEnter(QLineEdit& edit, const QString& text) {
        edit.clear();
        QTest::keyClicks(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }

    QTemporaryDir folder;
    QString startFolder;
    std::unique_ptr<TForm1> form;
    QWidget* window = nullptr;
};

TEST_F(MainWindow, IsLaidOutAsStored) {
    EXPECT_EQ(window->windowTitle(), "Palvorin");
    EXPECT_EQ(window->size(), QSize(299, 281));
    EXPECT_EQ(window->minimumSize(), QSize(299, 281));
    EXPECT_EQ(window->maximumSize(), QSize(299, 281));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->font().families().contains("Tahoma"));
    EXPECT_EQ(window->font().pointSize(), 8);

    struct Control {
        TControl* control;
        QRect geometry;
        QString text;
    } const controls[] = {
        {form->ListBox1, {8, 24, 281, 217}, {}},
        {form->Button1, {8, 247, 75, 25}, "Add files..."},
        {form->Button2, {214, 247, 75, 25}, "Convert"},
    };
    for (const Control& c : controls) {
        EXPECT_EQ(Native(c.control)->geometry(), c.geometry) << Q(c.control->Name).toStdString();
        if (auto* button = qobject_cast<QPushButton*>(Native(c.control))) {
            EXPECT_EQ(button->text(), c.text);
        }
    }

    // The label keeps its place and takes the size of its text.
    QLabel& label = *Native(form->Label1);
    const QFontMetrics metrics(label.font());
    EXPECT_EQ(label.text(), "Files:");
    EXPECT_EQ(label.geometry(), QRect(8, 8, metrics.horizontalAdvance("Files:"), metrics.height()));
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(Q(form->OpenDialog1->Filter), "M3U Playlist|*.m3u");
    EXPECT_EQ(Q(form->OpenDialog1->DefaultExt), "m3u");
    EXPECT_EQ(form->OpenDialog1->Options,
              TOpenDialog::ofHideReadOnly | TOpenDialog::ofAllowMultiSelect | TOpenDialog::ofEnableSizing);
    EXPECT_TRUE(form->OpenDialog1->FileName.empty());
}

TEST_F(MainWindow, ListCutsLongPathsAndScrollsOnlyDownwards) {
    QStringList paths;
    for (int i = 0; i < 30; ++i) paths.append(PathOf(QString(80, QChar(u'a' + i % 26)) + ".m3u"));
    SetItems(paths);
    QApplication::processEvents();

    QListWidget& list = *Native(form->ListBox1);
    EXPECT_EQ(Items(), paths);
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), 13);
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    EXPECT_EQ(list.textElideMode(), Qt::ElideNone);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);

    SetItems({PathOf("one.m3u")});
    QApplication::processEvents();
    EXPECT_FALSE(list.verticalScrollBar()->isVisible());
}

TEST_F(MainWindow, KeyboardFocusTabEnterAndEscape) {
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    EXPECT_EQ(QApplication::focusWidget(), Native(form->ListBox1));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Native(form->Button1));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Native(form->Button2));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Native(form->ListBox1));

    // In the list Enter and Escape do nothing; on "Convert" Escape does
    // nothing and Enter presses it.
    SetItems({PathOf("missing.m3u")});
    EXPECT_TRUE(BoxesDuring([&] { press(Qt::Key_Return); }).empty());
    EXPECT_TRUE(BoxesDuring([&] { press(Qt::Key_Escape); }).empty());
    EXPECT_TRUE(form->Visible());
    SetItems({});
    form->Button2->SetFocus();
    EXPECT_TRUE(BoxesDuring([&] { press(Qt::Key_Escape); }).empty());
    const std::vector<BoxSeen> boxes = BoxesDuring([&] { press(Qt::Key_Return); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Completed");
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(window->focusWidget(), Native(form->Button2));
}

// Whichever control had the focus has it again once the box is dismissed;
// "Convert" runs here as a shortcut would run it, without taking the focus.
// Unlike a window manager, the offscreen platform activates no window when
// the box goes, so the test activates the main window again.
TEST_F(MainWindow, TheFocusReturnsWhereItWasAfterEachBox) {
    struct Outcome {
        QStringList items;
        QString text;
    } const outcomes[] = {
        {{}, "Completed"},
        {{PathOf("gone.m3u")},
         QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(PathOf("gone.m3u"))},
    };
    for (TControl* control : {static_cast<TControl*>(form->ListBox1), static_cast<TControl*>(form->Button1),
                              static_cast<TControl*>(form->Button2)}) {
        for (const Outcome& outcome : outcomes) {
            SCOPED_TRACE(Q(control->Name).toStdString() + ", " + outcome.text.toStdString());
            SetItems(outcome.items);
            control->SetFocus();
            ASSERT_EQ(QApplication::focusWidget(), Native(control));
            const std::vector<BoxSeen> boxes = BoxesDuring([&] { Native(form->Button2)->click(); });
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, outcome.text);
            EXPECT_EQ(window->focusWidget(), Native(control));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            EXPECT_EQ(QApplication::focusWidget(), Native(control));
        }
    }
}

TEST_F(MainWindow, TheDialogOffersItsOneFileTypeSelected) {
    AddFiles([](QFileDialog& dialog, QLineEdit& edit) {
        EXPECT_EQ(dialog.nameFilters(), QStringList({"M3U Playlist (*.m3u)"}));
        EXPECT_EQ(dialog.selectedNameFilter(), "M3U Playlist (*.m3u)");
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->count(), 1);
        EXPECT_EQ(types->currentText(), "M3U Playlist (*.m3u)");
        QTest::keyClick(&edit, Qt::Key_Escape);
    });
    EXPECT_EQ(form->OpenDialog1->FilterIndex, 1);
}

TEST_F(MainWindow, CancellingTheDialogKeepsTheList) {
    SetItems({PathOf("kept1.m3u"), PathOf("kept2.m3u")});
    Native(form->ListBox1)->setCurrentRow(1);
    EXPECT_EQ(AddFiles([](QFileDialog&, QLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_Escape); }), 1);
    EXPECT_EQ(Items(), QStringList({PathOf("kept1.m3u"), PathOf("kept2.m3u")}));
    EXPECT_EQ(Native(form->ListBox1)->currentRow(), 1);
    EXPECT_TRUE(form->OpenDialog1->FileName.empty());
    EXPECT_EQ(QDir::current(), QDir(startFolder));
}

TEST_F(MainWindow, ChosenFilesReplaceTheListInTheDialogsOrder) {
    Write("a.m3u", "a\n");
    Write("b.m3u", "b\n");
    SetItems({PathOf("old.m3u")});
    Native(form->ListBox1)->setCurrentRow(0);

    AddFiles([&](QFileDialog& dialog, QLineEdit& edit) {
        // Into the folder by its name, then b and a picked in its view.
        TypeAndEnter(edit, folder.path());
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        const auto rectOf = [&](const QString& name) {
            const auto* model = qobject_cast<const QFileSystemModel*>(view->model());
            return view->visualRect(model->index(folder.filePath(name)));
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rectOf("a.m3u").isValid() && rectOf("b.m3u").isValid(); }));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rectOf("b.m3u").center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rectOf("a.m3u").center());
        QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
    });
    EXPECT_EQ(Items(), QStringList({PathOf("b.m3u"), PathOf("a.m3u")}));
    EXPECT_TRUE(Native(form->ListBox1)->selectedItems().isEmpty());
    EXPECT_EQ(Q(form->OpenDialog1->FileName), PathOf("b.m3u"));
    // The dialog leaves the working folder where the files were chosen.
    EXPECT_EQ(QDir::current(), QDir(folder.path()));
}

// Open on a folder picked in the view goes into it, whatever the file-name
// box still holds; the names typed then are that folder's.
TEST_F(MainWindow, OpenOnAPickedFolderGoesIntoIt) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    AddFiles([&](QFileDialog& dialog, QLineEdit& edit) {
        TypeAndEnter(edit, folder.path());
        edit.setText("stale");
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        const auto* model = qobject_cast<const QFileSystemModel*>(view->model());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->visualRect(model->index(folder.filePath("sub"))).isValid(); }));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(folder.filePath("sub"))).center());
        QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_EQ(QDir(dialog.directory()), QDir(folder.filePath("sub")));
        TypeAndEnter(edit, R"("one" "two.m3u")");
    });
    EXPECT_EQ(Items(), QStringList({PathOf("sub/one.m3u"), PathOf("sub/two.m3u")}));
}

TEST_F(MainWindow, ATypedNameOfAMissingFileIsTakenWithTheDefaultExtension) {
    AddFiles([&](QFileDialog&, QLineEdit& edit) { TypeAndEnter(edit, PathOf("new")); });
    EXPECT_EQ(Items(), QStringList({PathOf("new.m3u")}));

    // The next use starts with that name in its file-name box, and Open
    // takes it although the file still does not exist.
    SetItems({});
    AddFiles([&](QFileDialog& dialog, QLineEdit& edit) {
        EXPECT_EQ(edit.text(), "new.m3u");
        EXPECT_EQ(QDir(dialog.directory()), QDir(folder.path()));
        QPushButton* open = OpenButton(dialog);
        ASSERT_TRUE(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
    });
    EXPECT_EQ(Items(), QStringList({PathOf("new.m3u")}));
}

// Typed names select the files that exist in the view; each name typed must
// come back all the same, in the typed order.
TEST_F(MainWindow, EveryTypedNameIsTakenInTheTypedOrder) {
    Write("utf8.m3u", "u\n");
    Write("has space.m3u", "h\n");
    Write("noext", "n\n");
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    Write("sub/inner.m3u", "i\n");

    struct Case {
        QString typed;
        QStringList names;
    } const cases[] = {
        {R"("newone" "utf8.m3u")", {"newone.m3u", "utf8.m3u"}},
        {R"("utf8.m3u" "newone")", {"utf8.m3u", "newone.m3u"}},
        {R"("has space.m3u" "my list" "noext" "other.txt" "utf8.m3u")",
         {"has space.m3u", "my list.m3u", "noext", "other.txt", "utf8.m3u"}},
        {"my list", {"my list.m3u"}},
        {R"("sub/inner.m3u" ")" + folder.filePath("sub/deep") + R"(")", {"sub/inner.m3u", "sub/deep.m3u"}},
        {R"("twice" "twice.m3u" "utf8.m3u" "utf8.m3u")", {"twice.m3u", "utf8.m3u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QStringList expected;
        for (const QString& name : c.names) expected.append(PathOf(name));
        AddFiles([&](QFileDialog&, QLineEdit& edit) {
            TypeAndEnter(edit, folder.path());
            TypeAndEnter(edit, c.typed);
        });
        EXPECT_EQ(Items(), expected);
        EXPECT_EQ(Q(form->OpenDialog1->FileName), expected.value(0));
    }
}

// A Linux file name may hold a line break: its Path is one row all the same.
TEST_F(MainWindow, APathWithALineBreakIsOneRow) {
    for (const QString& name :
         {QStringLiteral("two\nlines.m3u"), QStringLiteral("two\rlines.m3u"), QStringLiteral("two\r\nlines.m3u")}) {
        SCOPED_TRACE(PathOf(name).toStdString());
        Write(name, "x\n");
        AddFiles([&](QFileDialog&, QLineEdit& edit) {
            TypeAndEnter(edit, folder.path());
            edit.setText(name);
            QTest::keyClick(&edit, Qt::Key_Return);
        });
        EXPECT_EQ(Items(), QStringList({PathOf(name)}));
        EXPECT_EQ(Q(form->OpenDialog1->FileName), PathOf(name));
    }
}

TEST_F(MainWindow, ConvertRewritesEveryListedFileThenSaysCompleted) {
    Write("one.m3u", "\xEF\xBB\xBF#EXTM3U\nsong.mp3");
    Write("two.m3u", QByteArray("\xFF\xFE"
                                "a\0\r\0\n\0b\0",
                                10));
    const QStringList list = {PathOf("one.m3u"), PathOf("two.m3u")};
    SetItems(list);

    const std::vector<BoxSeen> boxes = BoxesDuring([&] { QTest::mouseClick(Native(form->Button2), Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Completed");
    EXPECT_EQ(boxes[0].caption, "ui_tests");
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes[0].buttons, 1);
    EXPECT_EQ(Read("one.m3u"), QByteArray("#EXTM3U\r\nsong.mp3\r\n"));
    EXPECT_EQ(Read("two.m3u"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(Items(), list);
}

TEST_F(MainWindow, AMissingFileStopsTheRunWithTheErrorBoxEachTime) {
    const QStringList list = {PathOf("first.m3u"), PathOf("gone.m3u")};
    SetItems(list);
    const QString error = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(PathOf("gone.m3u"));

    struct Pass {
        QByteArray before, after;
    } const passes[] = {{"p\nq", "p\r\nq\r\n"}, {"r\rs", "r\r\ns\r\n"}};
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.before.toStdString());
        Write("first.m3u", pass.before);
        const std::vector<BoxSeen> boxes =
            BoxesDuring([&] { QTest::mouseClick(Native(form->Button2), Qt::LeftButton); });
        ASSERT_EQ(boxes.size(), 1u) << "an error box and no \"Completed\"";
        EXPECT_EQ(boxes[0].text, error);
        EXPECT_EQ(boxes[0].caption, "ui_tests");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].buttons, 1);
        EXPECT_EQ(Read("first.m3u"), pass.after);
        EXPECT_EQ(Items(), list);
        EXPECT_TRUE(form->Visible());
    }
}

// Dropped files give the list that the dialog gives for the same names:
// in the drop's order, each once, folders and URIs of no local file left
// out; a name that is not UTF-8 comes through as its bytes, and converts.
TEST_F(MainWindow, DroppedFilesReplaceTheListAsTheDialogsChoiceOfThemDoes) {
    Write("b.m3u", "b\n");
    Write("has space.m3u", "h\n");
    Write("\u00FC.m3u", "u\n");
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    AddFiles([&](QFileDialog&, QLineEdit& edit) {
        TypeAndEnter(edit, folder.path());
        edit.setText(QStringLiteral("\"b.m3u\" \"has space.m3u\" \"\u00FC.m3u\" \"b.m3u\""));
        QTest::keyClick(&edit, Qt::Key_Return);
    });
    const QStringList chosen = Items();
    ASSERT_EQ(chosen.size(), 3);

    SetItems({PathOf("old.m3u")});
    Native(form->ListBox1)->setCurrentRow(0);
    const QByteArray path = folder.path().toUtf8();
    const QByteArrayList uris = {
        "# a comment",
        UriOf("b.m3u"),
        "file://localhost" + (path + "/has space.m3u").toPercentEncoding("/"),
        "http://example.org/radio.m3u",
        "file://elsewhere.example" + path + "/b.m3u",
        UriOf("sub"),
        "file:" + path + "/./sub/../" + QByteArray("\u00FC.m3u").toPercentEncoding(),
        UriOf("b.m3u"),
    };
    ASSERT_TRUE(Drop(uris.join("\r\n") + "\r\n"));
    EXPECT_EQ(Items(), chosen);
    EXPECT_TRUE(Native(form->ListBox1)->selectedItems().isEmpty());

    const QByteArray latin1 = "caf\xE9.m3u";
    WriteBytesNamed(latin1, "caf\xE9\n");
    ASSERT_TRUE(Drop(UriOf(latin1) + "\r\n" + UriOf("b.m3u")));
    const std::string latin1Path = (path + '/' + latin1).toStdString();
    EXPECT_EQ(Items(), QStringList({Q(StringFromPathBytes(latin1Path)), PathOf("b.m3u")}));
    const std::vector<BoxSeen> boxes = BoxesDuring([&] { QTest::mouseClick(Native(form->Button2), Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Completed");
    EXPECT_EQ(ReadBytesNamed(latin1), QByteArray("cafe\r\n"));
    EXPECT_EQ(Read("b.m3u"), QByteArray("b\r\n"));
    // QTemporaryDir cannot remove a name that is not UTF-8.
    EXPECT_EQ(std::remove(latin1Path.c_str()), 0);
}

// A drag that offers no local file, or only to move one, is refused when it
// enters, and the list stays.
TEST_F(MainWindow, DragsWithNothingToTakeAreRefused) {
    Write("a.m3u", "a\n");
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    const QByteArray path = folder.path().toUtf8();
    struct Case {
        const char* name;
        QByteArray uris;
        Qt::DropActions actions;
    } const cases[] = {
        {"a web address", "https://example.org/a.m3u\r\n", Qt::CopyAction},
        {"another machine's file", "file://elsewhere.example" + path + "/a.m3u\r\n", Qt::CopyAction},
        {"a folder", UriOf("sub"), Qt::CopyAction},
        {"a broken escape", "file://" + path + "/a.m3u%G0", Qt::CopyAction},
        {"an escaped NUL", "file://" + path + "/a.m3u%00", Qt::CopyAction},
        {"a relative name", "file:a.m3u", Qt::CopyAction},
        {"nothing", "", Qt::CopyAction},
        {"a move only", UriOf("a.m3u"), Qt::MoveAction},
    };
    const QStringList kept = {PathOf("kept.m3u")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetItems(kept);
        EXPECT_FALSE(Drop(c.uris, c.actions));
        EXPECT_EQ(Items(), kept);
    }
}

// While a handler runs, in its box or dialog (where a drop made during a
// conversion arrives), no drag is taken, nor a drop that entered before.
TEST_F(MainWindow, NoDropIsTakenWhileAHandlerRuns) {
    Write("a.m3u", "a\n");
    Write("new.m3u", "n\n");
    const QByteArray uris = UriOf("new.m3u");
    const auto refuseDrops = [&] {
        EXPECT_FALSE(Drop(uris));
        const UriListBytes data(uris);
        QDropEvent drop(QPointF(10, 30), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window, &drop);
        EXPECT_FALSE(drop.isAccepted());
    };
    struct Case {
        const char* name;
        QStringList list;
        TButton* button;
    } const cases[] = {
        {"the box after a conversion", {PathOf("a.m3u")}, form->Button2},
        {"the error box of a failed one", {PathOf("a.m3u"), PathOf("gone.m3u")}, form->Button2},
        {"the open dialog", {PathOf("a.m3u")}, form->Button1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetItems(c.list);
        const int modal = WhileModal([&] { c.button->Click(); },
                                     [&](QWidget& modal) {
                                         refuseDrops();
                                         QTest::keyClick(&modal, Qt::Key_Escape);
                                     });
        EXPECT_EQ(modal, 1);
        EXPECT_EQ(Items(), c.list);
    }
    // And once it has returned, the same drop is taken.
    EXPECT_TRUE(Drop(uris));
    EXPECT_EQ(Items(), QStringList({PathOf("new.m3u")}));
}

}  // namespace
