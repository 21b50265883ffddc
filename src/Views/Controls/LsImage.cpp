/*
 * Paints a QIcon scaled into the widget's rectangle and swaps between a default and a hover
 * picture on mouse enter and leave. SetBitmap is the one path that changes what is drawn and
 * schedules the repaint. A left press followed by a left release inside the widget emits Clicked.
 */
#include "Views/Controls/LsImage.h"

#include <QMouseEvent>
#include <QPainter>

TLsImage::TLsImage(QWidget *AParent) : QWidget(AParent) {}

TLsImage::TLsImage(const QString &ADefault, const QSize &ASize, QWidget *AParent,
                   const QString &AHover)
    : QWidget(AParent)
{
    setFixedSize(ASize);
    SetDefaultMultiResBitmap(QIcon(ADefault));
    if (!AHover.isEmpty())
        SetHoverMultiResBitmap(QIcon(AHover));
}

void TLsImage::SetDefaultMultiResBitmap(const QIcon &Value)
{
    FDefaultMultiResBitmap = Value;
    SetBitmap(Value);
}

void TLsImage::SetBitmap(const QIcon &APicture)
{
    FBitmap = APicture;
    update();
}

void TLsImage::paintEvent(QPaintEvent *)
{
    // Nothing is drawn for a null icon, so the parent shows through.
    if (FBitmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QIcon picks the best of its sizes (or renders the SVG) for the device pixel ratio.
    FBitmap.paint(&painter, rect(), Qt::AlignCenter);
}

void TLsImage::enterEvent(QEnterEvent *AEvent)
{
    // Without a hover picture, the current picture stays.
    if (!FHoverMultiResBitmap.isNull())
        SetBitmap(FHoverMultiResBitmap);
    QWidget::enterEvent(AEvent);
}

void TLsImage::leaveEvent(QEvent *AEvent)
{
    // Leaving always restores the default picture, also after a direct SetBitmap.
    SetBitmap(FDefaultMultiResBitmap);
    QWidget::leaveEvent(AEvent);
}

void TLsImage::mousePressEvent(QMouseEvent *AEvent)
{
    // Only a left press is accepted; other buttons go on to the parent.
    FPressed = AEvent->button() == Qt::LeftButton;
    AEvent->setAccepted(FPressed);
}

void TLsImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // A release outside the rectangle, or after a non-left press, emits nothing.
    const bool click = FPressed && AEvent->button() == Qt::LeftButton &&
                       rect().contains(AEvent->position().toPoint());
    FPressed = false;
    AEvent->accept();
    if (click)
        emit Clicked();
}
