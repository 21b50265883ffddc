/*
 * Builds a fixed-height clickable row: a TRectangle background holding one non-wrapping label,
 * laid over the widget minus a left margin. Rows that are not selected get a short colour
 * animation between NormalColor and SelectedColor that plays forward on mouse enter and backward
 * on leave. A selected row has no animation, so it keeps SelectedColor whatever the mouse does. A
 * click on the background reaches the subclass through the pure virtual RowClicked.
 */
#include "Views/Pickers/PickerRow.h"

#include "Views/Controls/Rectangle.h"
#include "Views/Main/MainLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>

namespace
{
constexpr int HoverDuration = 10; // ms of the row's colour change
} // namespace

TPickerRow::TPickerRow(const QString &AText, bool AIsSelected, QWidget *AOwner)
    : QWidget(AOwner), FIsSelected(AIsSelected)
{
    setObjectName(QLatin1String(StyleName));
    setFixedHeight(RowHeight);
    FBackground = new TRectangle(QColor::fromRgba(AIsSelected ? SelectedColor : NormalColor), this);
    FBackground->setObjectName(QStringLiteral("Background"));
    FBackground->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(FBackground);
    layout->setContentsMargins(10, 5, 10, 5);
    FLabel = NewMainLabel(QStringLiteral("Label"), 13, LabelColor, FBackground);
    FLabel->setText(AText);
    FLabel->setWordWrap(false);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With the Ignored horizontal policy the label can be narrower than its text, so a long text
    // is clipped instead of widening the row.
    FLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Clicks over the text pass through the label to the background, so they still raise Clicked.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(FLabel);

    // Only unselected rows animate; FColorAni stays null on a selected row, which the enter and
    // leave handlers check.
    if (!AIsSelected) {
        FColorAni = new QVariantAnimation(this);
        FColorAni->setStartValue(QColor::fromRgba(NormalColor));
        FColorAni->setEndValue(QColor::fromRgba(SelectedColor));
        FColorAni->setDuration(HoverDuration);
        connect(FColorAni, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &AValue) { FBackground->SetFill(AValue.value<QColor>()); });
    }
    // The lambda calls the virtual RowClicked only when a click arrives, long after construction,
    // so the subclass override is the one reached.
    connect(FBackground, &TRectangle::Clicked, this, [this] { RowClicked(); });
}

QSize TPickerRow::sizeHint() const
{
    return QSize(100, RowHeight);
}

void TPickerRow::SetLeftMargin(int AValue)
{
    FLeftMargin = AValue;
    // Re-lays the background at once; for a 200-wide row and a margin of 10 it spans x 10 to 199,
    // 190 pixels wide.
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TPickerRow::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Keeps the background in step with the row's size, leaving FLeftMargin free on the left.
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TPickerRow::enterEvent(QEnterEvent *AEvent)
{
    QWidget::enterEvent(AEvent);
    if (FColorAni) {
        FColorAni->setDirection(QAbstractAnimation::Forward);
        FColorAni->start();
    }
}

void TPickerRow::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (FColorAni) {
        // Backward runs the same animation from SelectedColor back towards NormalColor.
        FColorAni->setDirection(QAbstractAnimation::Backward);
        FColorAni->start();
    }
}
