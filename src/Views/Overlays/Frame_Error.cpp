/*
 * Builds a full-size, nearly transparent layer that catches clicks, with a fixed 250×132 white
 * card centred in it. The card holds a word-wrapped message, an underlined OK link near the bottom
 * and a close picture in the top-right corner. Layouts fill the widget with the layer and centre
 * the card, while the card's children are placed by hand from the card size. SetErrorMessage
 * stores and shows the text. OK and close both lead to DoCloseEvent, which schedules the close
 * callback, and a language change resets and re-centres the OK text.
 */
#include "Views/Overlays/Frame_Error.h"

#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr int HintMargin = 20; // left and right of the message
constexpr int HintTop = 28;    // the message's top edge in the card
constexpr int HintHeight = 56; // room for three lines of text
constexpr int OKBottom = 16;   // the OK link's bottom edge above the card's
constexpr int CloseInset = 10; // the close image from the card's top and right edges
constexpr int CloseSize = 10;
constexpr QRgb HintColor = 0xFF333333;
constexpr QRgb OKColor = 0xFFFE4066;
constexpr QRgb OKHoverColor = 0xFFD92E52;
} // namespace

TFrame_Error::TFrame_Error(QWidget *AParent) : QWidget(AParent)
{
    // Registers the common pictures before the close image below loads its ':/views/common/'
    // paths.
    InitViewImages();
    setObjectName(QStringLiteral("Frame_Error"));
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    // ProgressColor has alpha 1 of 255, so the layer that takes the clicks is practically
    // invisible.
    Rect_Progress = new TRectangle(QColor::fromRgba(ProgressColor), this);
    Rect_Progress->setObjectName(QStringLiteral("Rect_Progress"));
    Rect_Progress->SetCatchClicks(true);
    frameLayout->addWidget(Rect_Progress);

    auto *centre = new QVBoxLayout(Rect_Progress);
    centre->setContentsMargins(0, 0, 0, 0);
    Rect_Error = new TRectangle(Qt::white, Rect_Progress, CardRadius);
    Rect_Error->setObjectName(QStringLiteral("Rect_Error"));
    Rect_Error->SetCatchClicks(true);
    Rect_Error->setFixedSize(CardWidth, CardHeight);
    // The card has a fixed size, and the centre alignment keeps it in the middle of the layer at
    // any size.
    centre->addWidget(Rect_Error, 0, Qt::AlignCenter);

    ShadowEffect_Error = new QGraphicsDropShadowEffect(Rect_Error);
    ShadowEffect_Error->setOffset(0, 2);
    ShadowEffect_Error->setBlurRadius(16);
    ShadowEffect_Error->setColor(QColor(0, 0, 0, 46));
    Rect_Error->setGraphicsEffect(ShadowEffect_Error);

    Lab_ErrorHint = new QLabel(Rect_Error);
    Lab_ErrorHint->setObjectName(QStringLiteral("Lab_ErrorHint"));
    Lab_ErrorHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Lab_ErrorHint->setWordWrap(true);
    Lab_ErrorHint->setTextFormat(Qt::PlainText);
    // The message box spans x 20 to 230 and y 28 to 84 of the card, and longer text wraps inside
    // it.
    Lab_ErrorHint->setGeometry(HintMargin, HintTop, CardWidth - 2 * HintMargin, HintHeight);
    QPalette hintPalette = Lab_ErrorHint->palette();
    hintPalette.setColor(QPalette::WindowText, QColor::fromRgba(HintColor));
    Lab_ErrorHint->setPalette(hintPalette);

    Lab_ErrorOK = new TLslabel(Rect_Error);
    Lab_ErrorOK->setObjectName(QStringLiteral("Lab_ErrorOK"));
    Lab_ErrorOK->SetIsLink(true);
    Lab_ErrorOK->SetIsUnderLine(true);
    Lab_ErrorOK->SetLinkColor(QColor::fromRgba(OKHoverColor));
    Lab_ErrorOK->SetFontNormalColor(QColor::fromRgba(OKColor));
    Lab_ErrorOK->SetText(MessageStrings[msgOK]);
    // Centring uses the link's size as it stands after SetText. For example, width 30 and height
    // 20 give x = (250 − 30) / 2 = 110 and y = 132 − 16 − 20 = 96.
    Lab_ErrorOK->move((CardWidth - Lab_ErrorOK->width()) / 2,
                      CardHeight - OKBottom - Lab_ErrorOK->height());

    Img_ErrorClose =
        new TLsImage(QStringLiteral(":/views/common/close.svg"), QSize(CloseSize, CloseSize),
                     Rect_Error, QStringLiteral(":/views/common/close_hover.svg"));
    Img_ErrorClose->setObjectName(QStringLiteral("Img_ErrorClose"));
    Img_ErrorClose->setCursor(Qt::PointingHandCursor);
    // The close picture sits at x = 250 − 10 − 10 = 230, y = 10, which leaves a 10 px inset from
    // the top and right.
    Img_ErrorClose->move(CardWidth - CloseInset - CloseSize, CloseInset);

    connect(Lab_ErrorOK, &TLslabel::Clicked, this, &TFrame_Error::Lab_ErrorOKClick);
    connect(Img_ErrorClose, &TLsImage::Clicked, this, &TFrame_Error::Img_ErrorCloseClick);
}

void TFrame_Error::changeEvent(QEvent *AEvent)
{
    // The base handler runs first, then only a language change is acted on.
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange) {
        // A translated OK text can change the link's width, so the link is re-centred with the
        // same formula as in the constructor.
        Lab_ErrorOK->SetText(MessageStrings[msgOK]);
        Lab_ErrorOK->move((CardWidth - Lab_ErrorOK->width()) / 2,
                          CardHeight - OKBottom - Lab_ErrorOK->height());
    }
}

void TFrame_Error::SetErrorMessage(const QString &Value)
{
    FErrorMessage = Value;
    // The text is kept for ErrorMessage and shown as plain text, so markup in a message stays
    // literal.
    Lab_ErrorHint->setText(Value);
}

void TFrame_Error::Lab_ErrorOKClick()
{
    // OK and the close picture end the same way.
    DoCloseEvent();
}

void TFrame_Error::Img_ErrorCloseClick()
{
    DoCloseEvent();
}

// With no callback set, a click does nothing and the view stays open.
void TFrame_Error::DoCloseEvent()
{
    // The handler may destroy this view: never inside the click that asked for it.
    if (FOnCloseProc)
        CallByTimeOut(CloseDelay, FOnCloseProc, this);
}
