/*
 * Shows a help card on a mask that covers the view. The card holds two catalogue texts, an example
 * address line with a bold accent-coloured port between two labels, and an OK link. Each language
 * change and each resize runs LayoutCard, which grows the card when texts need more lines and
 * centres it in the view. A click on the OK link or on the mask ends in DoClose, which runs the
 * close callback ActionDelay ms later through CallByTimeOut.
 */
#include "Views/Overlays/Frame_PreviewHelp.h"

#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Main/MainLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace
{
constexpr int Inset = 20; // left and right margin of the texts in the card
constexpr int TopTextTop = 24;
constexpr int TopTextHeight = 40;
constexpr int CenterTextTop = 72;
constexpr int CenterTextHeight = 90;
constexpr int URLTop = 156;
constexpr int URLHeight = 34;
constexpr int TextGap = 8;   // the least room between the texts when they need more lines
constexpr int OKBottom = 18; // the OK link's bottom edge above the card's
constexpr QRgb URLBack = 0xFFF7F7F7;
} // namespace

TFrame_PreviewHelp::TFrame_PreviewHelp(QWidget *AOwner) : QWidget(AOwner)
{
    InitMainViewImages();
    setObjectName(QStringLiteral("Frame_PreviewHelp"));
    // With CardSize 250 wide and Inset 20, the texts get 250 - 40 = 210 pixels.
    const int textWidth = CardSize.width() - 2 * Inset;

    Rect_Mask = NewMainMask(QStringLiteral("Rect_Mask"), this);
    // The card is a child of the mask, so once LayoutCard sizes the mask to the view, centring the
    // card in the view's size also centres it in the mask.
    Rect_Help = NewMainCard(QStringLiteral("Rect_Help"), CardSize, Rect_Mask);

    Lab_Top = NewMainLabel(QStringLiteral("Lab_Top"), 13, MainLook::TextDark, Rect_Help);
    Lab_Top->setWordWrap(true);
    Lab_Top->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This is only the form's starting geometry; LayoutCard recomputes it once the texts are set.
    Lab_Top->setGeometry(Inset, TopTextTop, textWidth, TopTextHeight);

    Lab_Center = NewMainLabel(QStringLiteral("Lab_Center"), 12, MainLook::TextGrey, Rect_Help);
    Lab_Center->setWordWrap(true);
    Lab_Center->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lab_Center->setGeometry(Inset, CenterTextTop, textWidth, CenterTextHeight);

    // The example address, as the browser shows it: the port stands out.
    auto *urlBack = new TRectangle(QColor::fromRgba(URLBack), Rect_Help, 3);
    urlBack->setObjectName(QStringLiteral("Rect_URL"));
    urlBack->setGeometry(Inset, URLTop, textWidth, URLHeight);
    Lay_URL = urlBack;
    // Lay_URL is the rectangle itself, so this layout lives on it; LayoutCard only moves it, and
    // its size stays textWidth by URLHeight.
    auto *urlLayout = new QHBoxLayout(Lay_URL);
    urlLayout->setContentsMargins(4, 0, 4, 0);
    urlLayout->setSpacing(0);
    Txt_URLLeft = NewMainLabel(QStringLiteral("Txt_URLLeft"), 12, MainLook::TextLight, Lay_URL);
    Txt_Port = NewMainLabel(QStringLiteral("Txt_Port"), 18, MainLook::Accent, Lay_URL);
    QFont portFont = Txt_Port->font();
    portFont.setBold(true);
    Txt_Port->setFont(portFont);
    Txt_Port->setText(QStringLiteral("32767"));
    Txt_URLRight = NewMainLabel(QStringLiteral("Txt_URLRight"), 12, MainLook::TextLight, Lay_URL);
    // The stretches on both sides centre the three address labels horizontally in the rectangle.
    urlLayout->addStretch(1);
    urlLayout->addWidget(Txt_URLLeft, 0, Qt::AlignVCenter);
    urlLayout->addWidget(Txt_Port, 0, Qt::AlignVCenter);
    urlLayout->addWidget(Txt_URLRight, 0, Qt::AlignVCenter);
    urlLayout->addStretch(1);

    Lab_OK = NewMainLink(QStringLiteral("Lab_OK"), 13, MainLook::Accent, true, Rect_Help);

    connect(Lab_OK, &TLslabel::Clicked, this, &TFrame_PreviewHelp::Lab_OKClick);
    connect(Rect_Mask, &TRectangle::Clicked, this, &TFrame_PreviewHelp::Rect_MaskClick);
    // InitStringResource also runs LayoutCard, so the card is laid out before the first resize.
    InitStringResource();
}

