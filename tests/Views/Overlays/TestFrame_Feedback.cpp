// The feedback view against brevin-standin: the report as the service receives it, with and
// without a signed-in user, the service's refusal, a failed transport, and the placeholder.

#include "Views/ViewTestSupport.h"
#include "support/UrlCatcher.h"

#include "App/UserManager.h"
#include "Language/LanguageErrorMessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Overlays/Frame_Feedback.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

using Json = nlohmann::ordered_json;

namespace
{

// Returns the named field as text, or "<absent>" when it is missing, so that a missing field makes
// QCOMPARE fail with a readable value instead of at() throwing.
QString Text(const Json &AReport, const char *AName)
{
    return AReport.contains(AName) ? QString::fromStdString(AReport.at(AName).get<std::string>())
                                   : QStringLiteral("<absent>");
}

} // namespace

class TestFrame_Feedback : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    std::unique_ptr<TForm_Main> FForm;
    // Placed over the content area in initTestCase and reused by every test; init shows it again
    // after a close proc has hidden it.
    TFrame_Feedback *FView = nullptr;
    // Every text handed to the message box proc, in order; cleared at the start of each Submit.
    QStringList FBoxes;
    // Number of times the view asked to close; init sets it back to zero.
    int FCloses = 0;

    // Submits the report and waits for the message box; the report the stand-in kept, if any.
    Json Submit(int AReportsBefore)
    {
        // Cleared first so that the wait below only sees the box of this submission.
        FBoxes.clear();
        ViewTest::Click(FView->Btn_Submit);
        // No busy indicator right after the click means no request was started; the null result
        // makes the caller's is_null check fail.
        if (!ViewTest::IndicatorShown())
            return Json();
        if (!QTest::qWaitFor([&] { return !FBoxes.isEmpty(); }, 10000))
            return Json();
        const Json reports = FStandin.feedback();
        // Counting against the caller's earlier count keeps a report from an earlier test from
        // passing as this one's. For example, with 2 reports before and still 2 after a refusal,
        // the result is null.
        return int(reports.size()) > AReportsBefore ? reports.back() : Json();
    }

private slots:
    void initTestCase();
    void init();

    void reportWithoutUser();
    void reportOfSignedInUser();
    void languageOtherThanChinese();
    void refusedAndFailed_data();
    void refusedAndFailed();
    void placeholderAndSupport();
};

