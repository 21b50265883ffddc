/*
 * Shows one shared callout tooltip for the controls registered with SetHint. Each control keeps
 * its text, help identifier and delay as dynamic properties. The manager lists each control with
 * its destroyed connection and watches it through an event filter. A mouse enter sizes and places
 * the callout inside the control's window and starts the single-shot timer with the control's
 * delay. The first tick shows the callout and restarts the timer with the stay time, and the next
 * tick hides it; a leave or a press stops the timer and hides at once.
 */
#include "Views/Controls/HintManager.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{
// Left and right padding between the callout's edges and its text.
constexpr int TextSideMargin = 6;
constexpr int TextFarMargin = 2; // the margin on the side without the arrow
constexpr int FormEdgeGap = 5;   // a callout pushed left ends this far from the form's edge
// The arrow starts at least this far from the callout's left edge, even when the control begins
// further left than the callout.
constexpr int MinArrowOffset = 12;
constexpr int BelowGap = 2;  // between the control's bottom edge and the callout
constexpr int AboveGap = 25; // taken off again when the callout goes above the control

const char *const HintProperty = "Hint";
const char *const HelpIDProperty = "HintHelpID";
const char *const BeforeTimeProperty = "HintBeforeTime";
} // namespace

// ---- TCalloutRect ---------------------------------------------------------------------------

TCalloutRect::TCalloutRect(QWidget *AParent) : QWidget(AParent)
{
    // The callout never takes the mouse: a callout under the pointer must not make the
    // control lose it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCalloutRect::SetArrowOffset(int Value)
{
    FArrowOffset = Value;
    update();
}

void TCalloutRect::SetArrowSide(TArrowSide Value)
{
    FArrowSide = Value;
    update();
}

void TCalloutRect::SetColors(const QColor &AFill, const QColor &AStroke)
{
    FFill = AFill;
    FStroke = AStroke;
    update();
}

void TCalloutRect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the one-pixel outline lies on whole pixels.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal left = area.left();
    const qreal right = area.right();
    // The body is shortened by FArrowLength on the arrow side, and the arrow is a triangle whose
    // base runs from a0 to a2 with its tip at a1 on the outer edge. With offset 12 and width 12
    // the base spans 12 to 24 and the tip sits at 18.
    const qreal a0 = left + FArrowOffset;
    const qreal a1 = a0 + FArrowWidth / 2.0;
    const qreal a2 = a0 + FArrowWidth;

    QPainterPath path;
    if (FArrowSide == asTop) {
        const qreal top = area.top() + FArrowLength;
        const qreal bottom = area.bottom();
        path.moveTo(left, top);
        path.lineTo(a0, top);
        path.lineTo(a1, area.top());
        path.lineTo(a2, top);
        path.lineTo(right, top);
        path.lineTo(right, bottom);
        path.lineTo(left, bottom);
    } else {
        const qreal top = area.top();
        const qreal bottom = area.bottom() - FArrowLength;
        path.moveTo(left, top);
        path.lineTo(right, top);
        path.lineTo(right, bottom);
        path.lineTo(a2, bottom);
        path.lineTo(a1, area.bottom());
        path.lineTo(a0, bottom);
        path.lineTo(left, bottom);
    }
    // Closing joins the last point back to the start, so the fill and the outline form one shape.
    path.closeSubpath();
    painter.fillPath(path, FFill);
    painter.setPen(QPen(FStroke, 1));
    painter.drawPath(path);
}

// ---- THintManager ---------------------------------------------------------------------------

THintManager::THintManager(QObject *AParent) : QObject(AParent), FTimer(new QTimer(this))
{
    // Single shot: each phase, the delay and then the stay, restarts the timer on its own.
    FTimer->setSingleShot(true);
    // The delays are what the user sees: no coarse rounding.
    FTimer->setTimerType(Qt::PreciseTimer);
    FTimer->setInterval(DefaultTimeBefore);
    connect(FTimer, &QTimer::timeout, this, &THintManager::TimerTick);
}

THintManager::~THintManager()
{
    ClearHint();
    FTimer->stop();
    if (FCallHint) {
        // The destroyed signal is cut first, so deleting the callout does not run CalloutDestroyed
        // on a manager that is being torn down.
        disconnect(FCallHint, nullptr, this, nullptr);
        delete FCallHint.data();
    }
}

int THintManager::IndexOf(const QObject *AControl) const
{
    // A linear search by address. The parameter is a QObject so that a control can still be found
    // from its destroyed signal, when only its QObject part is left.
    for (int i = 0; i < FOldEventsList.size(); ++i)
        if (FOldEventsList.at(i).Control == AControl)
            return i;
    return -1;
}

bool THintManager::HasHint(const QWidget *AControl) const
{
    return IndexOf(AControl) >= 0;
}

bool THintManager::IsHintVisible() const
{
    return FCallHint && FCallHint->isVisible();
}

