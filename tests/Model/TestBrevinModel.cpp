// TBrevinModel against brevin-standin on loopback: the address table, every operation's
// request (method, headers, parameters and form fields in order, signing) and answer, the
// remembered team, project and prototype, and every failure flow (refusal with the
// service's message, a network failure, an answer that is not JSON).

#include "App/AppOptions.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Http/HttpTypes.h"
#include "Corvane/Logger.h"
#include "Corvane/PlatformUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinAnswers.h"
#include "Model/BrevinModel.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace
{

// The version the build states (1.3.0 unless BREVIN_VERSION says otherwise).
QString BuiltVersion()
{
    // The query "version" and the app header are compared with this value, so the tests follow
    // whatever version the build sets.
    return QLatin1String(BrevinClient::PluginVersion);
}

// APairs is an array of [name, value] pairs as the local server records a query or a form. The
// names come back in their sent order, so parameter order can be compared: for example,
// [["email","a"],["password","b"]] gives {"email","password"}. at() throws if a pair is shorter
// than expected.
QStringList Names(const Json &APairs)
{
    QStringList names;
    for (const Json &pair : APairs)
        names << QString::fromStdString(pair.at(0).get<std::string>());
    return names;
}

// Returns the value of the first pair with that name. A missing name and an empty value both give
// an empty QString.
QString ValueOf(const Json &APairs, const char *AName)
{
    for (const Json &pair : APairs)
        if (pair.at(0) == AName)
            return QString::fromStdString(pair.at(1).get<std::string>());
    return QString();
}

// Header names are matched case-insensitively, as HTTP header names are. "<absent>" differs from
// any real value, including an empty one, so a test can check that a header was not sent at all.
QString Header(const Json &ARequest, const char *AName)
{
    for (const auto &[name, value] : ARequest.at("headers").items())
        if (QString::fromStdString(name).compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return QString::fromStdString(value.get<std::string>());
    return QStringLiteral("<absent>");
}

// Reads a text member of a recorded request or part. at() throws when the member is missing, and
// get throws when it is not a string.
QString Text(const Json &AValue, const char *AName)
{
    return QString::fromStdString(AValue.at(AName).get<std::string>());
}

// Returns the multipart part names in the order the request carried them, for the upload tests'
// order checks.
QStringList PartNames(const Json &ARequest)
{
    QStringList names;
    for (const Json &part : ARequest.at("parts"))
        names << QString::fromStdString(part.at("name").get<std::string>());
    return names;
}

// Writes a zip with the given entries.
bool WriteZip(const QString &AFileName, const QList<QPair<QString, QByteArray>> &AEntries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces a package left by an earlier test of the same name in FTemp.
    zip_t *archive =
        zip_open(QFile::encodeName(AFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, data] : AEntries) {
        zip_source_t *source =
            zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add did not accept still belongs to the caller. Discarding
            // the archive then writes no file at all.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // zip_close is where the file is actually written, so a non-zero result means no usable
    // package exists.
    return zip_close(archive) == 0;
}

// One service operation started with recording callbacks: the number of calls of each and
// the text the failure callback received.
struct TOutcome {
    int Successes = 0;
    int Failures = 0;
    QString FailText;
    // Done turns true after the first callback of either kind. Tests wait on it with QTRY_VERIFY
    // and then check the counts, to prove that exactly one callback ran.
    bool Done() const { return Successes + Failures > 0; }
};

// The enumerators name the operations StartOperation can start. failures_data stores them as int
// in its table.
enum TOperation {
    opSignIn,
    opGetUserInfoByToken,
    opGetQRCode,
    opCheckWeChatLogin,
    opCheckLarkLogin,
    opCheckSSOURL,
    opCheckSSOLogin,
    opCheckSSOToken,
    opLoadTeams,
    opLoadProjects,
    opLoadPrototypes,
    opCreateProject,
    opCreatePrototype,
    opCheckPageHash,
    opCheckUploadZipTask,
    opCheckPluginUpdate,
    opCheckShouldUpdate
};
// These are the three ways failures() makes a request fail. faultMalformed also covers answers
// whose "code" is not an integer.
enum TFault { faultRefused, faultDropped, faultMalformed };

} // namespace

class TestBrevinModel : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    // The zip packages written by FullPackage and PatchPackage go here, and they are removed with
    // the test object.
    QTemporaryDir FTemp;

    // Each configuration key is pointed at the local server except the ".mail" keys, "lark.appid",
    // "sign.secret" and "api", which keep their defaults. Both the Chinese and the international
    // side therefore reach FStandin.
    TBrevinServiceConfig StandinConfig() const
    {
        TBrevinServiceConfig config = TBrevinServiceConfig::Defaults();
        for (const QString &key : TBrevinServiceConfig::Keys())
            if (!key.endsWith(QLatin1String(".mail")) && key != QLatin1String("lark.appid") &&
                key != QLatin1String("sign.secret") && key != QLatin1String("api"))
                config.SetValue(key, FStandin.baseUrl());
        return config;
    }
    std::unique_ptr<TBrevinModel> NewModel(bool AChinese = false) const
    {
        // AChinese chooses which side of the configuration the model uses. Either side reaches the
        // local server.
        return std::make_unique<TBrevinModel>(StandinConfig(), AChinese);
    }
    // Under Wine, a GET that the stand-in drops on a fresh connection (the transport's resend
    // after the first drop) is never reported closed to Qt: no close event reaches the socket.
    // The request then ends through the model's read timeout, which is the guard against
    // exactly such connections; a short one keeps "one failure callback, never a hang"
    // checked there. On Linux and Windows the drop itself ends the request.
    static void BoundUnnoticedDrops(TBrevinModel *AModel)
    {
        // Only under Wine is the read timeout capped, so on other hosts a dropped request must end
        // through the drop itself.
        if (TTestHost::UnderWine())
            AModel->SetReadTimeoutCap(3000);
    }
    // The token is issued by the server directly for AEmail. The tests of other operations
    // therefore do not depend on SignIn working, and the token belongs to that account.
    std::unique_ptr<TBrevinModel> SignedInModel(const QString &AEmail = StandinServer::demoEmail())
    {
        auto model = NewModel();
        model->SetToken(FStandin.issueToken(AEmail));
        return model;
    }
    // The last request the stand-in received whose path contains APath.
    Json LastRequest(const QString &APath)
    {
        // The search starts at the newest request. An empty (null) Json comes back when nothing
        // matches, which tests check with is_null() to prove that no request was sent.
        const Json requests = FStandin.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (QString::fromStdString(it->at("path").get<std::string>()).contains(APath))
                return *it;
        return Json();
    }
    // A full package of a prototype and a patch of it.
    QString FullPackage(const QString &APrototypeID)
    {
        const QString file = FTemp.filePath(APrototypeID + QStringLiteral("_upload.zip"));
        // info.xml names APrototypeID as the projectID. The file is named "<id>_upload.zip", which
        // publishingFlow checks as the multipart filename.
        const QByteArray info =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><project projectID=\"" +
            APrototypeID.toUtf8() + "\"/></root>";
        WriteZip(file, {{"info.xml", info},
                        {"index.html", "<html>home</html>"},
                        {"page2.html", "<html>two</html>"},
                        {"data/document.js", "var d = 1;"},
                        {"data/styles.css", "body{}"}});
        return file;
    }
    QString PatchPackage(const QString &APrototypeID)
    {
        const QString file = FTemp.filePath(APrototypeID + QStringLiteral("_patch.zip"));
        // Compared with FullPackage, info.xml and page2.html are left out and index.html and
        // document.js are changed. In publishingFlow the removal of page2.html is announced
        // separately through "deleteFiles".
        WriteZip(file, {{"index.html", "<html>home, changed</html>"},
                        {"data/document.js", "var d = 2;"},
                        {"data/styles.css", "body{}"}});
        return file;
    }
    // Starts AOperation on AModel with callbacks that count into AOutcome. AOutcome must outlive
    // the request, since the callbacks run after this returns.
    void StartOperation(TBrevinModel *AModel, TOperation AOperation, TOutcome &AOutcome);

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void addresses_data();
    void addresses();
    void languageChoosesThePublicService();
    void privateDeploymentFromEnvironment();
    void setPrivateDeploymentApi();
    void signingSecretFromEnvironment();

    void signIn();
    void getUserInfoByToken();
    void weChatFlow();
    void larkAndSingleSignOnFlows();

    void teamsWithRememberedTeam();
    void teamsAnsweredByTheService_data();
    void teamsAnsweredByTheService();
    void projectsAppSetsFirstAndRememberedProject();
    void prototypesFilteredAndRemembered();
    void createProjectAndPrototype();
    void addAppSetProject();

    void publishingFlow();
    void uploadFailures();
    void uploadProject();
    void pluginUpdate();

    void failures_data();
    void failures();
    void failedLoadsAndTheLists();
    void destroyingTheModelCancelsItsRequests();
};

void TestBrevinModel::initTestCase()
{
    QVERIFY(FTemp.isValid());
    // The server is started once for the whole test case. init() resets its faults and settings
    // before each test.
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    InitLanguageModule();
    QVERIFY(GetLanguageManager()->LoadDefaultLanguage());
    // The catalogue must give a non-empty login error. Otherwise the failures() comparisons with
    // MessageStrings could pass trivially on two empty texts.
    QVERIFY(!MessageStrings[msgLoginError].isEmpty());
}

// Runs before each test function and each data row. It resets the server's faults and settings and
// clears the team, project, prototype and private address remembered in the global options, so no
// test sees another's choices.
void TestBrevinModel::init()
{
    FStandin.clearFaults();
    // "polls" 2 makes a task answer running twice before finished, as publishingFlow expects.
    // "update" "none" makes the plugin check report no newer version.
    FStandin.setSettings({{"polls", 2}, {"update", "none"}});
    TAppOptions *options = GetAppOptions();
    options->Team()->TeamID.clear();
    options->Project()->ProjectID.clear();
    options->Project()->PrototypeID.clear();
    // setPrivateDeploymentApi and larkAndSingleSignOnFlows write the private address into the
    // options, so it is cleared here.
    options->BrevinData()->SetPrivateAddress(QString());
}

void TestBrevinModel::cleanupTestCase()
{
    // The server is stopped before the language module is finalised, the reverse of the order in
    // initTestCase.
    FStandin.stop();
    FinalizeLanguageModule();
}

// ---- Addresses ------------------------------------------------------------------------------

void TestBrevinModel::addresses_data()
{
    // "cn" and "intl" choose a public side. Any other value is a private address given to
    // InitServiceURLs.
    QTest::addColumn<QString>("service"); // "cn", "intl" or a private address
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("homepage");
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("registerPage");
    QTest::addColumn<QString>("forgotPassword");
    QTest::addColumn<QString>("tutorial");
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("sso");

    // These rows use the side's web, account and help addresses. The Chinese register link carries
    // an extra "hmsr" parameter, and the SSO URL is empty on both public sides.
    QTest::newRow("chinese")
        << "cn"
        << "https://api.cn.test/v1/user/signin"
        << "https://web.cn.test"
        << "https://site.cn.test/brevin?home=1"
        << "https://web.cn.test/support"
        << "https://account.cn.test/signup?next=https://web.cn.test/app?hmsr=brevin-axure"
        << "https://account.cn.test/forgotpassword?next=https://web.cn.test/app"
        << "https://help.cn.test/p/234"
        << "cn@mail.test"
        << "";
    QTest::newRow("international")
        << "intl"
        << "https://api.intl.test/v1/user/signin"
        << "https://web.intl.test"
        << "https://site.intl.test/brevin?home=1"
        << "https://web.intl.test/support"
        << "https://account.intl.test/signup?next=https://web.intl.test/app"
        << "https://account.intl.test/forgotpassword?next=https://web.intl.test/app"
        << "https://help.intl.test/p/323"
        << "intl@mail.test"
        << "";
    // On a private deployment every page hangs off the one address, with the API under
    // /apiforapp/v1/. The mail expected is the Chinese one, even though the model is built with
    // AChinese false, and only this row has an SSO URL.
    QTest::newRow("private") << "https://brevin.corp.test:8443"
                             << "https://brevin.corp.test:8443/apiforapp/v1/user/signin"
                             << "https://brevin.corp.test:8443"
                             << "https://brevin.corp.test:8443"
                             << "https://brevin.corp.test:8443/support"
                             << "https://brevin.corp.test:8443/signup?/next=/app"
                             << "https://brevin.corp.test:8443/forgotpassword?/next=/app"
                             << "https://brevin.corp.test:8443/help/p/234"
                             << "cn@mail.test"
                             << "https://brevin.corp.test:8443/signin?next=axure&plugCode=";
}

void TestBrevinModel::addresses()
{
    QFETCH(QString, service);
    TBrevinServiceConfig config;
    for (const char *side : {"cn", "intl"})
        for (const char *what : {"api", "web", "site", "account", "help"})
            config.SetValue(
                QStringLiteral("%1.%2").arg(QLatin1String(side), QLatin1String(what)),
                QStringLiteral("https://%1.%2.test").arg(QLatin1String(what), QLatin1String(side)));
    config.Chinese.Mail = QStringLiteral("cn@mail.test");
    config.International.Mail = QStringLiteral("intl@mail.test");
    config.LarkOrigin = QStringLiteral("https://open.lark.test");
    config.LarkAppID = QStringLiteral("cli_a1");

    // Only the "cn" row builds a Chinese model. The "intl" and private rows both start from the
    // international side.
    TBrevinModel model(config, service == QLatin1String("cn"));
    // The Lark URL is taken before any private switch. Its expected value is built on the Chinese
    // account address in every row, the international one included.
    const QString larkURL = model.LarkURL();
    QCOMPARE(larkURL, QStringLiteral(
                          "https://open.lark.test/connect/qrconnect/page/sso/?redirect_uri="
                          "https%3A%2F%2Faccount.cn.test%2Flark&app_id=cli_a1&state=pluginCode_"));
    if (service != QLatin1String("cn") && service != QLatin1String("intl"))
        model.InitServiceURLs(service);

    // QTEST compares with the column of that name in the current row.
    QTEST(model.Endpoints().LoginURL, "login");
    QTEST(model.WebSite(), "website");
    QTEST(model.Homepage(), "homepage");
    QTEST(model.SupportURL(), "support");
    QTEST(model.RegisterURL(), "registerPage");
    QTEST(model.ForgotPasswordURL(), "forgotPassword");
    QTEST(model.TutorialURL(), "tutorial");
    QTEST(model.SupportEmail(), "mail");
    QTEST(model.SSOURL(), "sso");
    QCOMPARE(model.LarkURL(), larkURL); // a private deployment leaves it as it was

    // Every endpoint is the API base followed by its path.
    const TBrevinEndpoints &e = model.Endpoints();
    // Every endpoint below is checked as this base followed by a fixed path. %1 and %2 are left in
    // the templates for the IDs to be filled in later.
    const QString base = e.ApiBase;
    QVERIFY(base.endsWith(QLatin1String("/v1/")));
    QCOMPARE(e.LoadProjectsURL, base + "app/allAppAndAppSet/%1");
    QCOMPARE(e.CheckUploadZipTaskURL, base + "app/async/prototype/get-axure/%1");
    QCOMPARE(e.UploadZipURL, base + "app/async/prototype/update-axure/%1/%2");
    QCOMPARE(e.CheckPluginUpdate, base + "software/checkUpdateForBrevinPlugin");
    // The error feedback address is built from the same API base as the endpoints.
    QCOMPARE(model.FeedbackError(), base + "plugin/addLog");
}

void TestBrevinModel::languageChoosesThePublicService()
{
    // The service is chosen once, from the language manager's locale when the model is made:
    // English before the first catalogue is loaded, Chinese afterwards.
    qputenv("BREVIN_CN_API", "https://api.cn.test");
    // The address variables are read when a model is constructed. They are set before both
    // constructions and removed right after, so later tests see the configured addresses again.
    qputenv("BREVIN_INTL_API", "https://api.intl.test");
    InitLanguageModule();
    TBrevinModel before;
    QVERIFY(GetLanguageManager()->LoadDefaultLanguage());
    TBrevinModel after;
    qunsetenv("BREVIN_CN_API");
    qunsetenv("BREVIN_INTL_API");

    // `before` was built before LoadDefaultLanguage, so it uses the international address given
    // through the environment.
    QVERIFY(!before.IsChineseService());
    QCOMPARE(before.Endpoints().LoginURL, QStringLiteral("https://api.intl.test/v1/user/signin"));
    QVERIFY(after.IsChineseService());
    QCOMPARE(after.Endpoints().LoginURL, QStringLiteral("https://api.cn.test/v1/user/signin"));
}

void TestBrevinModel::privateDeploymentFromEnvironment()
{
    // BREVIN_API makes the model work against a private deployment, as SetPrivateDeploymentApi
    // would, without writing the options.
    qputenv("BREVIN_API", (FStandin.baseUrl() + "/").toUtf8());
    // The variable is read at construction. The trailing slash added above still gives exactly
    // privateApiBase() followed by the path.
    TBrevinModel model;
    qunsetenv("BREVIN_API");
    QCOMPARE(model.Endpoints().LoginURL, FStandin.privateApiBase() + "user/signin");
    QCOMPARE(model.SSOURL(), FStandin.baseUrl() + "/signin?next=axure&plugCode=");
    // The options stay untouched, so the environment's deployment is not remembered beyond this
    // process.
    QVERIFY(GetAppOptions()->BrevinData()->PrivateAddress().isEmpty());

    TOutcome outcome;
    model.SignIn(
        StandinServer::demoEmail(), StandinServer::demoPassword(),
        [&](const TBrevinUserInfo &) { ++outcome.Successes; },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);
    // The sign-in request goes to the private API under /apiforapp/v1/ rather than /v1/.
    QCOMPARE(Text(LastRequest("user/signin"), "path"), QStringLiteral("/apiforapp/v1/user/signin"));
}

void TestBrevinModel::setPrivateDeploymentApi()
{
    auto model = NewModel();
    const QString lark = model->LarkURL();
    // Unlike BREVIN_API, this call writes the address into the options and recomputes the
    // endpoints. The Lark URL stays as it was.
    model->SetPrivateDeploymentApi(FStandin.baseUrl());
    QCOMPARE(GetAppOptions()->BrevinData()->PrivateAddress(), FStandin.baseUrl());
    QCOMPARE(model->Endpoints().LoginURL, FStandin.privateApiBase() + "user/signin");
    QCOMPARE(model->LarkURL(), lark);

    // The stand-in is a private deployment: its probe answers "bar".
    TOutcome probe;
    model->CheckSSOURL(
        FStandin.baseUrl(), [&] { ++probe.Successes; }, [&] { ++probe.Failures; });
    QTRY_VERIFY(probe.Done());
    QCOMPARE(probe.Successes, 1);
    const Json request = LastRequest("utils/foo");
    QCOMPARE(Text(request, "path"), QStringLiteral("/apiforapp/v1/utils/foo"));
    // The probe carries the app header but no Authorization and no query, so it is neither
    // authenticated nor signed.
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));
    QCOMPARE(Header(request, "Authorization"), QStringLiteral("<absent>"));
    QVERIFY(request.at("query").empty());

    // Any payload other than "bar" is not a deployment.
    FStandin.addFault({{"path", "utils/foo"}, {"body", R"({"code":0,"payload":"baz"})"}});
    TOutcome other;
    // A fault with a body but no count replaces the answer for this path. init() removes it before
    // the next test.
    model->CheckSSOURL(
        FStandin.baseUrl(), [&] { ++other.Successes; }, [&] { ++other.Failures; });
    QTRY_VERIFY(other.Done());
    QCOMPARE(other.Failures, 1);
}

