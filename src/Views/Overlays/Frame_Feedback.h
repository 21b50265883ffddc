#pragma once

// The feedback view: shows an error that reached the event loop, lets the user describe
// what they did, and sends the report to the service's feedback address.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TLslabel;
class TLsImage;

class TFrame_Feedback : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    // The platform's modal message box: returns once the user has closed it.
    using TMessageBoxProc = std::function<void(const QString &AText)>;

    explicit TFrame_Feedback(QWidget *AOwner);
    ~TFrame_Feedback() override;

    // Replaces the whole report text.
    void SetErrorInfo(const QString &AErrorInfo);
    // The report text as sent, its line breaks written CR LF.
    QString ReportText() const;

    // Raised after a report was accepted and the user closed the thank-you box.
    TProc OnCloseProc() const { return FOnCloseProc; }
    void SetOnCloseProc(TProc AValue) { FOnCloseProc = std::move(AValue); }

    // The message box used by every feedback view (tests replace it); an empty function
    // restores the platform's box.
    static void SetMessageBoxProc(TMessageBoxProc AProc);

    // The operating-system description sent as "system": a one-line description, then
    // "Architecture: ", "Platform: ", "Build: ", "Major: ", "Minor: ", "Name: ",
    // "Service Pack - Major: " and "Service Pack - Minor: " lines, each ended by CR LF.
    static QString SystemDescription();

    // Controls, named as in the form (each also carries its name as objectName).
    TLsImage *Img_Logo;
    QLabel *Lab_ErrorHint;
    QPlainTextEdit *Memo_Info;
    QLabel *Lab_MemoPrompt;
    TLslabel *Lab_Support;
    QPushButton *Btn_Submit;

protected:
    void Btn_SubmitClick();
    void Lab_SupportClick();
    void Memo_InfoChange();
    void InitStringResource();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

    void paintEvent(QPaintEvent *AEvent) override;

private:
    void BuildComponents();
    void ShowMessage(const QString &AText);

    TProc FOnCloseProc;
};
