// brevin-publish end to end: the built program against brevin-standin and brevin-preview,
// each command's output, exit code and effect on the service.

#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Model/BrevinDeployment.h"
#include "Model/BrevinModel.h"
#include "support/CliRun.h"
#include "support/PreviewServer.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"
#include "support/TlsServer.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace
{

using TRun = TCliRun;

// Returns the string value of AValue, or an empty QString for anything that is not a string: null,
// a number, an object or a key that was missing. Checking is_string() first avoids the exception
// get<std::string>() throws on other types, so a wrong or absent field fails a comparison with a
// readable message instead of aborting the test.
QString Text(const Json &AValue)
{
    return AValue.is_string() ? QString::fromStdString(AValue.get<std::string>()) : QString();
}

// "NAME=VALUE" pairs as an environment (an empty VALUE removes the variable).
QMap<QString, QString> EnvironmentOf(const QStringList &APairs)
{
    QMap<QString, QString> env;
    for (const QString &pair : APairs) {
        const QString value = pair.section(QLatin1Char('='), 1);
        // An empty value is stored as a null QString, the same form tokenAndService passes for
        // BREVIN_API. The languageAndCause rows rely on this to blank LC_ALL or LC_MESSAGES, so
        // that the next variable in line decides the language.
        env.insert(pair.section(QLatin1Char('='), 0, 0), value.isEmpty() ? QString() : value);
    }
    return env;
}

// Turns a JSON array into a list of its texts, in the array's order. Anything that is not an
// array, such as null or a missing key, gives an empty list. An item that is not a string becomes
// an empty string and keeps its place, so comparisons by index still line up with FPages.
QStringList Names(const Json &AList)
{
    QStringList names;
    if (AList.is_array()) {
        for (const auto &item : AList)
            names.append(Text(item));
    }
    return names;
}

} // namespace

class TestPublishCli : public QObject
{
    Q_OBJECT

private:
    // Runs brevin-publish with a private home (profile, cache, packages, log).
    TRun Run(const QStringList &AArguments, const QByteArray &AInput = QByteArray(),
             const QMap<QString, QString> &AEnvironment = {})
    {
        // Every run gets the same private layout: config for the profile and stored sign-in, state
        // for logs, tmp for packages. Callers can override any of these through AEnvironment.
        TCliRunOptions options;
        // The stored sign-in (config/BrevinForHW/BrevinForAxure.dat) and service.property are
        // looked up under this folder. A fresh home therefore starts signed out.
        options.Environment.insert(TestPaths::configHomeVariable(),
                                   FHome->filePath(QStringLiteral("config")));
        // Packages are written to the temp folder: fingerprintAndPackage and publishFlow read
        // <prototype>_upload.zip and its info.xml from TempDir().
        for (const QString &name : TestPaths::tempVariables())
            options.Environment.insert(name, TempDir());
        // Logs go to state/BrevinForHW/Logs on this variable's platforms. signInListAndSignOut
        // searches them for the password.
        options.Environment.insert(QStringLiteral("XDG_STATE_HOME"),
                                   FHome->filePath(QStringLiteral("state")));
        if (FStandin && FStandin->isRunning())
            options.Environment.insert(QStringLiteral("BREVIN_API"), FStandin->baseUrl());
        // Entries from AEnvironment replace those set above with the same key. For example,
        // tokenAndService passes a null BREVIN_API so that only --service names the service, and
        // fingerprintAndPackage passes port 9 so that any service request would fail.
        options.Environment.insert(AEnvironment);
        // Sent to the program's standard input: signInListAndSignOut passes the password this way,
        // with a trailing newline.
        options.Input = AInput;
        TRun run = RunPublishCli(AArguments, options);
        // No run may make a connection Qt refuses (a null sender or receiver prints
        // "QObject::connect(...): invalid nullptr parameter"), also while it ends.
        static const QRegularExpression refused(QStringLiteral("QObject::(dis)?connect"));
        // Only standard error is searched. QTest::qFail records the failure for the current test
        // function and returns, so the caller still gets the run and its own checks go on.
        if (run.ErrText().contains(refused))
            QTest::qFail(qPrintable(QStringLiteral("a connection Qt refused: ") + run.Describe()),
                         __FILE__, __LINE__);
        return run;
    }

    QMap<QString, QString> TokenEnv() { return {{QStringLiteral("BREVIN_TOKEN"), FToken}}; }

    // Checked in initTestCase so that a missing build stops the whole case with one clear message.
    static QString Program() { return TestPaths::program(QStringLiteral("brevin-publish")); }
    // Created by init() for each test function. It is the folder whose variables are set in Run.
    QString TempDir() const { return FHome->filePath(QStringLiteral("tmp")); }

    // A JSON publish against the shared preview, by its port, into proj-demo. Callers append
    // --prototype or --new-prototype and flags such as --dry-run, since publish refuses to run
    // without one of the two.
    QStringList PublishArgs(const QStringList &AExtra = {}) const
    {
        return QStringList{QStringLiteral("--json"),    QStringLiteral("publish"),
                           QStringLiteral("--port"),    QString::number(FPreview->port()),
                           QStringLiteral("--project"), QStringLiteral("proj-demo")} +
               AExtra;
    }

    bool UploadsSeen() { return FStandin->requestCount(QStringLiteral("update-axure")) > 0; }

