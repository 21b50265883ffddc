/*
 * Draws a twelve-spoke spinner. SetRunning starts or stops a timer that advances FStep every 80 ms
 * and repaints, and paintEvent fades each spoke by how far it trails FStep.
 */
#include "Views/Controls/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

namespace
{
constexpr int SpokeCount = 12;
constexpr int StepInterval = 80; // ms per twelfth of a turn
} // namespace

TActivityIndicator::TActivityIndicator(QWidget *AParent)
    : QWidget(AParent), FTimer(new QTimer(this))
{
    // Clicks pass through to whatever lies beneath the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FTimer->setInterval(StepInterval);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Wraps from 11 back to 0, so the darkest spoke goes round the circle.
        FStep = (FStep + 1) % SpokeCount;
        update();
    });
}

bool TActivityIndicator::IsRunning() const
{
    return FTimer->isActive();
}

void TActivityIndicator::SetRunning(bool Value)
{
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
}

void TActivityIndicator::SetColor(const QColor &Value)
{
    FColor = Value;
    update();
}

void TActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller side bounds the circle, so a non-square widget still shows all of it.
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0 - 1;
    const qreal inner = outer * 0.5;
    // The width scales with size but never drops below 1.5 px; a 24 px side gives 2 px.
    QPen pen(FColor, qMax<qreal>(1.5, side / 12.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < SpokeCount; ++i) {
        // The spoke at the current step is darkest; those behind it fade out.
        const int age = (FStep - i + SpokeCount) % SpokeCount;
        QColor c = FColor;
        // Age 0 gives full opacity and age 11 gives 0.2; with FStep 3, spoke 2 has age 1 and alpha
        // about 0.93.
        c.setAlphaF(1.0 - 0.8 * age / (SpokeCount - 1));
        pen.setColor(c);
        painter.setPen(pen);
        // Saving and restoring around the rotation keeps each spoke's angle from adding onto the
        // previous one.
        painter.save();
        painter.rotate(i * 360.0 / SpokeCount);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}
