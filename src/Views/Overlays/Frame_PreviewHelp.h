#pragma once

// The preview help (unit View.PreviewHelp): a dimming layer with a white card explaining how
// to start Axure's preview and where its port shows in the browser's address line.

#include <QWidget>

#include <functional>

class QLabel;
class TLslabel;
class TRectangle;

class TFrame_PreviewHelp : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize CardSize{250, 260};
    static constexpr int ActionDelay = 10; // ms between a click and the callback

    explicit TFrame_PreviewHelp(QWidget *AOwner = nullptr);

    // Raised 10 ms after a click on the OK link or on the dimming layer.
    void SetOnCloseProc(std::function<void()> AValue) { FOnCloseProc = std::move(AValue); }

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TRectangle *Rect_Help;
    QLabel *Lab_Top;
    QLabel *Lab_Center;
    QWidget *Lay_URL;
    QLabel *Txt_URLLeft;
    QLabel *Txt_Port;
    QLabel *Txt_URLRight;
    TLslabel *Lab_OK;

protected:
    void Lab_OKClick();
    void Rect_MaskClick();

    void resizeEvent(QResizeEvent *AEvent) override;
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

private:
    std::function<void()> FOnCloseProc;
    void DoClose();
    void LayoutCard();
    void InitStringResource();
};
