#include "vcl/StdCtrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <limits>
#include <string>

TLabel::TLabel(QWidget* Owner) : QLabel(Owner) {}

void TLabel::setText(const QString& text)
{
    QLabel::setText(text);
    AdjustBounds();
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

void TLabel::AdjustBounds()
{
    if (!AutoSize)
        return;
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(text()), metrics.height());
}

namespace {

// Rows of the list's one fixed height, whatever the style would give.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    explicit FixedRowDelegate(TListBox& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), list_.ItemHeight()};
    }

private:
    const TListBox& list_;
};

}  // namespace

class TListBox::TListBoxStrings final : public TStrings {
public:
    explicit TListBoxStrings(QListWidget& list) : list_(list) {}

    int Count() const override { return list_.count(); }

    String Get(int index) const override
    {
        const QListWidgetItem* item = list_.item(index);
        if (!item)
            throw EStringListError(u"List index out of bounds (" +
                                   QString::number(index).toStdU16String() + u")");
        return item->text().toStdU16String();
    }

    void Clear() override { list_.clear(); }

    int Add(std::u16string_view line) override
    {
        const int index = list_.count();
        if (index == std::numeric_limits<int>::max())
            throw EOutOfResources(u"Unable to insert a line");
        list_.addItem(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
        if (list_.count() != index + 1)
            throw EOutOfResources(u"Unable to insert a line");
        return index;
    }

protected:
    void SetUpdateState(bool updating) override { list_.setUpdatesEnabled(!updating); }

private:
    QListWidget& list_;
};

TListBox::TListBox(QWidget* Owner)
    : QListWidget(Owner), items_(std::make_unique<TListBoxStrings>(*this)), Items(items_.get())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new FixedRowDelegate(*this));
}

TListBox::~TListBox() = default;

void TListBox::setItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

TButton::TButton(QWidget* Owner) : QPushButton(Owner)
{
    setAutoDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}
