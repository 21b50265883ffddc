// What a publish of brevin-publish may put on the service, against brevin-standin and
// brevin-preview, and what a stop leaves behind:
//
//   a server without a preview behind it     exit 1, error kind "preview" naming what was
//     (an empty folder, no project index,      missing; nothing uploaded, every stored file
//     an index that lists no page)              kept, the prototype still served whole
//   two temporary folders, one configuration  a patch is only made against the base of the
//     folder (full from A, edit, full from B,   full package the service confirmed last: the
//     undo the edit, publish from A)             publish from A goes up in full and the
//                                                service serves the undone page
//   SIGINT or SIGTERM while the upload-mode   the publish ends within seconds (the fault
//     check or the preview is held back          would hold it for minutes), exit 1,
//                                                "cancelled"; every stored file kept and no
//                                                spool folder or partial file left
//   a spool folder of a killed run            removed at the next start; one in use is kept

#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/ZipPackage.h"
#include "support/CliRun.h"
#include "support/PreviewServer.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using Json = nlohmann::ordered_json;

namespace
{

using TFiles = QMap<QString, QByteArray>;

QString Text(const Json &AValue)
{
    return AValue.is_string() ? QString::fromStdString(AValue.get<std::string>()) : QString();
}

bool WriteText(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(AData) == AData.size();
}

} // namespace

class TestPublishIntegrity : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<StandinServer> FStandin;
    PreviewServer FPreview;
    QTemporaryDir FSites;
    QString FSite;
    int FPreviewPort = 0;

    QString ConfigHome() const { return FHome->filePath(QStringLiteral("config")); }
    QString AppData() const { return ConfigHome() + QStringLiteral("/BrevinForHW"); }
    QString TempDir(const QString &AName = QStringLiteral("tmp")) const
    {
        return FHome->filePath(AName);
    }

    // The environment of a run: its own configuration and temporary folder, the stand-in,
    // a token.
    QMap<QString, QString> Environment(const QString &ATemp) const
    {
        return {{QStringLiteral("XDG_CONFIG_HOME"), ConfigHome()},
                {QStringLiteral("APPDATA"), ConfigHome()},
                {QStringLiteral("XDG_STATE_HOME"), FHome->filePath(QStringLiteral("state"))},
                {QStringLiteral("TMPDIR"), ATemp},
                {QStringLiteral("TMP"), ATemp},
                {QStringLiteral("TEMP"), ATemp},
                {QStringLiteral("BREVIN_API"), FStandin->baseUrl()},
                {QStringLiteral("BREVIN_TOKEN"), FStandin->issueToken()}};
    }

    QStringList PublishArgs() const
    {
        return {QStringLiteral("--json"),      QStringLiteral("publish"),
                QStringLiteral("--port"),      QString::number(FPreviewPort),
                QStringLiteral("--project"),   QStringLiteral("proj-demo"),
                QStringLiteral("--prototype"), QStringLiteral("proto-demo")};
    }

    TCliRun Publish(const QString &ATemp)
    {
        TCliRunOptions options;
        options.Environment = Environment(ATemp);
        options.TimeoutMSec = 120000;
        return RunPublishCli(PublishArgs(), options);
    }

    static QString Mode(const TCliRun &ARun) { return Text(ARun.Object()["mode"]); }

    bool StartPreview(const QString &AFolder, const QStringList &AArguments = {})
    {
        FPreview.stop();
        QStringList args{QStringLiteral("--file-name"), QStringLiteral("Shop.rp")};
        if (FPreviewPort > 0)
            args << QStringLiteral("--port") << QString::number(FPreviewPort);
        if (!FPreview.start(AFolder, args + AArguments)) {
            qWarning().noquote() << FPreview.errorString();
            return false;
        }
        FPreviewPort = FPreview.port();
        return true;
    }

    bool Generate(const QStringList &AArguments = {})
    {
        QString error;
        const bool ok = GenerateSite(FSite, 5, 31, AArguments, nullptr, &error);
        if (!ok)
            qWarning().noquote() << error;
        return ok;
    }

    // What the stand-in serves of the published prototype at AName.
    QByteArray Served(const QString &AName) const
    {
        try {
            return FetchURL(FStandin->baseUrl() +
                                QStringLiteral("/app/proj-demo/prototype/proto-demo/") + AName,
                            false);
        } catch (const std::exception &e) {
            return QByteArray("<") + e.what() + '>';
        }
    }

    // Files below the application-data folder and the temporary folders, without the
    // profile, which every run saves anew with fresh encryption.
    TFiles StoredFiles() const
    {
        TFiles files = FilesBelow({AppData(), TempDir(), TempDir(QStringLiteral("tmpB"))});
        files.remove(AppData() + QStringLiteral("/BrevinForAxure.dat"));
        return files;
    }

    static QString FirstDifference(const TFiles &ABefore, const TFiles &AAfter)
    {
        for (auto it = ABefore.cbegin(); it != ABefore.cend(); ++it)
            if (AAfter.value(it.key(), QByteArray("<gone>")) != it.value())
                return it.key() + QStringLiteral(" changed or gone");
        for (auto it = AAfter.cbegin(); it != AAfter.cend(); ++it)
            if (!ABefore.contains(it.key()))
                return it.key() + QStringLiteral(" was left");
        return QString();
    }

