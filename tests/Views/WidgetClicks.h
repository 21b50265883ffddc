#pragma once

// Mouse clicks of the view tests. Click and ClickRow deliver the click to the widget itself;
// the ...Through variants deliver it to the window at the widget's place, so it lands on
// whatever lies on top there (an overlay, a card), as a user's click would.

#include <QListWidget>
#include <QWidget>
#include <QtTest>

namespace WidgetClicks
{

// AWidget's rectangle in its window's coordinates.
inline QRect InWindow(const QWidget *AWidget)
{
    return QRect(AWidget->mapTo(AWidget->window(), QPoint(0, 0)), AWidget->size());
}

// A left click at the centre of AWidget (or at APos in it).
inline void Click(QWidget *AWidget, QPoint APos = QPoint())
{
    QTest::mouseClick(AWidget, Qt::LeftButton, Qt::NoModifier,
                      APos.isNull() ? AWidget->rect().center() : APos);
}

// A click on row AIndex of a list box.
inline void ClickRow(QListWidget *AList, int AIndex)
{
    QListWidgetItem *item = AList->item(AIndex);
    QVERIFY(item);
    QTest::mouseClick(AList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      AList->visualItemRect(item).center());
}

// A click at the centre of AWidget, delivered to whatever is on top there.
inline void ClickThrough(QWidget *AWidget)
{
    QVERIFY2(AWidget && AWidget->isVisible(),
             AWidget ? qPrintable(AWidget->objectName()) : "null widget");
    QTest::mouseClick(AWidget->window(), Qt::LeftButton, {}, InWindow(AWidget).center());
}

// A click through the window on row AIndex of a list box.
inline void ClickRowThrough(QListWidget *AList, int AIndex)
{
    QVERIFY(AIndex >= 0 && AIndex < AList->count());
    const QRect item = AList->visualItemRect(AList->item(AIndex));
    const QPoint centre = AList->viewport()->mapTo(AList->window(), item.center());
    QTest::mouseClick(AList->window(), Qt::LeftButton, {}, centre);
}

} // namespace WidgetClicks