void TestBrevinModel::signingSecretFromEnvironment()
{
    // A deployment with a secret of its own: signed calls pass only with BREVIN_SIGN_SECRET.
    const QString secret = QStringLiteral("Zq7yS9nPc1Kv5Tz1Gw8Vj3Nl4Bq2Mu4LaHfHnDxO");
    QCOMPARE(secret.size(), 40);
    // This second server is started with its own signing secret. Its token is issued by that
    // server, so only the signature decides whether LoadTeams passes.
    StandinServer other({QStringLiteral("--secret"), secret});
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    const QString token = other.issueToken();
    // The lambda sets the token, loads teams and waits up to 10000 ms. When neither callback runs,
    // the failure text says so, which makes the final QVERIFY2 message readable.
    const auto loadTeams = [&](TBrevinModel &AModel) {
        AModel.SetToken(token);
        TOutcome outcome;
        AModel.LoadTeams([&](const QList<TTeam> &) { ++outcome.Successes; },
                         [&](const QString &AText) {
                             outcome.FailText = AText;
                             ++outcome.Failures;
                         });
        if (!QTest::qWaitFor([&] { return outcome.Done(); }, 10000))
            outcome.FailText = QStringLiteral("<no answer>");
        return outcome;
    };

    // The address variable stays set across both constructions, so both models talk to the second
    // server.
    qputenv("BREVIN_API", other.baseUrl().toUtf8());
    {
        TBrevinModel builtIn;
        // `builtIn` signs with the default secret, so the second server refuses its signed
        // request.
        const TOutcome refused = loadTeams(builtIn);
        QCOMPARE(refused.Failures, 1);
        QVERIFY(!refused.FailText.isEmpty());
    }
    // The secret variable is present only while `configured` is built. Removing it right away
    // shows that the model keeps the secret from construction.
    qputenv("BREVIN_SIGN_SECRET", secret.toUtf8());
    TBrevinModel configured;
    qunsetenv("BREVIN_SIGN_SECRET");
    qunsetenv("BREVIN_API");
    const TOutcome accepted = loadTeams(configured);
    // The secret is held by HttpRequestSetting() rather than by the model, so it would stay for
    // later tests. It is reset here, before the QVERIFY2 that could end this test early.
    HttpRequestSetting()->SetSignatureSecret(QString()); // back to the built-in secret
    QVERIFY2(accepted.Successes == 1, qPrintable(accepted.FailText));
}

