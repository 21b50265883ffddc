// A release carries its deployment: brevin-publish configured and built with a deployment file
// (cli/DeploymentBuild, through cmake/BrevinRelease.cmake as a release build does it) talks to
// that deployment with its signing secret when no service.property and no BREVIN_ variable
// say otherwise, names it in --version, and carries the secret only as the scrambled table.
// The user's file and the environment still override it.

#include "Model/BrevinModel.h"
#include "support/CliRun.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace
{

QString Text(const Json &AValue)
{
    return AValue.is_string() ? QString::fromStdString(AValue.get<std::string>()) : QString();
}

// 40 random lower-case letters and digits: a signing secret no other build carries.
QString RandomSecret()
{
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString secret;
    for (int i = 0; i < 40; ++i)
        secret.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return secret;
}

bool WriteText(const QString &APath, const QString &AText)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile file(APath);
    return file.open(QIODevice::WriteOnly) && file.write(AText.toUtf8()) >= 0;
}

struct TProcessRun {
    int Code = -1;
    QString Output;
};

TProcessRun RunProgram(const QString &AProgram, const QStringList &AArguments, int ATimeoutMSec)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(AProgram, AArguments);
    TProcessRun run;
    if (!process.waitForFinished(ATimeoutMSec)) {
        process.kill();
        process.waitForFinished(5000);
        run.Output = QStringLiteral("(did not end within %1 ms) ").arg(ATimeoutMSec);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.Code = process.exitCode();
    }
    run.Output += QString::fromUtf8(process.readAll());
    return run;
}

} // namespace

class TestDeploymentBuild : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FWork;
    std::unique_ptr<StandinServer> FStandin;
    QString FSecret;
    QString FProgram;

    QString Path(const QString &AName) const { return FWork->filePath(AName); }

    // The built program with an empty home: no service.property, no BREVIN_ variable.
    TCliRun Run(const QStringList &AArguments, const QMap<QString, QString> &AEnvironment = {})
    {
        TCliRunOptions options;
        options.Program = FProgram;
        options.Environment.insert(TestPaths::configHomeVariable(), Path(QStringLiteral("config")));
        options.Environment.insert(QStringLiteral("XDG_STATE_HOME"), Path(QStringLiteral("state")));
        for (const QString &name : TestPaths::tempVariables())
            options.Environment.insert(name, Path(QStringLiteral("tmp")));
        for (auto it = AEnvironment.cbegin(); it != AEnvironment.cend(); ++it)
            options.Environment.insert(it.key(), it.value());
        return RunPublishCli(AArguments, options);
    }

    TCliRun Login(const QMap<QString, QString> &AEnvironment = {})
    {
        return Run({QStringLiteral("--json"), QStringLiteral("login"), QStringLiteral("--email"),
                    StandinServer::demoEmail(), QStringLiteral("--password"),
                    StandinServer::demoPassword()},
                   AEnvironment);
    }

