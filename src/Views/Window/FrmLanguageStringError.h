#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TLanguageManager;

// The missing-strings window: lists the catalogue keys that a language lacks.
class TFrmLanguageStringError : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmLanguageStringError(QWidget *AParent = nullptr);

    // The report: one line per missing key, lines separated by CR LF.
    QString ErrorText() const { return FErrorText; }
    void SetErrorText(const QString &AText) { FErrorText = AText; }

    QLabel *Lab_Message;
    QPlainTextEdit *Memo_Error;
    QPushButton *Btn_OK;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormShow();

    QString FErrorText;
};

// Gives the language manager its window and message box: the missing-strings window
// (modal) and a message box with the language manager's text.
void InstallLanguageViews(TLanguageManager *AManager);