private slots:
    void initTestCase()
    {
        const QString program = TestPaths::program(QStringLiteral("brevin-publish"));
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));
        FSite = FSites.filePath(QStringLiteral("site"));
    }

    void init()
    {
        FHome = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome->isValid());
        for (const QString &dir : {ConfigHome(), TempDir(), TempDir(QStringLiteral("tmpB"))})
            QVERIFY(QDir().mkpath(dir));
        FStandin = std::make_unique<StandinServer>(
            QStringList{QStringLiteral("--polls"), QStringLiteral("1")});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
        QDir(FSite).removeRecursively();
        QVERIFY(Generate());
        FPreviewPort = 0;
        QVERIFY(StartPreview(FSite));
    }

    void cleanup()
    {
        FPreview.stop();
        FStandin.reset();
    }

    void unreadablePreviewIsNeverPublished_data()
    {
        QTest::addColumn<QStringList>("files"); // name=content of the folder served instead
        QTest::addColumn<QString>("cause");
        QTest::newRow("an empty folder")
            << QStringList{} << "/start.html: http response code = 404";
        QTest::newRow("no project index") << QStringList{"start.html=<html></html>"}
                                          << "/data/document.js: http response code = 404";
        QTest::newRow("an index without pages")
            << QStringList{"start.html=<html></html>", "data/document.js=var a = 1;"}
            << "/data/document.js it lists no page";
    }

    // The preview's server answers, but not with a preview (a build script rewrites the
    // folder, a wrong port): nothing goes up, the prototype stays as it was.
    void unreadablePreviewIsNeverPublished()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, cause);
        TCliRun run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        const QByteArray start = Served(QStringLiteral("start.html"));
        QVERIFY(!start.isEmpty());
        const TFiles before = StoredFiles();
        const int uploads = FStandin->requestCount(QStringLiteral("update-axure"));

        const QString broken = FSites.filePath(QStringLiteral("broken"));
        QDir(broken).removeRecursively();
        QVERIFY(QDir().mkpath(broken));
        for (const QString &file : files)
            QVERIFY(WriteText(broken + QLatin1Char('/') + file.section(QLatin1Char('='), 0, 0),
                              file.section(QLatin1Char('='), 1).toUtf8()));
        QVERIFY(StartPreview(broken));
        run = Publish(TempDir());
        QVERIFY2(run.Code == 1, qPrintable(run.Describe()));
        const Json error = run.Object()["error"];
        QCOMPARE(Text(error["kind"]), QStringLiteral("preview"));
        QVERIFY2(Text(error["message"]).contains(FPreview.root() + cause),
                 qPrintable(run.Describe()));
        QCOMPARE(FStandin->requestCount(QStringLiteral("update-axure")), uploads);
        const QString changed = FirstDifference(before, StoredFiles());
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
        QCOMPARE(Served(QStringLiteral("start.html")), start);
    }

    // One configuration folder (the confirmed base hash) and two temporary folders (the
    // packages and their bases), as the window and a service's watch or two build agents
    // have them: a patch is never made against a base the service no longer holds.
    void basesOfAnotherTemporaryFolder()
    {
        const QString tmpB = TempDir(QStringLiteral("tmpB"));
        TCliRun run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        const QStringList pages = QDir(FSite + QStringLiteral("/files"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QVERIFY(pages.size() == 5);
        const QString data = QStringLiteral("files/") + pages[2] + QStringLiteral("/data.js");
        const QByteArray original = ReadFile(FSite + QLatin1Char('/') + data);
        QVERIFY(!original.isEmpty());

        QVERIFY(WriteText(FSite + QLatin1Char('/') + data, original + "\n// edited\n"));
        run = Publish(tmpB);
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        QCOMPARE(Served(data), original + "\n// edited\n");

        // Undone: the service holds the edit, the first folder's base does not.
        QVERIFY(WriteText(FSite + QLatin1Char('/') + data, original));
        run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        QCOMPARE(Served(data), original);
        run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("none"), qPrintable(run.Describe()));
        // The other folder's base is now the stale one.
        QVERIFY(WriteText(FSite + QLatin1Char('/') + data, original + "\n// again\n"));
        run = Publish(tmpB);
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        QCOMPARE(Served(data), original + "\n// again\n");
    }

    void stopIsPrompt_data()
    {
        QTest::addColumn<QString>("held"); // "check": the upload-mode check; "preview"
        QTest::addColumn<int>("signal");
#ifdef Q_OS_UNIX
        QTest::newRow("SIGINT, check held") << "check" << int(SIGINT);
        QTest::newRow("SIGTERM, check held") << "check" << int(SIGTERM);
        QTest::newRow("SIGINT, preview stalls") << "preview" << int(SIGINT);
        QTest::newRow("SIGTERM, preview stalls mid-crawl") << "crawl" << int(SIGTERM);
#endif
    }

    // A stop aborts the work under way instead of waiting for it: within seconds, although
    // the fault holds the publish for minutes.
    void stopIsPrompt()
    {
#ifndef Q_OS_UNIX
        QSKIP("a console program on Windows is stopped through its console, not by a signal");
#else
        QFETCH(QString, held);
        QFETCH(int, signal);
        TCliRun run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) == QLatin1String("full"), qPrintable(run.Describe()));
        QVERIFY(Generate({QStringLiteral("--edit"), QStringLiteral("1")}));
        const TFiles before = StoredFiles();
        QVERIFY(FStandin->clearRequests());
        if (held == QLatin1String("check"))
            QVERIFY(
                FStandin->addFault(Json::parse(R"({"path": "check-axure", "delayMs": 180000})")));
        else // the fingerprint takes 13 requests of this site, the patch's crawl follows it
            QVERIFY(StartPreview(
                FSite, {QStringLiteral("--fail-after"),
                        held == QLatin1String("crawl") ? QStringLiteral("15") : QStringLiteral("4"),
                        QStringLiteral("--fail-mode"), QStringLiteral("stall")}));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &key : env.keys())
            if (key.startsWith(QLatin1String("BREVIN_")))
                env.remove(key);
        const QMap<QString, QString> ours = Environment(TempDir());
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(TestPaths::program(QStringLiteral("brevin-publish")),
                      PublishArgs() +
                          QStringList{QStringLiteral("--preview-timeout"), QStringLiteral("300")});
        QVERIFY(process.waitForStarted(10000));
        // Held: the check was asked, or the preview has been silent for a while.
        if (held == QLatin1String("check"))
            QVERIFY(QTest::qWaitFor(
                [&] { return FStandin->requestCount(QStringLiteral("check-axure")) > 0; }, 60000));
        else
            QTest::qWait(1500);
        QVERIFY2(process.state() == QProcess::Running,
                 qPrintable(QString::fromUtf8(process.readAllStandardError())));

        ::kill(pid_t(process.processId()), signal);
        QElapsedTimer clock;
        clock.start();
        // Minutes without the stop; a loaded machine still ends it in a few seconds.
        QVERIFY2(process.waitForFinished(30000),
                 qPrintable(
                     QStringLiteral("still running %1 ms after the signal").arg(clock.elapsed())));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 1, qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("cancelled")), qPrintable(err));
        QCOMPARE(FStandin->requestCount(QStringLiteral("update-axure")), 0);
        const QString changed = FirstDifference(before, StoredFiles());
        QVERIFY2(changed.isEmpty(), qPrintable(changed));

        // The next publish brings the edit up.
        QVERIFY(FStandin->clearFaults());
        QVERIFY(StartPreview(FSite));
        run = Publish(TempDir());
        QVERIFY2(run.Code == 0 && Mode(run) != QLatin1String("none"), qPrintable(run.Describe()));