// ---- Account --------------------------------------------------------------------------------

void TestBrevinModel::signIn()
{
    auto model = NewModel();
    TBrevinUserInfo user;
    TOutcome outcome;
    model->SignIn(
        StandinServer::demoEmail(), StandinServer::demoPassword(),
        [&](const TBrevinUserInfo &AUser) {
            user = AUser;
            ++outcome.Successes;
        },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    // Success also stores the returned token in the model, which is compared a few checks below.
    QCOMPARE(outcome.Successes, 1);
    QCOMPARE(user.ID, 1001);
    QCOMPARE(user.DefaultBrevinTeamID, QStringLiteral("team-demo"));
    QVERIFY(!user.Token.isEmpty());
    QCOMPARE(model->Token(), user.Token);

    const Json request = LastRequest("user/signin");
    // Sign-in is a form POST. The model's token stays empty until this call succeeds, so no
    // Authorization header can be sent.
    QCOMPARE(Text(request, "method"), QStringLiteral("POST"));
    QCOMPARE(Text(request, "path"), QStringLiteral("/v1/user/signin"));
    QCOMPARE(Names(request.at("form")), (QStringList{"email", "password"})); // no nonceStr, no sign
    QCOMPARE(ValueOf(request.at("form"), "email"), StandinServer::demoEmail());
    QVERIFY(request.at("query").empty());
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));
    QCOMPARE(Header(request, "Authorization"), QStringLiteral("<absent>"));
    QVERIFY(Header(request, "Content-Type")
                .startsWith(QLatin1String("application/x-www-form-urlencoded")));

    // A wrong password: the service's own message; the token stays as it was.
    TOutcome refused;
    model->SignIn(
        StandinServer::demoEmail(), QStringLiteral("wrong password"),
        [&](const TBrevinUserInfo &) { ++refused.Successes; },
        [&](const QString &AText) {
            refused.FailText = AText;
            ++refused.Failures;
        });
    QTRY_VERIFY(refused.Done());
    QCOMPARE(refused.Failures, 1);
    // The failure text is the service's own message, not the localised msgLoginError.
    QCOMPARE(refused.FailText, QStringLiteral("The account or the password is wrong."));
    // A refused sign-in leaves the token from the first, successful call.
    QCOMPARE(model->Token(), user.Token);
    // The password is sent exactly as given, blanks included.
    QCOMPARE(ValueOf(LastRequest("user/signin").at("form"), "password"),
             QStringLiteral("wrong password"));
}

void TestBrevinModel::getUserInfoByToken()
{
    auto model = NewModel();
    const QString token = FStandin.issueToken(QStringLiteral("alice@example.com"));
    TBrevinUserInfo user;
    TOutcome outcome;
    // A successful call returns the user for `token` and also makes `token` the model's token.
    model->GetUserInfoByToken(
        token,
        [&](const TBrevinUserInfo &AUser) {
            user = AUser;
            ++outcome.Successes;
        },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);
    QCOMPARE(user.ID, 1002);
    QCOMPARE(user.Token, token);
    QCOMPARE(user.DefaultBrevinTeamID, QStringLiteral("team-alice"));
    QCOMPARE(model->Token(), token);

    const Json request = LastRequest("user/info");
    QCOMPARE(Text(request, "method"), QStringLiteral("GET"));
    QCOMPARE(Header(request, "Authorization"), "Bearer " + token);
    QVERIFY(request.at("query").empty()); // not signed

    TOutcome refused;
    model->GetUserInfoByToken(
        QStringLiteral("no-such-token"), [&](const TBrevinUserInfo &) { ++refused.Successes; },
        [&](const QString &AText) {
            refused.FailText = AText;
            ++refused.Failures;
        });
    QTRY_VERIFY(refused.Done());
    QCOMPARE(refused.Failures, 1);
    // The refusal text is non-empty and is not the localised login error, so it must be the
    // service's own message.
    QVERIFY(!refused.FailText.isEmpty());
    QVERIFY(refused.FailText != MessageStrings[msgLoginError]);
    // A refused token does not replace the model's current one.
    QCOMPARE(model->Token(), token);
}

void TestBrevinModel::weChatFlow()
{
    auto model = NewModel();
    QString ticket, pictureURL;
    TOutcome qr;
    // The success callback gets the ticket and the picture URL. The failure callback takes no
    // text.
    model->GetQRCode(
        [&](const QString &ATicket, const QString &AURL) {
            ticket = ATicket;
            pictureURL = AURL;
            ++qr.Successes;
        },
        [&] { ++qr.Failures; });
    QTRY_VERIFY(qr.Done());
    QCOMPARE(qr.Successes, 1);
    QVERIFY(!ticket.isEmpty());
    Json request = LastRequest("user/getQRCode");
    // Before any sign-in the header is "Bearer " with nothing after it.
    QCOMPARE(Header(request, "Authorization").trimmed(), QStringLiteral("Bearer"));
    // The request is signed: "nonceStr" and "sign" are appended as the only query parameters.
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));

    QByteArray picture;
    TOutcome download;
    // The picture URL is fetched as given. The bytes are checked only for the PNG signature.
    model->DownloadQRCode(
        pictureURL,
        [&](const QByteArray &APicture) {
            picture = APicture;
            ++download.Successes;
        },
        [&] { ++download.Failures; });
    QTRY_VERIFY(download.Done());
    QCOMPARE(download.Successes, 1);
    QVERIFY(picture.startsWith("\x89PNG"));
    request = LastRequest("/qrcode/");
    // The picture request carries a browser-like Accept header, the default user agent and the app
    // header.
    QVERIFY(Header(request, "Accept").startsWith(QLatin1String("text/html,application/xhtml+xml")));
    QCOMPARE(Header(request, "User-Agent"), DefaultUserAgent());
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));

    // Not yet scanned: neither callback runs; the caller polls again.
    FStandin.clearRequests();
    // The requests were cleared just before, so the QTRY below waits for this poll's own request.
    TOutcome waiting;
    model->CheckWeChatLogin(
        ticket, [&](const TUserInfo &) { ++waiting.Successes; }, [&] { ++waiting.Failures; });
    QTRY_VERIFY(!LastRequest("user/wx").is_null());
    // The extra 300 ms gives a late callback the chance to run, so `waiting` not being done proves
    // that no callback runs for an unscanned ticket.
    QTest::qWait(300);
    QVERIFY(!waiting.Done());
    request = LastRequest("user/wx");
    // The poll is signed, with the ticket before "nonceStr" and "sign", and it carries no
    // Authorization.
    QCOMPARE(Names(request.at("query")), (QStringList{"ticket", "nonceStr", "sign"}));
    QCOMPARE(Header(request, "Authorization"), QStringLiteral("<absent>"));

    // Marks the ticket as scanned on the server, so the next poll is confirmed.
    QVERIFY(FStandin.confirmQrTicket(ticket));
    TUserInfo user;
    TOutcome confirmed;
    model->CheckWeChatLogin(
        ticket,
        [&](const TUserInfo &AUser) {
            user.Assign(AUser);
            ++confirmed.Successes;
        },
        [&] { ++confirmed.Failures; });
    QTRY_VERIFY(confirmed.Done());
    QCOMPARE(confirmed.Successes, 1);
    QCOMPARE(user.Email(), StandinServer::demoEmail());
    QVERIFY(!user.Token().isEmpty());
    // A login through a scanned code gives no password, only the email and the token.
    QVERIFY(user.Password().isEmpty());
    QCOMPARE(model->Token(), user.Token());

    // An unknown ticket is refused.
    TOutcome unknown;
    model->CheckWeChatLogin(
        QStringLiteral("nope"), [&](const TUserInfo &) { ++unknown.Successes; },
        [&] { ++unknown.Failures; });
    QTRY_VERIFY(unknown.Done());
    QCOMPARE(unknown.Failures, 1);
}