void THintManager::SetHint(QWidget *AControl, const QString &AText, const QString &AHelpID,
                           int ABeforeTime)
{
    // A null control is ignored.
    if (!AControl)
        return;
    AControl->setProperty(HintProperty, AText);
    AControl->setProperty(HelpIDProperty, AHelpID);
    // A control is never registered twice.
    CancelHint(AControl);
    // -1 takes FCommonTimeBefore as it is now, so a later Init does not change delays that are
    // already stored.
    AControl->setProperty(BeforeTimeProperty, ABeforeTime == -1 ? FCommonTimeBefore : ABeforeTime);

    TOldEvents entry;
    entry.Control = AControl;
    entry.Destroyed = connect(AControl, &QObject::destroyed, this, &THintManager::ControlDestroyed);
    FOldEventsList.append(entry);
    // Init's TimeToShow only holds until the next SetHint.
    FTimeShow = SetHintTimeShow;
    AControl->installEventFilter(this);
}

void THintManager::CancelHint(QWidget *AControl)
{
    const int index = IndexOf(AControl);
    if (index < 0)
        return;
    const TOldEvents entry = FOldEventsList.takeAt(index);
    AControl->removeEventFilter(this);
    disconnect(entry.Destroyed);
}

void THintManager::ClearHint()
{
    // Cancels from the back, so each takeAt removes the last entry and the loop ends when the list
    // is empty.
    while (!FOldEventsList.isEmpty())
        CancelHint(FOldEventsList.last().Control);
}

void THintManager::Init(int TimeBeforeShow, int TimeToShow, bool DynamicShow,
                        const QColor &AFillColor, const QColor &AStrokeColor,
                        const QColor &AFontColor)
{
    if (TimeBeforeShow > 0)
        FCommonTimeBefore = TimeBeforeShow;
    if (TimeToShow > 0)
        FTimeShow = TimeToShow;
    FDynamicTime = DynamicShow;
    FFillColor = AFillColor;
    FStrokeColor = AStrokeColor;
    FFontColor = AFontColor;
    // A callout and label that already exist get the new colours at once; otherwise CreateCallout
    // reads these fields later.
    if (FCallHint)
        FCallHint->SetColors(FFillColor, FStrokeColor);
    if (FText) {
        QPalette pal = FText->palette();
        pal.setColor(QPalette::WindowText, FFontColor);
        FText->setPalette(pal);
    }
}

