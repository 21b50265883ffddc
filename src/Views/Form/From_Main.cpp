/*
 * Builds the program's borderless main window and moves it by hand. The window is a transparent
 * frame holding Rect_Shadow, whose margins leave room for the drop shadow of the white card
 * Rect_Background. The card stacks a title strip with the minimise and close images over
 * Lay_Content, where TContentStack lays every placed view over the same area. A press goes to
 * MouseDown, in form coordinates, which decides whether a drag starts. StartWindowDrag then hands
 * the move to the platform or, failing that, mouseMoveEvent follows the pointer. The next release
 * or press ends the drag through EndWindowDrag, which reports the new position.
 */
#include "Views/Form/From_Main.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWindow>

// The title images live in the views library: register them before the first window.
static void InitTitleIconResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this wrapper sits at file
    // scope.
    Q_INIT_RESOURCE(TitleIcons);
}

namespace
{
// The same 12 is the shadow's blur radius. Taking 12 off each side of a 304 by 404 window leaves a
// 280 by 380 card.
constexpr int CardMargin = 12;     // Rect_Background inside Rect_Shadow, all four sides
constexpr int TitleTop = 10;       // Lay_Title's top margin
constexpr int TitleHeight = 16;    // Lay_Title
constexpr int ImageSize = 10;      // Img_Min, Img_Close
constexpr int ImageMargin = 3;     // top and bottom margins of the title images
constexpr int ImageRight = 10;     // right margin of each title image
// Worked through: the card's 380 height less TitleTop 10 and TitleHeight 16 leaves 354 for
// Lay_Content, and this padding leaves 344, so each view gets 280 by 344.
constexpr int ContentPadding = 10; // top padding of Lay_Content

// Stacks every view over the whole area inside the layout's margins (QStackedLayout itself
// ignores its margins when it stacks all widgets).
class TContentStack : public QStackedLayout
{
public:
    using QStackedLayout::QStackedLayout;
    // Shrinks the rectangle by the layout's margins before passing it on, so the top padding set
    // in FormCreate reaches the stacked views; with Lay_Content at 280 by 354 and a top margin of
    // 10, every view is set to 0,10,280,344.
    void setGeometry(const QRect &ARect) override
    {
        QStackedLayout::setGeometry(ARect.marginsRemoved(contentsMargins()));
    }
};
} // namespace

// ---- TTitleImage ----------------------------------------------------------------------------

TTitleImage::TTitleImage(const QString &ASvgFile, QWidget *AParent)
    : QWidget(AParent), FRenderer(new QSvgRenderer(ASvgFile, this))
{
    setCursor(Qt::PointingHandCursor);
    // The fixed 10 by 10 size is what the title layout places; the SVG is scaled to it whatever
    // its own size.
    setFixedSize(ImageSize, ImageSize);
}

void TTitleImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Draws the whole picture scaled into the widget's rectangle, with antialiasing so the small
    // shape keeps smooth edges.
    FRenderer->render(&painter, QRectF(rect()));
}

void TTitleImage::mousePressEvent(QMouseEvent *AEvent)
{
    // Accepting a left press is what makes the matching release come to this widget; other buttons
    // are ignored and so pass on to the parent. An accepted left press never reaches the form, so
    // pressing an image never starts a window drag.
    AEvent->setAccepted(AEvent->button() == Qt::LeftButton);
}

void TTitleImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // Only a release still inside the picture counts, so moving off before letting go cancels the
    // click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        emit Clicked();
}

// ---- TFilledRect ----------------------------------------------------------------------------

TFilledRect::TFilledRect(const QColor &AFill, QWidget *AParent) : QWidget(AParent), FFill(AFill) {}

void TFilledRect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole rectangle with square corners and no outline.
    painter.fillRect(rect(), FFill);
}

// ---- TForm_Main -----------------------------------------------------------------------------