void TestBrevinModel::larkAndSingleSignOnFlows()
{
    auto model = NewModel();
    // The state parameter ends in "pluginCode_" with nothing after it.
    QVERIFY(model->LarkURL().endsWith(QLatin1String("&state=pluginCode_")));

    const QString code = QStringLiteral("code-1234");
    TOutcome early;
    // The code is not linked yet, so the check fails and no token is stored.
    model->CheckLarkLogin(
        code, [&](const TUserInfo &) { ++early.Successes; }, [&] { ++early.Failures; });
    QTRY_VERIFY(early.Done());
    QCOMPARE(early.Failures, 1);
    QVERIFY(model->Token().isEmpty());
    QCOMPARE(Names(LastRequest("checkPluginInLarkLogin").at("query")),
             (QStringList{"pluginCode", "nonceStr", "sign"}));

    // Links the code to the demo account, so the same check now succeeds.
    QVERIFY(FStandin.linkPluginCode(code));
    TUserInfo user;
    TOutcome lark;
    model->CheckLarkLogin(
        code,
        [&](const TUserInfo &AUser) {
            user.Assign(AUser);
            ++lark.Successes;
        },
        [&] { ++lark.Failures; });
    QTRY_VERIFY(lark.Done());
    QCOMPARE(lark.Successes, 1);
    QCOMPARE(user.Email(), StandinServer::demoEmail());
    QCOMPARE(model->Token(), user.Token());

    // The private-deployment flow: sign-in by code, then the token check.
    model->SetPrivateDeploymentApi(FStandin.baseUrl());
    // The token is cleared, so the SSO sign-in below must be the one that sets it.
    model->SetToken(QString());
    const QString ssoCode = QStringLiteral("sso-5678");
    // This code is linked to a different account, so the email shows that the answer for this code
    // was used.
    QVERIFY(FStandin.linkPluginCode(ssoCode, QStringLiteral("alice@example.com")));
    TOutcome sso;
    model->CheckSSOLogin(
        ssoCode,
        [&](const TUserInfo &AUser) {
            user.Assign(AUser);
            ++sso.Successes;
        },
        [&] { ++sso.Failures; });
    QTRY_VERIFY(sso.Done());
    QCOMPARE(sso.Successes, 1);
    QCOMPARE(user.Email(), QStringLiteral("alice@example.com"));
    const Json ssoRequest = LastRequest("checkPlugLogin");
    // The SSO login check exists only under the private API path.
    QCOMPARE(Text(ssoRequest, "path"), QStringLiteral("/apiforapp/v1/user/checkPlugLogin"));
    QCOMPARE(Names(ssoRequest.at("query")), (QStringList{"plugCode", "nonceStr", "sign"}));

    const QString token = FStandin.issueToken();
    // The token is cleared again, so success must come from CheckSSOToken storing the token it
    // checked.
    model->SetToken(QString());
    TOutcome valid;
    // The token check is a user-info request with the token as Bearer. It is not signed, and the
    // failure callback takes no text.
    model->CheckSSOToken(
        token, [&] { ++valid.Successes; }, [&] { ++valid.Failures; });
    QTRY_VERIFY(valid.Done());
    QCOMPARE(valid.Successes, 1);
    QCOMPARE(model->Token(), token);
    const Json check = LastRequest("user/info");
    QCOMPARE(Header(check, "Authorization"), "Bearer " + token);
    QVERIFY(check.at("query").empty());

    TOutcome invalid;
    model->CheckSSOToken(
        QStringLiteral("stale"), [&] { ++invalid.Successes; }, [&] { ++invalid.Failures; });
    QTRY_VERIFY(invalid.Done());
    QCOMPARE(invalid.Failures, 1);
    // A stale token fails and leaves the token set by the previous check.
    QCOMPARE(model->Token(), token);
}

// ---- Teams, projects, prototypes ------------------------------------------------------------

void TestBrevinModel::teamsWithRememberedTeam()
{
    auto model = SignedInModel(QStringLiteral("alice@example.com"));
    // Alice's account has two teams. The remembered ID picks "Alice's team" as the current one.
    GetAppOptions()->Team()->TeamID = QStringLiteral("team-alice");
    QList<TTeam> teams;
    TOutcome outcome;
    model->LoadTeams(
        [&](const QList<TTeam> &ATeams) {
            teams = ATeams;
            ++outcome.Successes;
        },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);
    QCOMPARE(teams.size(), 2);
    // TeamList() holds the same list that was passed to the callback.
    QCOMPARE(teams, model->TeamList());
    QCOMPARE(model->CurrentTeam().ID, QStringLiteral("team-alice"));
    QCOMPARE(model->CurrentTeam().Name, QStringLiteral("Alice's team"));

    const Json request = LastRequest("/v1/team");
    QCOMPARE(Text(request, "method"), QStringLiteral("GET"));
    QCOMPARE(Header(request, "Authorization"), "Bearer " + model->Token());
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));
    // The team list request is signed, with nothing before "nonceStr" and "sign".
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));
}

void TestBrevinModel::teamsAnsweredByTheService_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("current");
    const QString three =
        R"([{"name":"One","id":"T1"},{"name":"Two","id":"T2"},{"name":"Three","id":"T3"}])";
    // A remembered team that is present becomes current. A missing or empty remembered ID falls
    // back to the first team, and an empty list leaves no current team.
    QTest::newRow("remembered team") << three << "T2"
                                     << "T2";
    QTest::newRow("remembered team gone") << three << "T9"
                                          << "T1";
    QTest::newRow("nothing remembered") << three << ""
                                        << "T1";
    QTest::newRow("no teams") << "[]"
                              << "T2"
                              << "";
}

void TestBrevinModel::teamsAnsweredByTheService()
{
    QFETCH(QString, payload);
    QFETCH(QString, remembered);
    QFETCH(QString, current);
    // A body fault without a count replaces every answer on this path until init() clears it.
    FStandin.addFault(
        {{"path", "/v1/team"},
         {"body", QStringLiteral(R"({"code":0,"payload":%1})").arg(payload).toStdString()}});
    GetAppOptions()->Team()->TeamID = remembered;
    auto model = SignedInModel();
    // A current team is set first, so the "no teams" row shows that it is cleared rather than
    // kept.
    model->SetCurrentTeam({QStringLiteral("Old"), QStringLiteral("old")});
    TOutcome outcome;
    model->LoadTeams([&](const QList<TTeam> &) { ++outcome.Successes; },
                     [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);
    QCOMPARE(model->CurrentTeam().ID, current);
    if (current.isEmpty())
        QVERIFY(model->CurrentTeam().Name.isEmpty());
}

void TestBrevinModel::projectsAppSetsFirstAndRememberedProject()
{
    auto model = SignedInModel();
    // The demo data holds proj-deep two folders down, so finding it means the remembered ID is
    // searched through nested folders.
    GetAppOptions()->Project()->ProjectID = QStringLiteral("proj-deep");
    TOutcome outcome;
    model->LoadProjects(
        QStringLiteral("team-demo"), [&](const TBrevinMpProjectList &) { ++outcome.Successes; },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);

    const TBrevinMpProjectList &projects = model->ProjectList();
    // At least three entries come from the demo data. The loop fails if any app set follows a
    // plain project.
    QVERIFY(projects.size() >= 3);
    bool plainSeen = false;
    for (const TBrevinMpProjectPtr &project : projects) {
        QVERIFY2(!(project->IsAppSet && plainSeen), "an app set after a plain project");
        plainSeen = plainSeen || !project->IsAppSet;
    }
    // The order is the client's own, whatever the service's: plain P1, folder F1, plain P2,
    // folder F2 become F1, F2, P1, P2.
    FStandin.addFault(
        {{"path", "allAppAndAppSet"}, {"count", 1}, {"body", R"({"code":0,"payload":{"apps":[
        {"name":"P1","_id":"p1"},{"name":"F1","_id":"f1","isAppSet":true,"children":[]},
        {"name":"P2","_id":"p2"},{"name":"F2","_id":"f2","isAppSet":true}]}})"}});
    TOutcome mixed;
    // The fault's count of 1 overrides only this request. The next LoadProjects gets the server's
    // real data. The failure callback may be omitted.
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++mixed.Successes; });
    QTRY_VERIFY(mixed.Done());
    QStringList order;
    for (const TBrevinMpProjectPtr &project : model->ProjectList())
        order << project->ID;
    QCOMPARE(order, (QStringList{"f1", "f2", "p1", "p2"}));
    QVERIFY(model->CurrentProject()->ID.isEmpty()); // proj-deep is not in that answer
    TOutcome real;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++real.Successes; });
    QTRY_VERIFY(real.Done());

    // The remembered project two folders down is current.
    const TBrevinMpProjectPtr deep = model->CurrentProject();
    QCOMPARE(deep->ID, QStringLiteral("proj-deep"));
    // Parent links lead from proj-deep to folder-inner and on to folder-demo.
    QCOMPARE(deep->Parent.lock()->ID, QStringLiteral("folder-inner"));
    QCOMPARE(deep->Parent.lock()->Parent.lock()->ID, QStringLiteral("folder-demo"));
    // FindProject skips folders, so a folder ID gives no match even though it is in the list.
    QVERIFY(!model->FindProject(QStringLiteral("folder-demo"))); // folders never match

    const Json request = LastRequest("allAppAndAppSet");
    QCOMPARE(Text(request, "path"), QStringLiteral("/v1/app/allAppAndAppSet/team-demo"));
    // The query holds "needAppSet" set to "true", followed by the signature parameters.
    QCOMPARE(Names(request.at("query")), (QStringList{"needAppSet", "nonceStr", "sign"}));
    QCOMPARE(ValueOf(request.at("query"), "needAppSet"), QStringLiteral("true"));
    QCOMPARE(Header(request, "Authorization"), "Bearer " + model->Token());

    // Reloading without a remembered project: the old current entry was freed, so an empty
    // project takes its place. A remembered project that is gone gives an empty one too.
    GetAppOptions()->Project()->ProjectID.clear();
    TOutcome again;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++again.Successes; });
    QTRY_VERIFY(again.Done());
    QVERIFY(model->CurrentProject()->ID.isEmpty());

    GetAppOptions()->Project()->ProjectID = QStringLiteral("proj-gone");
    // A list entry is made current before the reload, so keeping that freed entry would show as a
    // non-empty ID.
    model->SetCurrentProject(model->ProjectList().last());
    TOutcome gone;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++gone.Successes; });
    QTRY_VERIFY(gone.Done());
    // CurrentProject is never null after a load. Missing projects give an empty one.
    QVERIFY(model->CurrentProject());
    QVERIFY(model->CurrentProject()->ID.isEmpty());

    // A project of the view's own (not a list entry) stays current when nothing is remembered.
    GetAppOptions()->Project()->ProjectID.clear();
    // A project made outside the list is not freed by the reload, so it stays current while no ID
    // is remembered.
    TBrevinMpProjectPtr own = TBrevinMpProject::Create();
    own->ID = QStringLiteral("own");
    model->SetCurrentProject(own);
    TOutcome kept;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++kept.Successes; });
    QTRY_VERIFY(kept.Done());
    QCOMPARE(model->CurrentProject(), own);
}