bool THintManager::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Every event goes on to the control afterwards: its own handlers still run.
    if (IndexOf(AWatched) >= 0) {
        switch (AEvent->type()) {
        case QEvent::Enter:
            // SetHint registers only QWidget pointers, so a watched object found in the list is a
            // widget.
            ControlMouseEnter(static_cast<QWidget *>(AWatched));
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            ControlMouseLeave();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void THintManager::CreateCallout()
{
    // Created without a parent. ControlMouseEnter gives it the control's window as parent each
    // time it is used.
    FCallHint = new TCalloutRect(nullptr);
    FCallHint->setObjectName(QStringLiteral("HintCallout"));
    FCallHint->SetColors(FFillColor, FStrokeColor);
    FCallHint->hide();
    // Distance 6 straight down, soft, black at 15 % opacity.
    FShadowEffect = new QGraphicsDropShadowEffect(FCallHint);
    FShadowEffect->setOffset(0, 6);
    FShadowEffect->setBlurRadius(10);
    FShadowEffect->setColor(QColor(0, 0, 0, 38));
    FCallHint->setGraphicsEffect(FShadowEffect);

    FText = new QLabel(FCallHint);
    FText->setObjectName(QStringLiteral("HintText"));
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(false);
    FText->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette pal = FText->palette();
    pal.setColor(QPalette::WindowText, FFontColor);
    FText->setPalette(pal);
    // The callout is a child of the form while in use, so it dies with the form. The pointers are
    // then cleared, and the next enter builds a new callout.
    connect(FCallHint, &QObject::destroyed, this, &THintManager::CalloutDestroyed);
}

void THintManager::ControlMouseEnter(QWidget *AControl)
{
    // The first enter builds the callout. A callout still visible for another control is hidden
    // first.
    if (!FCallHint)
        CreateCallout();
    else if (FCallHint->isVisible())
        HideCallout();

    QWidget *form = AControl->window();
    FCallHint->setParent(form);
    // The callout stays hidden until TimerTick finds it hidden and parented.
    FCallHint->hide();
    FCalloutControl = AControl;

    const QString text = AControl->property(HintProperty).toString();
    FText->setText(text);
    const QFontMetricsF metrics(FText->font());
    // Text wider than MaxTextWidth is limited to 600 px.
    const int textWidth = std::min(int(std::lround(metrics.horizontalAdvance(text))), MaxTextWidth);
    const int textHeight = int(std::lround(metrics.height()));
    const int arrowLength = FCallHint->ArrowLength();
    const int width = textWidth + 2 * TextSideMargin;
    // Example: 80 px of text, a font height of 16 and an arrow length of 6 give a 92 × 26 callout.
    const int height = textHeight + arrowLength + 2 + TextFarMargin;
    FCallHint->resize(width, height);

    // Placement in form coordinates.
    const QPoint topLeft = AControl->mapTo(form, QPoint(0, 0));
    const int rLeft = topLeft.x();
    const int rTop = topLeft.y();
    const int rRight = rLeft + AControl->width();
    const int rBottom = rTop + AControl->height();
    const int halfArrow = FCallHint->ArrowWidth() / 2;

    int x = rLeft;
    int y = rBottom + BelowGap;
    // Example: the form is 400 wide, the control spans 350 to 390 and the callout is 100 wide.
    // Then x becomes 295 and the offset 55, so the arrow's middle lands at 356, over the control.
    if (x + width > form->width())
        x = form->width() - width - FormEdgeGap;
    int arrowOffset = std::max(rLeft - x, MinArrowOffset);
    // Example: for a control spanning 10 to 20, x is 10 and the offset is 12. Since 10 + 12 + 6 =
    // 28 is past 20, x becomes 15 − 6 − 12 = −3, and the arrow's middle lands on 15, the control's
    // centre.
    if (x + arrowOffset + halfArrow > rRight)
        x = int(std::lround((rLeft + rRight) / 2.0 - halfArrow - arrowOffset));
    FCallHint->SetArrowOffset(arrowOffset);

    int textTop = arrowLength + 2;
    // Example: the control's bottom is at 320 and the form is 340 high. For a 26 px callout, y is
    // 322 and its bottom would be 348, so y becomes 322 − 26 − 25 = 271 with the arrow pointing
    // down.
    if (y + height > form->height()) {
        y = y - height - AboveGap;
        FCallHint->SetArrowSide(TCalloutRect::asBottom);
        textTop = TextFarMargin;
    } else {
        FCallHint->SetArrowSide(TCalloutRect::asTop);
    }
    FText->setGeometry(TextSideMargin, textTop, textWidth, textHeight);
    FCallHint->move(x, y);

    FTimer->start(int(std::lround(AControl->property(BeforeTimeProperty).toDouble())));
}

void THintManager::ControlMouseLeave()
{
    // Stops either a pending show or a pending hide.
    FTimer->stop();
    HideCallout();
}

void THintManager::TimerTick()
{
    FTimer->stop();
    if (!FCallHint)
        return;
    // Hidden with a parent means the delay has passed, so the callout is shown and the stay time
    // starts. In every other case, visible or already unparented by HideCallout, the stay is over.
    if (FCallHint->isHidden() && FCallHint->parentWidget()) {
        FCallHint->show();
        FCallHint->raise();
        int stay = FTimeShow;
        if (FDynamicTime)
            stay += DynamicMsPerChar * int(FText->text().size());
        FTimer->start(stay);
    } else {
        HideCallout();
    }
}

void THintManager::HideCallout()
{
    // Cleared even when no callout exists yet.
    FCalloutControl = nullptr;
    if (!FCallHint)
        return;
    FCallHint->hide();
    // Unparented, the callout outlives the form, and the next enter can move it into another
    // window.
    FCallHint->setParent(nullptr);
}

void THintManager::ControlDestroyed(QObject *AControl)
{
    // The entry is removed without CancelHint, which would call removeEventFilter on the dying
    // control. Qt ends the destroyed connection together with its sender.
    const int index = IndexOf(AControl);
    if (index >= 0)
        FOldEventsList.removeAt(index);
    // Stopped whichever control dies, since a pending tick may belong to it.
    FTimer->stop();
    if (AControl == FCalloutControl)
        HideCallout();
}

void THintManager::CalloutDestroyed()
{
    // The label and the shadow are children of the callout and die with it, so all pointers are
    // cleared together.
    FCallHint = nullptr;
    FText = nullptr;
    FShadowEffect = nullptr;
    FCalloutControl = nullptr;
    FTimer->stop();
}

// ---- Singleton ------------------------------------------------------------------------------

namespace
{
THintManager *&HintManagerInstance()
{
    // A function-local static pointer, returned by reference so that GetHintManager and
    // FinalizeHintManager share it.
    static THintManager *instance = nullptr;
    return instance;
}
} // namespace

THintManager *GetHintManager()
{
    THintManager *&instance = HintManagerInstance();
    // Created without a parent; it lives until FinalizeHintManager.
    if (!instance)
        instance = new THintManager();
    return instance;
}

void FinalizeHintManager()
{
    THintManager *&instance = HintManagerInstance();
    // Deleting null does nothing, so a second call finds null and only leaves it null.
    delete instance;
    instance = nullptr;
}
