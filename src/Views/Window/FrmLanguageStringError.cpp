/*
 * Builds a fixed-size modal dialog that shows a heading and a read-only memo holding the
 * missing-strings report, and gives the language manager the callbacks that open it. The
 * constructor places the label, memo and OK button at absolute positions computed from the layout
 * constants. Each time the dialog is shown, showEvent calls FormShow, which centres it on the
 * primary screen and copies FErrorText into the memo. SetErrorText must therefore come before
 * exec, as InstallLanguageViews does. Each callback builds its window or message box on the stack
 * and runs it modally, so nothing outlives the call.
 */
#include "Views/Window/FrmLanguageStringError.h"

#include "Language/LanguageErrorMessageID.h"
#include "Language/LanguageManager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace
{
constexpr int FormWidth = 500;
constexpr int FormHeight = 300;
constexpr int Margin = 20;
constexpr int LabelTop = 30;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 28;
} // namespace

TFrmLanguageStringError::TFrmLanguageStringError(QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmLanguageStringError"));
    setWindowTitle(LanguageErrorMessages[lemCaption]);
    setFixedSize(FormWidth, FormHeight);
    setModal(true);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Lab_Message = new QLabel(LanguageErrorMessages[lemHeading], this);
    Lab_Message->setObjectName(QStringLiteral("Lab_Message"));
    Lab_Message->setWordWrap(true);
    // The label gets a fixed 36-pixel height and the memo starts 8 pixels below it. A heading that
    // wraps to more lines than fit in 36 pixels is clipped, not pushed down.
    Lab_Message->setGeometry(Margin, LabelTop, FormWidth - 2 * Margin, 36);

    const int memoTop = LabelTop + 36 + 8;
    // With the constants above, memoTop is 30 + 36 + 8 = 74 and buttonTop is 300 - 20 - 28 + 8 =
    // 260. The memo is therefore 260 - 10 - 74 = 176 pixels high, and the button sits at x = 500 -
    // 20 - 80 = 400.
    const int buttonTop = FormHeight - Margin - ButtonHeight + 8;
    Memo_Error = new QPlainTextEdit(this);
    Memo_Error->setObjectName(QStringLiteral("Memo_Error"));
    Memo_Error->setReadOnly(true);
    Memo_Error->setGeometry(Margin, memoTop, FormWidth - 2 * Margin, buttonTop - 10 - memoTop);

    Btn_OK = new QPushButton(QStringLiteral("确定"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setGeometry(FormWidth - Margin - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
    Btn_OK->setDefault(true);
    // accept only closes the modal loop; the exec in InstallLanguageViews then returns and the
    // stack window is destroyed.
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrmLanguageStringError::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

void TFrmLanguageStringError::FormShow()
{
    // When no primary screen exists, the move is skipped and the window manager's placement
    // stands.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // One memo line per piece between line feeds (the plain text's blocks): a report that
    // ends with a line break ends with one empty line.
    QString text = FErrorText;
    // Dropping every CR turns the CR LF separators into single line feeds, so no stray CR ends up
    // inside a memo line.
    text.remove(QLatin1Char('\r'));
    Memo_Error->setPlainText(text);
}

void InstallLanguageViews(TLanguageManager *AManager)
{
    AManager->SetStringErrorWindow([](const QString &AText) {
        TFrmLanguageStringError window;
        window.SetErrorText(AText);
        window.exec();
    });
    AManager->SetMessageBox([](const QString &AText) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Brevin"), AText, QMessageBox::Ok);
        box.exec();
    });
}
