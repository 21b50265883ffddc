#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;
class QLabel;
class TLsImage;
class TLslabel;
class TRectangle;

// The error view (unit View.Error): a practically invisible layer that takes every click,
// with a white card in its centre showing a message, an OK link and a close image. Both
// close the view through FOnCloseProc, 10 ms after the click.
class TFrame_Error : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb ProgressColor = 0x01E0E0E0;
    static constexpr int CardWidth = 250;
    static constexpr int CardHeight = 132;
    static constexpr int CardRadius = 4;
    static constexpr int CloseDelay = 10;

    explicit TFrame_Error(QWidget *AParent = nullptr);

    QString ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const QString &Value);

    // Run (once per click, 10 ms later) when the user closes the view.
    void SetOnCloseProc(std::function<void()> AValue) { FOnCloseProc = std::move(AValue); }

    TRectangle *Rect_Progress;
    TRectangle *Rect_Error;
    QGraphicsDropShadowEffect *ShadowEffect_Error;
    QLabel *Lab_ErrorHint;
    TLslabel *Lab_ErrorOK;
    TLsImage *Img_ErrorClose;

protected:
    void Lab_ErrorOKClick();
    void Img_ErrorCloseClick();
    void DoCloseEvent();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

private:
    std::function<void()> FOnCloseProc;
    QString FErrorMessage;
};
