#pragma once

// Small building blocks shared by the pickers, dialogs, the update view and the feedback
// view: their pictures (DialogIcons.qrc), the dimming masks and white cards, links, labels
// and buttons in the look they share.

#include <QColor>
#include <QSize>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;
class TLsImage;
class TLslabel;
class TRectangle;

namespace DialogLook
{
inline constexpr QRgb Accent = 0xFFFE4066;      // buttons, and links under the mouse
inline constexpr QRgb MaskColor = 0x22000000;   // dimming layer of the overlays
inline constexpr QRgb RowSelected = 0xFFF2F2F2; // selected or hovered row, back band
inline constexpr QRgb TextGrey = 0xFF666666;
inline constexpr QRgb TextDark = 0xFF333333;
inline constexpr QRgb TextLight = 0xFF999999;
inline constexpr QRgb Placeholder = 0xFFAAAAAA;
} // namespace DialogLook

// Registers the pictures of DialogIcons.qrc (the views library is static); harmless to
// call again.
void InitDialogIcons();
// Resource path of one picture: ":/views/dialogs/" + AName.
QString DialogIcon(const QString &AName);

// A rectangle filled with an ARGB colour that takes every click (the masks and cards).
TRectangle *NewDialogRect(QRgb AFill, QWidget *AParent, qreal ARadius = 0);
// A clickable picture of DialogIcons.qrc with a hand cursor: AName + ".svg", and under the
// mouse AName + "_hover.svg".
TLsImage *NewDialogImage(const QString &AName, const QSize &ASize, QWidget *AParent);
// A still picture of DialogIcons.qrc (AName + ".svg") that lets the mouse through.
TLsImage *NewDialogPicture(const QString &AName, const QSize &ASize, QWidget *AParent);
// A link-like label: AColor normally, the accent colour under the mouse, never underlined.
TLslabel *NewDialogLink(const QString &AText, QRgb AColor, QWidget *AParent);
// Enables or disables a link-like label and draws it in AColor, or in grey when disabled.
void SetDialogLinkEnabled(TLslabel *ALink, bool AEnabled, QRgb AColor);
// A label with the given pixel size and colour.
QLabel *NewDialogLabel(const QString &AText, int APixelSize, QRgb AColor, QWidget *AParent);
// A filled accent button (APrimary) or an outlined grey one, with hand cursor.
QPushButton *NewDialogButton(const QString &AText, bool APrimary, QWidget *AParent);
// Makes a list box of the pickers plain: white, no frame, no selection look, a thin scroll
// bar, rows indented by AIndent, and a grey row under the mouse when AHover.
void StyleDialogList(QListWidget *AList, bool AHover, int AIndent = 0);
// A colour as a style sheet value, "rgba(r,g,b,a)".
QString CssColor(QRgb AColor);
