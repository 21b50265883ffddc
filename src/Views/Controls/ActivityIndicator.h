#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A spinning activity indicator: twelve spokes fading round a circle, turning while it runs.
class TActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget *AParent = nullptr);

    bool IsRunning() const;
    void SetRunning(bool Value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor &Value);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QTimer *FTimer;
    int FStep = 0;
    QColor FColor = QColor(0x99, 0x99, 0x99);
};
