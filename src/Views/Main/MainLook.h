#pragma once

// The look shared by the main publishing view and its overlays (the preview list, the
// upload success panel, the preview help): their pictures (MainViewIcons.qrc), colours, the dimming
// layer, white cards with a shadow, labels and links.

#include <QColor>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;
class TLsImage;
class TLslabel;
class TRectangle;

namespace MainLook
{
inline constexpr QRgb Accent = 0xFFFE4066;     // button, links under the mouse, badges
inline constexpr QRgb AccentDark = 0xFFD92E52; // a link's colour under the mouse
inline constexpr QRgb MaskColor = 0x22000000;  // dimming layer of the overlays
inline constexpr QRgb BoxColor = 0xFFF2F2F2;   // the project and prototype boxes, hover rows
inline constexpr QRgb TextBlack = 0xFF000000;  // a chosen project or prototype
inline constexpr QRgb TextPrompt = 0xFFAAAAAA; // a box without a choice
inline constexpr QRgb TextDark = 0xFF333333;
inline constexpr QRgb TextGrey = 0xFF666666;
inline constexpr QRgb TextLight = 0xFF999999;
} // namespace MainLook

// Registers the pictures of MainViewIcons.qrc (and the common ones of the views library); harmless
// to call again.
void InitMainViewImages();
// Resource path of one picture: ":/views/main/" + AName.
QString MainIcon(const QString &AName);

// A label showing plain text in the given pixel size and colour.
QLabel *NewMainLabel(const QString &AName, int APixelSize, QRgb AColor, QWidget *AParent);
// Sets the text colour of a label (or any widget drawing with WindowText).
void SetMainTextColor(QWidget *AWidget, QRgb AColor);
// A link: AColor normally, the dark accent under the mouse; underlined under the mouse when
// AUnderLine.
TLslabel *NewMainLink(const QString &AName, int APixelSize, QRgb AColor, bool AUnderLine,
                      QWidget *AParent);
// A clickable picture of MainViewIcons.qrc with a hand cursor: AName + ".svg" and, when AHover is
// set, AName + "_hover.svg" under the mouse.
TLsImage *NewMainImage(const QString &AName, const QSize &ASize, bool AHover, QWidget *AParent);
// A dimming layer filling its parent that takes every click.
TRectangle *NewMainMask(const QString &AName, QWidget *AParent);
// A white card (radius 4) with a soft shadow that takes every click.
TRectangle *NewMainCard(const QString &AName, const QSize &ASize, QWidget *AParent);