TForm_Main::TForm_Main(QWidget *AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint)
{
    // Must come before BuildComponents, whose title images load their SVG files from these
    // resources in their constructors.
    InitTitleIconResources();
    setObjectName(QStringLiteral("Form_Main"));
    // The window draws its own frame: everything outside the card is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // BuildComponents has to run first: FormCreate sets margins on FContentLayout, which
    // BuildComponents creates.
    BuildComponents();
    FormCreate();
    // Fixed after FormCreate's resize, so neither the user nor a layout can change the window's
    // size.
    setFixedSize(FormWidth, FormHeight);
    // Centres the window on the primary screen's available area; with no primary screen it keeps
    // its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The components, the effect and the layouts all have this window as an ancestor, so Qt frees them
// with it.
TForm_Main::~TForm_Main() = default;

void TForm_Main::BuildComponents()
{
    auto *formLayout = new QVBoxLayout(this);
    // No margins, so Rect_Shadow covers the whole translucent window.
    formLayout->setContentsMargins(0, 0, 0, 0);

    Rect_Shadow = new QWidget(this);
    Rect_Shadow->setObjectName(QStringLiteral("Rect_Shadow"));
    formLayout->addWidget(Rect_Shadow);

    auto *shadowLayout = new QVBoxLayout(Rect_Shadow);
    shadowLayout->setContentsMargins(CardMargin, CardMargin, CardMargin, CardMargin);
    Rect_Background = new TFilledRect(Qt::white, Rect_Shadow);
    Rect_Background->setObjectName(QStringLiteral("Rect_Background"));
    shadowLayout->addWidget(Rect_Background);

    // Distance 3 straight down, soft, black at 20 % opacity.
    ShadowEffect1 = new QGraphicsDropShadowEffect(Rect_Background);
    ShadowEffect1->setObjectName(QStringLiteral("ShadowEffect1"));
    ShadowEffect1->setOffset(0, 3);
    // The blur matches CardMargin, the width of the transparent band around the card.
    ShadowEffect1->setBlurRadius(CardMargin);
    ShadowEffect1->setColor(QColor(0, 0, 0, 51));
    Rect_Background->setGraphicsEffect(ShadowEffect1);

    auto *cardLayout = new QVBoxLayout(Rect_Background);
    // The top margin puts the title strip 10 pixels below the card's top edge; no spacing
    // separates the strip from Lay_Content.
    cardLayout->setContentsMargins(0, TitleTop, 0, 0);
    cardLayout->setSpacing(0);

    Lay_Title = new QWidget(Rect_Background);
    Lay_Title->setObjectName(QStringLiteral("Lay_Title"));
    Lay_Title->setFixedHeight(TitleHeight);
    cardLayout->addWidget(Lay_Title);

    auto *titleLayout = new QHBoxLayout(Lay_Title);
    // The stretch pushes both images to the right end, and the 3 pixel margins centre the 10 pixel
    // images in the 16 pixel strip. In form coordinates the images lie between x 252 and 282,
    // right of the drag area, which ends at 240.
    titleLayout->setContentsMargins(0, ImageMargin, ImageRight, ImageMargin);
    titleLayout->setSpacing(ImageRight);
    titleLayout->addStretch(1);
    Img_Min = new TTitleImage(QStringLiteral(":/views/title/min.svg"), Lay_Title);
    Img_Min->setObjectName(QStringLiteral("Img_Min"));
    titleLayout->addWidget(Img_Min);
    Img_Close = new TTitleImage(QStringLiteral(":/views/title/close.svg"), Lay_Title);
    Img_Close->setObjectName(QStringLiteral("Img_Close"));
    titleLayout->addWidget(Img_Close);
    connect(Img_Min, &TTitleImage::Clicked, this, &TForm_Main::Img_MinClick);
    connect(Img_Close, &TTitleImage::Clicked, this, &TForm_Main::Img_CloseClick);

    Lay_Content = new QWidget(Rect_Background);
    Lay_Content->setObjectName(QStringLiteral("Lay_Content"));
    // Stretch factor 1 gives Lay_Content all of the card's height below the title strip.
    cardLayout->addWidget(Lay_Content, 1);
    FContentLayout = new TContentStack(Lay_Content);
    // StackAll keeps every placed view visible and laid over the others rather than showing only a
    // current one; PlaceView picks the front one with raise.
    FContentLayout->setStackingMode(QStackedLayout::StackAll);
    FContentLayout->setContentsMargins(0, 0, 0, 0);
}

void TForm_Main::FormCreate()
{
    // The only place the 10 pixel padding is set; TContentStack applies it to every view.
    FContentLayout->setContentsMargins(0, ContentPadding, 0, 0);
    resize(FormWidth, FormHeight);
    InitStringResource();
}

void TForm_Main::InitStringResource()
{
    // The title is a fixed string, not one of the language texts.
    setWindowTitle(QStringLiteral("Brevin"));
}

void TForm_Main::PlaceView(QWidget *AView)
{
    Q_ASSERT(AView);
    // Adding only when the view is absent lets a view be placed again just to bring it forward;
    // addWidget also makes it a child of Lay_Content.
    if (FContentLayout->indexOf(AView) < 0)
        FContentLayout->addWidget(AView);
    AView->show();
    // raise puts the view in front of the others, which StackAll keeps visible.
    AView->raise();
}

void TForm_Main::Img_CloseClick()
{
    close();
}

void TForm_Main::Img_MinClick()
{
    showMinimized();
}

void TForm_Main::mousePressEvent(QMouseEvent *AEvent)
{
    const QPointF pos = AEvent->position();
    // Form coordinates are passed on as floats; MouseDown, which a subclass may override, decides
    // whether this press starts a drag.
    MouseDown(AEvent->button(), AEvent->modifiers(), float(pos.x()), float(pos.y()));
    // Checked after MouseDown, so a press that began a drag starts the move at once from the
    // press's screen position.
    if (FIsDraggingWindow)
        StartWindowDrag(AEvent->globalPosition());
    AEvent->accept();
}

void TForm_Main::mouseMoveEvent(QMouseEvent *AEvent)
{
    // Worked through: a press at screen 500,300 with the window at 400,250 stores an offset of
    // 100,50, and a move to 520,310 then puts the window at 420,260. Nothing moves unless the left
    // button is held.
    if (FIsDraggingWindow && FFollowMouse && (AEvent->buttons() & Qt::LeftButton))
        move((AEvent->globalPosition() - FDragOffset).toPoint());
    QWidget::mouseMoveEvent(AEvent);
}

void TForm_Main::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const QPointF pos = AEvent->position();
    // DoClick tells the handler whether the release fell inside the form.
    MouseUp(AEvent->button(), AEvent->modifiers(), float(pos.x()), float(pos.y()),
            rect().contains(pos.toPoint()));
    AEvent->accept();
}