void TestBrevinModel::prototypesFilteredAndRemembered()
{
    auto model = SignedInModel();
    // The remembered prototype is chosen as current after the load.
    GetAppOptions()->Project()->PrototypeID = QStringLiteral("proto-demo");
    TBrevinPrototypeList listed;
    TOutcome outcome;
    model->LoadPrototypes(
        QStringLiteral("proj-demo"),
        [&](const TBrevinPrototypeList &AList) {
            listed = AList;
            ++outcome.Successes;
        },
        [&](const QString &) { ++outcome.Failures; });
    QTRY_VERIFY(outcome.Done());
    QCOMPARE(outcome.Successes, 1);
    // proto-archived (state 1) and proto-doc (another type) are left out.
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0]->ID, QStringLiteral("proto-demo"));
    QCOMPARE(listed[0]->PrototypeType, QStringLiteral("sub-axure-app"));
    // The current prototype is the very list entry, not a copy.
    QCOMPARE(model->CurrentPrototype(), listed[0]);
    QVERIFY(!model->FindPrototype(QStringLiteral("proto-archived")));

    const Json request = LastRequest("prototype/all");
    QCOMPARE(Text(request, "path"), QStringLiteral("/v1/app/prototype/all/proj-demo"));
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));

    // The archived prototype is filtered out of the list, so the remembered ID cannot match and
    // the current prototype is empty.
    GetAppOptions()->Project()->PrototypeID = QStringLiteral("proto-archived");
    TOutcome filtered;
    model->LoadPrototypes(QStringLiteral("proj-demo"),
                          [&](const TBrevinPrototypeList &) { ++filtered.Successes; });
    QTRY_VERIFY(filtered.Done());
    QVERIFY(model->CurrentPrototype()->ID.isEmpty());
}

void TestBrevinModel::createProjectAndPrototype()
{
    auto model = SignedInModel();
    QString projectID;
    TOutcome created;
    // The arguments are the name, "web", the team, "internal" and the folder. The form below has
    // no field for "web", and its visibility is "private" even though "internal" was passed.
    model->CreateProject(
        QStringLiteral("Plan B"), QStringLiteral("web"), QStringLiteral("team-demo"),
        QStringLiteral("internal"), QStringLiteral("folder-demo"),
        [&](const QString &AID) {
            projectID = AID;
            ++created.Successes;
        },
        [&](const QString &AText) {
            created.FailText = AText;
            ++created.Failures;
        });
    QTRY_VERIFY(created.Done());
    QVERIFY2(created.Successes == 1, qPrintable(created.FailText));
    QVERIFY(!projectID.isEmpty());

    Json request = LastRequest("/v1/app/");
    QCOMPARE(Text(request, "method"), QStringLiteral("PUT"));
    QCOMPARE(Text(request, "path"), QStringLiteral("/v1/app/"));
    QCOMPARE(Names(request.at("form")), (QStringList{"name", "teamID", "appSetID", "visibility"}));
    QCOMPARE(ValueOf(request.at("form"), "visibility"), QStringLiteral("private"));
    // Creating a project is a signed PUT, with the fields as a form body.
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));

    // An empty folder is still sent.
    TOutcome topLevel;
    model->CreateProject(
        QStringLiteral("Top"), QString(), QStringLiteral("team-demo"), QString(), QString(),
        [&](const QString &) { ++topLevel.Successes; },
        [&](const QString &) { ++topLevel.Failures; });
    QTRY_VERIFY(topLevel.Done());
    QCOMPARE(topLevel.Successes, 1);
    request = LastRequest("/v1/app/");
    QCOMPARE(Names(request.at("form")), (QStringList{"name", "teamID", "appSetID", "visibility"}));
    // appSetID is present in the form with an empty value, not left out.
    QCOMPARE(ValueOf(request.at("form"), "appSetID"), QString());

    // The model's lists are not changed by creating; loading shows the new project first in its
    // folder.
    QVERIFY(model->ProjectList().isEmpty());
    TOutcome loaded;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++loaded.Successes; });
    QTRY_VERIFY(loaded.Done());
    TBrevinMpProjectPtr folder;
    for (const auto &project : model->ProjectList())
        if (project->ID == QLatin1String("folder-demo"))
            folder = project;
    QVERIFY(folder);
    // The server lists the newly created project first inside its folder.
    QCOMPARE(folder->AppSets.first()->ID, projectID);
    QCOMPARE(model->FindProject(projectID)->Name, QStringLiteral("Plan B"));

    QString prototypeID;
    TOutcome prototype;
    model->CreatePrototype(
        QStringLiteral("First draft"), projectID,
        [&](const QString &AID) {
            prototypeID = AID;
            ++prototype.Successes;
        },
        [&](const QString &) { ++prototype.Failures; });
    QTRY_VERIFY(prototype.Done());
    QCOMPARE(prototype.Successes, 1);
    request = LastRequest("new-empty-axure");
    QCOMPARE(Text(request, "method"), QStringLiteral("PUT"));
    // The new prototype's project ID is the last path segment. Only "name" goes in the form.
    QCOMPARE(Text(request, "path"), "/v1/app/prototype/new-empty-axure/" + projectID);
    QCOMPARE(Names(request.at("form")), (QStringList{"name"}));
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));

    TBrevinPrototypeList listed;
    TOutcome prototypes;
    // The failure callback is omitted. The new project holds exactly the one prototype just
    // created.
    model->LoadPrototypes(projectID, [&](const TBrevinPrototypeList &AList) {
        listed = AList;
        ++prototypes.Successes;
    });
    QTRY_VERIFY(prototypes.Done());
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0]->ID, prototypeID);

    // A refusal carries the service's message.
    TOutcome refused;
    // folder-demo is a folder, and the server refuses to put a prototype in it.
    model->CreatePrototype(
        QStringLiteral("x"), QStringLiteral("folder-demo"),
        [&](const QString &) { ++refused.Successes; },
        [&](const QString &AText) {
            refused.FailText = AText;
            ++refused.Failures;
        });
    QTRY_VERIFY(refused.Done());
    QCOMPARE(refused.FailText, QStringLiteral("A folder cannot hold prototypes."));
}

void TestBrevinModel::addAppSetProject()
{
    auto model = SignedInModel();
    TOutcome loaded;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++loaded.Successes; });
    QTRY_VERIFY(loaded.Done());

    // `shape` lists every ID depth-first, each parent before its children. walk is a std::function
    // because a lambda cannot name itself to recurse.
    const auto shape = [&] {
        QStringList ids;
        std::function<void(const TBrevinMpProjectList &)> walk =
            [&](const TBrevinMpProjectList &AList) {
                for (const auto &project : AList) {
                    ids << project->ID;
                    walk(project->AppSets);
                }
            };
        walk(model->ProjectList());
        return ids;
    };
    const QStringList before = shape();
    TBrevinMpProjectPtr added = TBrevinMpProject::Create();
    added->ID = QStringLiteral("added");
    // A folder that is not in the list changes nothing.
    model->AddAppSetProject(added, QStringLiteral("no-such-folder"));
    QCOMPARE(shape(), before);
    model->AddAppSetProject(added, QStringLiteral("proj-demo")); // a plain project is not entered
    QCOMPARE(shape(), before);

    // Added under folder-inner, the project is its first child, so it appears right after the
    // folder in the depth-first list.
    model->AddAppSetProject(added, QStringLiteral("folder-inner"));
    // folder-inner is still a folder, so FindProject does not match it even though the new project
    // now sits inside it.
    QVERIFY(!model->FindProject(QStringLiteral("folder-inner")));
    QCOMPARE(model->FindProject(QStringLiteral("added")), added);
    QStringList expected = before;
    expected.insert(expected.indexOf(QStringLiteral("folder-inner")) + 1, QStringLiteral("added"));
    QCOMPARE(shape(), expected);
    QVERIFY(!added->Parent.lock()); // the parent is left as it was
}

