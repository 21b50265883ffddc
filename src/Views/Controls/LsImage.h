#pragma once

#include <QIcon>
#include <QWidget>

// An image with a second picture for the hover state. Both pictures are multi-resolution
// (QIcon: SVG or several bitmaps) and drawn scaled to the image's rectangle, keeping their
// aspect ratio, centred. Outside hover, and after construction, the default picture is shown.
class TLsImage : public QWidget
{
    Q_OBJECT
public:
    explicit TLsImage(QWidget *AParent = nullptr);
    // An image of the given size showing ADefault, with AHover (when given) under the mouse.
    TLsImage(const QString &ADefault, const QSize &ASize, QWidget *AParent,
             const QString &AHover = QString());

    QIcon DefaultMultiResBitmap() const { return FDefaultMultiResBitmap; }
    // Copies the picture and shows it at once.
    void SetDefaultMultiResBitmap(const QIcon &Value);
    QIcon HoverMultiResBitmap() const { return FHoverMultiResBitmap; }
    // Copies the picture; it is shown on the next mouse enter.
    void SetHoverMultiResBitmap(const QIcon &Value) { FHoverMultiResBitmap = Value; }

    // The picture shown now (empty when there is none).
    QIcon Bitmap() const { return FBitmap; }
    // Shows APicture until the next mouse enter or leave.
    void SetBitmap(const QIcon &APicture);
    bool IsEmpty() const { return FBitmap.isNull(); }

signals:
    // A left-button press and release inside the image.
    void Clicked();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    QIcon FDefaultMultiResBitmap;
    QIcon FHoverMultiResBitmap;
    QIcon FBitmap;
    bool FPressed = false;
};