void TFrame_PreviewHelp::InitStringResource()
{
    Lab_Top->setText(MessageStrings[msgPreviewHelpTop]);
    Lab_Center->setText(MessageStrings[msgPreviewHelpCenter]);
    Txt_URLLeft->setText(MessageStrings[msgPreviewURLLeft]);
    Txt_URLRight->setText(MessageStrings[msgPreviewURLRight]);
    Lab_OK->SetText(MessageStrings[msgGood]);
    LayoutCard();
}

void TFrame_PreviewHelp::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Only a language change reloads the texts; every other change event just goes to QWidget.
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_PreviewHelp::LayoutCard()
{
    // The texts keep their places while they fit (the Chinese ones do); longer ones push what
    // follows down, and the card grows with them.
    const int textWidth = CardSize.width() - 2 * Inset;
    // heightForWidth gives the lines a word-wrapped label needs at 210 pixels; qMax keeps at least
    // the form's height.
    const int topHeight = qMax(TopTextHeight, Lab_Top->heightForWidth(textWidth));
    Lab_Top->setGeometry(Inset, TopTextTop, textWidth, topHeight);
    // If Lab_Top needs 60, centerTop = max(72, 24 + 60 + 8 = 92) = 92.
    const int centerTop = qMax(CenterTextTop, TopTextTop + topHeight + TextGap);
    const int centerNeeded = Lab_Center->heightForWidth(textWidth);
    const int centerHeight = qMax(CenterTextHeight, centerNeeded);
    Lab_Center->setGeometry(Inset, centerTop, textWidth, centerHeight);
    // This uses centerNeeded, not the padded centerHeight. A need of 50 at 72 gives max(156, 130)
    // = 156, so nothing moves; a need of 100 at 92 gives max(156, 200) = 200.
    const int urlTop = qMax(URLTop, centerTop + centerNeeded + TextGap);
    Lay_URL->move(Inset, urlTop);
    // The card grows by exactly the distance the address line moved down: urlTop 200 gives 260 +
    // 44 = 304.
    const int cardHeight = qMax(CardSize.height(), CardSize.height() + urlTop - URLTop);
    Rect_Help->setFixedSize(CardSize.width(), cardHeight);

    // No layout manages the mask, so it is sized to the view here on every layout.
    Rect_Mask->setGeometry(rect());
    Rect_Help->move((width() - CardSize.width()) / 2, (height() - cardHeight) / 2);
    // The OK link is centred horizontally, and its bottom stays OKBottom above the card's bottom,
    // so it follows a grown card.
    Lab_OK->move((CardSize.width() - Lab_OK->width()) / 2,
                 cardHeight - OKBottom - Lab_OK->height());
}

void TFrame_PreviewHelp::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutCard();
}

void TFrame_PreviewHelp::DoClose()
{
    // The OK link and the mask both end here; the callback runs ActionDelay ms later through
    // CallByTimeOut, not inside the click handler.
    CallByTimeOut(
        ActionDelay,
        [this] {
            // A copy: the callback normally destroys this view.
            const auto proc = FOnCloseProc;
            // With no callback set, a click does nothing and the view stays.
            if (proc)
                proc();
        },
        this);
}

void TFrame_PreviewHelp::Lab_OKClick()
{
    DoClose();
}

void TFrame_PreviewHelp::Rect_MaskClick()
{
    DoClose();
}