private slots:
    void initTestCase()
    {
        FWork = std::make_unique<QTemporaryDir>();
        QVERIFY(FWork->isValid());
        QDir().mkpath(Path(QStringLiteral("tmp")));
        FSecret = RandomSecret();
        FStandin =
            std::make_unique<StandinServer>(QStringList{QStringLiteral("--secret"), FSecret});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));

        // The form of service.property: comments, spaces and a trailing "/" are allowed.
        const QString deployment = Path(QStringLiteral("deployment.property"));
        QVERIFY(WriteText(deployment, QStringLiteral("; the deployment of this test\n"
                                                     "name = Test deployment \u8bd5\u9a8c\n"
                                                     "api = %1/\n"
                                                     "sign.secret = %2\n"
                                                     "cn.mail =\n")
                                          .arg(FStandin->baseUrl(), FSecret)));
        const QString build = Path(QStringLiteral("build"));
        const TProcessRun configure = RunProgram(
            QStringLiteral(BREVIN_CMAKE_COMMAND),
            {QStringLiteral("-C"),
             TestPaths::binaryDir() + QStringLiteral("/DeploymentBuild/InitialCache.cmake"),
             QStringLiteral("-S"),
             TestPaths::sourceDir() + QStringLiteral("/tests/cli/DeploymentBuild"),
             QStringLiteral("-B"), build, QStringLiteral("-G"),
             QStringLiteral(BREVIN_CMAKE_GENERATOR),
             QStringLiteral("-DBREVIN_DEPLOYMENT_FILE=") + deployment},
            300000);
        QVERIFY2(configure.Code == 0, qPrintable(configure.Output));
        const TProcessRun make = RunProgram(QStringLiteral(BREVIN_CMAKE_COMMAND),
                                            {QStringLiteral("--build"), build}, 600000);
        QVERIFY2(make.Code == 0, qPrintable(make.Output));
        FProgram = build + QStringLiteral("/bin/brevin-publish");
    }

    // Without a service.property or a BREVIN_ variable, the program signs in at the built-in
    // deployment (a private one: its API below /apiforapp/v1/) with the built-in secret,
    // which the stand-in checks.
    void talksToItsDeployment()
    {
        FStandin->clearRequests();
        const TCliRun login = Login();
        QVERIFY2(login.Code == 0, qPrintable(login.Describe()));
        const TCliRun teams = Run({QStringLiteral("--json"), QStringLiteral("teams")});
        QVERIFY2(teams.Code == 0, qPrintable(teams.Describe()));
        QVERIFY2(teams.OutText().contains(QLatin1String("team-demo")),
                 qPrintable(teams.Describe()));
        QStringList paths;
        for (const Json &request : FStandin->requests())
            paths.append(Text(request["path"]));
        QVERIFY2(paths.contains(QStringLiteral("/apiforapp/v1/user/signin")) &&
                     paths.contains(QStringLiteral("/apiforapp/v1/team")),
                 qPrintable(paths.join(QLatin1Char(' '))));
    }

    // --version names the deployment (its "name"); the version is the build's.
    void versionNamesIt()
    {
        TCliRun run = Run({QStringLiteral("--version")});
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(run.OutText(),
                 QStringLiteral("brevin-publish %1\ndeployment: Test deployment \u8bd5\u9a8c\n")
                     .arg(QLatin1String(BrevinClient::PluginVersion)));
        run = Run({QStringLiteral("--version"), QStringLiteral("--json")});
        QCOMPARE(Text(run.Object()["deployment"]), QStringLiteral("Test deployment \u8bd5\u9a8c"));
    }

    // The secret is in neither the program nor the generated source as text (8-bit or UTF-16).
    void secretIsNoText()
    {
        for (const QString &file :
             {FProgram, Path(QStringLiteral("build/generated/BrevinDeployment.cpp"))}) {
            const QByteArray bytes = ReadFile(file);
            QVERIFY2(!bytes.isEmpty(), qPrintable(file));
            QVERIFY2(!bytes.contains(FSecret.toLatin1()), qPrintable(file));
            const QByteArray utf16(reinterpret_cast<const char *>(FSecret.utf16()),
                                   FSecret.size() * 2);
            QVERIFY2(!bytes.contains(utf16), qPrintable(file));
        }
    }

    // The user's service.property overrides the deployment, and the environment the file
    // (the stand-in refuses a request signed with another secret).
    void fileAndEnvironmentOverrideIt_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("kind"); // empty: the sign-in succeeds

        // Port 9 (discard) has no listener on the loopback address.
        const QString nowhere = QStringLiteral("http://127.0.0.1:9");
        QTest::newRow("file: another address") << "api=" + nowhere << QStringList() << "network";
        QTest::newRow("environment over the file")
            << "api=" + nowhere << QStringList{"BREVIN_API=" + FStandin->baseUrl()} << QString();
        QTest::newRow("environment: another secret")
            << QString() << QStringList{"BREVIN_SIGN_SECRET=" + QString(40, QLatin1Char('x'))}
            << "service";
    }

    void fileAndEnvironmentOverrideIt()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, environment);
        QFETCH(QString, kind);
        const QString property = Path(QStringLiteral("config/BrevinForHW/config/service.property"));
        QFile::remove(property);
        if (!file.isEmpty())
            QVERIFY(WriteText(property, file + QLatin1Char('\n')));
        QMap<QString, QString> env;
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // A signed call, with a token of the stand-in in place of a sign-in.
        env.insert(QStringLiteral("BREVIN_TOKEN"), FStandin->issueToken());
        const TCliRun run = Run({QStringLiteral("--json"), QStringLiteral("teams")}, env);
        QFile::remove(property);
        if (kind.isEmpty()) {
            QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        } else {
            QVERIFY2(run.Code == 1, qPrintable(run.Describe()));
            QCOMPARE(Text(run.Object()["error"]["kind"]), kind);
        }
    }

    // A file that cannot be built in stops the build with a message that names the line and
    // never shows the secret.
    void refusesWhatCannotBeBuiltIn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown key") << "cn.apii=http://x"
                                     << "2: unknown key \"cn.apii\"";
        QTest::newRow("no =") << "api http://x"
                              << "2: no key=value";
        QTest::newRow("no scheme") << "cn.web=cn.example"
                                   << "2: cn.web must be an http";
        QTest::newRow("short secret") << "sign.secret=" + QString(39, QLatin1Char('s'))
                                      << "2: sign.secret must have 40 characters, not 39";
        QTest::newRow("upper case") << "sign.secret=" + QString(39, QLatin1Char('s')) + "S"
                                    << "2: sign.secret cannot hold upper-case letters";
    }

    void refusesWhatCannotBeBuiltIn()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QString file = Path(QStringLiteral("bad.property"));
        QVERIFY(WriteText(file, QStringLiteral("name=bad\n") + text + QLatin1Char('\n')));
        const TProcessRun run =
            RunProgram(QStringLiteral(BREVIN_PYTHON),
                       {TestPaths::sourceDir() + QStringLiteral("/cmake/BrevinDeployment.py"),
                        QStringLiteral("--out"), Path(QStringLiteral("bad.cpp")),
                        QStringLiteral("--deployment"), file},
                       60000);
        QCOMPARE(run.Code, 1);
        QVERIFY2(run.Output.contains(message), qPrintable(run.Output));
        QVERIFY2(!run.Output.contains(QString(39, QLatin1Char('s'))), qPrintable(run.Output));
        QVERIFY(!QFile::exists(Path(QStringLiteral("bad.cpp"))));
    }

    void cleanupTestCase() { FStandin.reset(); }
};

QTEST_GUILESS_MAIN(TestDeploymentBuild)
#include "TestDeploymentBuild.moc"
