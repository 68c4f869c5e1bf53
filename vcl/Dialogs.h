// The open-file dialog component and the simple message box, over Qt Widgets.
#pragma once

#include <QWidget>

#include "rtl/Classes.h"

// The open dialog as a component of its form: it sits on the form only to
// carry the stored layout's settings, never shows there and takes no focus.
// Execute brings up a modal file dialog with those settings.
class TOpenDialog : public QWidget {
    Q_OBJECT
    // The layout's settings also as properties, as Qt Designer saves them.
    Q_PROPERTY(QString Filter READ GetFilter WRITE setFilter)
    Q_PROPERTY(QString DefaultExt READ GetDefaultExt WRITE setDefaultExt)
    Q_PROPERTY(TOpenOptions Options READ GetOptions WRITE setOptions)

public:
    enum TOpenOption {
        ofHideReadOnly = 0x1,      // Qt's dialog has no read-only box to hide
        ofNoChangeDir = 0x2,       // keep the current directory after a selection
        ofAllowMultiSelect = 0x4,
        ofEnableSizing = 0x8,
    };
    Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
    Q_FLAG(TOpenOptions)

    explicit TOpenDialog(QWidget* Owner = nullptr);

    // "Description|pattern" pairs, further pairs after another '|'; several
    // patterns of one type are separated by ';'.
    String Filter;
    int FilterIndex = 1;
    // Added to a typed name that has no extension.
    String DefaultExt;
    TOpenOptions Options = TOpenOptions(ofHideReadOnly | ofEnableSizing);
    // The dialog's starting file name; after a selection its first Path.
    String FileName;

    // False when the dialog was cancelled or closed. Otherwise Files holds
    // the full Paths chosen, in the dialog's order, each once. A name typed
    // need not name an existing file.
    bool Execute();

    // What the stored layout calls.
    QString GetFilter() const { return QString::fromStdU16String(Filter); }
    void setFilter(const QString& filter) { Filter = filter.toStdU16String(); }
    QString GetDefaultExt() const { return QString::fromStdU16String(DefaultExt); }
    void setDefaultExt(const QString& ext) { DefaultExt = ext.toStdU16String(); }
    TOpenOptions GetOptions() const { return Options; }
    void setOptions(TOpenOptions options) { Options = options; }

private:
    TStringList files_;

public:
    TStrings* const Files = &files_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenDialog::TOpenOptions)

// A modal box captioned with the application title: the text, no icon, one
// OK button. Esc and the close box dismiss it as OK does.
void ShowMessage(const String& Msg);
