#pragma once

// The upload success panel (unit View.UploadSuccess): a dimming layer with a white card
// saying that the upload succeeded, a link to the published prototype and a close image.

#include <QWidget>

#include <functional>

class QLabel;
class TLsImage;
class TLslabel;
class TRectangle;

class TFrame_UploadSuccess : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;

    static constexpr QSize CardSize{250, 132};
    static constexpr int ActionDelay = 10; // ms between a click and its callback

    explicit TFrame_UploadSuccess(QWidget *AOwner = nullptr);

    // Raised 10 ms after a click on the close image.
    void SetOnCloseProc(std::function<void()> AValue) { FOnCloseProc = std::move(AValue); }
    // Raised 10 ms after a click on the "View the project" link.
    void SetOnViewProjectProc(std::function<void()> AValue)
    {
        FOnViewProjectProc = std::move(AValue);
    }

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TRectangle *Rect_Success;
    TLsImage *Img_Success;
    QLabel *Lab_UploadSucceed;
    TLslabel *Lab_ViewProject;
    TLsImage *Img_Close;

protected:
    void Img_CloseClick();
    void Lab_ViewProjectClick();

    void resizeEvent(QResizeEvent *AEvent) override;
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

private:
    std::function<void()> FOnViewProjectProc;
    std::function<void()> FOnCloseProc;
    void LayoutCard();
    void InitStringResource();
};
