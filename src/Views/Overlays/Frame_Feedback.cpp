/*
 * Builds a white feedback panel where the user edits error details and sends them as a multipart
 * POST, then sees the outcome in a message box. The constructor lays out a logo, a hint, a text
 * box with a placeholder over it, a submit button and a support link. It then fills in the
 * translated texts and sets the placeholder's first visibility, and a language change refills the
 * texts. Btn_SubmitClick shows a busy indicator and builds the form from the text, versions,
 * email, screen, language and a system description. Both reply handlers hide the indicator and
 * report through ShowMessage, whose callback is one static shared by every panel.
 */
#include "Views/Overlays/Frame_Feedback.h"

#include "App/UserManager.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Http/HttpTypes.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageErrorMessageID.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinAnswers.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Window/ViewManager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

namespace
{

constexpr int MemoWidth = 260;
constexpr int MemoHeight = 136;
const QString CRLF = QStringLiteral("\r\n");

// One function-local static is created on first use and shared by all panels; SetMessageBoxProc
// changes it for every instance at once.
TFrame_Feedback::TMessageBoxProc &MessageBoxProc()
{
    static TFrame_Feedback::TMessageBoxProc proc;
    return proc;
}

// Major, minor and build number of the running system, from its kernel version
// ("10.0.19045" on Windows, "6.1.0-18-amd64" elsewhere).
QList<int> VersionNumbers()
{
    QList<int> numbers;
    // The result is always three numbers. "6.1.0-18-amd64" gives 6, 1, 0; "10.0" gives 10, 0 and
    // an empty third capture that toInt turns into 0. No match gives 0, 0, 0, so at(0) to at(2) in
    // SystemDescription stay in range.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
            .match(QSysInfo::kernelVersion());
    for (int i = 1; i <= 3; ++i)
        numbers << (match.hasMatch() ? match.captured(i).toInt() : 0);
    return numbers;
}

} // namespace

TFrame_Feedback::TFrame_Feedback(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_Feedback"));
    // The order matters: BuildComponents creates the widgets that InitStringResource and
    // Memo_InfoChange use. The last of these sets whether the placeholder shows at first.
    InitDialogIcons();
    BuildComponents();
    InitStringResource();
    Memo_InfoChange();
}

TFrame_Feedback::~TFrame_Feedback() = default;

