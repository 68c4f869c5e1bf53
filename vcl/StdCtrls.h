// The label, list box and button controls, over Qt Widgets.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "rtl/Classes.h"

// A label that, like its counterpart, sizes itself to its text in its font,
// keeping its left and top.
class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* Owner = nullptr);

    // Hides QLabel's setText so the stored layout's text resizes it too.
    void setText(const QString& text);

    bool AutoSize = true;

protected:
    void changeEvent(QEvent* event) override;

private:
    void AdjustBounds();
};

// A list of plain text items, one selected at most. Items reads and fills
// it as a list of lines; a refill repaints it once.
class TListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)

public:
    explicit TListBox(QWidget* Owner = nullptr);
    ~TListBox() override;

    void setItemHeight(int height);
    int ItemHeight() const noexcept { return itemHeight_; }

private:
    class TListBoxStrings;
    std::unique_ptr<TListBoxStrings> items_;
    int itemHeight_ = 13;

public:
    TStrings* const Items;
};

// A push button that Enter presses while it has the focus; Qt's own does
// that only inside a dialog.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* Owner = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
