// The login view in the main window, driven with mouse clicks, key presses and its own
// timers against brevin-standin: the account and password checks, the three sign-in flows,
// the panels on the alert surface and the links. Web pages opened through the shell land in
// a URL handler of the test.
//
// Mouse events go through the window (QTEST_QPA_MOUSE_HANDLING), so a click lands on whatever
// widget is on top at that point, as it would for a user.
#define QTEST_QPA_MOUSE_HANDLING

#include "App/UserManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Login/Frame_Login.h"
#include "Views/ViewTestHelpers.h"
#include "Views/WidgetClicks.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/ViewManager.h"
#include "support/StandinServer.h"
#include "support/UrlCatcher.h"

#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

using namespace WidgetClicks;

namespace
{

QString Field(const Json &APairs, const char *AName)
{
    for (const Json &pair : APairs)
        if (pair.at(0).get<std::string>() == AName)
            return QString::fromStdString(pair.at(1).get<std::string>());
    return QString();
}

// Moves the pointer over AWidget the way the platform does (enter and leave events included).
void MoveCursorTo(QWidget *AWidget)
{
    QCursor::setPos(AWidget->mapToGlobal(AWidget->rect().center()));
    QCoreApplication::processEvents();
}

const QString SignInPath = QStringLiteral("user/signin");
const QString WeChatCheckPath = QStringLiteral("user/wx");
const QString LarkCheckPath = QStringLiteral("user/checkPluginInLarkLogin");

} // namespace

