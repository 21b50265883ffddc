#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QStackedLayout;
class QSvgRenderer;

// A small picture drawn from an SVG file that acts as a button (hand cursor, Clicked on a
// left-button release inside it).
class TTitleImage : public QWidget
{
    Q_OBJECT
public:
    TTitleImage(const QString &ASvgFile, QWidget *AParent);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    QSvgRenderer *FRenderer;
};

// A plain filled rectangle without a stroke.
class TFilledRect : public QWidget
{
    Q_OBJECT
public:
    TFilledRect(const QColor &AFill, QWidget *AParent);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QColor FFill;
};

// The program's one top-level window: a borderless white card with a soft shadow, a title
// strip with minimise and close images, and the content area Lay_Content into which every
// view is placed. The window is dragged by the title area left of the two images.
class TForm_Main : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FormWidth = 304;
    static constexpr int FormHeight = 404;
    // Presses with X < DragAreaRight and Y < DragAreaBottom (form coordinates) drag the window.
    static constexpr int DragAreaRight = 240;
    static constexpr int DragAreaBottom = 50;

    explicit TForm_Main(QWidget *AParent = nullptr);
    ~TForm_Main() override;

    // Puts a view into the content area: the view becomes a child of Lay_Content, fills it
    // (below its top padding), is shown and brought to the front. Views placed earlier stay
    // where they are, behind it; delete a view to take it out again.
    void PlaceView(QWidget *AView);
    QWidget *ContentArea() const { return Lay_Content; }

    bool IsDraggingWindow() const { return FIsDraggingWindow; }
    static bool IsInDragArea(float X, float Y) { return X < DragAreaRight && Y < DragAreaBottom; }

    // Components, named as in the form (each also carries its name as objectName).
    QWidget *Rect_Shadow;
    TFilledRect *Rect_Background;
    QGraphicsDropShadowEffect *ShadowEffect1;
    QWidget *Lay_Title;
    TTitleImage *Img_Min;
    TTitleImage *Img_Close;
    QWidget *Lay_Content;

signals:
    // A window drag has ended; ATopLeft is the window's new position on the screen.
    void WindowDragFinished(const QPoint &ATopLeft);

protected:
    void FormCreate();
    void InitStringResource();
    void Img_CloseClick();
    void Img_MinClick();

    // X and Y are form coordinates.
    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, float X, float Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, float X, float Y,
                         bool DoClick);

    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    void BuildComponents();
    void StartWindowDrag(const QPointF &AGlobalPos);
    void EndWindowDrag();

    bool FIsDraggingWindow = false;
    // Set when the platform has no system move and the window follows the mouse itself.
    bool FFollowMouse = false;
    QPointF FDragOffset;
    QStackedLayout *FContentLayout = nullptr;
};
