/*
 * Wraps QListWidget so that a row can show a caller's widget sized by its size hint. Clicks are
 * reported through ItemClick as row indexes. Nested BeginUpdate and EndUpdate pairs suspend
 * painting until the outermost pair closes.
 */
#include "Views/Controls/LSListBox.h"

#include <QMouseEvent>

TLSListBox::TLSListBox(QWidget *AParent) : QListWidget(AParent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *AItem) { emit ItemClick(row(AItem)); });
}

void TLSListBox::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TLSListBox::EndUpdate()
{
    // An unmatched EndUpdate is ignored, so the count never drops below zero.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        setUpdatesEnabled(true);
        // One repaint covers every change made while updates were off.
        viewport()->update();
    }
}

QListWidgetItem *TLSListBox::AddItem(QWidget *ARow, const QString &AText)
{
    auto *item = new QListWidgetItem(AText, this);
    if (ARow) {
        item->setSizeHint(ARow->sizeHint());
        setItemWidget(item, ARow);
    }
    return item;
}

QWidget *TLSListBox::ItemWidget(int AIndex) const
{
    QListWidgetItem *it = item(AIndex);
    return it ? itemWidget(it) : nullptr;
}

void TLSListBox::Clear()
{
    clear();
}
