#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMimeData>
#include <QSysInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/Backend.h"
#include "vcl/qt/Native.h"

namespace {

// The executable's path as the title reads it. Before Qt runs it is the same
// link Qt resolves on Linux, so that the program's name agrees with its title
// even when it ends for want of a display.
QString ExecutablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    if (const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); !exe.isEmpty()) return exe;
#endif
#ifdef __GLIBC__
    return QString::fromLocal8Bit(program_invocation_name);
#else
    return {};
#endif
}

QString ProgramName() { return QFileInfo(ExecutablePath()).fileName(); }

[[noreturn]] void NoDisplay(const char* why) {
    vcl::WriteLastResort(u"no display to show the window on (" + StringFromUtf8(why) + u")");
    std::_Exit(1);
}

bool DisplayNamed() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    // A platform named outright is Qt's to start (offscreen needs no display).
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

// Qt reports a window system it cannot reach with warnings and then a fatal
// message that aborts. While it starts, its messages are held back: on the
// fatal one the program ends with its own single line instead, otherwise they
// go out afterwards as usual.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage>* heldMessages = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) NoDisplay("the window system could not be started");
    heldMessages->push_back({type, QByteArray(context.category ? context.category : "default"), text});
}

// The exceptions that escape an event despite the handlers' own edge end here
// instead of in Qt's event loop.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application->HandleException(nullptr);
            return false;
        }
    }
};

// Qt keeps these for the life of the application; the program takes no
// arguments, so Qt sees none either. The name is the executable's, which Qt
// takes as the application's name.
int qtArgc = 1;
std::string qtProgramName;
char* qtArgv[] = {nullptr, nullptr};

// The desktop entry's name without ".desktop", which the desktop matches the
// window with.
constexpr QLatin1StringView applicationId(PALVORIN_APP_ID);

}  // namespace

// ---- The program and standard error

String vcl::ModulePath() { return ExecutablePath().toStdU16String(); }

String vcl::LowerCase(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdU16String();
}

