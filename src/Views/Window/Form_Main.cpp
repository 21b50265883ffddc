#include "Views/Window/Form_Main.h"

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Detect/AxurePreviewListener.h"
#include "Axure/Detect/PreviewManager.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/CommonPresenter.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Login/Frame_Login.h"
#include "Views/Main/Frame_Main.h"
#include "Views/Overlays/Frame_Feedback.h"
#include "Views/Overlays/Frame_Update.h"
#include "Views/Window/BrevinApplication.h"
#include "Views/Window/ViewManager.h"

#include <QCloseEvent>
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
    Q_INIT_RESOURCE(TitleIcons);
}

namespace
{
constexpr int CardMargin = 12;     // Rect_Background inside Rect_Shadow, all four sides
constexpr int TitleTop = 10;       // Lay_Title's top margin
constexpr int TitleHeight = 16;    // Lay_Title
constexpr int ImageSize = 10;      // Img_Min, Img_Close
constexpr int ImageMargin = 3;     // top and bottom margins of the title images
constexpr int ImageRight = 10;     // right margin of each title image
constexpr int ContentPadding = 10; // top padding of Lay_Content

// Stacks every view over the whole area inside the layout's margins (QStackedLayout itself
// ignores its margins when it stacks all widgets).
class TContentStack : public QStackedLayout
{
public:
    using QStackedLayout::QStackedLayout;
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
    setFixedSize(ImageSize, ImageSize);
}

void TTitleImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    FRenderer->render(&painter, QRectF(rect()));
}

void TTitleImage::mousePressEvent(QMouseEvent *AEvent)
{
    AEvent->setAccepted(AEvent->button() == Qt::LeftButton);
}

void TTitleImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        emit Clicked();
}

// ---- TFilledRect ----------------------------------------------------------------------------

TFilledRect::TFilledRect(const QColor &AFill, QWidget *AParent) : QWidget(AParent), FFill(AFill) {}

void TFilledRect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FFill);
}

// ---- TForm_Main -----------------------------------------------------------------------------

TForm_Main::TForm_Main(QWidget *AParent) : TForm_Main(fmFrameOnly, AParent) {}

