#pragma once

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QLabel;
class QTimer;

// The tooltip shape of the hint manager: a rectangle with square corners and a triangular
// arrow on its top or bottom edge. The arrow starts ArrowOffset from the left edge.
class TCalloutRect : public QWidget
{
    Q_OBJECT
public:
    enum TArrowSide { asTop, asBottom };

    explicit TCalloutRect(QWidget *AParent = nullptr);

    int ArrowOffset() const { return FArrowOffset; }
    void SetArrowOffset(int Value);
    int ArrowLength() const { return FArrowLength; }
    int ArrowWidth() const { return FArrowWidth; }
    TArrowSide ArrowSide() const { return FArrowSide; }
    void SetArrowSide(TArrowSide Value);
    void SetColors(const QColor &AFill, const QColor &AStroke);
    QColor FillColor() const { return FFill; }
    QColor StrokeColor() const { return FStroke; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    int FArrowOffset = 8;
    int FArrowLength = 6;
    int FArrowWidth = 12;
    TArrowSide FArrowSide = asTop;
    QColor FFill = Qt::white;
    QColor FStroke = Qt::black;
};

// The hint manager (unit UVarnHints): small callout tooltips under controls.
//
// A control gets a tooltip with SetHint. When the mouse enters it the tooltip appears after
// the control's delay (400 ms by default) just below the control (above it when there is no
// room below, pushed left when it would leave the form), stays for the stay time (5000 ms
// after any SetHint) and hides when that time runs out, the mouse leaves or a button is
// pressed. One callout exists and moves from control to control.
//
// The manager watches the control's events through an event filter that lets every event
// through, so the control's own enter, leave and press handling is untouched; CancelHint
// removes the filter again. The hint text, help identifier and delay are kept on the control
// as the dynamic properties "Hint", "HintHelpID" and "HintBeforeTime".
class THintManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeBefore = 400;
    static constexpr int DefaultTimeShow = 2000;
    static constexpr int SetHintTimeShow = 5000;
    static constexpr int MaxTextWidth = 600;
    static constexpr int DynamicMsPerChar = 45;

    explicit THintManager(QObject *AParent = nullptr);
    ~THintManager() override;

    // Gives AControl a tooltip. ABeforeTime is the delay in ms; -1 means the default delay.
    void SetHint(QWidget *AControl, const QString &AText, const QString &AHelpID = QString(),
                 int ABeforeTime = -1);
    // Removes AControl's tooltip.
    void CancelHint(QWidget *AControl);
    // Removes every tooltip.
    void ClearHint();
    // Changes the defaults: a time that is not positive leaves that default unchanged; the
    // flag and the three colours are always replaced.
    void Init(int TimeBeforeShow, int TimeToShow, bool DynamicShow, const QColor &AFillColor,
              const QColor &AStrokeColor, const QColor &AFontColor);

    // State, for callers that need to know (and tests).
    bool HasHint(const QWidget *AControl) const;
    int HintCount() const { return int(FOldEventsList.size()); }
    // The callout (null until the first tooltip) and its text.
    TCalloutRect *CallHint() const { return FCallHint; }
    QLabel *Text() const { return FText; }
    // The control whose tooltip the callout shows or is about to show (null when none).
    QWidget *CalloutControl() const { return FCalloutControl; }
    bool IsHintVisible() const;
    int CommonTimeBefore() const { return FCommonTimeBefore; }
    int TimeShow() const { return FTimeShow; }
    bool DynamicTime() const { return FDynamicTime; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // One control with a tooltip.
    struct TOldEvents {
        QWidget *Control = nullptr;
        QMetaObject::Connection Destroyed;
    };

    int IndexOf(const QObject *AControl) const;
    void ControlMouseEnter(QWidget *AControl);
    void ControlMouseLeave();
    void TimerTick();
    void CreateCallout();
    void HideCallout();
    void ControlDestroyed(QObject *AControl);
    void CalloutDestroyed();

    QPointer<TCalloutRect> FCallHint;
    QLabel *FText = nullptr;
    QGraphicsDropShadowEffect *FShadowEffect = nullptr;
    QList<TOldEvents> FOldEventsList;
    QTimer *FTimer = nullptr;
    // The callout's control (the tag object); compared by address, also while it dies.
    QWidget *FCalloutControl = nullptr;
    int FCommonTimeBefore = DefaultTimeBefore;
    int FTimeShow = DefaultTimeShow;
    bool FDynamicTime = false;
    QColor FFillColor = QColor::fromRgba(0xFFFFFFFF);
    QColor FStrokeColor = QColor::fromRgba(0xFF000000);
    QColor FFontColor = QColor::fromRgba(0xFF000000);
};

// The process's hint manager, created on first use (user-interface thread).
THintManager *GetHintManager();
// Frees the hint manager (the next GetHintManager makes a new one).
void FinalizeHintManager();