void TForm_Main::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, float X, float Y)
{
    // A drag whose release the system kept for itself ends with the next press.
    if (FIsDraggingWindow)
        EndWindowDrag();
    // A left press at 100,30 starts a drag; one at 250,30 or at 100,60 does not.
    if (Button == Qt::LeftButton && IsInDragArea(X, Y))
        FIsDraggingWindow = true;
}

// Any release ends the drag, whatever the button or position.
void TForm_Main::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float, bool)
{
    if (FIsDraggingWindow)
        EndWindowDrag();
}

void TForm_Main::StartWindowDrag(const QPointF &AGlobalPos)
{
    // The system's move keeps the window under the pointer by itself; where the platform has
    // none (offscreen, some X11 window managers) the window follows the mouse moves.
    QWindow *window = windowHandle();
    // startSystemMove returns false where the platform cannot move the window, and FFollowMouse
    // then makes mouseMoveEvent do it; a window without a handle also falls back to following the
    // mouse.
    FFollowMouse = !(window && window->startSystemMove());
    // Stored in every case, though only the follow-the-mouse path reads it.
    FDragOffset = AGlobalPos - QPointF(pos());
}

void TForm_Main::EndWindowDrag()
{
    FIsDraggingWindow = false;
    FFollowMouse = false;
    // Reports where the window is now, after either kind of move.
    emit WindowDragFinished(pos());
}
