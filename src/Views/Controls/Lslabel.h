#pragma once

#include <QColor>
#include <QLabel>

// A label that sizes itself to its text and, as a link, shows a hand cursor and a link look
// while the mouse is over it. The text is never trimmed and never wrapped.
//
// Appearance, recomputed on mouse enter and leave and when IsLink, IsUnderLine,
// IsUnderLineAlways or IsShowLinkColor changes:
//   link and (underline always or hovered): underline when IsUnderLine; when hovered and
//   IsShowLinkColor the text takes LinkColor;
//   otherwise no underline, and the text takes FontNormalColor.
class TLslabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool IsLink READ IsLink WRITE SetIsLink)
    Q_PROPERTY(bool IsUnderLine READ IsUnderLine WRITE SetIsUnderLine)
    Q_PROPERTY(bool IsUnderLineAlways READ IsUnderLineAlways WRITE SetIsUnderLineAlways)
    Q_PROPERTY(bool IsShowLinkColor READ IsShowLinkColor WRITE SetIsShowLinkColor)
    Q_PROPERTY(QColor LinkColor READ LinkColor WRITE SetLinkColor)
    Q_PROPERTY(QColor FontNormalColor READ FontNormalColor WRITE SetFontNormalColor)
public:
    static constexpr QRgb DefaultLinkColor = 0xFFEB6840;

    explicit TLslabel(QWidget *AParent = nullptr);
    TLslabel(const QString &AText, QWidget *AParent = nullptr);

    bool IsLink() const { return FIsLink; }
    void SetIsLink(bool Value);
    bool IsUnderLine() const { return FIsUnderLine; }
    void SetIsUnderLine(bool Value);
    bool IsUnderLineAlways() const { return FIsUnderLineAlways; }
    void SetIsUnderLineAlways(bool Value);
    bool IsShowLinkColor() const { return FIsShowLinkColor; }
    void SetIsShowLinkColor(bool Value);
    QColor LinkColor() const { return FLinkColor; }
    // Takes effect on the next hover.
    void SetLinkColor(const QColor &Value) { FLinkColor = Value; }
    QColor FontNormalColor() const { return FFontNormalColor; }
    // Applied to the text at once.
    void SetFontNormalColor(const QColor &Value);

    bool IsHovered() const { return FIsHovered; }
    // The colour the text is drawn in now.
    QColor TextColor() const;

    // Sets the text and resizes the label to it.
    void SetText(const QString &AText);

signals:
    // A left-button press and release inside the label.
    void Clicked();

protected:
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    void Init();
    void ApplyStyle();
    void SetTextColor(const QColor &AColor);

    bool FIsLink = false;
    bool FIsUnderLine = true;
    bool FIsUnderLineAlways = false;
    bool FIsShowLinkColor = true;
    QColor FLinkColor = QColor::fromRgba(DefaultLinkColor);
    QColor FFontNormalColor;
    bool FIsHovered = false;
    bool FPressed = false;
};
