/*
 * Builds a click-catching busy overlay: a margin-free rectangle fills the whole widget, so presses
 * do not reach what lies beneath it, and a fixed-size activity indicator sits centred inside it
 * and starts running at once.
 */
#include "Views/Overlays/Frame_Indicator.h"

#include "Views/Controls/ActivityIndicator.h"
#include "Views/Controls/Rectangle.h"

#include <QVBoxLayout>

TFrame_Indicator::TFrame_Indicator(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("Frame_Indicator"));
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    Rect_Progress = new TRectangle(QColor::fromRgba(ProgressColor), this);
    Rect_Progress->setObjectName(QStringLiteral("Rect_Progress"));
    Rect_Progress->SetCatchClicks(true);
    frameLayout->addWidget(Rect_Progress);

    auto *centre = new QVBoxLayout(Rect_Progress);
    centre->setContentsMargins(0, 0, 0, 0);
    AI_Progress = new TActivityIndicator(Rect_Progress);
    AI_Progress->setObjectName(QStringLiteral("AI_Progress"));
    AI_Progress->setFixedSize(IndicatorSize, IndicatorSize);
    centre->addWidget(AI_Progress, 0, Qt::AlignCenter);
    // The indicator runs from construction, so the overlay shows activity as soon as it is shown.
    AI_Progress->SetRunning(true);
}
