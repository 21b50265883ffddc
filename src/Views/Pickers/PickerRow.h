#pragma once

#include <QWidget>

class QLabel;
class QVariantAnimation;
class TRectangle;

// One row of a picker list (the previews, the teams): a text on a white background that
// turns grey under the mouse, or stays grey when the row is the current choice. A click on
// the row calls RowClicked.
class TPickerRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    static constexpr QRgb NormalColor = 0xFFFFFFFF;
    static constexpr QRgb SelectedColor = 0xFFF2F2F2;
    static constexpr QRgb LabelColor = 0xFF666666;
    // The style name of the rows.
    static constexpr const char *StyleName = "lixboxitemstyle";

    bool IsSelected() const { return FIsSelected; }
    // Space left free on the left of the row.
    int LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(int AValue);

    TRectangle *Background() const { return FBackground; }
    QLabel *Label() const { return FLabel; }

    QSize sizeHint() const override;

protected:
    TPickerRow(const QString &AText, bool AIsSelected, QWidget *AOwner);

    virtual void RowClicked() = 0;

    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TRectangle *FBackground;
    QLabel *FLabel;
    bool FIsSelected;
    QVariantAnimation *FColorAni = nullptr; // only on rows that are not selected
    int FLeftMargin = 0;
};
