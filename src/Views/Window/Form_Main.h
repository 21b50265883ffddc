#pragma once

#include "Model/BrevinTypes.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QStackedLayout;
class QSvgRenderer;
class TAxurePreviewListener;
class TFrame_Feedback;
class TFrame_Login;
class TFrame_Main;
class TPreviewManager;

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
//
// As the program's window (fmApplication) it also runs the program: when first shown it
// renews the remembered sign-in and shows the login view or the main publishing view, wires
// the main view to preview detection and the preview listener, shows every exception that
// reaches the event loop in the feedback view, records where the window was dragged to, and
// when it is destroyed saves the options and frees the long-lived singletons in a fixed order:
//
//     TForm_Main form(TForm_Main::fmApplication);
//     form.show();
//
// As a bare frame (fmFrameOnly, the default) it is only the frame: views are placed by the
// caller (the widget tests of single views use it so).
class TForm_Main : public QWidget
{
    Q_OBJECT
public:
    enum TFormMode { fmFrameOnly, fmApplication };

    static constexpr int FormWidth = 304;
    static constexpr int FormHeight = 404;
    // Presses with X < DragAreaRight and Y < DragAreaBottom (form coordinates) drag the window.
    static constexpr int DragAreaRight = 240;
    static constexpr int DragAreaBottom = 50;

    explicit TForm_Main(QWidget *AParent = nullptr);
    explicit TForm_Main(TFormMode AMode, QWidget *AParent = nullptr);
    ~TForm_Main() override;

    TFormMode Mode() const { return FMode; }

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

    // ---- The program (fmApplication) ----

    // A new login view in the content area; a successful sign-in replaces it by the main view.
    void ShowLoginView();
    // A new main publishing view in the content area (there is never more than one), wired
    // to preview detection and the listener; starts a detection pass behind the indicator.
    void ShowMainView();
    // The exception handler: shows AMessage in the one feedback view (created at the first
    // call) over the content area; the program goes on.
    void OnApplicationError(QObject *Sender, const QString &AMessage);

    // The views and components of the program (null when there is none).
    TFrame_Main *MainView() const;
    TFrame_Login *LoginView() const;
    TFrame_Feedback *FeedBack() const;
    TPreviewManager *PreviewManager() const { return FPreviewManager; }
    TAxurePreviewListener *PreviewListener() const { return FPreviewListener; }
    // The first-show work has been done.
    bool IsInit() const { return FIsInit; }

signals:
    // A window drag has ended; ATopLeft is the window's new position on the screen.
    void WindowDragFinished(const QPoint &ATopLeft);

protected:
    void FormCreate();
    void FormShow();
    // Always true: the window may close at any time.
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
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

    // Handlers of the program's wiring.
    void DoUpdateClose(TPluginUpdateType AType, const QString &APath);
    void DoSelectPreview();
    void DoCheckPreview();
    void DoCheckSucceed(bool AShowList);
    void DoPreviewState(bool AIsPreview);
    void DoLogout();
    void DoWindowDragFinished(const QPoint &ATopLeft);
    // Points the listener at the preview on APort and starts it.
    void ListenTo(int APort);

    TFormMode FMode = fmFrameOnly;
    QPointer<TFrame_Feedback> FFeedBack;
    bool FIsInit = false;
    QPointer<TFrame_Main> FMainView;
    TAxurePreviewListener *FPreviewListener = nullptr;
    TPreviewManager *FPreviewManager = nullptr;
    QPointer<TFrame_Login> FLoginView;
    bool FIsClosed = false; // FormClose has run: the listener is stopped for good

    bool FIsDraggingWindow = false;
    // Set when the platform has no system move and the window follows the mouse itself.
    bool FFollowMouse = false;
    QPointF FDragOffset;
    QStackedLayout *FContentLayout = nullptr;
};