void vcl::WriteError(const String& text) {
    const QByteArray bytes = Q(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void vcl::WriteLastResort(std::u16string_view what) {
    WriteError(ProgramName().toStdU16String() + u": " + String(what) + u"\n");
}

// ---- TForm

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// A local file's path from a file URI, as the bytes it names: "" for any
// other URI, a host not this machine, or an escape that is not one. The
// names are the bytes themselves, since not every name is UTF-8.
std::string LocalPathOf(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !EqualsIgnoringCase(uri.substr(0, scheme.size()), scheme)) return {};
    uri.remove_prefix(scheme.size());
    if (uri.substr(0, 2) == "//") {
        uri.remove_prefix(2);
        const std::size_t slash = uri.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = uri.substr(0, slash);
        if (!host.empty() && !EqualsIgnoringCase(host, "localhost") &&
            !EqualsIgnoringCase(host, QSysInfo::machineHostName().toStdString()))
            return {};
        uri.remove_prefix(slash);
    }
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.empty() || uri.front() != '/') return {};
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        const int high = i + 2 < uri.size() ? HexDigit(uri[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(uri[i + 2]) : -1;
        if (low < 0) return {};
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (path.find('\0') != std::string::npos) return {};
    // As the dialog's QDir::cleanPath gives its Paths.
    std::vector<std::string_view> segments;
    const std::string_view whole = path;
    for (std::size_t start = 0; start < whole.size();) {
        std::size_t end = whole.find('/', start);
        if (end == std::string_view::npos) end = whole.size();
        const std::string_view segment = whole.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string clean;
    for (const std::string_view segment : segments) (clean += '/') += segment;
    return clean.empty() ? "/" : clean;
}

// The files a drag carries, by its URI list's bytes (QUrl would turn a name
// that is not UTF-8 into another); folders are no playlists, as in the
// dialog.
std::vector<String> DroppedPaths(const QMimeData& data) {
    std::vector<String> paths;
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const std::string path = LocalPathOf(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
        struct stat info {};
        if (path.empty() || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) continue;
        paths.push_back(StringFromPathBytes(path));
    }
    return paths;
}

// Taken as a copy, never as a move, after which the source might remove
// the playlists.
bool CanCopy(const QDropEvent& event) { return event.mimeData() && (event.possibleActions() & Qt::CopyAction); }

void TakeAsCopy(QDropEvent& event) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

// Closing the main form ends the program, whatever else is open.
class QtForm final : public QWidget {
public:
    explicit QtForm(TForm& owner) : QWidget(nullptr, Qt::Window), owner_(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && Application->MainForm() == &owner_) QCoreApplication::quit();
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Offer(*event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Offer(*event); }

    void dropEvent(QDropEvent* event) override {
        if (CanCopy(*event) && owner_.DropFiles(DroppedPaths(*event->mimeData())))
            TakeAsCopy(*event);
        else
            event->ignore();
    }

private:
    void Offer(QDropEvent& event) {
        if (owner_.AcceptsDrop() && CanCopy(event) && !DroppedPaths(*event.mimeData()).empty())
            TakeAsCopy(event);
        else
            event.ignore();
    }

    TForm& owner_;
};

void ApplyBorder(QWidget& window, TForm::TFormBorderStyle style, TForm::TBorderIcons icons) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons & TForm::biSystemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icons & TForm::biMinimize) flags |= Qt::WindowMinimizeButtonHint;
        if (icons & TForm::biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    }
    window.setWindowFlags(flags);
    if (style == TForm::bsSingle) {
        window.setFixedSize(window.size());
    } else {
        window.setMinimumSize(0, 0);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

}  // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>(nullptr)) {
    Peer().widget = new QtForm(*this);
    ApplyBorder(*Native(this), borderStyle_, borderIcons_);
}

TForm::~TForm() = default;

void TForm::SetClientSize(int AWidth, int AHeight) { Native(this)->resize(AWidth, AHeight); }

void TForm::SetFont(const String& family, int points) {
    QFont font;
    font.setFamilies({Q(family)});
    font.setPointSize(points);
    Native(this)->setFont(font);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    ApplyBorder(*Native(this), borderStyle_, borderIcons_);
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    ApplyBorder(*Native(this), borderStyle_, borderIcons_);
}

void TForm::SetTabOrder(std::initializer_list<TControl*> controls) {
    const TControl* previous = nullptr;
    for (const TControl* control : controls) {
        if (previous) QWidget::setTabOrder(Native(previous), Native(control));
        previous = control;
    }
}

void TForm::Show() { Native(this)->show(); }

void TForm::Close() { Native(this)->close(); }

bool TForm::Visible() const { return Native(this)->isVisible(); }

void vcl::AcceptDrops(TForm& form, bool accept) { Native(&form)->setAcceptDrops(accept); }

// ---- TApplication

class TApplication::TBackend {
public:
    QApplication* qt = nullptr;
    std::unique_ptr<QApplication> ownQt;
};

TApplication::TApplication() : backend_(std::make_unique<TBackend>()) {}

TApplication::~TApplication() {
    // Reached only when the program ended without Run or ApplicationErrorExit.
    // Qt's own globals may be gone by now, so what is left stays to the OS.
    for (Owned& owned : forms_) static_cast<void>(owned.form.release());
    static_cast<void>(backend_->ownQt.release());
}

bool TApplication::Initialized() const noexcept { return backend_->qt != nullptr; }

void TApplication::Initialize() {
    if (backend_->qt) return;
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        backend_->qt = existing;
    } else {
        if (!DisplayNamed()) NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        std::vector<HeldMessage> held;
        heldMessages = &held;
        const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
        qtProgramName = ProgramName().toLocal8Bit().toStdString();
        qtArgv[0] = qtProgramName.data();
        backend_->ownQt = std::make_unique<GuardedApplication>(qtArgc, qtArgv);
        qInstallMessageHandler(previous);
        heldMessages = nullptr;
        for (const HeldMessage& message : held)
            previous(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
        backend_->qt = backend_->ownQt.get();
    }
    QGuiApplication::setDesktopFileName(applicationId);
    Title = ApplicationTitleOf(vcl::ModulePath());
    // Every size the program's resources hold, so that the title bar and the
    // task switcher each get a sharp one; tests link no resources and have none.
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/MAINICON")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    if (mainForm_) {
        mainForm_->Show();
        QApplication::exec();
    }
    Halt();
}

void TApplication::Halt() noexcept {
    DestroyForms();
    if (backend_->ownQt) {
        backend_->ownQt.reset();
        backend_->qt = nullptr;
    }
}
