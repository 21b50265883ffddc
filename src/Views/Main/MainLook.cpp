/*
 * Builds the widgets that the main view and its overlays share, using the MainLook colours:
 * plain-text labels, links, pictures, a dimming mask and shadowed white cards. NewMainImage calls
 * InitMainViewImages before it loads anything. That function registers the resource bundles once
 * per process through a function-local static, so the ':/views/main/' paths built by MainIcon
 * resolve.
 */
#include "Views/Main/MainLook.h"

#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

// The pictures live in this static library: register them before the first use.
static void InitViews3Resource()
{
    // Q_INIT_RESOURCE is kept in a plain global function because the macro cannot be used inside a
    // namespace.
    Q_INIT_RESOURCE(MainViewIcons);
}

void InitMainViewImages()
{
    // The comma expression runs both registrations while the static is initialised, which C++ does
    // once even with concurrent callers; later calls do nothing.
    static const bool done = (InitViews3Resource(), InitViewImages(), true);
    Q_UNUSED(done);
}

QString MainIcon(const QString &AName)
{
    return QStringLiteral(":/views/main/") + AName;
}

void SetMainTextColor(QWidget *AWidget, QRgb AColor)
{
    // Copying the palette keeps all other roles; only WindowText changes, the role QLabel draws
    // its text with.
    QPalette palette = AWidget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(AColor));
    AWidget->setPalette(palette);
}

static void SetPixelSize(QWidget *AWidget, int APixelSize)
{
    QFont font = AWidget->font();
    font.setPixelSize(APixelSize);
    AWidget->setFont(font);
}

QLabel *NewMainLabel(const QString &AName, int APixelSize, QRgb AColor, QWidget *AParent)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(AName);
    // Plain text keeps markup-like text such as "<b>" from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    SetPixelSize(label, APixelSize);
    SetMainTextColor(label, AColor);
    return label;
}

TLslabel *NewMainLink(const QString &AName, int APixelSize, QRgb AColor, bool AUnderLine,
                      QWidget *AParent)
{
    auto *link = new TLslabel(AParent);
    link->setObjectName(AName);
    SetPixelSize(link, APixelSize);
    link->SetIsLink(true);
    link->SetIsUnderLine(AUnderLine);
    link->SetIsShowLinkColor(true);
    // The dark accent is the colour under the mouse; AColor is the normal one.
    link->SetLinkColor(QColor::fromRgba(MainLook::AccentDark));
    link->SetFontNormalColor(QColor::fromRgba(AColor));
    return link;
}

TLsImage *NewMainImage(const QString &AName, const QSize &ASize, bool AHover, QWidget *AParent)
{
    InitMainViewImages();
    // For example, AName "logo" gives ":/views/main/logo.svg", plus ":/views/main/logo_hover.svg"
    // when AHover is set; otherwise the hover path is empty.
    auto *image = new TLsImage(MainIcon(AName + QStringLiteral(".svg")), ASize, AParent,
                               AHover ? MainIcon(AName + QStringLiteral("_hover.svg")) : QString());
    image->setCursor(Qt::PointingHandCursor);
    return image;
}

TRectangle *NewMainMask(const QString &AName, QWidget *AParent)
{
    // MaskColor is black at alpha 0x22, so whatever lies beneath stays visible but dimmed.
    auto *mask = new TRectangle(QColor::fromRgba(MainLook::MaskColor), AParent);
    mask->setObjectName(AName);
    mask->SetCatchClicks(true);
    return mask;
}

TRectangle *NewMainCard(const QString &AName, const QSize &ASize, QWidget *AParent)
{
    auto *card = new TRectangle(Qt::white, AParent, 4);
    card->setObjectName(AName);
    card->SetCatchClicks(true);
    card->setFixedSize(ASize);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(0, 0, 0, 46));
    card->setGraphicsEffect(shadow);
    return card;
}
