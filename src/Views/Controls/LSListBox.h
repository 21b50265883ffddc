#pragma once

#include <QListWidget>

// A list box whose rows are widgets of the caller's. Rows are added between BeginUpdate and
// EndUpdate; a click on a row raises ItemClick with the row's index.
class TLSListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TLSListBox(QWidget *AParent = nullptr);

    // Painting is suspended from the first BeginUpdate until the matching EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // Appends a row showing ARow (owned by the list from now on) at ARow's size hint, or a
    // plain text row when ARow is null. Returns the new row's item.
    QListWidgetItem *AddItem(QWidget *ARow, const QString &AText = QString());
    // The widget shown in row AIndex (null for a plain row or an index out of range).
    QWidget *ItemWidget(int AIndex) const;
    int Count() const { return count(); }
    // Removes every row.
    void Clear();

signals:
    void ItemClick(int AIndex);

private:
    int FUpdateCount = 0;
};
