/*
 * A QLabel that fits its size to its plain text and switches cursor, underline and text colour as
 * the mouse enters and leaves. Every style setter and both hover events end in ApplyStyle, which
 * rebuilds the font and palette from the flags and FIsHovered. Press and release track a left
 * click inside the label and emit Clicked.
 */
#include "Views/Controls/Lslabel.h"

#include <QEnterEvent>
#include <QMouseEvent>

// ---- TLslabel -------------------------------------------------------------------------------

TLslabel::TLslabel(QWidget *AParent) : QLabel(AParent)
{
    Init();
}

TLslabel::TLslabel(const QString &AText, QWidget *AParent) : QLabel(AText, AParent)
{
    Init();
}

void TLslabel::Init()
{
    // The label's own font colour is its normal colour; it keeps its own font and colour
    // rather than following later style changes.
    FFontNormalColor = palette().color(QPalette::WindowText);
    setAttribute(Qt::WA_Hover);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the fixed size policy, this size stays until SetText resizes again.
    adjustSize();
}

void TLslabel::SetText(const QString &AText)
{
    setText(AText);
    adjustSize();
}

void TLslabel::SetIsLink(bool Value)
{
    FIsLink = Value;
    // The hand cursor is set only while the mouse is over the label.
    if (FIsLink && FIsHovered)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    ApplyStyle();
}

void TLslabel::SetIsUnderLine(bool Value)
{
    FIsUnderLine = Value;
    ApplyStyle();
}

void TLslabel::SetIsUnderLineAlways(bool Value)
{
    FIsUnderLineAlways = Value;
    ApplyStyle();
}

void TLslabel::SetIsShowLinkColor(bool Value)
{
    FIsShowLinkColor = Value;
    ApplyStyle();
}

void TLslabel::SetFontNormalColor(const QColor &Value)
{
    FFontNormalColor = Value;
    SetTextColor(Value);
}

QColor TLslabel::TextColor() const
{
    return palette().color(QPalette::WindowText);
}

void TLslabel::SetTextColor(const QColor &AColor)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, AColor);
    setPalette(pal);
}

void TLslabel::ApplyStyle()
{
    QFont f = font();
    // Example: with the defaults (IsUnderLine and IsShowLinkColor on), a hovered link is
    // underlined in LinkColor. With IsUnderLineAlways set, the underline stays after the mouse
    // leaves, but the colour goes back to FontNormalColor.
    if (FIsLink && (FIsUnderLineAlways || FIsHovered)) {
        if (FIsUnderLine)
            f.setUnderline(true);
        if (FIsShowLinkColor && FIsHovered) {
            setFont(f);
            SetTextColor(FLinkColor);
            // Returns early so that the normal colour below does not replace the link colour.
            return;
        }
    } else {
        // The font is a copy of the label's, so an earlier underline has to be cleared here.
        f.setUnderline(false);
    }
    setFont(f);
    SetTextColor(FFontNormalColor);
}

void TLslabel::enterEvent(QEnterEvent *AEvent)
{
    FIsHovered = true;
    if (FIsLink)
        setCursor(Qt::PointingHandCursor);
    ApplyStyle();
    QLabel::enterEvent(AEvent);
}

void TLslabel::leaveEvent(QEvent *AEvent)
{
    FIsHovered = false;
    // Removed whether or not the label is a link.
    unsetCursor();
    ApplyStyle();
    QLabel::leaveEvent(AEvent);
}

void TLslabel::mousePressEvent(QMouseEvent *AEvent)
{
    // Only a left press is accepted; other buttons go on to the parent.
    FPressed = AEvent->button() == Qt::LeftButton;
    AEvent->setAccepted(FPressed);
}

void TLslabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool click = FPressed && AEvent->button() == Qt::LeftButton &&
                       rect().contains(AEvent->position().toPoint());
    FPressed = false;
    AEvent->accept();
    if (click)
        emit Clicked();
}
