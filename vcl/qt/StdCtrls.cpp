/*
 * Builds the Qt widget under each label, list box and button, and backs the list box's row
 * functions. Each constructor creates its widget with the owner control's widget as parent and
 * keeps it in the control's peer, where Native finds it again. A label resizes to its text while
 * AutoSize holds, list rows take their height from the list box's ItemHeight through a delegate,
 * and a button's clicked signal runs the owner's Click.
 */
#include "vcl/StdCtrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <limits>

#include "vcl/Backend.h"
#include "vcl/qt/Native.h"

namespace {

// A label that, like its counterpart, sizes itself to its text in its font.
class QtLabel final : public QLabel {
public:
    QtLabel(TLabel& owner, QWidget* parent) : QLabel(parent), owner_(owner) {}

    void SetText(const QString& text) {
        setText(text);
        AdjustBounds();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A font set on the form reaches the label as a FontChange, so the label resizes then as
        // well.
        if (event->type() == QEvent::FontChange) AdjustBounds();
    }

private:
    void AdjustBounds() {
        // With AutoSize off, the size given by SetBounds stays.
        if (!owner_.AutoSize) return;
        const QFontMetrics metrics(font());
        // Only the size changes, so the left and top stay; a text 40 px wide in a 15 px font gives
        // 40 by 15, whatever the size was before.
        resize(metrics.horizontalAdvance(text()), metrics.height());
    }

    TLabel& owner_;
};

// Rows of the list's one fixed height, whatever the style would give.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    FixedRowDelegate(QListWidget& widget, const TListBox& list) : QStyledItemDelegate(&widget), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // ItemHeight is read on each call, so a new height applies once the view lays its rows out
        // again.
        return {QStyledItemDelegate::sizeHint(option, index).width(), list_.ItemHeight()};
    }

private:
    const TListBox& list_;
};

// Enter presses it while it has the focus; Qt's own does that only inside a
// dialog.
class QtButton final : public QPushButton {
public:
    QtButton(TButton& owner, QWidget* parent) : QPushButton(parent) {
        // Without this, a focused button would act as the default inside a dialog; keyPressEvent
        // handles Enter instead.
        setAutoDefault(false);
        connect(this, &QPushButton::clicked, [&owner] { owner.Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // The keypad's Enter carries KeypadModifier, so it is masked off; Shift or Ctrl with Enter
        // goes on to Qt.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier) {
            // A held key's repeats are taken but do not click again, so one press gives one click.
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

// ---- TControl

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::TPeer> peer) : TComponent(AOwner), peer_(std::move(peer)) {}

TControl::~TControl() {
    // The components' widgets go before the window that holds them.
    DestroyComponents();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    Native(this)->setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TControl::SetCaption(const String& text) {
    QWidget* widget = Native(this);
    // The label comes first, since it must resize through SetText; a control that is neither label
    // nor button has its caption set as the window title.
    if (auto* label = dynamic_cast<QtLabel*>(widget))
        label->SetText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(Q(text));
    else
        widget->setWindowTitle(Q(text));
}

void TControl::SetFocus() { Native(this)->setFocus(); }

// ---- The controls

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>(nullptr)) {
    // With an owner that is no control, OwnerWidget gives null and the label becomes a top-level
    // widget.
    Peer().widget = new QtLabel(*this, OwnerWidget(this));
}

TListBox::TListBox(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<vcl::TPeer>(nullptr)), items_(vcl::ListBoxItems(*this)), Items(items_.get()) {
    auto& list = *new QListWidget(OwnerWidget(this));
    Peer().widget = &list;
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list.setTextElideMode(Qt::ElideNone);
    // The view takes one row's size for every row, which the delegate's fixed height makes true.
    list.setUniformItemSizes(true);
    list.setItemDelegate(new FixedRowDelegate(list, *this));
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    // Lays the existing rows out again so that the delegate's new height reaches them.
    Native(this)->doItemsLayout();
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner, std::make_unique<vcl::TPeer>(nullptr)) {
    Peer().widget = new QtButton(*this, OwnerWidget(this));
}

// ---- The list box's rows

int vcl::ListRowCount(const TListBox& list) { return Native(&list)->count(); }

bool vcl::ListRowText(const TListBox& list, int index, String& text) {
    const QListWidgetItem* item = Native(&list)->item(index);
    if (!item) return false;
    text = item->text().toStdU16String();
    return true;
}

void vcl::ClearListRows(const TListBox& list) { Native(&list)->clear(); }

int vcl::AddListRow(const TListBox& list, std::u16string_view text) {
    QListWidget& widget = *Native(&list);
    const int index = widget.count();
    // A list already at the largest int count would overflow index + 1, so the row is refused
    // first.
    if (index == std::numeric_limits<int>::max()) return -1;
    widget.addItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    // With 3 rows, index is 3 and the count after adding is 4, so 3 is returned; an unchanged
    // count gives -1.
    return widget.count() == index + 1 ? index : -1;
}

// Painting is off while updating; turning it back on repaints once, so a clear followed by many
// adds shows only the final list.
void vcl::SetListUpdating(const TListBox& list, bool updating) { Native(&list)->setUpdatesEnabled(!updating); }