class TestFrame_Login : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    TUrlCatcher FUrls;
    std::unique_ptr<TForm_Main> FForm;
    QPointer<TFrame_Login> FLogin;
    int FLoginChanges = 0;

    // The service requests received whose path contains APath.
    QList<Json> Requests(const QString &APath)
    {
        QList<Json> found;
        for (const Json &request : FStandin.requests())
            if (QString::fromStdString(request.value("path", "")).contains(APath))
                found.append(request);
        return found;
    }

    bool IndicatorShown() const { return GetViewManager()->Indicator() != nullptr; }

    void TypeInto(QLineEdit *AEdit, const QString &AText)
    {
        AEdit->setFocus();
        AEdit->clear();
        QTest::keyClicks(AEdit, AText);
        QCOMPARE(AEdit->text(), AText);
    }

    // The Lark code at the end of the last browser address.
    QString LastLarkCode() const
    {
        if (FUrls.Urls.isEmpty())
            return QString();
        return FUrls.Urls.last().toString().section(QStringLiteral("pluginCode_"), -1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
        ViewHelpers::PointServiceAt(FStandin.baseUrl());
        QVERIFY(ViewHelpers::LoadCatalogue());
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &FUrls, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &FUrls, "Open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        FreeUserManager();
        FinalizeViewManager();
    }

    void init()
    {
        // No flow of the view may make a connection Qt refuses (a null sender or receiver
        // prints "QObject::connect(...): invalid nullptr parameter"), failed sign-ins included.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QObject::(dis)?connect")));
        GetUserManager()->SetCurrentUser(nullptr);
        GetBrevinModel()->SetToken(QString());
        FUrls.Urls.clear();
        FLoginChanges = 0;
        QVERIFY(FStandin.clearFaults());
        QVERIFY(FStandin.clearRequests());

        FForm = std::make_unique<TForm_Main>();
        GetViewManager()->SetAlertParent(FForm->Rect_Background);
        FLogin = new TFrame_Login(FForm.get());
        FLogin->SetOnLoginStateChange([this] { ++FLoginChanges; });
        FForm->PlaceView(FLogin);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    }

    void cleanup()
    {
        delete FLogin.data();
        GetViewManager()->HideIndicator();
        FForm.reset();
    }

    // ---- The form -------------------------------------------------------------------------

    void creation()
    {
        TFrame_Login *login = FLogin;
        QCOMPARE(login->Txt_AccountPrompt->text(), MessageStrings[msgLoginAccountPromt]);
        QCOMPARE(login->Txt_PasswordPrompt->text(), MessageStrings[msgPassword]);
        QCOMPARE(login->Btn_Login->text(), MessageStrings[msgLogin]);
        QCOMPARE(login->Lab_WeChat->text(), MessageStrings[msgLoginWeChat]);
        QCOMPARE(login->Lab_Lark->text(), MessageStrings[msgLoginLark]);
        QCOMPARE(login->Lab_Register->text(), MessageStrings[msgLoginRegister]);
        QCOMPARE(login->Lab_ForgotPassword->text(), MessageStrings[msgLoginForgotPassword]);
        QCOMPARE(login->Lab_Tutorial->text(), MessageStrings[msgLoginViewTutorial]);
        QCOMPARE(login->Lab_WeChatHint->text(), MessageStrings[msgLoginWeChatScan]);
        QCOMPARE(login->Lab_SSOLoginHint->text(), QStringLiteral("请在浏览器完成登录操作"));
        QCOMPARE(login->Lab_SSOLoginDone->text(), QStringLiteral("    已完成登录？"));
        QCOMPARE(login->Txt_CheckSSOLogin->text(), QStringLiteral("请点击这里"));
        QCOMPARE(login->Lab_SSOFailedHint->text(), QStringLiteral("抱歉，登录未能成功"));
        QCOMPARE(login->Txt_LoginAgain->text(), QStringLiteral("点击重试"));

        QVERIFY(login->Img_Logo->isVisible());
        QVERIFY(login->Img_LogoHW->isHidden());
        QVERIFY(login->Lab_LoginHint->isHidden());
        QVERIFY(login->Rect_Mask->isHidden());
        QVERIFY(!login->VisiblePanel());
        QCOMPARE(login->Edt_Password->echoMode(), QLineEdit::Password);
        QCOMPARE(login->Img_QRCode->size(), QSize(132, 132));
        QCOMPARE(login->Rect_Mask->Fill(), QColor::fromRgba(0x26000000));
        QCOMPARE(login->Timer_Wechat->interval(), 3000);
        QCOMPARE(login->Timer_Lark->interval(), 3000);
        QVERIFY(!login->Timer_Wechat->isActive() && !login->Timer_Lark->isActive());

        // Links: grey, pink under the mouse, never underlined.
        for (TLslabel *link : {login->Lab_Register, login->Lab_ForgotPassword, login->Lab_Tutorial})
            QCOMPARE(link->FontNormalColor(), QColor::fromRgba(0xFFAAAAAA));
        for (TLslabel *link : {login->Lab_WeChat, login->Lab_Lark})
            QCOMPARE(link->FontNormalColor(), QColor::fromRgba(0xFF666666));
        MoveCursorTo(login->Lab_Register);
        QCOMPARE(login->Lab_Register->TextColor(), QColor::fromRgba(0xFFFE4066));
        QVERIFY(!login->Lab_Register->font().underline());
        QCOMPARE(login->Lab_Register->cursor().shape(), Qt::PointingHandCursor);
        MoveCursorTo(login->Img_Logo);
        QCOMPARE(login->Lab_Register->TextColor(), QColor::fromRgba(0xFFAAAAAA));

        // The bottom row: left, centre, right.
        QVERIFY(login->Lab_Register->x() < login->Lab_ForgotPassword->x());
        QVERIFY(login->Lab_ForgotPassword->x() < login->Lab_Tutorial->x());
        QCOMPARE(login->Lab_ForgotPassword->geometry().center().x(), login->rect().center().x());

        // The focus goes into the account field shortly after creation.
        QTRY_VERIFY_WITH_TIMEOUT(login->Edt_Account->hasFocus(), 30000);

        // Each placeholder shows exactly while its edit is empty.
        QVERIFY(login->Txt_AccountPrompt->isVisible());
        QTest::keyClicks(login->Edt_Account, QStringLiteral("a"));
        QVERIFY(login->Txt_AccountPrompt->isHidden());
        QTest::keyClick(login->Edt_Account, Qt::Key_Backspace);
        QVERIFY(login->Txt_AccountPrompt->isVisible());
        QVERIFY(login->Txt_PasswordPrompt->isVisible());
        login->Edt_Password->setText(QStringLiteral("x"));
        QVERIFY(login->Txt_PasswordPrompt->isHidden());
        login->Edt_Password->clear();

        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("login_form")));
    }

    // ---- Account and password -------------------------------------------------------------

    void validation_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");

        const QString pw = QStringLiteral("secret1");
        const QString domain = QStringLiteral("@example.com"); // 12 characters
        QTest::newRow("e-mail") << QStringLiteral("someone@example.com") << pw << true;
        QTest::newRow("e-mail of 50") << QString(38, QLatin1Char('a')) + domain << pw << true;
        QTest::newRow("e-mail of 51") << QString(39, QLatin1Char('a')) + domain << pw << false;
        QTest::newRow("quoted local part")
            << QStringLiteral("\"john doe\"@example.com") << pw << true;
        QTest::newRow("address literal") << QStringLiteral("a.b@[192.168.0.1]") << pw << true;
        QTest::newRow("no top-level domain") << QStringLiteral("someone@localhost") << pw << false;
        QTest::newRow("two @") << QStringLiteral("a@b@example.com") << pw << false;
        QTest::newRow("blanks around e-mail")
            << QStringLiteral(" someone@example.com ") << pw << false;
        QTest::newRow("mobile") << QStringLiteral("13912345678") << pw << true;
        QTest::newRow("mobile starting with 2") << QStringLiteral("23912345678") << pw << false;
        QTest::newRow("10 digits") << QStringLiteral("1391234567") << pw << false;
        QTest::newRow("12 digits") << QStringLiteral("139123456789") << pw << false;
        QTest::newRow("empty account") << QString() << pw << false;
        QTest::newRow("password of 5")
            << QStringLiteral("someone@example.com") << QStringLiteral("12345") << false;
        QTest::newRow("password of 6")
            << QStringLiteral("someone@example.com") << QStringLiteral("123456") << true;
        QTest::newRow("password with blanks, untrimmed")
            << QStringLiteral("13912345678") << QStringLiteral("  pw  ") << true;
    }

    // A refused account or password shows LoginAccountInValidateHint and sends nothing; an
    // accepted one is sent (account trimmed, password as typed) and the service's refusal
    // of the unknown account lands in the hint line.
    void validation()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(bool, sent);

        TypeInto(FLogin->Edt_Account, account);
        TypeInto(FLogin->Edt_Password, password);
        ClickThrough(FLogin->Btn_Login);

        if (!sent) {
            QVERIFY(FLogin->Lab_LoginHint->isVisible());
            QCOMPARE(FLogin->Lab_LoginHint->text(), MessageStrings[msgLoginAccountInValidateHint]);
            QVERIFY(!IndicatorShown());
            QTest::qWait(100);
            QVERIFY(Requests(SignInPath).isEmpty());
            return;
        }
        QVERIFY(IndicatorShown());
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 10000);
        QVERIFY(FLogin->Lab_LoginHint->isVisible());
        const QList<Json> signIns = Requests(SignInPath);
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(Field(signIns.first().at("form"), "email"), account.trimmed());
        QCOMPARE(Field(signIns.first().at("form"), "password"), password);
        QVERIFY(!FLogin->Lab_LoginHint->text().isEmpty());
        QVERIFY(FLogin->Lab_LoginHint->text() != MessageStrings[msgLoginAccountInValidateHint]);
        QCOMPARE(FLoginChanges, 0);
    }

    // Enter in the account field does nothing; pressing Enter in the password field does
    // nothing either, releasing it signs in. A wrong password shows the service's text.
    void passwordSignIn()
    {
        TypeInto(FLogin->Edt_Account, StandinServer::demoEmail());
        QTest::keyClick(FLogin->Edt_Account, Qt::Key_Return);
        TypeInto(FLogin->Edt_Password, QStringLiteral("wrong-password"));
        QTest::keyPress(FLogin->Edt_Password, Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(Requests(SignInPath).isEmpty());
        QVERIFY(FLogin->Lab_LoginHint->isHidden());

        QTest::keyRelease(FLogin->Edt_Password, Qt::Key_Return);
        QVERIFY(IndicatorShown());
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 10000);
        QVERIFY(FLogin->Lab_LoginHint->isVisible());
        const QString refusal = FLogin->Lab_LoginHint->text();
        QVERIFY(!refusal.isEmpty());
        QVERIFY(refusal != MessageStrings[msgLoginAccountInValidateHint]);
        QCOMPARE(FLoginChanges, 0);
        QVERIFY(!GetUserManager()->CurrentUser());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("login_hint")));

        TypeInto(FLogin->Edt_Password, StandinServer::demoPassword());
        QTest::keyClick(FLogin->Edt_Password, Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 10000);
        QVERIFY(!IndicatorShown());
        QVERIFY(GetUserManager()->CurrentUser());
        QCOMPARE(GetUserManager()->CurrentUser()->Email(), StandinServer::demoEmail());
        QVERIFY(!GetBrevinModel()->Token().isEmpty());
    }

    // Signing in with the mobile number through the button. The receiver destroys the view
    // inside the callback, as the main window does.
    void mobileSignIn()
    {
        FLogin->SetOnLoginStateChange([this] {
            ++FLoginChanges;
            delete FLogin.data();
        });
        TypeInto(FLogin->Edt_Account, StandinServer::demoMobile());
        TypeInto(FLogin->Edt_Password, StandinServer::demoPassword());
        ClickThrough(FLogin->Btn_Login);
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 10000);
        QVERIFY(!FLogin);
        QVERIFY(!IndicatorShown());
        QCOMPARE(GetUserManager()->CurrentUser()->Email(), StandinServer::demoMobile());
    }

    // A failed sign-in call (error status, malformed answer, dropped connection) shows one
    // hint and leaves the form usable: the same sign-in then goes through.
    void signInFailures_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("status 503") << R"({"path": "user/signin", "status": 503})";
        QTest::newRow("malformed") << R"({"path": "user/signin", "malformed": true})";
        QTest::newRow("dropped") << R"({"path": "user/signin", "drop": true})";
    }

    void signInFailures()
    {
        QFETCH(QString, rule);
        QVERIFY(FStandin.addFault(Json::parse(rule.toStdString())));
        TypeInto(FLogin->Edt_Account, StandinServer::demoEmail());
        TypeInto(FLogin->Edt_Password, StandinServer::demoPassword());
        ClickThrough(FLogin->Btn_Login);
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 15000);
        QCOMPARE(FLogin->Lab_LoginHint->text(), MessageStrings[msgLoginError]);
        QVERIFY(!FLogin->Lab_LoginHint->isHidden());
        QCOMPARE(FLoginChanges, 0);

        QVERIFY(FStandin.clearFaults());
        ClickThrough(FLogin->Btn_Login);
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 15000);
        QCOMPARE(GetUserManager()->CurrentUser()->Email(), StandinServer::demoEmail());
    }

    // ---- WeChat ---------------------------------------------------------------------------

    // The QR code is fetched behind the indicator and shown on the panel over the whole
    // window; the ticket is polled every 3 s, silently until the phone confirms it.
    void weChatSignIn()
    {
        ClickThrough(FLogin->Img_WeChat);
        QVERIFY(FLogin->Rect_Mask->isVisible());
        QCOMPARE(FLogin->Rect_Mask->parentWidget(), FForm->Rect_Background);
        QCOMPARE(FLogin->Rect_Mask->geometry(), FForm->Rect_Background->rect());
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_WeChat);
        QVERIFY(IndicatorShown());
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 10000);
        QVERIFY(!FLogin->Img_QRCode->IsEmpty());
        QVERIFY(FLogin->Timer_Wechat->isActive());
        const QString ticket = FLogin->FTicket;
        QVERIFY(!ticket.isEmpty());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("login_wechat")));

        // The form under the mask cannot be used.
        ClickThrough(FLogin->Btn_Login);
        QVERIFY(FLogin->Lab_LoginHint->isHidden());

        // Not yet scanned: the checks go on without a word.
        QTRY_VERIFY_WITH_TIMEOUT(!Requests(WeChatCheckPath).isEmpty(), 30000);
        QCOMPARE(Field(Requests(WeChatCheckPath).first().at("query"), "ticket"), ticket);
        QCOMPARE(FLoginChanges, 0);
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_WeChat);

        QVERIFY(FStandin.confirmQrTicket(ticket));
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 30000);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QVERIFY(!FLogin->Timer_Wechat->isActive());
        QCOMPARE(GetUserManager()->CurrentUser()->Email(), StandinServer::demoEmail());
        QVERIFY(!GetUserManager()->CurrentUser()->Token().isEmpty());
    }

    // Closing the panel stops polling; opening it again fetches a new ticket and image. A QR
    // code that cannot be fetched leaves the panel open without an image.
    void weChatCloseAndReopen()
    {
        ClickThrough(FLogin->Lab_WeChat);
        QTRY_VERIFY_WITH_TIMEOUT(FLogin->Timer_Wechat->isActive(), 10000);
        const QString first = FLogin->FTicket;

        ClickThrough(FLogin->Img_WeChatClose);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QVERIFY(!FLogin->VisiblePanel());
        QVERIFY(!FLogin->Timer_Wechat->isActive());

        ClickThrough(FLogin->Lab_WeChat);
        QVERIFY(FLogin->Img_QRCode->IsEmpty()); // the old picture is gone at once
        QTRY_VERIFY_WITH_TIMEOUT(FLogin->Timer_Wechat->isActive(), 10000);
        QVERIFY(!FLogin->Img_QRCode->IsEmpty());
        QVERIFY(FLogin->FTicket != first);
        ClickThrough(FLogin->Img_WeChatClose);

        QVERIFY(FStandin.addFault({{"path", "user/getQRCode"}, {"count", 1}, {"status", 503}}));
        ClickThrough(FLogin->Lay_Wechat);
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 10000);
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_WeChat);
        QVERIFY(FLogin->Img_QRCode->IsEmpty());
        QVERIFY(!FLogin->Timer_Wechat->isActive());

        // A picture that does not decode: the same.
        ClickThrough(FLogin->Img_WeChatClose);
        QVERIFY(FStandin.addFault(
            {{"path", "/qrcode/"}, {"count", 1}, {"status", 200}, {"body", "not a png"}}));
        ClickThrough(FLogin->Lay_Wechat);
        QTRY_VERIFY_WITH_TIMEOUT(!IndicatorShown(), 10000);
        QVERIFY(FLogin->Img_QRCode->IsEmpty());
        QVERIFY(!FLogin->Timer_Wechat->isActive());
        QCOMPARE(FLoginChanges, 0);
    }

    // ---- Lark -----------------------------------------------------------------------------

    // The browser opens the sign-in page with a fresh code; the view polls. Asking to check
    // before the browser sign-in is done shows the failure panel and stops polling; retrying
    // opens the browser with a new code; a check after the browser sign-in signs in.
    void larkSignIn()
    {
        ClickThrough(FLogin->Lab_Lark);
        QCOMPARE(FUrls.Urls.size(), 1);
        const QString page = FUrls.Urls.first().toString();
        const QString code = LastLarkCode();
        QCOMPARE(FLogin->FLarkCode, code);
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(code)
                .hasMatch(),
            qPrintable(code));
        QCOMPARE(FUrls.Urls.first(), QUrl::fromUserInput(GetBrevinModel()->LarkURL() + code));
        QVERIFY2(
            page.startsWith(FStandin.baseUrl() + QStringLiteral("/connect/qrconnect/page/sso/")),
            qPrintable(page));
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_SSOLogin);
        QCOMPARE(FLogin->Rect_Mask->parentWidget(), FForm->Rect_Background);
        QVERIFY(FLogin->Timer_Lark->isActive());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("login_sso_waiting")));

        // Polling failures are silent.
        QTRY_VERIFY_WITH_TIMEOUT(!Requests(LarkCheckPath).isEmpty(), 30000);
        QCOMPARE(Field(Requests(LarkCheckPath).first().at("query"), "pluginCode"), code);
        QTest::qWait(100);
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_SSOLogin);

        // Forced check before the browser sign-in: the failure panel, polling stopped.
        ClickThrough(FLogin->Txt_CheckSSOLogin);
        QVERIFY(FLogin->FIsForce);
        QTRY_COMPARE_WITH_TIMEOUT(FLogin->VisiblePanel(), FLogin->Rect_SSOFailed, 10000);
        QVERIFY(!FLogin->Timer_Lark->isActive());
        QVERIFY(!FLogin->FIsForce);
        QCOMPARE(FLoginChanges, 0);
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("login_sso_failed")));

        // Retry: a new code, a new browser page, polling again.
        ClickThrough(FLogin->Txt_LoginAgain);
        QCOMPARE(FUrls.Urls.size(), 2);
        const QString second = LastLarkCode();
        QVERIFY(second != code);
        QCOMPARE(FLogin->FLarkCode, second);
        QCOMPARE(FLogin->VisiblePanel(), FLogin->Rect_SSOLogin);
        QVERIFY(FLogin->Timer_Lark->isActive());

        // The user finishes in the browser, then asks to check.
        QVERIFY(FStandin.linkPluginCode(second));
        ClickThrough(FLogin->Txt_CheckSSOLogin);
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 10000);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QVERIFY(!FLogin->Timer_Lark->isActive());
        QCOMPARE(GetUserManager()->CurrentUser()->Email(), StandinServer::demoEmail());
        QTest::qWait(200);
        QCOMPARE(FLoginChanges, 1);
    }

    // Polling alone completes a browser sign-in; the close images stop polling.
    void larkPollingAndClose()
    {
        ClickThrough(FLogin->Lay_Lark);
        ClickThrough(FLogin->Img_SSOLoginClose);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QVERIFY(!FLogin->Timer_Lark->isActive());

        ClickThrough(FLogin->Lab_Lark);
        ClickThrough(FLogin->Txt_CheckSSOLogin);
        QTRY_COMPARE_WITH_TIMEOUT(FLogin->VisiblePanel(), FLogin->Rect_SSOFailed, 10000);
        ClickThrough(FLogin->Img_SSOFailedClose);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QVERIFY(!FLogin->Timer_Lark->isActive());

        ClickThrough(FLogin->Lab_Lark);
        QVERIFY(FStandin.linkPluginCode(LastLarkCode()));
        QTRY_COMPARE_WITH_TIMEOUT(FLoginChanges, 1, 30000);
        QVERIFY(FLogin->Rect_Mask->isHidden());
        QCOMPARE(FUrls.Urls.size(), 3);
    }

    // ---- Links ----------------------------------------------------------------------------

    void links()
    {
        TBrevinModel *model = GetBrevinModel();
        ClickThrough(FLogin->Lab_Register);
        ClickThrough(FLogin->Lab_ForgotPassword);
        ClickThrough(FLogin->Lab_Tutorial);
        QCOMPARE(FUrls.Urls.size(), 3);
        QCOMPARE(FUrls.Urls.at(0), QUrl::fromUserInput(model->RegisterURL()));
        QCOMPARE(FUrls.Urls.at(1), QUrl::fromUserInput(model->ForgotPasswordURL()));
        QCOMPARE(FUrls.Urls.at(2), QUrl::fromUserInput(model->TutorialURL()));
    }

    // Destroying the view while a check is in flight: the late answer finds no view and
    // nothing happens; the mask on the alert surface is deleted with the view.
    void destroyedWhileChecking()
    {
        QVERIFY(FStandin.addFault({{"path", "user/getQRCode"}, {"delayMs", 500}}));
        ClickThrough(FLogin->Lab_WeChat);
        QPointer<TRectangle> mask(FLogin->Rect_Mask);
        delete FLogin.data();
        QVERIFY(!mask);
        GetViewManager()->HideIndicator();
        QTest::qWait(800);
        QCOMPARE(FLoginChanges, 0);
        QVERIFY(!IndicatorShown());
    }
};

QTEST_MAIN(TestFrame_Login)
#include "TestFrame_Login.moc"