void TestFrame_Feedback::initTestCase()
{
    QVERIFY(ViewTest::LoadTexts());
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    GetBrevinModel()->InitServiceURLs(FStandin.baseUrl());
    FForm = std::make_unique<TForm_Main>();
    GetViewManager()->SetAlertParent(FForm->Rect_Background);
    // As the main window does on the first error: the view over the content area.
    FView = new TFrame_Feedback(FForm->Lay_Content);
    FForm->PlaceView(FView);
    // Hiding the view here does the part of the main window on close; init shows it again.
    FView->SetOnCloseProc([this] {
        ++FCloses;
        FView->hide();
    });
    // Capturing the texts keeps a modal box from blocking the test.
    TFrame_Feedback::SetMessageBoxProc([this](const QString &AText) { FBoxes << AText; });
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void TestFrame_Feedback::init()
{
    // Removes faults added by refusedAndFailed so that later tests reach the service normally.
    FStandin.clearFaults();
    FView->show();
    FCloses = 0;
}

void TestFrame_Feedback::reportWithoutUser()
{
    // Signed out, so the report must carry no Email field.
    GetUserManager()->SetCurrentUser(nullptr);
    const QString error = QStringLiteral("\r\n  List index out of bounds (3)\r\n\r\n");
    FView->SetErrorInfo(error);
    QCOMPARE(FView->ReportText(), error);
    // The placeholder prompt stays hidden because the memo holds text.
    QVERIFY(!FView->Lab_MemoPrompt->isVisible());
    QCOMPARE(FView->Lab_ErrorHint->text(), MessageStrings[msgErrorHint]);
    QCOMPARE(FView->Btn_Submit->text(), MessageStrings[msgSubmit]);
    QCOMPARE(FView->Memo_Info->size(), QSize(260, 136));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("feedback")));

    const Json report = Submit(int(FStandin.feedback().size()));
    QVERIFY(!report.is_null());
    QCOMPARE(FBoxes, QStringList{MessageStrings[msgFeedbackSucceedHint]});
    // QTRY, because the close may come after the message box.
    QTRY_COMPARE(FCloses, 1);
    QVERIFY(!FView->isVisible());
    QVERIFY(!ViewTest::IndicatorShown());

    // "1.3.0" in a build of the project's version.
    const QString version = QLatin1String(BrevinClient::PluginVersion);
    QCOMPARE(Text(report, "clientversion"), version);
    QCOMPARE(Text(report, "version"), version);
    QVERIFY(!report.contains("Email"));
    // The script field is the text trimmed: "\r\n  List index out of bounds (3)\r\n\r\n" gives
    // "List index out of bounds (3)".
    QCOMPARE(Text(report, "script"), QStringLiteral("List index out of bounds (3)"));
    // The error field is the untrimmed text with " \r\n" appended.
    QCOMPARE(Text(report, "error"), error + QStringLiteral(" \r\n"));
    QCOMPARE(Text(report, "version-display"), "Brevin" + version);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QCOMPARE(Text(report, "screenSize"),
             QStringLiteral("(%1,%2)").arg(screen.width()).arg(screen.height()));
    QCOMPARE(Text(report, "language"), QStringLiteral("Chinese"));

    const QString system = Text(report, "system");
    QCOMPARE(system, TFrame_Feedback::SystemDescription());
    QVERIFY(system.endsWith(QStringLiteral("\r\n")));
    // Without its final CRLF, the description splits into 9 lines: the product name, then one line
    // for each of the eight labels below.
    const QStringList lines = system.chopped(2).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 9);
    QVERIFY(lines.at(0).startsWith(QSysInfo::prettyProductName()));
    const QStringList labels{"Architecture: ",
                             "Platform: ",
                             "Build: ",
                             "Major: ",
                             "Minor: ",
                             "Name: ",
                             "Service Pack - Major: ",
                             "Service Pack - Minor: "};
    for (int i = 0; i < labels.size(); ++i)
        QVERIFY2(lines.at(i + 1).startsWith(labels.at(i)), qPrintable(lines.at(i + 1)));
    // mid(14) skips "Architecture: ", which is 14 characters, leaving only the value.
    QVERIFY(QStringList({"IntelX86", "IntelX64", "UNKNOWN OS architecture"})
                .contains(lines.at(1).mid(14)));
    for (int i : {3, 4, 5, 7, 8}) {
        bool number = false;
        lines.at(i).section(QStringLiteral(": "), 1).toInt(&number);
        QVERIFY2(number, qPrintable(lines.at(i)));
    }
}

void TestFrame_Feedback::reportOfSignedInUser()
{
    const TUserInfo user(StandinServer::demoEmail(), StandinServer::demoPassword(),
                         QStringLiteral("token"));
    GetUserManager()->SetCurrentUser(&user);
    FView->SetErrorInfo(QStringLiteral("Access violation"));
    // Moving the cursor to the end makes the typed text append, giving "Access violation while
    // publishing".
    FView->Memo_Info->moveCursor(QTextCursor::End);
    QTest::keyClicks(FView->Memo_Info, QStringLiteral(" while publishing"));
    // Cleared so that the one request counted below is the report.
    FStandin.clearRequests();
    const Json report = Submit(int(FStandin.feedback().size()));
    // Signed out again before any check, so that a failing check cannot leave the user signed in
    // for later tests.
    GetUserManager()->SetCurrentUser(nullptr);
    QVERIFY(!report.is_null());
    QCOMPARE(Text(report, "Email"), StandinServer::demoEmail());
    QCOMPARE(Text(report, "script"), QStringLiteral("Access violation while publishing"));

    // One unsigned multipart POST with the fields in their order and no client headers.
    const Json requests = FStandin.requests();
    QCOMPARE(int(requests.size()), 1);
    const Json &request = requests.at(0);
    QCOMPARE(QString::fromStdString(request.at("method").get<std::string>()),
             QStringLiteral("POST"));
    QStringList names;
    for (const Json &part : request.at("parts"))
        names << QString::fromStdString(part.at("name").get<std::string>());
    QCOMPARE(names, (QStringList{"version", "Email", "script", "version-display", "screenSize",
                                 "language", "error", "system"}));
    QCOMPARE(request.at("query").size(), 1u);
    // Neither header may appear under any letter case.
    for (const auto &[name, value] : request.at("headers").items()) {
        QVERIFY2(QString::fromStdString(name).compare(QLatin1String("X-VARNETTO-APP"),
                                                      Qt::CaseInsensitive) != 0,
                 name.c_str());
        QVERIFY2(QString::fromStdString(name).compare(QLatin1String("Authorization"),
                                                      Qt::CaseInsensitive) != 0,
                 name.c_str());
    }
}