void TFrame_Feedback::BuildComponents()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 14, 10, 14);
    layout->setSpacing(0);

    Img_Logo = NewDialogPicture(QStringLiteral("logo"), QSize(40, 40), this);
    Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
    layout->addWidget(Img_Logo, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    Lab_ErrorHint = NewDialogLabel(QString(), 15, DialogLook::TextDark, this);
    Lab_ErrorHint->setObjectName(QStringLiteral("Lab_ErrorHint"));
    Lab_ErrorHint->setAlignment(Qt::AlignCenter);
    Lab_ErrorHint->setWordWrap(true);
    layout->addWidget(Lab_ErrorHint);
    layout->addSpacing(12);

    Memo_Info = new QPlainTextEdit(this);
    Memo_Info->setObjectName(QStringLiteral("Memo_Info"));
    Memo_Info->setFixedSize(MemoWidth, MemoHeight);
    // The text box gets a light grey rounded border, which turns to the accent colour while it has
    // focus.
    Memo_Info->setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:white;border:1px solid #D9D9D9;border-radius:4px;"
                       "color:#333333;font-size:12px;padding:2px;}"
                       "QPlainTextEdit:focus{border-color:%1;}")
            .arg(CssColor(DialogLook::Accent)));
    layout->addWidget(Memo_Info, 0, Qt::AlignHCenter);

    // The placeholder lies over the text box and lets the mouse through to it.
    Lab_MemoPrompt = NewDialogLabel(QString(), 12, 0xFFAAAAAA, Memo_Info);
    Lab_MemoPrompt->setObjectName(QStringLiteral("Lab_MemoPrompt"));
    Lab_MemoPrompt->setWordWrap(true);
    Lab_MemoPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lab_MemoPrompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The placeholder is inset 8 px left and right and 7 px top and bottom, 244×122, so it lines
    // up with where typed text starts.
    Lab_MemoPrompt->setGeometry(8, 7, MemoWidth - 16, MemoHeight - 14);

    layout->addSpacing(16);
    Btn_Submit = NewDialogButton(QString(), true, this);
    Btn_Submit->setObjectName(QStringLiteral("Btn_Submit"));
    Btn_Submit->setFixedSize(MemoWidth, 34);
    layout->addWidget(Btn_Submit, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    Lab_Support = new TLslabel(this);
    Lab_Support->setObjectName(QStringLiteral("Lab_Support"));
    // Grey normally, with the accent as its link colour and no underline.
    Lab_Support->SetFontNormalColor(0xFF999999);
    Lab_Support->SetLinkColor(DialogLook::Accent);
    Lab_Support->SetIsUnderLine(false);
    Lab_Support->SetIsLink(true);
    layout->addWidget(Lab_Support, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // textChanged also fires on setPlainText, so text set through SetErrorInfo hides the
    // placeholder too.
    connect(Memo_Info, &QPlainTextEdit::textChanged, this, &TFrame_Feedback::Memo_InfoChange);
    connect(Btn_Submit, &QPushButton::clicked, this, &TFrame_Feedback::Btn_SubmitClick);
    connect(Lab_Support, &TLslabel::Clicked, this, &TFrame_Feedback::Lab_SupportClick);
}

void TFrame_Feedback::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Only a language change matters here; it refills all four texts.
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_Feedback::InitStringResource()
{
    Lab_ErrorHint->setText(MessageStrings[msgErrorHint]);
    Lab_MemoPrompt->setText(MessageStrings[msgErrorPrompt]);
    Lab_Support->setText(MessageStrings[msgSupport]);
    Btn_Submit->setText(MessageStrings[msgSubmit]);
}

void TFrame_Feedback::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

QString TFrame_Feedback::ReportText() const
{
    // The text box keeps bare line feeds; the report carries CR LF line breaks throughout.
    QString text = Memo_Info->toPlainText();
    // For example, "a\nb" becomes "a\r\nb".
    return text.replace(QLatin1Char('\n'), CRLF);
}

void TFrame_Feedback::SetErrorInfo(const QString &AErrorInfo)
{
    Memo_Info->setPlainText(AErrorInfo);
}

void TFrame_Feedback::Memo_InfoChange()
{
    // The prompt shows only while TrimControl leaves the text empty, so it never overlaps typed
    // text.
    Lab_MemoPrompt->setVisible(TrimControl(Memo_Info->toPlainText()).isEmpty());
}

void TFrame_Feedback::Lab_SupportClick()
{
    ShellOpen(GetBrevinModel()->SupportURL());
}

QString TFrame_Feedback::SystemDescription()
{
    // Only x86_64 and i386 are named. Any other CPU, such as "arm64", is reported with the unknown
    // text, though the raw value still appears on the first line.
    QString architecture = QStringLiteral("UNKNOWN OS architecture");
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64"))
        architecture = QStringLiteral("IntelX64");
    else if (cpu == QLatin1String("i386"))
        architecture = QStringLiteral("IntelX86");

    // Likewise only the winnt and darwin kernel types name a platform; any other kernel reads as
    // unknown.
    QString platform = QStringLiteral("UNKNOWN OS Platform");
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt"))
        platform = QStringLiteral("Windows");
    else if (kernel == QLatin1String("darwin"))
        platform = QStringLiteral("MacOS");

    const QList<int> version = VersionNumbers();
    // The product version is appended only when Qt reports a real one, so type "debian" with
    // version "12" gives "debian 12", but "unknown" leaves just "debian".
    QString name = QSysInfo::productType();
    if (!QSysInfo::productVersion().isEmpty() &&
        QSysInfo::productVersion() != QLatin1String("unknown"))
        name += QLatin1Char(' ') + QSysInfo::productVersion();

    // Every line ends in CR LF, like ReportText. Build is the third kernel number and Major and
    // Minor the first two, so "10.0.19045" gives Build 19045, Major 10, Minor 0. The service pack
    // lines are fixed zeros.
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
           QLatin1Char(' ') + QSysInfo::kernelVersion() + QStringLiteral(", ") + cpu +
           QLatin1Char(')') + CRLF + QStringLiteral("Architecture: ") + architecture + CRLF +
           QStringLiteral("Platform: ") + platform + CRLF + QStringLiteral("Build: ") +
           QString::number(version.at(2)) + CRLF + QStringLiteral("Major: ") +
           QString::number(version.at(0)) + CRLF + QStringLiteral("Minor: ") +
           QString::number(version.at(1)) + CRLF + QStringLiteral("Name: ") + name + CRLF +
           QStringLiteral("Service Pack - Major: 0") + CRLF +
           QStringLiteral("Service Pack - Minor: 0") + CRLF;
}

void TFrame_Feedback::Btn_SubmitClick()
{
    // Each reply handler below hides the indicator again.
    GetViewManager()->ShowIndicator();

    const QString version = QString::fromLatin1(BrevinClient::PluginVersion);
    const QString text = ReportText();
    // "(0,0)" stays when there is no primary screen; otherwise the value reads like "(1920,1080)".
    QString screenSize = QStringLiteral("(0,0)");
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        screenSize =
            QStringLiteral("(%1,%2)").arg(screen->size().width()).arg(screen->size().height());
    // Any locale other than Chinese is sent as "English".
    const bool chinese = GetLanguageManager()->CurrentLocale() == vslChinese;

    auto *request = new THttpRequest(GetBrevinModel()->FeedbackError());
    request->SetMethod(HmPOST);
    request->SetBodyType(btFormData);
    request->SetSignatureMode(smNone);
    request->AddParameter(QStringLiteral("clientversion"), version);
    request->AddFormHeader(QStringLiteral("version"), version, FhText);
    // The Email field is left out when there is no current user or the address is empty.
    if (const TUserInfo *user = GetUserManager()->CurrentUser(); user && !user->Email().isEmpty())
        request->AddFormHeader(QStringLiteral("Email"), user->Email(), FhText);
    // The "script" field gets the trimmed text, while "error" below gets the untrimmed text
    // followed by a space and CR LF.
    request->AddFormHeader(QStringLiteral("script"), TrimControl(text), FhText);
    request->AddFormHeader(QStringLiteral("version-display"), QStringLiteral("Brevin") + version,
                           FhText);
    request->AddFormHeader(QStringLiteral("screenSize"), screenSize, FhText);
    request->AddFormHeader(QStringLiteral("language"),
                           chinese ? QStringLiteral("Chinese") : QStringLiteral("English"), FhText);
    request->AddFormHeader(QStringLiteral("error"), text + QLatin1Char(' ') + CRLF, FhText);
    request->AddFormHeader(QStringLiteral("system"), SystemDescription(), FhText);

    // The failure text is formatted before sending, so it uses the language that was current at
    // click time.
    const QString failedText = FormatLanguageMessage(MessageStrings[msgFeedbackFailedHint],
                                                     GetBrevinModel()->SupportEmail());
    // Only a readable envelope with Code 0 counts as success. Any other Code shows the answer's
    // own Message and keeps the panel open. FOnCloseProc runs only on success, after ShowMessage
    // returns.
    request->SetSuccessProc([this, failedText](const QString &AText) {
        GetViewManager()->HideIndicator();
        const std::optional<BrevinAnswers::TEnvelope> envelope = BrevinAnswers::ReadEnvelope(AText);
        if (!envelope) {
            // An answer that is no envelope did not confirm the report.
            TLogger::GetInstance()->Error(
                QStringLiteral("TFrame_Feedback.Btn_SubmitClick the answer is not JSON"));
            ShowMessage(failedText);
            return;
        }
        if (envelope->Code != 0) {
            ShowMessage(envelope->Message);
            return;
        }
        ShowMessage(MessageStrings[msgFeedbackSucceedHint]);
        if (FOnCloseProc)
            FOnCloseProc();
    });
    // A request failure ignores the error's detail and shows the same failure text as an
    // unreadable answer.
    request->SetFailProc([this, failedText](THttpError) {
        GetViewManager()->HideIndicator();
        ShowMessage(failedText);
    });
    request->AddFreeNotifySelf(this);
    request->Start();
}

void TFrame_Feedback::ShowMessage(const QString &AText)
{
    // A set callback takes over completely. Otherwise a modal box on the panel's window blocks
    // until OK is pressed.
    if (const TMessageBoxProc &proc = MessageBoxProc()) {
        proc(AText);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Brevin"), AText, QMessageBox::Ok,
                    window());
    box.exec();
}

void TFrame_Feedback::SetMessageBoxProc(TMessageBoxProc AProc)
{
    // The callback is the shared static, so it affects every panel; an empty function brings back
    // the message box.
    MessageBoxProc() = std::move(AProc);
}
