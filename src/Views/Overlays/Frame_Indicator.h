#pragma once

#include <QWidget>

class TActivityIndicator;
class TRectangle;

// The busy indicator (unit View.Indicator): a practically invisible layer that takes every
// click, with a running 30 by 30 activity indicator in its centre.
class TFrame_Indicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb ProgressColor = 0x01E0E0E0;
    static constexpr int IndicatorSize = 30;

    explicit TFrame_Indicator(QWidget *AParent = nullptr);

    TRectangle *Rect_Progress;
    TActivityIndicator *AI_Progress;
};