    // Replaced in every init(), which also deletes the previous test's folder.
    std::unique_ptr<QTemporaryDir> FHome;
    // Lives for the whole test case. Faults and recorded requests are cleared in init(), so they
    // last only for one test function or one data row.
    std::unique_ptr<StandinServer> FStandin;
    std::unique_ptr<PreviewServer> FPreview;
    // Holds the generated site that FPreview serves. GenerateSite rewrites it in place, so the
    // preview sees the edits publishFlow makes.
    QTemporaryDir FSites;
    QString FSite;
    QStringList FPages; // page names of the sample site, in index order
    // Issued once and used by every test that passes TokenEnv().
    QString FToken;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(Program()).isExecutable(), qPrintable(Program() + " is not built"));
        FSite = FSites.filePath(QStringLiteral("site"));
        QByteArray listing;
        QString error;
        // Generates a sample site of six pages into FSite. The JSON listing it returns names the
        // pages in index order, and FPages is read from its "pages" array.
        QVERIFY2(GenerateSite(FSite, 6, 11, {}, &listing, &error), qPrintable(error));
        FPages = Names(Json::parse(listing.toStdString())["pages"]);
        // Later tests index FPages directly, up to FPages[4] in publishFlow, so the count must be
        // exact.
        QCOMPARE(FPages.size(), 6);
        FPreview = std::make_unique<PreviewServer>();
        // The file name given here is what detect expects back as the preview's "name".
        QVERIFY2(FPreview->start(FSite, {QStringLiteral("--file-name"), QStringLiteral("Shop.rp")}),
                 qPrintable(FPreview->errorString()));
        // "--polls 1" is the setting newPrototypeAndTimeout restores after raising it to 1000 to
        // keep a task processing.
        FStandin = std::make_unique<StandinServer>(
            QStringList{QStringLiteral("--polls"), QStringLiteral("1")});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
        FToken = FStandin->issueToken();
        QVERIFY(!FToken.isEmpty());
    }

    // Runs before each test function and before each data row.
    void init()
    {
        // A new QTemporaryDir replaces the old one, deleting it.
        FHome = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome->isValid());
        // Both folders are created up front; Run points variables at them whether or not the
        // program creates them itself.
        QVERIFY(QDir().mkpath(FHome->filePath(QStringLiteral("config"))));
        QVERIFY(QDir().mkpath(TempDir()));
        // FStandin is null only when initTestCase stopped before creating it.
        if (FStandin) {
            // A fault added by one serviceRefuses row must not fail the next row or test, and
            // cleared requests keep UploadsSeen() about this test alone.
            FStandin->clearFaults();
            FStandin->clearRequests();
        }
    }

    // ---- Usage -------------------------------------------------------------------------------

    void wrongUsage_data()
    {
        // Each row is a command line that must be refused as usage, with part of the expected
        // message.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString port = QStringLiteral("--port");
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"upload"} << "unknown command";
        QTest::newRow("option of another command")
            << QStringList{"teams", "--team", "x"} << "has no option --team";
        // --team belongs to projects, so given before the command it is taken as a global option
        // and is unknown there.
        QTest::newRow("option before the command")
            << QStringList{"--team", "x", "projects"} << "unknown option";
        QTest::newRow("stray word") << QStringList{"teams", "extra"} << "unexpected argument";
        QTest::newRow("missing value") << QStringList{"login", "--email"} << "needs a value";
        QTest::newRow("missing option") << QStringList{"projects"} << "needs --team";
        // A value of only spaces counts as empty.
        QTest::newRow("empty value") << QStringList{"prototypes", "--project", " "} << "non-empty";
        QTest::newRow("twice") << QStringList{"projects", "--team", "a", "--team", "b"}
                               << "given twice";
        // The request timeout is a global option. This row gives it after the command, the next
        // row before the command in "--option=value" form; both must be refused.
        QTest::newRow("request timeout not a number")
            << QStringList{"teams", "--request-timeout", "soon"} << "whole number from 1 to 3600";
        QTest::newRow("request timeout zero")
            << QStringList{"--request-timeout=0", "teams"} << "whole number from 1 to 3600";
        // --preview, --port and --dir name the same thing, where the site comes from, so only one
        // may be given.
        QTest::newRow("preview and port")
            << QStringList{"publish",   "--preview", "http://127.0.0.1:1", port, "1",
                           "--project", "p",         "--prototype",        "q"}
            << "give one of --preview, --port or --dir, not more";
        QTest::newRow("no preview") << QStringList{"publish", "--project", "p", "--prototype", "q"}
                                    << "needs --preview, --port or --dir";
        // 70000 is above the largest TCP port, 65535.
        QTest::newRow("port out of range")
            << QStringList{"publish", port, "70000", "--project", "p", "--prototype", "q"}
            << "whole number";
        QTest::newRow("no prototype") << QStringList{"publish", port, "1", "--project", "p"}
                                      << "needs --prototype or --new-prototype";
        QTest::newRow("prototype and new one")
            << QStringList{"publish",         port, "1", "--project", "p", "--prototype", "q",
                           "--new-prototype", "n"}
            << "not both";
        QTest::newRow("zero timeout")
            << QStringList{"publish",     port, "1",         "--project", "p",
                           "--prototype", "q",  "--timeout", "0"}
            << "--timeout";
        QTest::newRow("flag with value")
            << QStringList{"publish", port,          "1", "--project",
                           "p",       "--prototype", "q", "--dry-run=yes"}
            << "takes no value";
        QTest::newRow("not an address")
            << QStringList{"fingerprint", "--preview", "ftp://127.0.0.1/"} << "address";
        // --preview wants the address of the site's root, not of a page inside it.
        QTest::newRow("a page, not the site")
            << QStringList{"fingerprint", "--preview", "http://127.0.0.1:32767/start.html"}
            << "whole site";
        QTest::newRow("no out") << QStringList{"package", "--preview", "http://127.0.0.1:1"}
                                << "needs --out";
        QTest::newRow("bad service") << QStringList{"--service", "nowhere", "teams"} << "--service";
        // Scanning two ports from 65535 would go past the last port, and the message names that
        // limit.
        QTest::newRow("port count")
            << QStringList{"detect", "--first-port", "65535", "--count", "2"} << "65535";
    }

    // Wrong usage is refused before anything is asked of a service or a preview.
    void wrongUsage()
    {
        // Each row runs twice, as text and as JSON, and both must be refused the same way.
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const TRun text = Run(arguments);
        // Exit code 2 is usage. Failures at run time exit with 1 elsewhere in this file.
        QVERIFY2(text.Code == 2, qPrintable(text.Describe()));
        QVERIFY2(text.ErrText().contains(message), qPrintable(text.Describe()));
        // A usage error writes nothing to standard output in text mode; the message goes to
        // standard error.
        QVERIFY2(text.Out.isEmpty(), qPrintable(text.Describe()));

        // "--json" put before the arguments must still give a JSON object with ok false and error
        // kind "usage".
        const TRun json = Run(QStringList{QStringLiteral("--json")} + arguments);
        QCOMPARE(json.Code, 2);
        const Json object = json.Object();
        QVERIFY2(object.is_object(), qPrintable(json.Describe()));
        QVERIFY(object["ok"] == Json(false));
        QCOMPARE(Text(object["error"]["kind"]), QStringLiteral("usage"));
        QVERIFY(Text(object["error"]["message"]).contains(message));
        QVERIFY(!UploadsSeen());
    }

    // Each name below must appear somewhere in --help: the commands, key flags, the environment
    // variables and LC_ALL.
    void help()
    {
        const TRun run = Run({QStringLiteral("--help")});
        QCOMPARE(run.Code, 0);
        for (const char *command :
             {"login", "logout", "teams", "projects", "prototypes", "detect", "fingerprint",
              "package", "publish", "--dry-run", "--timeout", "BREVIN_TOKEN", "--version",
              "--ca-file", "BREVIN_CA_FILE", "BREVIN_PROJECT", "BREVIN_PROTOTYPE", "LC_ALL"})
            QVERIFY2(run.OutText().contains(QLatin1String(command)), command);
    }

    // Both programs tell their version; the window answers --help and --version before it
    // needs a display.
    void version()
    {
        // Both programs must report the version compiled into BrevinClient::PluginVersion.
        const QString version = QLatin1String(BrevinClient::PluginVersion);
        TRun run = Run({QStringLiteral("--version")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // The second line names the deployment: "local stand-in" in a build without one.
        const QString deployment = TBrevinDeployment::Name();
        QCOMPARE(run.OutText(),
                 QStringLiteral("brevin-publish %1\ndeployment: %2\n").arg(version, deployment));
        run = Run({QStringLiteral("--version"), QStringLiteral("--json")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["version"]), version);
        QCOMPARE(Text(run.Object()["deployment"]), deployment);

        // The window is optional in the build; without it only the publisher part of this test
        // runs.
        const QString window = TestPaths::program(QStringLiteral("brevin"));
        if (!QFileInfo(window).isExecutable())
            QSKIP("the window is not built");
        // The xcb platform with no DISPLAY or WAYLAND_DISPLAY cannot open a display. Exit code 0
        // and the expected output therefore show that these options are answered before any
        // platform is loaded.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // One run for --version, which must match in full, and one for --help, which must begin
        // with the usage line.
        for (const auto &[option, expected] :
             {std::pair{QStringLiteral("--version"),
                        QStringLiteral("brevin %1\ndeployment: %2\n").arg(version, deployment)},
              std::pair{QStringLiteral("--help"), QStringLiteral("Usage: brevin")}}) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(window, {option});
            QVERIFY(process.waitForFinished(60000));
            // Lines end in CRLF on Windows.
            const QString out = QString::fromUtf8(process.readAllStandardOutput())
                                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                     qPrintable(out + process.readAllStandardError()));
            // startsWith allows more output after the expected text: --help's later lines, in
            // particular.
            QVERIFY2(out.startsWith(expected), qPrintable(out));
        }
    }

    // The service client's texts follow LC_ALL, LC_MESSAGES and LANG, and the message
    // carries the cause (here a refused connection).
    void languageAndCause_data()
    {
        QTest::addColumn<QStringList>("locale");
        QTest::addColumn<QString>("text");
        // Rows are "NAME=VALUE" pairs passed through EnvironmentOf, plus the localized "Login
        // failed" text expected for that locale.
        QTest::newRow("C") << QStringList{"LC_ALL=C", "LC_MESSAGES=", "LANG=C"} << "Login failed";
        // With LC_ALL and LC_MESSAGES blank, LANG decides.
        QTest::newRow("English LANG")
            << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=en_GB.UTF-8"} << "Login failed";
        // LC_ALL wins over LANG=C. LC_MESSAGES is left as the test process has it, since LC_ALL
        // overrides it.
        QTest::newRow("Simplified Chinese")
            << QStringList{"LC_ALL=zh_CN.UTF-8", "LANG=C"} << QStringLiteral(u"登录失败");
        // With LC_ALL blank, LC_MESSAGES wins over LANG.
        QTest::newRow("Traditional, LC_MESSAGES")
            << QStringList{"LC_ALL=", "LC_MESSAGES=zh_TW.UTF-8", "LANG=en_US.UTF-8"}
            << QStringLiteral(u"登入失敗");
        QTest::newRow("Japanese") << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}
                                  << QStringLiteral(u"ログインに失敗しました");
    }
    // Signs in at a port with no listener, so the message holds both the localized text and the
    // cause.
    void languageAndCause()
    {
        QFETCH(QStringList, locale);
        QFETCH(QString, text);
        // The window's stored language choice is the window's: the publisher leaves it alone.
        const QString setting = GetConfigDir() + QStringLiteral("/language.property");
        QDir().mkpath(GetConfigDir());
        QFile stored(setting);
        QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray choice("langKey=en-US\r\nlangDisplay=English\r\n");
        stored.write(choice);
        stored.close();
        // Port 9 on the loopback has no listener, so the connection is refused at once.
        const TRun run = Run({QStringLiteral("--json"), QStringLiteral("--service"),
                              QStringLiteral("http://127.0.0.1:9"), QStringLiteral("login"),
                              QStringLiteral("--email"), StandinServer::demoEmail(),
                              QStringLiteral("--password"), QStringLiteral("x")},
                             {}, EnvironmentOf(locale));
        QVERIFY2(run.Code == 1, qPrintable(run.Describe()));
        // Only the service client's text is localized. The prefix "sign-in failed:" and the cause
        // in parentheses stay as written here in every row.
        const QString message = QStringLiteral("sign-in failed: %1 (Connection refused)").arg(text);
        QVERIFY2(run.ErrText().contains(message), qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["error"]["message"]), message);
        QCOMPARE(Text(run.Object()["error"]["kind"]), QStringLiteral("network"));
        // Reopens the closed file to compare it byte for byte with what was written.
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), choice);
    }

    // A private deployment with an authority of its own: refused until that authority is
    // trusted through --ca-file or BREVIN_CA_FILE.
    void privateAuthority()
    {
        // Skipped when the local TLS server cannot be built, which needs OpenSSL in cpp-httplib.
        if (!TLocalTlsServer::Supported())
            QSKIP("cpp-httplib is built without OpenSSL here");
        TLocalTlsServer server;
        // The server's canned answer to every request: a successful sign-in with a token and a
        // user, which is enough for login to finish.
        QVERIFY2(server.Start(R"({"code": 0, "message": "", "payload": {"token": "tls-token", )"
                              R"("user": {"id": 7, "defaultBrevinTeamID": "team-tls"}}})"),
                 qPrintable(server.ErrorString()));
        const QStringList login{QStringLiteral("--json"),
                                QStringLiteral("--service"),
                                server.Origin(),
                                QStringLiteral("login"),
                                QStringLiteral("--email"),
                                QStringLiteral("tls@example.com"),
                                QStringLiteral("--password"),
                                QStringLiteral("secret")};

        // Without trust in the server's authority the handshake fails, so no HTTP request reaches
        // the server and the error kind is "tls".
        TRun run = Run(login);
        QVERIFY2(run.Code == 1, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["error"]["kind"]), QStringLiteral("tls"));
        const QString message = Text(run.Object()["error"]["message"]);
        QVERIFY2(
            message.startsWith(QLatin1String("sign-in failed: Login failed (SSL handshake failed")),
            qPrintable(message));
        QCOMPARE(server.RequestCount(), 0);

        // The same login succeeds once the authority is trusted by option, and again by
        // environment variable. Each success is one request, which gives the count of two checked
        // below.
        run = Run(login + QStringList{QStringLiteral("--ca-file"), server.CaFile()});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        run = Run(login, {}, {{QStringLiteral("BREVIN_CA_FILE"), server.CaFile()}});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["email"]), QStringLiteral("tls@example.com"));
        QCOMPARE(server.RequestCount(), 2);

        // A file that holds no certificate is wrong usage, before anything is sent.
        const QString notCertificate = FHome->filePath(QStringLiteral("not-a-ca.pem"));
        QFile file(notCertificate);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        // A file with no certificate and a file that does not exist are both usage errors whose
        // message names the option.
        for (const QStringList &extra :
             {QStringList{QStringLiteral("--ca-file"), notCertificate},
              QStringList{QStringLiteral("--ca-file"), notCertificate + QStringLiteral(".none")}}) {
            run = Run(login + extra);
            QVERIFY2(run.Code == 2 && run.ErrText().contains(QLatin1String("--ca-file")),
                     qPrintable(run.Describe()));
        }
        // The same check through the variable; the message then names BREVIN_CA_FILE instead of
        // the option.
        run = Run(login, {}, {{QStringLiteral("BREVIN_CA_FILE"), notCertificate}});
        QVERIFY2(run.Code == 2 && run.ErrText().contains(QLatin1String("BREVIN_CA_FILE")),
                 qPrintable(run.Describe()));
        // Still two requests: none of the refused runs sent anything.
        QCOMPARE(server.RequestCount(), 2);
    }

    // Build servers pass the project and the prototype in the environment; options win.
    void settingsFromEnvironment()
    {
        // The token signs the runs, and the project and prototype come only from the environment.
        QMap<QString, QString> env = TokenEnv();
        env.insert(QStringLiteral("BREVIN_PROJECT"), QStringLiteral("proj-demo"));
        env.insert(QStringLiteral("BREVIN_PROTOTYPE"), QStringLiteral("proto-demo"));
        // A dry run with no --project or --prototype, so every setting has to come from the
        // variables.
        const QStringList dryRun{QStringLiteral("--json"), QStringLiteral("publish"),
                                 QStringLiteral("--port"), QString::number(FPreview->port()),
                                 QStringLiteral("--dry-run")};
        TRun run = Run(dryRun, {}, env);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["project"]), QStringLiteral("proj-demo"));
        QCOMPARE(Text(run.Object()["prototype"]["id"]), QStringLiteral("proto-demo"));

        // The prototypes command also takes its project from BREVIN_PROJECT. Its text output
        // begins with the id and a tab.
        run = Run({QStringLiteral("prototypes")}, {}, env);
        QVERIFY2(run.Code == 0 && run.OutText().startsWith(QLatin1String("proto-demo\t")),
                 qPrintable(run.Describe()));

        // --project wins over BREVIN_PROJECT; --new-prototype over BREVIN_PROTOTYPE.
        env.insert(QStringLiteral("BREVIN_PROJECT"), QStringLiteral("no-such-project"));
        // The option wins over the variable: "no-such-project" would fail if it were used.
        run = Run(dryRun + QStringList{QStringLiteral("--project"), QStringLiteral("proj-demo")},
                  {}, env);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // With --new-prototype the dry run creates nothing, so the prototype id is null, and
        // BREVIN_PROTOTYPE is not used.
        run = Run(dryRun + QStringList{QStringLiteral("--project"), QStringLiteral("proj-demo"),
                                       QStringLiteral("--new-prototype"), QStringLiteral("N")},
                  {}, env);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QVERIFY(run.Object()["prototype"]["id"].is_null());

        // With neither a prototype option nor the variable, publish is refused as usage, and the
        // message names the variable.
        env.remove(QStringLiteral("BREVIN_PROTOTYPE"));
        run = Run(dryRun, {}, env);
        QVERIFY2(run.Code == 2 && run.ErrText().contains(QLatin1String("BREVIN_PROTOTYPE")),
                 qPrintable(run.Describe()));
        QVERIFY(!UploadsSeen());
    }

    // ---- Account and lists -------------------------------------------------------------------

    void signInListAndSignOut()
    {
        // A fresh home holds no sign-in and no token is passed. This is a run-time failure (exit
        // 1), not usage.
        TRun run = Run({QStringLiteral("teams")});
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("not signed in")),
                 qPrintable(run.Describe()));

        // A wrong password fails sign-in with exit 1, and the message carries the service's own
        // text.
        run = Run({QStringLiteral("login"), QStringLiteral("--email"), StandinServer::demoEmail(),
                   QStringLiteral("--password"), QStringLiteral("wrong")});
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("sign-in failed")),
                 qPrintable(run.Describe()));
        QVERIFY2(run.ErrText().contains(QLatin1String("wrong")),
                 qPrintable(run.Describe())); // the service's text

        // The password from standard input; it never reaches the log.
        run = Run({QStringLiteral("--json"), QStringLiteral("login"), QStringLiteral("--email"),
                   StandinServer::demoEmail()},
                  StandinServer::demoPassword().toUtf8() + "\n");
        // No --password was given, so the password came from the standard input passed above.
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["email"]), StandinServer::demoEmail());
        // A successful login stores the sign-in in this file under the private config home. The
        // later commands in this test rely on it.
        QVERIFY(QFileInfo::exists(
            FHome->filePath(QStringLiteral("config/BrevinForHW/BrevinForAxure.dat"))));

        run = Run({QStringLiteral("teams")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // Text output is one line per team: id, a tab, the name.
        QVERIFY2(run.OutText().contains(QStringLiteral("team-demo\tDemo team\n")),
                 qPrintable(run.Describe()));

        run = Run({QStringLiteral("--json"), QStringLiteral("projects"), QStringLiteral("--team"),
                   QStringLiteral("team-demo")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // Projects come as a tree: folders carry "folder": true and "children". The loop looks for
        // folder-demo, then folder-inner, then proj-deep as its first child. deepFound is set only
        // when all three levels are found.
        const Json projects = run.Object()["projects"];
        QVERIFY(projects.is_array());
        bool deepFound = false;
        for (const auto &project : projects) {
            if (Text(project["id"]) != QLatin1String("folder-demo"))
                continue;
            QVERIFY(project["folder"] == Json(true));
            for (const auto &child : project["children"]) {
                if (Text(child["id"]) == QLatin1String("folder-inner"))
                    deepFound = Text(child["children"][0]["id"]) == QLatin1String("proj-deep");
            }
        }
        QVERIFY2(deepFound, qPrintable(run.Describe()));

        // Only live Axure prototypes are listed, each with its address.
        run = Run({QStringLiteral("prototypes"), QStringLiteral("--project"),
                   QStringLiteral("proj-demo")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(
            run.OutText(),
            QStringLiteral("proto-demo\tDemo prototype\t%1/app/proj-demo/prototype/proto-demo\n")
                .arg(FStandin->baseUrl()));

        // logout names the account it signed out of, and afterwards the stored sign-in no longer
        // counts.
        run = Run({QStringLiteral("logout")});
        QVERIFY2(run.Code == 0 && run.OutText().contains(StandinServer::demoEmail()),
                 qPrintable(run.Describe()));
        run = Run({QStringLiteral("teams")});
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("not signed in")),
                 qPrintable(run.Describe()));

#ifdef Q_OS_WIN
        // Logs go under the config home on Windows and under the state home elsewhere, both set by
        // Run.
        const QDir logs(FHome->filePath(QStringLiteral("config/Logs")));
#else
        const QDir logs(FHome->filePath(QStringLiteral("state/BrevinForHW/Logs")));
#endif
        // At least one log must exist, so the check below cannot pass on an empty folder.
        QVERIFY(!logs.entryList(QDir::Files).isEmpty());
        for (const QString &name : logs.entryList(QDir::Files)) {
            QFile log(logs.filePath(name));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(!log.readAll().contains(StandinServer::demoPassword().toUtf8()),
                     "the password was logged");
        }
    }

    // A token in the environment replaces the stored sign-in; --service picks the deployment.
    void tokenAndService()
    {
        // The null BREVIN_API removes the address Run would set, so --service alone names the
        // deployment. Its trailing "/" must be accepted.
        const QMap<QString, QString> env{{QStringLiteral("BREVIN_TOKEN"), FToken},
                                         {QStringLiteral("BREVIN_API"), QString()}};
        // --json after the command works as well as before it.
        TRun run = Run({QStringLiteral("--service"), FStandin->baseUrl() + QStringLiteral("/"),
                        QStringLiteral("teams"), QStringLiteral("--json")},
                       {}, env);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["teams"][0]["id"]), QStringLiteral("team-demo"));

        run = Run({QStringLiteral("teams")}, {},
                  {{QStringLiteral("BREVIN_TOKEN"), QStringLiteral("not-a-token")}});
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("cannot list the teams")),
                 qPrintable(run.Describe()));
    }

    // ---- The service refuses ---------------------------------------------------------------

    // Every failure with its kind (and the service's code where it gave one) and a message
    // that says why.
    void serviceRefuses_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        // -1 requires that the error object has no "code" key at all.
        QTest::addColumn<int>("code"); // -1: none
        const QStringList publish{QStringLiteral("publish"), QStringLiteral("--project"),
                                  QStringLiteral("proj-demo"), QStringLiteral("--prototype"),
                                  QStringLiteral("proto-demo")};
        // The HTTP status 503 comes with no code in the answer body, so the error carries none and
        // the status appears only in the message.
        QTest::newRow("teams, status 503")
            << R"({"path": "team", "status": 503})" << QStringList{"teams"}
            << "cannot list the teams: Failed to fetch team data. "
               "(http response code = 503)"
            << "service" << -1;
        // A code and message in the answer body are passed through as the error's code and
        // message.
        QTest::newRow("projects, refused")
            << R"({"path": "app/allAppAndAppSet", "code": 403, "message": "No access to this team"})"
            << QStringList{"projects", "--team", "team-demo"} << "No access to this team"
            << "service" << 403;
        QTest::newRow("prototypes, malformed")
            << R"({"path": "app/prototype/all", "malformed": true})"
            << QStringList{"prototypes", "--project", "proj-demo"} << "cannot list the prototypes"
            << "service" << -1;
        QTest::newRow("upload mode refused")
            << R"({"path": "check-axure", "code": 500, "message": "Maintenance window"})" << publish
            << "Maintenance window"
            << "service" << 500;
        // A dry run still asks the service for the upload mode, so it meets the same refusal as a
        // real publish.
        QTest::newRow("dry run, upload mode refused")
            << R"({"path": "check-axure", "code": 500, "message": "Maintenance window"})"
            << publish + QStringList{"--dry-run"} << "Maintenance window"
            << "service" << 500;
        QTest::newRow("upload refused")
            << R"({"path": "async/prototype/update-axure", "code": 1, "message": "Quota exceeded"})"
            << publish << "Quota exceeded"
            << "service" << 1;
        // A dropped connection during the upload is a network error, and the message names the
        // stage that failed.
        QTest::newRow("upload connection dropped")
            << R"({"path": "async/prototype/update-axure", "drop": true})" << publish
            << "publishing failed (uploading): Failed to upload ("
            << "network" << -1;
        QTest::newRow("task failed")
            << R"({"path": "async/prototype/get-axure", "code": 1, "message": "Processing failed"})"
            << publish << "Processing failed"
            << "service" << 1;
        QTest::newRow("new prototype refused")
            << R"({"path": "app/prototype/new-empty-axure", "code": 1, "message": "Too many prototypes"})"
            << QStringList{"publish", "--project", "proj-demo", "--new-prototype", "More"}
            << "Too many prototypes"
            << "service" << 1;
        QTest::newRow("time-out")
            << R"({"path": "team", "delayMs": 5000})"
            << QStringList{"teams", "--request-timeout", "1"}
            << "cannot list the teams: Failed to fetch team data. (Read timed out.)"
            << "network" << -1;
        QTest::newRow("refused connection")
            << "" << QStringList{"teams", "--service", "http://127.0.0.1:9"}
            << "cannot list the teams: Failed to fetch team data. (Connection refused)"
            << "network" << -1;
        // The .invalid top-level name never resolves. The resolver's text varies, so the message
        // is matched only up to the "(".
        QTest::newRow("name that does not resolve")
            << "" << QStringList{"teams", "--service", "http://no-such-host.invalid"}
            << "cannot list the teams: Failed to fetch team data. ("
            << "network" << -1;
        // "--token" here is no program option: serviceRefuses moves its value into BREVIN_TOKEN.
        QTest::newRow("token refused")
            << "" << QStringList{"teams", "--token", "not-a-token"} << "sign in again"
            << "auth" << 401;
        QTest::newRow("password refused")
            << "" << QStringList{"login", "--email", "demo@example.com", "--password", "wrong"}
            << "sign-in failed: The account or the password is wrong."
            << "auth" << 1001;
        QTest::newRow("preview gone, fingerprint")
            << "" << QStringList{"fingerprint", "--preview", "http://127.0.0.1:9"}
            << "cannot read the preview at http://127.0.0.1:9: cannot fetch"
            << "preview" << -1;
        // --port 9 is given, so serviceRefuses does not add the shared preview's port.
        QTest::newRow("preview gone, publish")
            << "" << QStringList{"publish",   "--port",      "9",         "--project",
                                 "proj-demo", "--prototype", "proto-demo"}
            << "publishing failed (checking the preview): cannot fetch"
            << "preview" << -1;
        // "SITE" is replaced with the shared preview's root address before the run.
        QTest::newRow("package into a missing folder")
            << "" << QStringList{"package", "--preview", "SITE", "--out", "/no/such/folder/a.zip"}
            << "does not exist"
            << "local" << -1;
    }

    void serviceRefuses()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(int, code);
        // The fault stays until the next init(), so it affects only this row.
        if (!fault.isEmpty())
            QVERIFY(FStandin->addFault(Json::parse(fault.toStdString())));
        // Publish rows that name no preview get the shared one, so the run reaches the fault being
        // tested.
        if (arguments.first() == QLatin1String("publish") && !arguments.contains("--port"))
            arguments << QStringLiteral("--port") << QString::number(FPreview->port());
        // The pattern is anchored, so only an argument that is exactly "SITE" is replaced.
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^SITE$")), FPreview->root());
        QMap<QString, QString> env = TokenEnv();
        // Replaces the default token with the row's own, then removes the pseudo-option and its
        // value, so the program never sees "--token".
        if (const qsizetype at = arguments.indexOf(QStringLiteral("--token")); at >= 0) {
            env.insert(QStringLiteral("BREVIN_TOKEN"), arguments.at(at + 1));
            arguments.remove(at, 2);
        }

        const TRun run = Run(QStringList{QStringLiteral("--json")} + arguments, {}, env);
        // Every row, service refusal or local failure, must end with exit code 1, not with the
        // usage code 2.
        QVERIFY2(run.Code == 1, qPrintable(run.Describe()));
        QVERIFY2(run.ErrText().contains(message), qPrintable(run.Describe()));
        const Json object = run.Object();
        QVERIFY2(object.is_object(), qPrintable(run.Describe()));
        QVERIFY(object["ok"] == Json(false));
        QCOMPARE(Text(object["error"]["kind"]), kind);
        QVERIFY(Text(object["error"]["message"]).contains(message));
        if (code < 0)
            QVERIFY2(!object["error"].contains("code"), qPrintable(run.Describe()));
        else
            QVERIFY2(object["error"]["code"] == Json(code), qPrintable(run.Describe()));
    }

    // ---- Previews ----------------------------------------------------------------------------

    void detect()
    {
        // Scans exactly one port, the preview's, so the result can be checked in full.
        TRun run = Run({QStringLiteral("--json"), QStringLiteral("detect"),
                        QStringLiteral("--first-port"), QString::number(FPreview->port()),
                        QStringLiteral("--count"), QStringLiteral("1")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const Json previews = run.Object()["previews"];
        QVERIFY(previews.size() == 1);
        QCOMPARE(Text(previews[0]["url"]), FPreview->root());
        // The name is the --file-name given to the preview in initTestCase.
        QCOMPARE(Text(previews[0]["name"]), QStringLiteral("Shop.rp"));

        // The stand-in answers on its port, but it is no preview.
        run = Run({QStringLiteral("detect"), QStringLiteral("--first-port"),
                   QString::number(FStandin->port()), QStringLiteral("--count"),
                   QStringLiteral("1")});
        QVERIFY2(run.Code == 0 && run.Out.isEmpty(), qPrintable(run.Describe()));
        QVERIFY(run.ErrText().contains(QLatin1String("No running preview")));
    }

    void fingerprintAndPackage()
    {
        // A trailing "/" on the address is accepted.
        TRun run = Run({QStringLiteral("fingerprint"), QStringLiteral("--preview"),
                        FPreview->root() + QLatin1Char('/')});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // The first line is a 32-digit uppercase hex hash, then one line per page in index order:
        // name, tab, 64-digit uppercase hex.
        const QStringList lines = run.OutText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + FPages.size());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(lines[0]).hasMatch());
        for (int i = 0; i < FPages.size(); ++i) {
            const QStringList fields = lines[i + 1].split(QLatin1Char('\t'));
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[0], FPages[i]);
            QVERIFY(
                QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(fields[1]).hasMatch());
        }

        // The full package of a real prototype (the base of its next patch) stays as it is.
        const QString kept = TempDir() + QStringLiteral("/proto-keep_upload.zip");
        {
            // Stands in for the last full package of proto-keep in the temp folder, where
            // publishing keeps it. It must be untouched after the package run.
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the last full package");
        }
        const QString out = FHome->filePath(QStringLiteral("site.zip"));
        // No service at all: a package needs none.
        run = Run({QStringLiteral("--json"), QStringLiteral("package"), QStringLiteral("--preview"),
                   FPreview->root(), QStringLiteral("--out"), out, QStringLiteral("--prototype"),
                   QStringLiteral("proto-keep")},
                  {}, {{QStringLiteral("BREVIN_API"), QStringLiteral("http://127.0.0.1:9")}});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const Json object = run.Object();
        QCOMPARE(Text(object["package"]["path"]), out);
        QCOMPARE(object["package"]["size"].get<qint64>(), QFileInfo(out).size());
        QCOMPARE(Names(object["pages"]), FPages);
        // The package's pageClientHash equals the first line of the fingerprint above.
        QCOMPARE(Text(object["pageClientHash"]), lines[0]);

        QFile zip(out);
        QVERIFY(zip.open(QIODevice::ReadOnly));
        const QByteArray bytes = zip.readAll();
        const QStringList entries = TZipPackage::ReadEntryNames(bytes);
        QVERIFY(entries.contains(QStringLiteral("start.html")));
        QVERIFY(entries.contains(QStringLiteral("data/document.js")));
        QVERIFY(
            entries.contains(QStringLiteral("files/") + FPages[0] + QStringLiteral("/data.js")));
        const QByteArray manifest =
            TZipPackage::ReadEntry(bytes, QStringLiteral("info.xml")).value_or(QByteArray());
        QVERIFY2(manifest.contains("projectID=\"proto-keep\""), manifest.constData());

        // Writing to --out must leave the prototype's stored full package as it was, and must
        // write no prototype.xml into the config.
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), QByteArray("the last full package"));
        QVERIFY(!QFileInfo::exists(
            FHome->filePath(QStringLiteral("config/BrevinForHW/prototype.xml"))));

        // An unreachable preview is a run-time failure (exit 1).
        run = Run({QStringLiteral("fingerprint"), QStringLiteral("--preview"),
                   QStringLiteral("http://127.0.0.1:9")});
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("cannot read the preview")),
                 qPrintable(run.Describe()));
    }

    // A folder of generated HTML, served by brevin-publish itself, reads exactly like the same
    // folder behind a static preview server.
    void publishFolder()
    {
        // Any fixture folder that holds data/document.js counts as a site, and the first one is
        // used. Without one the test is skipped.
        const QDir fixtures(TestPaths::fixturesDir());
        QStringList sites;
        for (const QString &name : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fixtures.filePath(name + QStringLiteral("/data/document.js"))).isFile())
                sites << fixtures.filePath(name);
        }
        if (sites.isEmpty())
            QSKIP("no fixtures in ../shared/fixtures");
        const QString site = sites.first();
        PreviewServer preview;
        QVERIFY2(preview.start(site), qPrintable(preview.errorString()));

        // The same site read over HTTP and read from disk must give the same hash and the same
        // page list.
        TRun byServer = Run({QStringLiteral("--json"), QStringLiteral("fingerprint"),
                             QStringLiteral("--preview"), preview.root()});
        TRun byFolder = Run({QStringLiteral("--json"), QStringLiteral("fingerprint"),
                             QStringLiteral("--dir"), site});
        QVERIFY2(byServer.Code == 0, qPrintable(byServer.Describe()));
        QVERIFY2(byFolder.Code == 0, qPrintable(byFolder.Describe()));
        QCOMPARE(Text(byFolder.Object()["pageClientHash"]),
                 Text(byServer.Object()["pageClientHash"]));
        QVERIFY(byFolder.Object()["pages"] == byServer.Object()["pages"]);
        // The folder as the platform names it (with its drive on Windows).
        QCOMPARE(Text(byFolder.Object()["dir"]), QFileInfo(site).absoluteFilePath());
        const QString hash = Text(byFolder.Object()["pageClientHash"]);

        const QString fromServer = FHome->filePath(QStringLiteral("server.zip"));
        const QString fromFolder = FHome->filePath(QStringLiteral("folder.zip"));
        byServer = Run({QStringLiteral("package"), QStringLiteral("--preview"), preview.root(),
                        QStringLiteral("--out"), fromServer});
        byFolder = Run({QStringLiteral("package"), QStringLiteral("--dir"), site,
                        QStringLiteral("--out"), fromFolder});
        QVERIFY2(byServer.Code == 0, qPrintable(byServer.Describe()));
        QVERIFY2(byFolder.Code == 0, qPrintable(byFolder.Describe()));
        // Entry names are sorted before comparing, so only the set of entries has to match, not
        // their order in the archive.
        QStringList serverEntries = TZipPackage::ReadEntryNames(ReadFile(fromServer));
        QStringList folderEntries = TZipPackage::ReadEntryNames(ReadFile(fromFolder));
        serverEntries.sort();
        folderEntries.sort();
        QVERIFY(!folderEntries.isEmpty());
        QCOMPARE(folderEntries, serverEntries);

        // The publish flow with a folder: the dry run asks the service for the mode.
        const TRun run = Run({QStringLiteral("--json"), QStringLiteral("publish"),
                              QStringLiteral("--dir"), site, QStringLiteral("--project"),
                              QStringLiteral("proj-demo"), QStringLiteral("--new-prototype"),
                              QStringLiteral("Folder"), QStringLiteral("--dry-run")},
                             {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["pageClientHash"]), hash);
        QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
    }

    // A folder that is not a preview is wrong usage, said plainly.
    void folderNotAPreview_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("message");
        // Names of empty files to create, separated by spaces, and the part of the message
        // expected. An empty folder reports start.html, so start.html is checked before
        // data/document.js.
        QTest::newRow("empty") << ""
                               << "no start.html";
        QTest::newRow("no document") << "start.html"
                                     << "no data/document.js";
        QTest::newRow("no start page") << "data/document.js"
                                       << "no start.html";
    }
    void folderNotAPreview()
    {
        QFETCH(QString, files);
        QFETCH(QString, message);
        const QString folder = FHome->filePath(QStringLiteral("not-a-preview"));
        QVERIFY(QDir().mkpath(folder));
        // Creates each listed file empty, with its folders; only whether a file exists matters
        // here.
        for (const QString &name : files.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + name).absolutePath()));
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // fingerprint and publish must refuse the same folder alike, even when publish has a token
        // and a prototype.
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("fingerprint"), QStringLiteral("--dir"), folder},
              QStringList{QStringLiteral("publish"), QStringLiteral("--dir"), folder,
                          QStringLiteral("--project"), QStringLiteral("proj-demo"),
                          QStringLiteral("--prototype"), QStringLiteral("proto-demo")}}) {
            const TRun run = Run(QStringList{QStringLiteral("--json")} + arguments, {}, TokenEnv());
            // A folder that is no preview is usage (exit 2), never a run-time failure.
            QVERIFY2(run.Code == 2, qPrintable(run.Describe()));
            QVERIFY2(run.ErrText().contains(QStringLiteral("is not an Axure preview: it has ") +
                                            message),
                     qPrintable(run.Describe()));
            QCOMPARE(Text(run.Object()["error"]["kind"]), QStringLiteral("usage"));
        }
        QVERIFY(!UploadsSeen());
    }

    // ---- Publishing --------------------------------------------------------------------------

    // Full, unchanged, patch, unchanged again: what each publish reports, and what the
    // stand-in then serves at the printed address.
    void publishFlow()
    {
        // The steps below share this test's home: the second publish needs the full package the
        // first one left in TempDir(), so they cannot be split across test functions.
        const QStringList prototype{QStringLiteral("--prototype"), QStringLiteral("proto-demo")};

        // A dry run asks for the mode and uploads nothing.
        TRun run =
            Run(PublishArgs(prototype + QStringList{QStringLiteral("--dry-run")}), {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        Json object = run.Object();
        QVERIFY(object["dryRun"] == Json(true));
        QCOMPARE(Text(object["mode"]), QStringLiteral("full"));
        QCOMPARE(Names(object["changedPages"]), FPages);
        QVERIFY(object["package"].is_null());
        QVERIFY(!UploadsSeen());

        run = Run(PublishArgs(prototype), {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        object = run.Object();
        QCOMPARE(Text(object["mode"]), QStringLiteral("full"));
        QCOMPARE(Names(object["changedPages"]), FPages);
        QVERIFY(Names(object["deletedPages"]).isEmpty());
        // A full publish writes <prototype>_upload.zip and returns a task key and the prototype's
        // address.
        QVERIFY(Text(object["package"]["path"]).endsWith(QLatin1String("proto-demo_upload.zip")));
        QVERIFY(object["package"]["size"].get<qint64>() > 0);
        QVERIFY(!Text(object["taskKey"]).isEmpty());
        const QString address = Text(object["address"]);
        QCOMPARE(address,
                 FStandin->baseUrl() + QStringLiteral("/app/proj-demo/prototype/proto-demo"));
        QCOMPARE(FetchURL(address, false),
                 FetchURL(FPreview->root() + QStringLiteral("/start.html"), false));
        const QString page = QStringLiteral("/files/") + FPages[3] + QStringLiteral("/data.js");
        QCOMPARE(FetchURL(address + page, false), FetchURL(FPreview->root() + page, false));

        // Unchanged: nothing goes up. Text output this time.
        FStandin->clearRequests();
        // The same prototype by --preview instead of --port, with text output: nothing has
        // changed, so mode "none" and nothing goes up.
        run = Run(QStringList{QStringLiteral("publish"), QStringLiteral("--preview"),
                              FPreview->root(), QStringLiteral("--project"),
                              QStringLiteral("proj-demo")} +
                      prototype,
                  {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QVERIFY2(run.OutText().startsWith(
                     QStringLiteral("mode: none\nchanged pages: 0\ndeleted pages: 0\naddress: ") +
                     address + QLatin1Char('\n')),
                 qPrintable(run.Describe()));
        // Progress goes to standard error, keeping standard output for the result.
        QVERIFY2(run.ErrText().contains(QLatin1String("Checking the preview")),
                 qPrintable(run.Describe()));
        QVERIFY(!UploadsSeen());

        // One page edited, one removed: a patch with exactly those.
        QString error;
        // Regenerates the site with page 1 edited and page 2 removed. The preview serves the same
        // folder, so the next run sees the change.
        QVERIFY2(GenerateSite(FSite, 6, 11,
                              {QStringLiteral("--edit"), QStringLiteral("1"),
                               QStringLiteral("--remove"), QStringLiteral("2")},
                              nullptr, &error),
                 qPrintable(error));
        run =
            Run(PublishArgs(prototype + QStringList{QStringLiteral("--dry-run")}), {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        object = run.Object();
        // Against the base from the full publish, only the edited and the removed page are listed,
        // and the mode is "patch".
        QCOMPARE(Text(object["mode"]), QStringLiteral("patch"));
        QCOMPARE(Names(object["changedPages"]), QStringList{FPages[1]});
        QCOMPARE(Names(object["deletedPages"]), QStringList{FPages[2]});
        QVERIFY(!UploadsSeen());

        run = Run(PublishArgs(prototype), {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        object = run.Object();
        QCOMPARE(Text(object["mode"]), QStringLiteral("patch"));
        QCOMPARE(Names(object["changedPages"]), QStringList{FPages[1]});
        QCOMPARE(Names(object["deletedPages"]), QStringList{FPages[2]});
        QVERIFY(Text(object["package"]["path"]).endsWith(QLatin1String("proto-demo_patch.zip")));
        const QString edited = QStringLiteral("/files/") + FPages[1] + QStringLiteral("/data.js");
        QCOMPARE(FetchURL(address + edited, false), FetchURL(FPreview->root() + edited, false));

        // Right after the patch nothing differs, so the mode is "none" again.
        run = Run(PublishArgs(prototype), {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("none"));

        // A base that cannot be read: a dry run says a full package would go up and changes
        // no file; the publish then sends the full package.
        {
            // A truncated info.xml makes the base unreadable, and page 4 is edited so there is
            // something to send. The dry run must fall back to "full" and leave both files as they
            // were; the real publish then sends a full package.
            const QString base = TempDir() + QStringLiteral("/proto-demo_upload.info.xml");
            const QString full = TempDir() + QStringLiteral("/proto-demo_upload.zip");
            QVERIFY(GenerateSite(FSite, 6, 11, {QStringLiteral("--edit"), QStringLiteral("4")},
                                 nullptr, &error));
            QFile file(base);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<Axure><project");
            file.close();
            const QByteArray fullBefore = ReadFile(full);
            run = Run(PublishArgs(prototype + QStringList{QStringLiteral("--dry-run")}), {},
                      TokenEnv());
            QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
            QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
            QCOMPARE(ReadFile(base), QByteArray("<Axure><project"));
            QVERIFY(ReadFile(full) == fullBefore);
            run = Run(PublishArgs(prototype), {}, TokenEnv());
            QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
            QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
        }

        // The preview is gone: the publish ends with an error instead of waiting.
        run = Run({QStringLiteral("publish"), QStringLiteral("--port"), QStringLiteral("9"),
                   QStringLiteral("--project"), QStringLiteral("proj-demo"),
                   QStringLiteral("--prototype"), QStringLiteral("proto-demo")},
                  {}, TokenEnv());
        // Port 9 has no preview, so the publish fails at once while checking it.
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("checking the preview")),
                 qPrintable(run.Describe()));

        // Regenerates the site with no flags, undoing the edits above for the tests that come
        // after this one.
        QVERIFY(GenerateSite(FSite, 6, 11, {}, nullptr,
                             &error)); // the site as the other tests expect it
    }

    void newPrototypeAndTimeout()
    {
        // Not listed (archived / another kind) or unknown: refused before anything goes up.
        for (const char *id : {"proto-archived", "proto-doc", "no-such-prototype"}) {
            const TRun run = Run(PublishArgs({QStringLiteral("--prototype"), QLatin1String(id)}),
                                 {}, TokenEnv());
            QVERIFY2(run.Code == 1 &&
                         run.ErrText().contains(QLatin1String("has no Axure prototype")),
                     qPrintable(run.Describe()));
        }
        QVERIFY(!UploadsSeen());

        // A dry run for a new prototype creates nothing.
        TRun run = Run(PublishArgs({QStringLiteral("--new-prototype"),
                                    QStringLiteral("From the CLI"), QStringLiteral("--dry-run")}),
                       {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
        run = Run({QStringLiteral("prototypes"), QStringLiteral("--project"),
                   QStringLiteral("proj-demo")},
                  {}, TokenEnv());
        QVERIFY2(!run.OutText().contains(QLatin1String("From the CLI")),
                 qPrintable(run.Describe()));

        // The real run creates the prototype, and its new id then appears in the list, followed by
        // its name.
        run = Run(PublishArgs({QStringLiteral("--new-prototype"), QStringLiteral("From the CLI")}),
                  {}, TokenEnv());
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const QString id = Text(run.Object()["prototype"]["id"]);
        QVERIFY(!id.isEmpty());
        QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
        run = Run({QStringLiteral("prototypes"), QStringLiteral("--project"),
                   QStringLiteral("proj-demo")},
                  {}, TokenEnv());
        QVERIFY2(run.OutText().contains(id + QStringLiteral("\tFrom the CLI\t")),
                 qPrintable(run.Describe()));

        // The service keeps processing: --timeout ends the wait with the task key.
        QVERIFY(FStandin->setSettings({{"polls", 1000}}));
        run = Run(PublishArgs({QStringLiteral("--new-prototype"), QStringLiteral("Slow"),
                               QStringLiteral("--timeout"), QStringLiteral("2")}),
                  {}, TokenEnv());
        QVERIFY(FStandin->setSettings({{"polls", 1}}));
        QVERIFY2(run.Code == 1 && run.ErrText().contains(QLatin1String("within 2 seconds")),
                 qPrintable(run.Describe()));
        // Ending on the timeout still reports the task key and the mode.
        QVERIFY(!Text(run.Object()["taskKey"]).isEmpty());
        QCOMPARE(Text(run.Object()["mode"]), QStringLiteral("full"));
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPublishCli)
#include "TestPublishCli.moc"
