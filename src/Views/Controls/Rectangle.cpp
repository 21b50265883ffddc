/*
 * Paints a filled rounded rectangle with an optional outline and decides which mouse events it
 * keeps. Events are kept when FCatchClicks is set or when a click is reported through Clicked.
 * AlignClient attaches a child object that keeps a view covering its parent through the parent's
 * resizes. InitViewImages registers the library's resources once.
 */
#include "Views/Controls/Rectangle.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

// The pictures live in this static library: register them before the first use.
static void InitCommonViewsResource()
{
    Q_INIT_RESOURCE(CommonViews);
}

void InitViewImages()
{
    // The comma expression registers the resources on the first call only, through the
    // initialisation of a static local.
    static const bool done = (InitCommonViewsResource(), true);
    Q_UNUSED(done);
}

// ---- TRectangle -----------------------------------------------------------------------------

TRectangle::TRectangle(const QColor &AFill, QWidget *AParent, qreal ARadius)
    : QWidget(AParent), FFill(AFill), FRadius(ARadius)
{
}

void TRectangle::SetFill(const QColor &Value)
{
    FFill = Value;
    update();
}

void TRectangle::SetStroke(const QColor &AColor, qreal AThickness)
{
    FStroke = AColor;
    FStrokeThickness = AThickness;
    update();
}

void TRectangle::SetRadius(qreal Value)
{
    FRadius = Value;
    update();
}

void TRectangle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the stroke is taken off each side so that the outline stays inside the widget. Example:
    // a 2 px stroke on 100 × 50 paints the path on 98 × 48, starting at 1, 1.
    const qreal inset = FStrokeThickness > 0 ? FStrokeThickness / 2 : 0;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(area, FRadius, FRadius);
    painter.fillPath(path, FFill);
    // The fill is always drawn; the outline only with a positive thickness and a valid colour.
    if (FStrokeThickness > 0 && FStroke.isValid()) {
        painter.setPen(QPen(FStroke, FStrokeThickness));
        painter.drawPath(path);
    }
}

void TRectangle::mousePressEvent(QMouseEvent *AEvent)
{
    FPressed = AEvent->button() == Qt::LeftButton;
    // An unaccepted press goes on to the parent, so with no receiver for Clicked the rectangle
    // lets clicks through.
    AEvent->setAccepted(FCatchClicks ||
                        isSignalConnected(QMetaMethod::fromSignal(&TRectangle::Clicked)));
}

void TRectangle::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool click = FPressed && AEvent->button() == Qt::LeftButton &&
                       rect().contains(AEvent->position().toPoint());
    FPressed = false;
    // A release is kept when it completes a click or when all clicks are caught.
    AEvent->setAccepted(FCatchClicks || click);
    if (click)
        emit Clicked();
}

void TRectangle::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // Double clicks and the wheel reach the parent unless FCatchClicks is set.
    AEvent->setAccepted(FCatchClicks);
}

void TRectangle::wheelEvent(QWheelEvent *AEvent)
{
    AEvent->setAccepted(FCatchClicks);
}

// ---- AlignClient ----------------------------------------------------------------------------

namespace
{
// Keeps its view filling the view's parent; lives as a child of the view.
class TClientAligner : public QObject
{
public:
    static constexpr const char *Name = "ClientAligner";

    // A child of the view, so it is deleted with the view.
    explicit TClientAligner(QWidget *AView) : QObject(AView), FView(AView)
    {
        setObjectName(QLatin1String(Name));
    }

    void Watch()
    {
        // FParent is a QPointer, so a parent that has since been destroyed is skipped.
        if (FParent)
            FParent->removeEventFilter(this);
        FParent = FView->parentWidget();
        if (FParent) {
            FParent->installEventFilter(this);
            FView->setGeometry(FParent->rect());
        }
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The view may have moved to another parent without Watch, and then the old parent's
        // resizes are ignored.
        if (AWatched == FParent && AEvent->type() == QEvent::Resize &&
            FView->parentWidget() == FParent)
            FView->setGeometry(FParent->rect());
        // Never consumes the event, so the parent still handles its own resize.
        return false;
    }

private:
    QWidget *FView;
    QPointer<QWidget> FParent;
};
} // namespace

void AlignClient(QWidget *AView)
{
    if (!AView)
        return;
    // An existing aligner is reused, so repeated calls never stack several on one view.
    auto *aligner = dynamic_cast<TClientAligner *>(AView->findChild<QObject *>(
        QLatin1String(TClientAligner::Name), Qt::FindDirectChildrenOnly));
    if (!aligner)
        aligner = new TClientAligner(AView);
    // Watch moves the filter to the view's current parent, so calling AlignClient again after a
    // reparent follows the new parent.
    aligner->Watch();
}
