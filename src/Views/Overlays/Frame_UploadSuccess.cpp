/*
 * Shows a success notice as a white card centred over a dimming mask, with an icon, a message, a
 * link and a close image. The constructor places every child at a fixed spot inside the card,
 * measured from CardSize. LayoutCard then centres the card in the panel and the link near the
 * card's bottom. It runs after each text change and each resize. A click on the link or the close
 * image is passed to the matching stored callback after ActionDelay ms, and an unset callback is
 * skipped.
 */
#include "Views/Overlays/Frame_UploadSuccess.h"

#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Main/MainLook.h"

#include <QEvent>
#include <QLabel>

namespace
{
constexpr int PictureSize = 32;
constexpr int PictureTop = 20;
constexpr int TextTop = 60;
constexpr int LinkBottom = 16; // the link's bottom edge above the card's
constexpr int CloseSize = 10;
constexpr int CloseInset = 10;
} // namespace

TFrame_UploadSuccess::TFrame_UploadSuccess(QWidget *AOwner) : QWidget(AOwner)
{
    InitMainViewImages();
    setObjectName(QStringLiteral("Frame_UploadSuccess"));

    Rect_Mask = NewMainMask(QStringLiteral("Rect_Mask"), this);
    Rect_Success = NewMainCard(QStringLiteral("Rect_Success"), CardSize, Rect_Mask);

    Img_Success = new TLsImage(MainIcon(QStringLiteral("success.svg")),
                               QSize(PictureSize, PictureSize), Rect_Success);
    Img_Success->setObjectName(QStringLiteral("Img_Success"));
    // The icon ignores the mouse, so clicks on it land on the card beneath.
    Img_Success->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centred on the card, with 32 px on a 250 px card giving x = (250 - 32) / 2 = 109.
    Img_Success->move((CardSize.width() - PictureSize) / 2, PictureTop);

    Lab_UploadSucceed =
        NewMainLabel(QStringLiteral("Lab_UploadSucceed"), 14, MainLook::TextDark, Rect_Success);
    Lab_UploadSucceed->setAlignment(Qt::AlignCenter);
    // Spans the card less 10 px on each side, so it is 250 - 20 = 230 px wide at x 10.
    Lab_UploadSucceed->setGeometry(10, TextTop, CardSize.width() - 20, 20);

    Lab_ViewProject =
        NewMainLink(QStringLiteral("Lab_ViewProject"), 13, MainLook::Accent, true, Rect_Success);

    Img_Close =
        new TLsImage(QStringLiteral(":/views/common/close.svg"), QSize(CloseSize, CloseSize),
                     Rect_Success, QStringLiteral(":/views/common/close_hover.svg"));
    Img_Close->setObjectName(QStringLiteral("Img_Close"));
    Img_Close->setCursor(Qt::PointingHandCursor);
    // Sits 10 px in from the top-right corner, at x = 250 - 10 - 10 = 230 and y = 10.
    Img_Close->move(CardSize.width() - CloseInset - CloseSize, CloseInset);

    connect(Img_Close, &TLsImage::Clicked, this, &TFrame_UploadSuccess::Img_CloseClick);
    connect(Lab_ViewProject, &TLslabel::Clicked, this, &TFrame_UploadSuccess::Lab_ViewProjectClick);
    // Runs last because InitStringResource also lays out the card, which needs every child to
    // exist already.
    InitStringResource();
}

void TFrame_UploadSuccess::InitStringResource()
{
    Lab_UploadSucceed->setText(MessageStrings[msgUploadSuccess]);
    Lab_ViewProject->SetText(MessageStrings[msgViewProject]);
    // The link's width depends on its text, so it is centred again after each text change.
    LayoutCard();
}

void TFrame_UploadSuccess::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_UploadSuccess::LayoutCard()
{
    Rect_Mask->setGeometry(rect());
    // Centres the card; a 400 × 300 panel puts it at ((400 - 250) / 2, (300 - 132) / 2) = (75,
    // 84).
    Rect_Success->move((width() - CardSize.width()) / 2, (height() - CardSize.height()) / 2);
    // Centres the link horizontally with its bottom 16 px above the card's bottom; a 20 px high
    // link gets y = 132 - 16 - 20 = 96.
    Lab_ViewProject->move((CardSize.width() - Lab_ViewProject->width()) / 2,
                          CardSize.height() - LinkBottom - Lab_ViewProject->height());
}

void TFrame_UploadSuccess::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutCard();
}

void TFrame_UploadSuccess::Img_CloseClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            // A copy: the callback normally destroys this panel.
            const auto proc = FOnCloseProc;
            // With no callback set, the click has no effect beyond the delay.
            if (proc)
                proc();
        },
        this);
}

void TFrame_UploadSuccess::Lab_ViewProjectClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            // Copied for the same reason as in Img_CloseClick, so the call runs on a local and not
            // on the member.
            const auto proc = FOnViewProjectProc;
            if (proc)
                proc();
        },
        this);
}