TForm_Main::TForm_Main(TFormMode AMode, QWidget *AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint),
      FMode(AMode)
{
    InitTitleIconResources();
    setObjectName(QStringLiteral("Form_Main"));
    // The window draws its own frame: everything outside the card is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    BuildComponents();
    FormCreate();
    setFixedSize(FormWidth, FormHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm_Main::~TForm_Main()
{
    FormDestroy();
}

void TForm_Main::BuildComponents()
{
    auto *formLayout = new QVBoxLayout(this);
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
    ShadowEffect1->setBlurRadius(CardMargin);
    ShadowEffect1->setColor(QColor(0, 0, 0, 51));
    Rect_Background->setGraphicsEffect(ShadowEffect1);

    auto *cardLayout = new QVBoxLayout(Rect_Background);
    cardLayout->setContentsMargins(0, TitleTop, 0, 0);
    cardLayout->setSpacing(0);

    Lay_Title = new QWidget(Rect_Background);
    Lay_Title->setObjectName(QStringLiteral("Lay_Title"));
    Lay_Title->setFixedHeight(TitleHeight);
    cardLayout->addWidget(Lay_Title);

    auto *titleLayout = new QHBoxLayout(Lay_Title);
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
    cardLayout->addWidget(Lay_Content, 1);
    FContentLayout = new TContentStack(Lay_Content);
    FContentLayout->setStackingMode(QStackedLayout::StackAll);
    FContentLayout->setContentsMargins(0, 0, 0, 0);
}

void TForm_Main::FormCreate()
{
    FContentLayout->setContentsMargins(0, ContentPadding, 0, 0);
    resize(FormWidth, FormHeight);
    InitStringResource();
    if (FMode != fmApplication)
        return;

    const QPointer<TForm_Main> self(this);
    TBrevinApplication::SetOnException([self](QObject *ASender, const QString &AMessage) {
        if (self)
            self->OnApplicationError(ASender, AMessage);
    });
    // Overlays cover the whole white card, title strip included.
    GetViewManager()->SetAlertParent(Rect_Background);
    GetUserManager()->SetOnLogout([self] {
        if (self)
            self->DoLogout();
    });
    FPreviewManager = new TPreviewManager(this);
    FPreviewListener = new TAxurePreviewListener(this);
    FPreviewListener->SetOnAxurePreviewState(
        [this](bool AIsPreview) { DoPreviewState(AIsPreview); });
    // Publishing on save: the main view decides on each fingerprint of the preview.
    FPreviewListener->SetOnPreviewFingerprint([this](const QString &AFingerprint) {
        if (FMainView)
            FMainView->PreviewFingerprint(AFingerprint);
    });
    connect(this, &TForm_Main::WindowDragFinished, this, &TForm_Main::DoWindowDragFinished);
}

// ---- The program ----------------------------------------------------------------------------

void TForm_Main::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    if (FMode == fmApplication)
        FormShow();
}

void TForm_Main::FormShow()
{
    if (FIsInit)
        return;
    FIsInit = true;
    GetViewManager()->ShowIndicator();
    const QPointer<TForm_Main> self(this);
    GetUserManager()->CheckOnlineLogin(
        [self] {
            // The indicator stays up until preview detection has finished.
            if (self)
                self->ShowMainView();
        },
        [self](const QString &) {
            GetViewManager()->HideIndicator();
            if (self)
                self->ShowLoginView();
        });
}

bool TForm_Main::FormCloseQuery()
{
    return true;
}

void TForm_Main::closeEvent(QCloseEvent *AEvent)
{
    if (FMode != fmApplication) {
        QWidget::closeEvent(AEvent);
        return;
    }
    if (!FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    FormClose();
    AEvent->accept();
}

void TForm_Main::FormClose()
{
    if (FIsClosed)
        return;
    FIsClosed = true;
    GetAppOptions()->Save();
    FPreviewListener->Stop();
}

void TForm_Main::FormDestroy()
{
    if (FMode != fmApplication)
        return;
    TBrevinApplication::SetOnException({});
    // A publish still running: its worker thread may be inside a call of the service client
    // or a crawl that uses the cache manager; freeing the worker only asks it to stop.
    const bool publishing = FMainView && FMainView->Worker();
    // The views go first: while they go they may still reach the singletons.
    delete FFeedBack.data();
    delete FMainView.data();
    delete FLoginView.data();
    if (FPreviewListener) {
        FPreviewListener->Stop();
        delete FPreviewListener;
        FPreviewListener = nullptr;
    }
    delete FPreviewManager;
    FPreviewManager = nullptr;
    FreeUserManager();
    FreeAppOptions();
    if (publishing) {
        // Left to the end of the process rather than freed under the worker thread.
        TLogger::GetInstance()->Error(
            QStringLiteral("TForm_Main.FormDestroy closed while publishing: the service client and "
                           "the cache manager are kept"));
        return;
    }
    FreeBrevinModel();
    // Writes the prototype cache file.
    FreeAxureCacheManager();
}

TFrame_Main *TForm_Main::MainView() const
{
    return FMainView;
}

TFrame_Login *TForm_Main::LoginView() const
{
    return FLoginView;
}

TFrame_Feedback *TForm_Main::FeedBack() const
{
    return FFeedBack;
}

void TForm_Main::ShowLoginView()
{
    delete FLoginView.data(); // never two of them
    auto *login = new TFrame_Login(this);
    FLoginView = login;
    const QPointer<TFrame_Login> guard(login);
    login->SetOnLoginStateChange([this, guard] {
        ShowMainView();
        // The login view is still inside its own continuation: it goes once that has ended.
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    });
    PlaceView(login);
}

void TForm_Main::ShowMainView()
{
    AssertTrue(FMainView.isNull(), QStringLiteral("TForm_Main.ShowMainView a main view exists"));
    FMainView = new TFrame_Main(this);
    PlaceView(FMainView);
    // Preview polling pauses while an upload runs.
    FMainView->SetOnStartUploadEvent([this](QObject *) { FPreviewListener->SetEnable(false); });
    FMainView->SetOnEndUploadEvent([this](QObject *) {
        if (!FIsClosed)
            FPreviewListener->SetEnable(true);
    });
    FMainView->CheckUpdate();
    FMainView->SetOnUpdateClose(
        [this](TPluginUpdateType AType, const QString &APath) { DoUpdateClose(AType, APath); });
    FMainView->SetOnSelectPreview([this] { DoSelectPreview(); });
    FMainView->SetOnPublishOnSaveChange(
        [this](bool AOn) { FPreviewListener->SetFingerprinting(AOn); });
    FPreviewListener->SetFingerprinting(FMainView->PublishOnSave());
    FMainView->SetOnCheckPreview([this] { DoCheckPreview(); });
    FPreviewManager->SetOnCheckSucceed([this](bool AShowList) { DoCheckSucceed(AShowList); });
    GetViewManager()->ShowIndicator();
    FPreviewManager->Check(true);
}

void TForm_Main::ListenTo(int APort)
{
    if (FIsClosed)
        return;
    FPreviewListener->SetURL(QStringLiteral("http://127.0.0.1:%1/data/document.js").arg(APort));
    FPreviewListener->Start();
}

void TForm_Main::DoUpdateClose(TPluginUpdateType AType, const QString &APath)
{
    // An installer on disk is started; a forced update without one ends the program too.
    if (HandleUpdateClose(AType, APath))
        close();
}

void TForm_Main::DoSelectPreview()
{
    if (!FMainView)
        return;
    FMainView->SetPreviewFileName();
    ListenTo(GetBrevinModel()->CurrentPreview().Port);
}

void TForm_Main::DoCheckPreview()
{
    FPreviewListener->SetEnable(false);
    GetViewManager()->ShowIndicator();
    FPreviewManager->Check(true);
}

void TForm_Main::DoCheckSucceed(bool AShowList)
{
    GetViewManager()->HideIndicator();
    if (!FMainView) // signed out while the pass ran
        return;
    const QList<TPreviewInfo> previews = FPreviewManager->PreviewList();
    if (previews.size() == 1) {
        TBrevinModel *model = GetBrevinModel();
        const TPreviewInfo preview = previews.first();
        model->SetCurrentPreview(preview);
        FMainView->SetPreviewFileName();
        ListenTo(preview.Port);
        FMainView->SetPort(QString::number(preview.Port));
        FMainView->SetFileName(TCommonPresenter::SuggestedPrototypeName(preview));
    } else if (previews.isEmpty()) {
        // The main view learns from the listener that no preview is up.
        ListenTo(TPreviewManager::DefaultFirstPort);
    } else if (AShowList) {
        FMainView->ShowPreviewList(previews);
    }
}

void TForm_Main::DoPreviewState(bool AIsPreview)
{
    if (!FMainView) // after logout the state is dropped
        return;
    // A preview has just come up while the view says there is none: find out which.
    if (!FMainView->Rect_NoPreview->isHidden() && AIsPreview)
        FPreviewManager->Check(false);
    FMainView->PreviewStateChange(AIsPreview);
}

void TForm_Main::DoLogout()
{
    FPreviewListener->SetEnable(false);
    FPreviewListener->SetFingerprinting(false);
    delete FMainView.data();
    ShowLoginView();
}

void TForm_Main::DoWindowDragFinished(const QPoint &ATopLeft)
{
    TContextData *context = GetAppOptions()->Context();
    context->WindowX = ATopLeft.x();
    context->WindowY = ATopLeft.y();
}

void TForm_Main::OnApplicationError(QObject *Sender, const QString &AMessage)
{
    Q_UNUSED(Sender);
    if (!FFeedBack)
        FFeedBack = new TFrame_Feedback(this);
    FFeedBack->SetErrorInfo(AMessage);
    PlaceView(FFeedBack);
    FFeedBack->SetOnCloseProc([this] {
        if (FFeedBack)
            FFeedBack->hide();
    });
}

void TForm_Main::InitStringResource()
{
    setWindowTitle(QStringLiteral("Brevin"));
}

void TForm_Main::PlaceView(QWidget *AView)
{
    Q_ASSERT(AView);
    if (FContentLayout->indexOf(AView) < 0)
        FContentLayout->addWidget(AView);
    AView->show();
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
    MouseDown(AEvent->button(), AEvent->modifiers(), float(pos.x()), float(pos.y()));
    if (FIsDraggingWindow)
        StartWindowDrag(AEvent->globalPosition());
    AEvent->accept();
}

void TForm_Main::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (FIsDraggingWindow && FFollowMouse && (AEvent->buttons() & Qt::LeftButton))
        move((AEvent->globalPosition() - FDragOffset).toPoint());
    QWidget::mouseMoveEvent(AEvent);
}

void TForm_Main::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const QPointF pos = AEvent->position();
    MouseUp(AEvent->button(), AEvent->modifiers(), float(pos.x()), float(pos.y()),
            rect().contains(pos.toPoint()));
    AEvent->accept();
}

void TForm_Main::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, float X, float Y)
{
    // A drag whose release the system kept for itself ends with the next press.
    if (FIsDraggingWindow)
        EndWindowDrag();
    if (Button == Qt::LeftButton && IsInDragArea(X, Y))
        FIsDraggingWindow = true;
}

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
    FFollowMouse = !(window && window->startSystemMove());
    FDragOffset = AGlobalPos - QPointF(pos());
}

void TForm_Main::EndWindowDrag()
{
    FIsDraggingWindow = false;
    FFollowMouse = false;
    emit WindowDragFinished(pos());
}