#endif
    }

    // A spool folder whose process was killed goes with the next start; one in use stays.
    void leftoverSpoolsAreRemoved()
    {
        const QString dead = TempDir() + QStringLiteral("/zip-parts-dead01");
        const QString alive = TempDir() + QStringLiteral("/zip-parts-alive1");
        QVERIFY(WriteText(dead + QStringLiteral("/0.zip"), "part"));
        QVERIFY(WriteText(alive + QStringLiteral("/0.zip"), "part"));
        QLockFile inUse(alive + QLatin1Char('/') + TZipPackage::SpoolLockName());
        QVERIFY(inUse.tryLock(0));
        {
            // The lock of a process that has ended: what a kill leaves.
            QLockFile gone(dead + QLatin1Char('/') + TZipPackage::SpoolLockName());
            QVERIFY(gone.tryLock(0));
            const QByteArray info =
                ReadFile(dead + QLatin1Char('/') + TZipPackage::SpoolLockName());
            gone.unlock();
            QProcess ended;
            qint64 pid = 0;
            connect(&ended, &QProcess::started, this, [&] { pid = ended.processId(); });
            ended.start(TestPaths::program(QStringLiteral("brevin-publish")),
                        {QStringLiteral("--version")});
            QVERIFY(ended.waitForFinished(30000) && pid > 0);
            QByteArray lines = info;
            lines.replace(0, lines.indexOf('\n'), QByteArray::number(pid));
            QVERIFY(WriteText(dead + QLatin1Char('/') + TZipPackage::SpoolLockName(), lines));
        }
        TCliRunOptions options;
        options.Environment = Environment(TempDir());
        const TCliRun run = RunPublishCli({QStringLiteral("teams")}, options);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(alive + QStringLiteral("/0.zip")));
    }
};

QTEST_GUILESS_MAIN(TestPublishIntegrity)
#include "TestPublishIntegrity.moc"
