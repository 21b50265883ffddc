/*
 * Creates the shared dialog widgets: a one-time registration of the DialogIcons resources,
 * resource paths, and factory functions that build rectangles, pictures, links, labels and buttons
 * in the DialogLook colours under the given parent. CssColor turns those ARGB values into style
 * sheet colours for the buttons, and StyleDialogList applies one style sheet to the picker lists.
 * Each picture factory registers the resources first, so callers need no separate setup step.
 */
#include "Views/Controls/DialogParts.h"

#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Q_INIT_RESOURCE is kept in a plain function at global scope because Qt does not allow the macro
// inside a namespace.
static void InitDialogIconResources()
{
    Q_INIT_RESOURCE(DialogIcons);
}

void InitDialogIcons()
{
    // A function-local static is initialised once, even with concurrent callers; the comma
    // expression runs the registration and then yields true.
    static const bool done = (InitDialogIconResources(), true);
    Q_UNUSED(done);
}

QString DialogIcon(const QString &AName)
{
    return QStringLiteral(":/views/dialogs/") + AName;
}

QString CssColor(QRgb AColor)
{
    // Each component is written as an integer from 0 to 255; MaskColor 0x22000000 becomes
    // "rgba(0,0,0,34)".
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(qRed(AColor))
        .arg(qGreen(AColor))
        .arg(qBlue(AColor))
        .arg(qAlpha(AColor));
}

TRectangle *NewDialogRect(QRgb AFill, QWidget *AParent, qreal ARadius)
{
    auto *rect = new TRectangle(QColor::fromRgba(AFill), AParent, ARadius);
    rect->SetCatchClicks(true);
    return rect;
}

TLsImage *NewDialogImage(const QString &AName, const QSize &ASize, QWidget *AParent)
{
    // Registered before the path is used, so the SVG exists when TLsImage loads it.
    InitDialogIcons();
    auto *image = new TLsImage(DialogIcon(AName + QStringLiteral(".svg")), ASize, AParent,
                               DialogIcon(AName + QStringLiteral("_hover.svg")));
    image->setCursor(Qt::PointingHandCursor);
    return image;
}

TLsImage *NewDialogPicture(const QString &AName, const QSize &ASize, QWidget *AParent)
{
    InitDialogIcons();
    auto *image = new TLsImage(DialogIcon(AName + QStringLiteral(".svg")), ASize, AParent);
    // Mouse events pass through, so a picture placed on a clickable card does not swallow the
    // card's clicks.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return image;
}

TLslabel *NewDialogLink(const QString &AText, QRgb AColor, QWidget *AParent)
{
    auto *link = new TLslabel(AParent);
    QFont font = link->font();
    font.setPixelSize(14);
    link->setFont(font);
    link->SetIsLink(true);
    link->SetIsUnderLine(false);
    link->SetIsShowLinkColor(true);
    // The hover colour is always Accent; AColor sets only the normal colour.
    link->SetLinkColor(QColor::fromRgba(DialogLook::Accent));
    link->SetFontNormalColor(QColor::fromRgba(AColor));
    link->SetText(AText);
    return link;
}

void SetDialogLinkEnabled(TLslabel *ALink, bool AEnabled, QRgb AColor)
{
    ALink->setEnabled(AEnabled);
    // Disabling always draws the fixed grey, so re-enabling depends on the caller passing the
    // normal colour again.
    ALink->SetFontNormalColor(QColor::fromRgba(AEnabled ? AColor : 0xFFCCCCCC));
}

QLabel *NewDialogLabel(const QString &AText, int APixelSize, QRgb AColor, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    QFont font = label->font();
    font.setPixelSize(APixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    // The colour is set through the palette rather than a style sheet, so the font size set just
    // above stays in effect.
    palette.setColor(QPalette::WindowText, QColor::fromRgba(AColor));
    label->setPalette(palette);
    return label;
}

QPushButton *NewDialogButton(const QString &AText, bool APrimary, QWidget *AParent)
{
    auto *button = new QPushButton(AText, AParent);
    button->setCursor(Qt::PointingHandCursor);
    // Accent fills the primary button and becomes the text and border colour of the outlined
    // button under the mouse.
    const QString accent = CssColor(DialogLook::Accent);
    if (APrimary)
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:4px;"
                           "font-size:14px;}"
                           "QPushButton:hover{background:rgba(254,90,122,255);}"
                           "QPushButton:disabled{background:rgba(254,64,102,110);}")
                .arg(accent));
    else
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:white;color:#666666;border:1px solid #D9D9D9;"
                           "border-radius:4px;font-size:14px;}"
                           "QPushButton:hover{color:%1;border-color:%1;}")
                .arg(accent));
    return button;
}

void StyleDialogList(QListWidget *AList, bool AHover, int AIndent)
{
    // No selection mode and no focus mean rows show no highlight or focus frame; any row look
    // comes only from the style sheet.
    AList->setSelectionMode(QAbstractItemView::NoSelection);
    AList->setFocusPolicy(Qt::NoFocus);
    AList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QString style =
        QStringLiteral(
            "QListWidget{background:white;border:none;outline:none;padding-left:%1px;}"
            "QListWidget::item{border:none;padding:0px;}"
            "QScrollBar:vertical{background:transparent;width:6px;margin:0px;}"
            "QScrollBar::handle:vertical{background:#D9D9D9;border-radius:3px;min-height:24px;}"
            "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
            .arg(AIndent);
    // The hover rule is appended only when asked for, so lists without it show no grey row under
    // the mouse.
    if (AHover)
        style += QStringLiteral("QListWidget::item:hover{background:#F2F2F2;}");
    AList->setStyleSheet(style);
}
