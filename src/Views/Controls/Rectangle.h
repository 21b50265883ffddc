#pragma once

#include <QColor>
#include <QWidget>

// Plain building blocks of the views: a filled rectangle, the registration of the views'
// pictures and the "fill the parent" alignment.

// A filled rectangle with optional outline and rounded corners. A rectangle that catches
// clicks (SetCatchClicks) takes every mouse press, release and wheel turn, so nothing under
// it can be used; a left-button press and release inside it raise Clicked.
class TRectangle : public QWidget
{
    Q_OBJECT
public:
    explicit TRectangle(const QColor &AFill, QWidget *AParent = nullptr, qreal ARadius = 0);

    QColor Fill() const { return FFill; }
    void SetFill(const QColor &Value);
    void SetStroke(const QColor &AColor, qreal AThickness = 1);
    qreal Radius() const { return FRadius; }
    void SetRadius(qreal Value);
    bool CatchClicks() const { return FCatchClicks; }
    void SetCatchClicks(bool Value) { FCatchClicks = Value; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;

private:
    QColor FFill;
    QColor FStroke;
    qreal FStrokeThickness = 0;
    qreal FRadius = 0;
    bool FCatchClicks = false;
    bool FPressed = false;
};

// Registers the views' pictures (":/views/common/...", ":/views/login/..."); every view
// that shows one calls it before its first use. Calling it again is harmless.
void InitViewImages();

// Makes AView fill its parent now and whenever the parent is resized (the "client"
// alignment). Reparenting AView later is fine: call it again for the new parent.
void AlignClient(QWidget *AView);