// ---- Publishing and update ------------------------------------------------------------------

void TestBrevinModel::publishingFlow()
{
    auto model = SignedInModel();
    const QString project = QStringLiteral("proj-demo");
    QString prototype;
    TOutcome created;
    // A freshly created prototype gives unique package names in FTemp and a prototype with no
    // earlier upload.
    model->CreatePrototype(QStringLiteral("Publishing flow"), project, [&](const QString &AID) {
        prototype = AID;
        ++created.Successes;
    });
    QTRY_VERIFY(created.Done());

    const QString full = FullPackage(prototype);
    const QString pageHash = Md5Hex("pages v1");

    // The check runs synchronously on the publishing thread and calls back there.
    TCheckPageHashType mode = umNone;
    QThread *callbackThread = nullptr;
    bool returned = false, calledBeforeReturn = false;
    // CheckPageHash runs on its own thread. `returned` is set only after the call comes back, so
    // `calledBeforeReturn` proves that the callback ran within the call.
    QThread *worker = QThread::create([&] {
        model->CheckPageHash(project, prototype, QString(), pageHash,
                             [&](TCheckPageHashType AMode) {
                                 mode = AMode;
                                 callbackThread = QThread::currentThread();
                                 calledBeforeReturn = !returned;
                             });
        returned = true;
    });
    worker->start();
    // The thread has finished once wait() returns true, so deleting it below is allowed.
    QVERIFY(worker->wait(20000));
    // With no base hash given, the check asks for a full upload.
    QCOMPARE(mode, umFull);
    QCOMPARE(callbackThread, worker);
    QVERIFY(calledBeforeReturn);
    delete worker;
    Json request = LastRequest("check-axure");
    QCOMPARE(Text(request, "method"), QStringLiteral("PUT"));
    // The page check is a signed PUT carrying the two hashes as form fields, the base hash first.
    QCOMPARE(Names(request.at("form")), (QStringList{"basedClientHash", "pageClientHash"}));
    QCOMPARE(Names(request.at("query")), (QStringList{"nonceStr", "sign"}));

    // The whole package: only "file" and "pageClientHash".
    QString answer;
    QList<int> progress;
    TOutcome upload;
    // The arguments are the project, the prototype, an empty base hash, the page hash, the
    // package, an empty delete list, false for a full upload, then the success, progress and
    // failure callbacks.
    model->UploadZip(
        project, prototype, QString(), pageHash, full, QString(), false,
        [&](const QString &AText) {
            answer = AText;
            ++upload.Successes;
        },
        [&](int APercent) { progress << APercent; }, [&] { ++upload.Failures; });
    QTRY_VERIFY_WITH_TIMEOUT(upload.Done(), 20000);
    QCOMPARE(upload.Successes, 1);
    QVERIFY(!progress.isEmpty());
    // Progress ends at 100 once the whole package has been sent.
    QCOMPARE(progress.last(), 100);
    // The success callback gets the raw answer text. The task key is read from it by the caller.
    const BrevinAnswers::TUploadAnswer taskAnswer = BrevinAnswers::ReadUploadAnswer(answer);
    QVERIFY2(taskAnswer.Succeeded, qPrintable(answer));
    request = LastRequest("async/prototype/update-axure");
    QCOMPARE(Text(request, "path"),
             QStringLiteral("/v1/app/async/prototype/update-axure/%1/%2").arg(project, prototype));
    QCOMPARE(PartNames(request), (QStringList{"file", "pageClientHash"}));
    // The file part's filename is taken from the package's file name.
    QCOMPARE(Text(request.at("parts").at(0), "filename"), prototype + "_upload.zip");
    QCOMPARE(Header(request, "Authorization"), "Bearer " + model->Token());
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));
    // The upload carries the Bearer token but no signature query.
    QVERIFY(request.at("query").empty());

    // Polling: running twice, then finished.
    QList<TCheckUploadZipTaskType> states;
    // Three polls match the "polls" setting of 2 from init(): running twice, then finished.
    for (int poll = 0; poll < 3; ++poll) {
        TOutcome check;
        model->CheckUploadZipTask(project, taskAnswer.TaskKey, [&](TCheckUploadZipTaskType AState) {
            states << AState;
            ++check.Successes;
        });
        QTRY_VERIFY(check.Done());
    }
    QCOMPARE(states, (QList<TCheckUploadZipTaskType>{tsRunning, tsRunning, tsFinished}));
    request = LastRequest("get-axure");
    // The task poll is signed, with "taskKey" before "nonceStr" and "sign".
    QCOMPARE(Names(request.at("query")), (QStringList{"taskKey", "nonceStr", "sign"}));

    // Nothing changed since: nothing to upload; the other check agrees.
    model->CheckPageHash(project, prototype, Md5Hex(ReadFile(full)), pageHash,
                         [&](TCheckPageHashType AMode) { mode = AMode; });
    // The hash of the uploaded package as base, with an unchanged page hash, needs no upload. The
    // callback has already run when the call returns on this thread.
    QCOMPARE(mode, umNone);
    // `should` starts true, so reading false proves that the callback ran and answered "no
    // update".
    bool should = true;
    model->CheckShouldUpdate(project, prototype, pageHash, [&](bool AValue) { should = AValue; });
    QVERIFY(!should);
    model->CheckShouldUpdate(project, prototype, Md5Hex("pages v2"),
                             [&](bool AValue) { should = AValue; });
    QVERIFY(should);
    request = LastRequest("shouldUpdate");
    QCOMPARE(Text(request, "method"), QStringLiteral("GET"));
    // The update check is a signed GET. "clientHash" and "source" come before the signature, and
    // source is "axure".
    QCOMPARE(Names(request.at("query")), (QStringList{"clientHash", "source", "nonceStr", "sign"}));
    QCOMPARE(ValueOf(request.at("query"), "source"), QStringLiteral("axure"));

    // A patch with every argument: the five parts in order.
    const QString base = Md5Hex(ReadFile(full));
    // The same base with a new page hash asks for a patch.
    model->CheckPageHash(project, prototype, base, Md5Hex("pages v2"),
                         [&](TCheckPageHashType AMode) { mode = AMode; });
    QCOMPARE(mode, umPatch);
    TOutcome patch;
    // The delete list names page2.html, which the patch package leaves out, and true marks a
    // partial update. An empty progress callback is allowed.
    model->UploadZip(
        project, prototype, base, Md5Hex("pages v2"), PatchPackage(prototype),
        QStringLiteral(R"({"listHelper":["page2.html"]})"), true,
        [&](const QString &AText) {
            answer = AText;
            ++patch.Successes;
        },
        {}, [&] { ++patch.Failures; });
    QTRY_VERIFY_WITH_TIMEOUT(patch.Done(), 20000);
    QCOMPARE(patch.Successes, 1);
    QVERIFY2(BrevinAnswers::ReadUploadAnswer(answer).Succeeded, qPrintable(answer));
    request = LastRequest("async/prototype/update-axure");
    QCOMPARE(PartNames(request), (QStringList{"file", "basedClientHash", "deleteFiles",
                                              "isPartialUpdate", "pageClientHash"}));
    // The fourth part, index 3, is "isPartialUpdate", sent as the text "true".
    QCOMPARE(Text(request.at("parts").at(3), "value"), QStringLiteral("true"));

    // A task the service refuses to know fails with its message.
    TOutcome unknown;
    // This overload has a failure callback that takes the service's message.
    model->CheckUploadZipTask(
        project, QStringLiteral("no-such-task"),
        [&](TCheckUploadZipTaskType) { ++unknown.Successes; },
        [&](const QString &AText) {
            unknown.FailText = AText;
            ++unknown.Failures;
        });
    QTRY_VERIFY(unknown.Done());
    QCOMPARE(unknown.FailText, QStringLiteral("There is no such upload task in this project."));
}

void TestBrevinModel::uploadFailures()
{
    auto model = SignedInModel();
    // A missing file fails without a text; nothing reaches the service.
    FStandin.clearRequests();
    TOutcome missing;
    // The package does not exist, so the failure callback runs with no text and no request is
    // made.
    model->UploadZip(
        QStringLiteral("proj-demo"), QStringLiteral("proto-demo"), QString(), Md5Hex("x"),
        FTemp.filePath(QStringLiteral("missing.zip")), QString(), false,
        [&](const QString &) { ++missing.Successes; }, {}, [&] { ++missing.Failures; });
    QTRY_VERIFY(missing.Done());
    QCOMPARE(missing.Failures, 1);
    // The requests were cleared above, so a null result proves that the upload never reached the
    // server.
    QVERIFY(LastRequest("update-axure").is_null());

    // A status other than 200 and a dropped connection fail the same way.
    for (const Json &fault : {Json{{"path", "update-axure"}, {"status", 503}},
                              Json{{"path", "update-axure"}, {"drop", true}}}) {
        FStandin.clearFaults();
        // These faults have no count, so any resend of the same request fails the same way.
        FStandin.addFault(fault);
        BoundUnnoticedDrops(model.get());
        TOutcome failed;
        model->UploadZip(
            QStringLiteral("proj-demo"), QStringLiteral("proto-demo"), QString(), Md5Hex("x"),
            FullPackage(QStringLiteral("proto-demo")), QString(), false,
            [&](const QString &) { ++failed.Successes; }, {}, [&] { ++failed.Failures; });
        QTRY_VERIFY_WITH_TIMEOUT(failed.Done(), 20000);
        // Both the 503 and the drop run the bare failure callback exactly once.
        QCOMPARE(failed.Failures, 1);
    }
    FStandin.clearFaults();

    // A refusal inside a 200 answer is the pipeline's to read: the text is handed over whole.
    QString answer;
    TOutcome refused;
    // "not-a-hash" is not a valid page hash. The server answers with status 200 and a refusal in
    // the body, so the success callback gets the text.
    model->UploadZip(
        QStringLiteral("proj-demo"), QStringLiteral("proto-demo"), QString(),
        QStringLiteral("not-a-hash"), FullPackage(QStringLiteral("proto-demo")), QString(), false,
        [&](const QString &AText) {
            answer = AText;
            ++refused.Successes;
        },
        {}, [&] { ++refused.Failures; });
    QTRY_VERIFY_WITH_TIMEOUT(refused.Done(), 20000);
    QCOMPARE(refused.Successes, 1);
    const BrevinAnswers::TUploadAnswer read = BrevinAnswers::ReadUploadAnswer(answer);
    QVERIFY(!read.Succeeded);
    QCOMPARE(read.Message,
             QStringLiteral("pageClientHash must be 32 upper-case hexadecimal digits."));
}

