#include "vcl/Dialogs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

#include "vcl/Backend.h"
#include "vcl/qt/Native.h"

namespace {

// "M3U Playlist|*.m3u" as Qt writes it: "M3U Playlist (*.m3u)".
QStringList NameFilters(const String& filter) {
    QStringList filters;
    for (const vcl::TFileType& type : vcl::FileTypesOf(filter))
        filters.append(QStringLiteral("%1 (%2)").arg(Q(type.description), Q(type.patterns).replace(u';', u' ')));
    return filters;
}

// The names in the file-name box as Qt's dialog reads them: several in double
// quotes, or the whole text as one name.
QStringList TypedNames(const QString& text) {
    if (!text.contains(u'"')) return text.isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    const QStringList parts = text.split(u'"');
    for (qsizetype i = 1; i < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names.append(parts[i]);
    return names;
}

// Qt's file dialog without its demand that chosen files exist. Its
// ExistingFiles mode greys out Open for, and refuses, the name of a missing
// file, so the dialog runs in AnyFile mode with the views' multi-selection
// switched back on, and accepting takes the names as they are. Names typed
// select their files in the view as they exist, so the view's selection lacks
// the missing ones: the names come from the file-name box, which holds the
// picked ones too.
class PlaylistFileDialog final : public QFileDialog {
public:
    PlaylistFileDialog(QWidget* owner, bool multiSelect, QString defaultExt)
        : QFileDialog(owner), defaultExt_(std::move(defaultExt)) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::AnyFile);
        if (multiSelect) {
            // The two views of the folder, by their names in Qt's own layout.
            for (auto* view : findChildren<QAbstractItemView*>())
                if (view->objectName() == u"listView" || view->objectName() == u"treeView")
                    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }

    QStringList chosen;

protected:
    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A folder picked in the view, which the box leaves out, or nothing
        // typed at all. The selection can also hold folders that are no rows
        // of the view, left there by names typed on the way to a path.
        QStringList names = selectedFiles();
        const QString here = QDir::cleanPath(directory().absolutePath());
        const bool folderPicked = std::any_of(names.begin(), names.end(), [&](const QString& name) {
            const QFileInfo info(name);
            return info.isDir() && QDir::cleanPath(info.absolutePath()) == here;
        });
        if (!folderPicked && edit) {
            const QDir folder = directory();
            const QStringList typed = TypedNames(edit->text());
            if (!typed.isEmpty()) {
                names.clear();
                for (const QString& name : typed) names.append(folder.absoluteFilePath(ExpandTilde(folder, name)));
            }
        }
        QStringList paths;
        for (const QString& name : names) {
            const QFileInfo info(name);
            if (info.isDir()) {
                // A folder typed or picked opens, as in Qt's own accept.
                setDirectory(info.absoluteFilePath());
                if (edit) edit->clear();
                return;
            }
            // Qt's own default suffix would go onto existing names too.
            paths.append(Q(vcl::WithDefaultExtension(
                QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath())).toStdU16String(),
                defaultExt_.toStdU16String(), info.exists())));
        }
        if (paths.isEmpty()) return;
        chosen = paths;
        QDialog::accept();
    }

private:
    // "~" for the home folder where no such name is in the folder, as Qt's
    // dialog reads it.
    static QString ExpandTilde(const QDir& folder, const QString& name) {
        if ((name == u"~" || name.startsWith(QStringLiteral("~/"))) && !folder.exists(name))
            return QDir::homePath() + name.mid(1);
        return name;
    }

    QString defaultExt_;
};

}  // namespace

bool vcl::ShowOpenDialog(TOpenDialog& component, std::vector<String>& paths) {
    QWidget* owner = OwnerWidget(&component);
    PlaylistFileDialog dialog(owner ? owner->window() : nullptr,
                              (component.Options & TOpenDialog::ofAllowMultiSelect) != 0, Q(component.DefaultExt));
    const QStringList filters = NameFilters(component.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (component.FilterIndex >= 1 && component.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[component.FilterIndex - 1]);
    }
    if (!component.FileName.empty()) dialog.selectFile(Q(component.FileName));
    if (!(component.Options & TOpenDialog::ofEnableSizing)) dialog.setFixedSize(dialog.sizeHint());

    if (dialog.exec() != QDialog::Accepted) return false;

    for (const QString& path : dialog.chosen) paths.push_back(path.toStdU16String());
    if (const qsizetype index = filters.indexOf(dialog.selectedNameFilter()); index >= 0)
        component.FilterIndex = static_cast<int>(index) + 1;
    if (!(component.Options & TOpenDialog::ofNoChangeDir))
        QDir::setCurrent(QFileInfo(dialog.chosen.first()).absolutePath());
    return true;
}