void TestFrame_Feedback::languageOtherThanChinese()
{
    // A fresh language manager has not loaded a Chinese catalogue: its locale is English.
    InitLanguageModule();
    FView->SetErrorInfo(QStringLiteral("Invalid pointer operation"));
    const Json report = Submit(int(FStandin.feedback().size()));
    // The texts are reloaded before any check can fail, so that later tests never run with the
    // fresh language manager.
    QVERIFY(ViewTest::LoadTexts());
    QVERIFY(!report.is_null());
    QCOMPARE(Text(report, "language"), QStringLiteral("English"));
}

void TestFrame_Feedback::refusedAndFailed_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("box");
    QTest::newRow("refused")
        << R"({"path": "plugin/addLog", "code": 7, "message": "Report refused"})"
        << QStringLiteral("Report refused");
    // Every transport failure, whether a status, a dropped connection or a body that is not JSON,
    // shows the same hint with the support address filled in.
    const QString failed = FormatLanguageMessage(MessageStrings[msgFeedbackFailedHint],
                                                 GetBrevinModel()->SupportEmail());
    QTest::newRow("status 503") << R"({"path": "plugin/addLog", "status": 503})" << failed;
    QTest::newRow("dropped") << R"({"path": "plugin/addLog", "drop": true})" << failed;
    QTest::newRow("not JSON") << R"({"path": "plugin/addLog", "body": "<html>busy</html>"})"
                              << failed;
}

void TestFrame_Feedback::refusedAndFailed()
{
    QFETCH(QString, rule);
    QFETCH(QString, box);
    // A "%s" still in the text would mean the address was never filled in.
    QVERIFY(!box.contains(QLatin1String("%s")));
    QVERIFY(FStandin.addFault(Json::parse(rule.toStdString())));
    FView->SetErrorInfo(QStringLiteral("Division by zero"));
    const int before = int(FStandin.feedback().size());
    // The result is ignored because no report is expected to be kept.
    Submit(before);
    QCOMPARE(FBoxes, QStringList{box});
    QVERIFY(!ViewTest::IndicatorShown());
    // The view stays with the text, so that the user can send it again.
    QTest::qWait(50);
    QCOMPARE(FCloses, 0);
    QVERIFY(FView->isVisible());
    QCOMPARE(FView->Memo_Info->toPlainText(), QStringLiteral("Division by zero"));
    QCOMPARE(int(FStandin.feedback().size()), before);
}

void TestFrame_Feedback::placeholderAndSupport()
{
    struct TCase {
        QString Text;
        bool Prompt;
    };
    // A memo of only spaces and line breaks counts as empty and shows the prompt.
    for (const TCase &c :
         {TCase{QStringLiteral("Out of memory"), false}, TCase{QString(), true},
          TCase{QStringLiteral(" \r\n\t "), true}, TCase{QStringLiteral("x"), false}}) {
        FView->Memo_Info->setPlainText(c.Text);
        QCOMPARE(FView->Lab_MemoPrompt->isVisible(), c.Prompt);
    }
    FView->Memo_Info->clear();
    // Typing and erasing check that the prompt follows edits, not only setPlainText.
    QTest::keyClicks(FView->Memo_Info, QStringLiteral("a"));
    QVERIFY(!FView->Lab_MemoPrompt->isVisible());
    QTest::keyClick(FView->Memo_Info, Qt::Key_Backspace);
    QVERIFY(FView->Lab_MemoPrompt->isVisible());
    QCOMPARE(FView->Lab_MemoPrompt->text(), MessageStrings[msgErrorPrompt]);
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("feedback_empty")));

    TUrlCatcher catcher;
    // Any http address opened through QDesktopServices goes to the catcher's Open slot instead of
    // a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    QCOMPARE(FView->Lab_Support->text(), MessageStrings[msgSupport]);
    ViewTest::Click(FView->Lab_Support);
    // Unset before the comparison so that a failure cannot leave the handler registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.Urls, QList<QUrl>{QUrl(GetBrevinModel()->SupportURL())});
}

QTEST_MAIN(TestFrame_Feedback)
#include "TestFrame_Feedback.moc"