void TestBrevinModel::uploadProject()
{
    auto model = SignedInModel();
    QString answer;
    TOutcome outcome;
    // UploadProject uses the path without "async", with the parts "file" and "clientHash". Like
    // UploadZip, it is not signed.
    model->UploadProject(
        QStringLiteral("proj-demo"), QStringLiteral("proto-demo"),
        FullPackage(QStringLiteral("proto-demo")), Md5Hex("pages"),
        [&](const QString &AText) {
            answer = AText;
            ++outcome.Successes;
        },
        {}, [&] { ++outcome.Failures; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.Done(), 20000);
    QCOMPARE(outcome.Successes, 1);
    // The answer text is parsed as an envelope here, and code 0 means the upload was accepted.
    QCOMPARE(BrevinAnswers::ReadEnvelope(answer)->Code, 0);
    const Json request = LastRequest("/v1/app/prototype/update-axure/");
    QCOMPARE(Text(request, "path"),
             QStringLiteral("/v1/app/prototype/update-axure/proj-demo/proto-demo"));
    QCOMPARE(PartNames(request), (QStringList{"file", "clientHash"}));
    QVERIFY(request.at("query").empty());
}

void TestBrevinModel::pluginUpdate()
{
    auto model = SignedInModel();
    struct TCase {
        const char *Setting;
        TPluginUpdateType Expected;
    };
    for (const TCase &c : {TCase{"none", utNone}, TCase{"normal", utNormal},
                           TCase{"important", utImportant}, TCase{"forced", utForce}}) {
        // Each case switches the server's update answer before the check. The returned true
        // confirms that the setting was taken.
        QVERIFY(FStandin.setSettings({{"update", c.Setting}}));
        // utError is not among the expected types, so a value left unset by the callback would
        // fail the comparison.
        TPluginUpdateType type = utError;
        QString text;
        TOutcome outcome;
        model->CheckPluginUpdate(
            [&](TPluginUpdateType AType, const QString &AText) {
                type = AType;
                text = AText;
                ++outcome.Successes;
            },
            [&](const QString &) { ++outcome.Failures; });
        QTRY_VERIFY(outcome.Done());
        QCOMPARE(outcome.Successes, 1);
        QCOMPARE(type, c.Expected);
        if (c.Expected == utNone)
            QCOMPARE(text, QStringLiteral("You are using the latest version."));
        else
            QVERIFY2(text.startsWith(FStandin.baseUrl() + "/download/"), qPrintable(text));
    }
    // The request checked here is the one from the last case, "forced".
    const Json request = LastRequest("checkUpdateForBrevinPlugin");
    QCOMPARE(Names(request.at("query")),
             (QStringList{"name", "version", "platform", "nonceStr", "sign"}));
    // The query carries the plugin name, the built version and the platform, then the signature.
    QCOMPARE(ValueOf(request.at("query"), "name"), QStringLiteral("brevin-for-axure"));
    QCOMPARE(ValueOf(request.at("query"), "version"), BuiltVersion());
    // The query names the real platform; the app header is the one the service knows.
    QCOMPARE(ValueOf(request.at("query"), "platform"), GetPlatformName());
    QCOMPARE(Header(request, "X-VARNETTO-APP"), StandinServer::appHeaderValue(BuiltVersion()));
}

// ---- Failures -------------------------------------------------------------------------------

void TestBrevinModel::StartOperation(TBrevinModel *AModel, TOperation AOperation,
                                     TOutcome &AOutcome)
{
    // The lambdas hold a copy of this pointer. AOutcome must outlive the request, since the
    // callbacks run after StartOperation returns.
    TOutcome *outcome = &AOutcome;
    auto text = [outcome](const QString &AText) {
        outcome->FailText = AText;
        ++outcome->Failures;
    };
    // `bare` serves the operations whose failure callback takes no text. failures() then expects
    // an empty FailText for them.
    auto bare = [outcome] { ++outcome->Failures; };
    // The generic `ok` takes any arguments, so one lambda fits every success signature: none, one
    // value or two.
    auto ok = [outcome](auto &&...) { ++outcome->Successes; };
    // A valid page hash, so the hash-taking operations reach the server and fail only through the
    // injected fault.
    const QString hash = Md5Hex("x");
    switch (AOperation) {
    case opSignIn:
        return AModel->SignIn(StandinServer::demoEmail(), StandinServer::demoPassword(), ok, text);
    case opGetUserInfoByToken:
        // The token of SignedInModel is passed back, so only the fault can make this check fail.
        return AModel->GetUserInfoByToken(AModel->Token(), ok, text);
    case opGetQRCode:
        return AModel->GetQRCode(ok, bare);
    case opCheckWeChatLogin:
        return AModel->CheckWeChatLogin(QStringLiteral("t"), ok, bare);
    case opCheckLarkLogin:
        return AModel->CheckLarkLogin(QStringLiteral("c"), ok, bare);
    case opCheckSSOURL:
        return AModel->CheckSSOURL(FStandin.baseUrl(), ok, bare);
    case opCheckSSOLogin:
        return AModel->CheckSSOLogin(QStringLiteral("c"), ok, bare);
    case opCheckSSOToken:
        return AModel->CheckSSOToken(AModel->Token(), ok, bare);
    case opLoadTeams:
        return AModel->LoadTeams(ok, text);
    case opLoadProjects:
        return AModel->LoadProjects(QStringLiteral("team-demo"), ok, text);
    case opLoadPrototypes:
        return AModel->LoadPrototypes(QStringLiteral("proj-demo"), ok, text);
    case opCreateProject:
        return AModel->CreateProject(QStringLiteral("n"), QString(), QStringLiteral("team-demo"),
                                     QString(), QString(), ok, text);
    case opCreatePrototype:
        return AModel->CreatePrototype(QStringLiteral("n"), QStringLiteral("proj-demo"), ok, text);
    case opCheckPageHash:
        return AModel->CheckPageHash(QStringLiteral("proj-demo"), QStringLiteral("proto-demo"),
                                     QString(), hash, ok, text);
    case opCheckUploadZipTask:
        return AModel->CheckUploadZipTask(QStringLiteral("proj-demo"), QStringLiteral("k"), ok,
                                          text);
    case opCheckPluginUpdate:
        return AModel->CheckPluginUpdate(ok, text);
    case opCheckShouldUpdate:
        return AModel->CheckShouldUpdate(QStringLiteral("proj-demo"), QStringLiteral("proto-demo"),
                                         hash, ok, text);
    }
}

void TestBrevinModel::failures_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("path");
    // The column holds a MessageStrings index when the failure callback takes text.
    QTest::addColumn<int>("message"); // -1: the failure callback takes no text
    struct TRow {
        const char *Name;
        TOperation Operation;
        const char *Path;
        int Message;
    };
    // Each row names the operation, a path fragment that the fault rule matches, and the localised
    // text expected for malformed answers, or -1 when the failure callback is bare.
    const TRow rows[] = {
        {"SignIn", opSignIn, "user/signin", msgLoginError},
        {"GetUserInfoByToken", opGetUserInfoByToken, "user/info", msgLoginError},
        {"GetQRCode", opGetQRCode, "user/getQRCode", -1},
        {"CheckWeChatLogin", opCheckWeChatLogin, "user/wx", -1},
        {"CheckLarkLogin", opCheckLarkLogin, "checkPluginInLarkLogin", -1},
        {"CheckSSOURL", opCheckSSOURL, "utils/foo", -1},
        {"CheckSSOLogin", opCheckSSOLogin, "checkPlugLogin", -1},
        {"CheckSSOToken", opCheckSSOToken, "user/info", -1},
        {"LoadTeams", opLoadTeams, "/v1/team", msgTeamGetTeamInfoFailedHint},
        {"LoadProjects", opLoadProjects, "allAppAndAppSet", msgTeamGetProjectInfoFailedHint},
        {"LoadPrototypes", opLoadPrototypes, "prototype/all", msgTeamGetProjectInfoFailedHint},
        {"CreateProject", opCreateProject, "/v1/app/", msgCreateProjectFailed},
        {"CreatePrototype", opCreatePrototype, "new-empty-axure", msgCreateProjectFailed},
        {"CheckPageHash", opCheckPageHash, "check-axure", msgCheckUpdateFailed},
        {"CheckUploadZipTask", opCheckUploadZipTask, "get-axure", msgCheckUpdateFailed},
        {"CheckPluginUpdate", opCheckPluginUpdate, "checkUpdateForBrevinPlugin",
         msgCheckUpdateFailed},
        {"CheckShouldUpdate", opCheckShouldUpdate, "shouldUpdate", msgCheckUpdateFailed},
    };
    // The row name becomes the data tag, which the log check at the end looks for.
    for (const TRow &row : rows)
        QTest::addRow("%s", row.Name)
            << int(row.Operation) << QString::fromLatin1(row.Path) << row.Message;
}

void TestBrevinModel::failures()
{
    // For every operation: the service refusing (its message reaches the caller), the
    // connection dropping, an answer that is not JSON and answers whose "code" is no integer
    // (the operation's localised text, or a bare failure call; a "code" of "0" would otherwise
    // pass for a success). Exactly one callback, never a hang; the malformed answers are logged.
    QFETCH(int, operation);
    QFETCH(QString, path);
    QFETCH(int, message);
    // The tag is read once here for the log check after the loop.
    const char *const name = QTest::currentDataTag();

    // A refusal carries code 401 and the message "Expired". The four extra bodies below have codes
    // "0", null, true and {} with payload "bar", which would pass CheckSSOURL if the code were
    // read as 0.
    QList<QPair<TFault, Json>> faults{{faultRefused, Json{{"code", 401}, {"message", "Expired"}}},
                                      {faultDropped, Json{{"drop", true}}},
                                      {faultMalformed, Json{{"malformed", true}}}};
    for (const char *code : {R"("0")", "null", "true", "{}"})
        faults.append(qMakePair(faultMalformed,
                                Json{{"body", std::string(R"({"code":)") + code +
                                                  R"(,"message":"Expired","payload":"bar"})"}}));
    for (const auto &[fault, what] : faults) {
        FStandin.clearFaults();
        // Each rule matches this row's path and applies once. update() merges the fault's own
        // fields into it.
        Json rule{{"path", path.toStdString()}, {"count", 1}};
        rule.update(what);
        if (fault == faultDropped)
            rule.erase("count"); // the transport may resend once on a dropped keep-alive connection
        QVERIFY(FStandin.addFault(rule));
        // A new model for each fault, so LastFailure() reflects only this fault.
        auto model = SignedInModel();
        // The SSO login check exists only under the private API path, so its model must be
        // switched first.
        if (path == QLatin1String("checkPlugLogin"))
            model->SetPrivateDeploymentApi(FStandin.baseUrl());
        if (fault == faultDropped)
            BoundUnnoticedDrops(model.get());
        TOutcome outcome;
        StartOperation(model.get(), TOperation(operation), outcome);
        // The extra 50 ms after the first callback gives a second one time to arrive, so the
        // counts prove exactly one callback.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.Done(), 20000);
        QTest::qWait(50);
        QCOMPARE(outcome.Successes, 0);
        QCOMPARE(outcome.Failures, 1);
        // Bare-callback operations get no text. Refusals get the service's message, and the other
        // faults get the operation's localised text.
        if (message < 0)
            QVERIFY(outcome.FailText.isEmpty());
        else if (fault == faultRefused)
            QCOMPARE(outcome.FailText, QStringLiteral("Expired"));
        else
            QCOMPARE(outcome.FailText, MessageStrings[TVarnMessageID(message)]);

        // The failure record tells why: a refusal of the token with its code and message
        // (the address check reads any refusal as "no"), a broken connection, garbage.
        const TBrevinFailure failure = model->LastFailure();
        if (fault == faultRefused && path == QLatin1String("utils/foo")) {
            // Serial 0 means no failure was recorded: the address probe reads a refusal as "no"
            // rather than a failure.
            QCOMPARE(failure.Serial, quint64(0));
        } else if (fault == faultRefused) {
            // A refusal is recorded as an authentication failure, with the service's code and
            // message.
            QCOMPARE(failure.Kind, TBrevinFailure::bfAuth);
            QVERIFY(failure.Code == 401);
            QCOMPARE(failure.Cause, QStringLiteral("Expired"));
        } else if (fault == faultDropped) {
            // Wine never reports the reset to the socket: there the request ends through the
            // read time-out that BoundUnnoticedDrops sets.
            if (TTestHost::UnderWine() && failure.Kind == TBrevinFailure::bfTimeout)
                QVERIFY(!failure.Cause.isEmpty());
            else
                QCOMPARE(failure.Kind, TBrevinFailure::bfNetwork);
            // Whichever way the drop ended, the failure record names a cause.
            QVERIFY(!failure.Cause.isEmpty());
        } else {
            // The malformed option and every non-integer code give the same kind and cause.
            QCOMPARE(failure.Kind, TBrevinFailure::bfService);
            QCOMPARE(failure.Cause, QStringLiteral("the answer is not a JSON object"));
        }
    }

    // The log file is named after today's date in GetLogDir(). The malformed answers must have
    // logged the model, the operation's tag and the cause.
    QFile log(GetLogDir() + PathDelim() + TClock::Now().toString(QStringLiteral("yyyy-MM-dd")) +
              ".log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromLocal8Bit(log.readAll());
    // On failure, the message shows only the last 2000 characters of the log.
    QVERIFY2(logged.contains(QStringLiteral("TBrevinModel.%1 the answer is not a JSON object")
                                 .arg(QLatin1String(name))),
             qPrintable(logged.right(2000)));
}

void TestBrevinModel::failedLoadsAndTheLists()
{
    auto model = SignedInModel();
    // With proj-demo remembered, the first load makes it current.
    GetAppOptions()->Project()->ProjectID = QStringLiteral("proj-demo");
    TOutcome loaded;
    model->LoadProjects(QStringLiteral("team-demo"),
                        [&](const TBrevinMpProjectList &) { ++loaded.Successes; });
    QTRY_VERIFY(loaded.Done());
    const TBrevinMpProjectList before = model->ProjectList();
    QVERIFY(!before.isEmpty());
    QCOMPARE(model->CurrentProject()->ID, QStringLiteral("proj-demo"));

    // A network failure or an unreadable answer leaves the list as it was.
    for (const Json &fault : {Json{{"path", "allAppAndAppSet"}, {"drop", true}},
                              Json{{"path", "allAppAndAppSet"}, {"malformed", true}}}) {
        FStandin.clearFaults();
        FStandin.addFault(fault);
        BoundUnnoticedDrops(model.get());
        TOutcome failed;
        // The success callback is empty here. Only the failure is counted.
        model->LoadProjects(QStringLiteral("team-demo"), {},
                            [&](const QString &) { ++failed.Failures; });
        QTRY_VERIFY(failed.Done());
        // The comparison is against the copy taken before the faults. The same entries stay, and
        // the current project stays proj-demo.
        QCOMPARE(model->ProjectList(), before);
        QCOMPARE(model->CurrentProject()->ID, QStringLiteral("proj-demo"));
    }
    FStandin.clearFaults();

    // A refusal empties it, and the current project (one of the freed entries) becomes empty.
    FStandin.addFault(
        {{"path", "allAppAndAppSet"}, {"code", 403}, {"message", "No access"}, {"count", 1}});
    TOutcome refused;
    model->LoadProjects(QStringLiteral("team-demo"), {}, [&](const QString &AText) {
        refused.FailText = AText;
        ++refused.Failures;
    });
    QTRY_VERIFY(refused.Done());
    QCOMPARE(refused.FailText, QStringLiteral("No access"));
    QVERIFY(model->ProjectList().isEmpty());
    QVERIFY(model->CurrentProject()->ID.isEmpty());

    // The same for teams and prototypes, current team and prototype included; a failure
    // callback is optional.
    GetAppOptions()->Project()->PrototypeID = QStringLiteral("proto-demo");
    TOutcome teams, prototypes;
    // Both loads run at once with only success callbacks, so the failure callback is optional.
    model->LoadTeams([&](const QList<TTeam> &) { ++teams.Successes; });
    model->LoadPrototypes(QStringLiteral("proj-demo"),
                          [&](const TBrevinPrototypeList &) { ++prototypes.Successes; });
    QTRY_VERIFY(teams.Done() && prototypes.Done());
    QVERIFY(!model->TeamList().isEmpty());
    QVERIFY(!model->CurrentTeam().ID.isEmpty());
    QVERIFY(!model->PrototypeList().isEmpty());
    QCOMPARE(model->CurrentPrototype()->ID, QStringLiteral("proto-demo"));
    // Both paths are refused once, with code 401 and the message "Expired".
    FStandin.addFault({{"path", "/v1/team"}, {"code", 401}, {"message", "Expired"}, {"count", 1}});
    FStandin.addFault(
        {{"path", "prototype/all"}, {"code", 401}, {"message", "Expired"}, {"count", 1}});
    // There are no callbacks at all, so the QTRY below waits on the lists themselves.
    model->LoadTeams({});
    model->LoadPrototypes(QStringLiteral("proj-demo"), {});
    QTRY_VERIFY(model->TeamList().isEmpty() && model->PrototypeList().isEmpty());
    // A refusal clears the current team's ID and name together.
    QVERIFY(model->CurrentTeam().ID.isEmpty());
    QVERIFY(model->CurrentTeam().Name.isEmpty());
    QVERIFY(model->CurrentPrototype()->ID.isEmpty());
}

void TestBrevinModel::destroyingTheModelCancelsItsRequests()
{
    // The team answer is delayed by 500 ms, so the request is still pending when the model is
    // destroyed.
    FStandin.addFault({{"path", "/v1/team"}, {"delayMs", 500}, {"count", 1}});
    auto model = SignedInModel();
    TOutcome outcome;
    model->LoadTeams([&](const QList<TTeam> &) { ++outcome.Successes; },
                     [&](const QString &) { ++outcome.Failures; });
    // The wait lasts until the server has received the request, so destruction happens with the
    // answer in flight.
    QTRY_VERIFY(!LastRequest("/v1/team").is_null());
    model.reset();
    // The 1000 ms wait is longer than the 500 ms delay, so a callback from the destroyed model
    // would have run by now.
    QTest::qWait(1000);
    QVERIFY(!outcome.Done());
}

// QTEST_MAIN builds the application object and runs every private slot in declaration order.
QTEST_MAIN(TestBrevinModel)
#include "TestBrevinModel.moc"
