// brevin-publish watch against brevin-standin and brevin-preview: the watch runs as a child
// process with its periods shortened through the environment (BREVIN_WATCH_INTERVAL_MS,
// BREVIN_WATCH_QUIET_MS, BREVIN_WATCH_BACKOFF_MS), and every step waits for what the watch
// or the stand-in reports (a line on standard output or standard error, a request the
// stand-in received), never for a fixed time.
//
//   two saves in quick succession    one patch with both edited pages
//   the preview stops, is edited     reported once on standard error, no failed publish;
//     and comes back                   the edit goes up as a patch once it is back
//   the service fails twice          two failure objects with the back-off doubling, then
//                                      one publish (one upload)
//   SIGTERM during a publish         exit 0, no line for it, every stored file as it was
//     (check, upload, polling)         (packages, base manifest, prototype cache), no
//                                      partial file; the next publish brings the edit up

#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/ZipPackage.h"
#include "support/CliRun.h"
#include "support/PreviewServer.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace
{

using TFiles = QMap<QString, QByteArray>;

QString Text(const Json &AValue)
{
    return AValue.is_string() ? QString::fromStdString(AValue.get<std::string>()) : QString();
}

QStringList Names(const Json &AList)
{
    QStringList names;
    if (AList.is_array())
        for (const auto &item : AList)
            names.append(Text(item));
    return names;
}

// A running watch: its output lines as they come, SIGTERM to end it.
class TWatchRun
{
public:
    ~TWatchRun()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    bool Start(const QStringList &AArguments, const QMap<QString, QString> &AEnvironment)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &key : env.keys())
            if (key.startsWith(QLatin1String("BREVIN_")))
                env.remove(key);
        for (auto it = AEnvironment.cbegin(); it != AEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        FProcess.setProcessEnvironment(env);
        FProcess.start(TestPaths::program(QStringLiteral("brevin-publish")), AArguments);
        return FProcess.waitForStarted(10000);
    }

    // The next line of standard output (empty when none came within ATimeout or the
    // process ended).
    QString NextLine(int ATimeout = 120000)
    {
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                Read();
                const qsizetype end = FOut.indexOf('\n');
                if (end < 0)
                    return FProcess.state() == QProcess::NotRunning;
                line = QString::fromUtf8(FOut.left(end));
                FOut.remove(0, end + 1);
                FLines << line;
                return true;
            },
            ATimeout);
        return line;
    }
    Json NextObject(int ATimeout = 120000)
    {
        const QString line = NextLine(ATimeout);
        const Json value = Json::parse(line.toStdString(), nullptr, false);
        return value.is_object() ? value : Json(nullptr);
    }
    // Waits until standard error holds AText (from AFrom on).
    bool WaitErr(const QString &AText, qsizetype AFrom = 0, int ATimeout = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                Read();
                return QString::fromUtf8(FErr).indexOf(AText, AFrom) >= 0;
            },
            ATimeout);
    }
    // SIGTERM, then the exit code (-1: it did not end normally within ATimeout).
    int Terminate(int ATimeout = 120000)
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(ATimeout))
            return -1;
        Read();
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    QString Err()
    {
        Read();
        return QString::fromUtf8(FErr);
    }
    QString Describe()
    {
        Read();
        return QStringLiteral("lines: %1\nrest: %2\nstderr: %3")
            .arg(FLines.join(QLatin1Char('\n')), QString::fromUtf8(FOut), QString::fromUtf8(FErr));
    }
    QByteArray PendingOut()
    {
        Read();
        return FOut;
    }

private:
    void Read()
    {
        FOut += FProcess.readAllStandardOutput();
        FErr += FProcess.readAllStandardError();
    }

    QProcess FProcess;
    QByteArray FOut;
    QByteArray FErr;
    QStringList FLines;
};

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<StandinServer> FStandin;
    PreviewServer FPreview;
    QTemporaryDir FSites;
    QString FSite;
    int FPreviewPort = 0;
    QStringList FPages;

    QString ConfigHome() const { return FHome->filePath(QStringLiteral("config")); }
    QString AppData() const { return ConfigHome() + QStringLiteral("/BrevinForHW"); }
    QString TempDir() const { return FHome->filePath(QStringLiteral("tmp")); }

    QMap<QString, QString> Environment(int AQuietMSec, int ABackoffMSec = 30000) const
    {
        return {{QStringLiteral("XDG_CONFIG_HOME"), ConfigHome()},
                {QStringLiteral("XDG_STATE_HOME"), FHome->filePath(QStringLiteral("state"))},
                {QStringLiteral("TMPDIR"), TempDir()},
                {QStringLiteral("BREVIN_API"), FStandin->baseUrl()},
                {QStringLiteral("BREVIN_TOKEN"), FStandin->issueToken()},
                {QStringLiteral("BREVIN_WATCH_INTERVAL_MS"), QStringLiteral("100")},
                {QStringLiteral("BREVIN_WATCH_QUIET_MS"), QString::number(AQuietMSec)},
                {QStringLiteral("BREVIN_WATCH_BACKOFF_MS"), QString::number(ABackoffMSec)}};
    }

    QStringList WatchArgs(bool AJson = true) const
    {
        QStringList args;
        if (AJson)
            args << QStringLiteral("--json");
        return args + QStringList{QStringLiteral("watch"),       QStringLiteral("--port"),
                                  QString::number(FPreviewPort), QStringLiteral("--project"),
                                  QStringLiteral("proj-demo"),   QStringLiteral("--prototype"),
                                  QStringLiteral("proto-demo")};
    }

    bool StartPreview()
    {
        QStringList args{QStringLiteral("--file-name"), QStringLiteral("Shop.rp")};
        if (FPreviewPort > 0)
            args << QStringLiteral("--port") << QString::number(FPreviewPort);
        if (!FPreview.start(FSite, args))
            return false;
        FPreviewPort = FPreview.port();
        return true;
    }

    // Regenerates the site with the pages AEdit edited; false on failure.
    bool Edit(const QString &AEdit)
    {
        QString error;
        const bool ok =
            GenerateSite(FSite, 5, 23, {QStringLiteral("--edit"), AEdit}, nullptr, &error);
        if (!ok)
            qWarning().noquote() << error;
        return ok;
    }

    int Requests(const QString &APathPart) { return FStandin->requestCount(APathPart); }

    // Every file below the application-data folder and the temporary folder, by path.
    TFiles StoredFiles() const { return FilesBelow({AppData(), TempDir()}); }

    static void CheckPublished(const Json &AObject, const QString &AMode)
    {
        QVERIFY2(AObject.is_object() && AObject["ok"] == Json(true), AObject.dump().c_str());
        QCOMPARE(Text(AObject["mode"]), AMode);
        QVERIFY2(
            Text(AObject["address"]).endsWith(QLatin1String("/app/proj-demo/prototype/proto-demo")),
            AObject.dump().c_str());
        QVERIFY(!Text(AObject["time"]).isEmpty());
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
        QVERIFY(QDir().mkpath(ConfigHome()));
        QVERIFY(QDir().mkpath(TempDir()));
        // A fresh service per test: the prototype starts without any upload.
        FStandin = std::make_unique<StandinServer>(
            QStringList{QStringLiteral("--polls"), QStringLiteral("1")});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
        QByteArray listing;
        QString error;
        QVERIFY2(GenerateSite(FSite, 5, 23, {}, &listing, &error), qPrintable(error));
        FPages = Names(Json::parse(listing.toStdString())["pages"]);
        QCOMPARE(FPages.size(), 5);
        QVERIFY2(StartPreview(), qPrintable(FPreview.errorString()));
    }

    void cleanup()
    {
        FPreview.stop();
        FStandin.reset();
    }

    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QStringList target{"--port", "1", "--project", "p"};
        QTest::newRow("no prototype") << (QStringList{"watch"} + target) << "needs --prototype";
        QTest::newRow("new prototype")
            << (QStringList{"watch"} + target + QStringList{"--new-prototype", "n"})
            << "has no option --new-prototype";
        QTest::newRow("interval zero")
            << (QStringList{"watch"} + target + QStringList{"--prototype", "q", "--interval", "0"})
            << "--interval needs a whole number";
        QTest::newRow("quiet period not a number")
            << (QStringList{"watch"} + target +
                QStringList{"--prototype", "q", "--quiet-period", "soon"})
            << "--quiet-period needs a whole number";
        QTest::newRow("no preview") << QStringList{"watch", "--project", "p", "--prototype", "q"}
                                    << "needs --preview, --port or --dir";
    }

    void wrongUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        TCliRunOptions options;
        options.Environment.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
        options.Environment.insert(QStringLiteral("TMPDIR"), TempDir());
        const TCliRun run = RunPublishCli(arguments, options);
        QVERIFY2(run.Code == 2, qPrintable(run.Describe()));
        QVERIFY2(run.ErrText().contains(message), qPrintable(run.Describe()));
    }

    // The watch publishes at start; two saves in quick succession (both within the quiet
    // period) then go up as one patch. The project and prototype come from the environment.
    void twoQuickSavesGiveOnePublish()
    {
        TWatchRun watch;
        QMap<QString, QString> env = Environment(5000);
        env.insert(QStringLiteral("BREVIN_PROJECT"), QStringLiteral("proj-demo"));
        env.insert(QStringLiteral("BREVIN_PROTOTYPE"), QStringLiteral("proto-demo"));
        QVERIFY(watch.Start({QStringLiteral("--json"), QStringLiteral("watch"),
                             QStringLiteral("--port"), QString::number(FPreviewPort)},
                            env));
        const Json first = watch.NextObject();
        CheckPublished(first, QStringLiteral("full"));
        QCOMPARE(Names(first["changedPages"]).size(), 5);

        QVERIFY(Edit(QStringLiteral("1")));
        QVERIFY(Edit(QStringLiteral("1,2")));
        const Json second = watch.NextObject();
        CheckPublished(second, QStringLiteral("patch"));
        QVERIFY2(Names(second["changedPages"]) == (QStringList{FPages[1], FPages[2]}),
                 qPrintable(watch.Describe()));
        QCOMPARE(Requests(QStringLiteral("update-axure")), 2);
        QVERIFY(watch.PendingOut().isEmpty());
        QCOMPARE(watch.Terminate(), 0);
    }

    // A preview that stops is reported once and publishes nothing (no failure either); the
    // edit made while it was away goes up when it is back. In text mode: one line a publish.
    void previewStopsAndComesBack()
    {
        TWatchRun watch;
        QVERIFY(watch.Start(WatchArgs(false), Environment(300)));
        const QString first = watch.NextLine();
        // "yyyy-MM-dd HH:mm:ss  full  changed 5 (names)  deleted 0  address"
        const QRegularExpression line(QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (\w+)  changed (\d+)(?: \((.*)\))?  )"
            R"(deleted (\d+)  (http://\S+/app/proj-demo/prototype/proto-demo)$)"));
        QRegularExpressionMatch match = line.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(watch.Describe()));
        QCOMPARE(match.captured(1), QStringLiteral("full"));
        QCOMPARE(match.captured(2), QStringLiteral("5"));

        FPreview.stop();
        QVERIFY2(watch.WaitErr(QStringLiteral("cannot be read")), qPrintable(watch.Describe()));
        QVERIFY(Edit(QStringLiteral("3")));
        QVERIFY2(StartPreview(), qPrintable(FPreview.errorString()));
        QVERIFY2(watch.WaitErr(QStringLiteral("can be read again")), qPrintable(watch.Describe()));

        match = line.match(watch.NextLine());
        QVERIFY2(match.hasMatch(), qPrintable(watch.Describe()));
        QCOMPARE(match.captured(1), QStringLiteral("patch"));
        QCOMPARE(match.captured(3), FPages[3]);
        QCOMPARE(match.captured(4), QStringLiteral("0"));
        QCOMPARE(watch.Err().count(QStringLiteral("cannot be read")), 1);
        QVERIFY2(!watch.Err().contains(QStringLiteral("trying again")),
                 qPrintable(watch.Describe()));
        QCOMPARE(watch.Terminate(), 0);
    }

    // A build script that writes the folder anew (moves it away, makes an empty one, fills
    // it): while the folder holds no preview nothing is published, neither a patch that
    // deletes every page nor a package of error pages; the state once it is back goes up.
    void folderRewrittenByABuild()
    {
        TWatchRun watch;
        QVERIFY(
            watch.Start({QStringLiteral("--json"), QStringLiteral("watch"), QStringLiteral("--dir"),
                         FSite, QStringLiteral("--project"), QStringLiteral("proj-demo"),
                         QStringLiteral("--prototype"), QStringLiteral("proto-demo")},
                        Environment(300)));
        CheckPublished(watch.NextObject(), QStringLiteral("full"));
        const QString old = FSite + QStringLiteral(".old");
        QDir(old).removeRecursively();
        QVERIFY(QDir().rename(FSite, old));
        QVERIFY(QDir().mkpath(FSite));
        QVERIFY2(watch.WaitErr(QStringLiteral("cannot be read")), qPrintable(watch.Describe()));
        QVERIFY2(watch.Err().contains(QStringLiteral("/start.html: http response code = 404")),
                 qPrintable(watch.Describe()));
        QTest::qWait(1500); // several rounds of the watch
        QCOMPARE(Requests(QStringLiteral("update-axure")), 1);

        // The build writes the folder again, with one page edited.
        QVERIFY(QDir(FSite).removeRecursively());
        QVERIFY(QDir().rename(old, FSite));
        QVERIFY(Edit(QStringLiteral("4")));
        const Json back = watch.NextObject();
        CheckPublished(back, QStringLiteral("patch"));
        QCOMPARE(Names(back["changedPages"]), QStringList{FPages[4]});
        QCOMPARE(Names(back["deletedPages"]), QStringList{});
        const QString address = Text(back["address"]);
        for (const QString &name :
             {QStringLiteral("start.html"), QStringLiteral("data/document.js")})
            QCOMPARE(FetchURL(address + QLatin1Char('/') + name, false),
                     ReadFile(FSite + QLatin1Char('/') + name));
        QCOMPARE(watch.Terminate(), 0);
    }

    // The service refuses the upload-mode check twice: each failure is reported with its
    // back-off (doubling), then one publish goes up.
    void serviceFailsTwiceThenWorks()
    {
        QVERIFY(FStandin->addFault(
            Json::parse(R"({"path": "check-axure", "status": 503, "count": 2})")));
        TWatchRun watch;
        QVERIFY(watch.Start(WatchArgs(), Environment(300, 400)));
        QList<double> waits;
        for (int i = 0; i < 2; ++i) {
            const Json failure = watch.NextObject();
            QVERIFY2(failure.is_object() && failure["ok"] == Json(false),
                     qPrintable(watch.Describe()));
            QCOMPARE(Text(failure["error"]["kind"]), QStringLiteral("service"));
            QVERIFY(Text(failure["error"]["message"]).contains(QLatin1String("publishing failed")));
            waits << failure["retryIn"].get<double>();
        }
        QCOMPARE(waits, (QList<double>{0.4, 0.8}));
        CheckPublished(watch.NextObject(), QStringLiteral("full"));
        QCOMPARE(Requests(QStringLiteral("check-axure")), 3);
        QCOMPARE(Requests(QStringLiteral("update-axure")), 1);
        QCOMPARE(watch.Err().count(QStringLiteral("trying again at the next change or in")), 2);
        QCOMPARE(watch.Terminate(), 0);
    }

    void sigtermDuringPublish_data()
    {
        QTest::addColumn<QString>("path"); // the call held back when SIGTERM comes
        QTest::newRow("upload-mode check") << QStringLiteral("check-axure");
        QTest::newRow("upload") << QStringLiteral("async/prototype/update-axure");
        QTest::newRow("task polling") << QStringLiteral("async/prototype/get-axure");
        QTest::newRow("the preview stalls") << QStringLiteral("preview");
    }

    // SIGTERM while a patch is under way ends the watch with 0 at once, although the call
    // under way is held back for minutes, and leaves every stored file as it was: the full
    // package, its base manifest and the prototype cache; no spool folder is left. The next
    // publish brings the edit up.
    void sigtermDuringPublish()
    {
        QFETCH(QString, path);
        const bool stall = path == QLatin1String("preview");
        TWatchRun watch;
        QVERIFY(watch.Start(WatchArgs(), Environment(300)));
        CheckPublished(watch.NextObject(), QStringLiteral("full"));
        const TFiles before = StoredFiles();
        QVERIFY(before.contains(TempDir() + QStringLiteral("/proto-demo_upload.zip")));
        QVERIFY(before.contains(TempDir() + QStringLiteral("/proto-demo_upload.info.xml")));
        QVERIFY(before.contains(AppData() + QStringLiteral("/prototype.xml")));

        QVERIFY(FStandin->clearRequests());
        if (stall) {
            // Every request after the next few is left without an answer.
            FPreview.stop();
            QVERIFY(
                FPreview.start(FSite, {QStringLiteral("--port"), QString::number(FPreviewPort),
                                       QStringLiteral("--fail-after"), QStringLiteral("3"),
                                       QStringLiteral("--fail-mode"), QStringLiteral("stall")}));
            QVERIFY(Edit(QStringLiteral("2")));
            QTest::qWait(1500);
        } else {
            QVERIFY(FStandin->addFault(Json::parse(
                QStringLiteral(R"({"path": "%1", "delayMs": 240000})").arg(path).toStdString())));
            QVERIFY(Edit(QStringLiteral("2")));
            QVERIFY2(QTest::qWaitFor([&] { return Requests(path) > 0; }, 60000),
                     qPrintable(watch.Describe()));
        }
        // Minutes without the stop; a loaded machine still ends it within seconds.
        QCOMPARE(watch.Terminate(30000), 0);
        QVERIFY(QDir(TempDir()).entryList({QStringLiteral("zip-parts-*")}, QDir::Dirs).isEmpty());
        QVERIFY2(watch.PendingOut().isEmpty(), qPrintable(watch.Describe()));

        const TFiles after = StoredFiles();
        const QString profile = AppData() + QStringLiteral("/BrevinForAxure.dat");
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == profile)
                continue;
            QVERIFY2(after.contains(it.key()), qPrintable(it.key() + " was lost"));
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " was changed"));
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.contains(it.key()) || it.key() == profile)
                continue;
            // Only a whole patch package may have come: never a part of a file.
            QVERIFY2(it.key().endsWith(QLatin1String("/proto-demo_patch.zip")),
                     qPrintable(it.key() + " was left"));
            QVERIFY(TZipPackage::ReadEntryNames(it.value())
                        .contains(QStringLiteral("data/document.js")));
        }

        QVERIFY(FStandin->clearFaults());
        if (stall) {
            FPreview.stop();
            QVERIFY(StartPreview());
        }
        TCliRunOptions options;
        options.Environment = Environment(300);
        const TCliRun run =
            RunPublishCli(QStringList{QStringLiteral("--json"), QStringLiteral("publish"),
                                      QStringLiteral("--port"), QString::number(FPreviewPort),
                                      QStringLiteral("--project"), QStringLiteral("proj-demo"),
                                      QStringLiteral("--prototype"), QStringLiteral("proto-demo")},
                          options);
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        // The service may have taken the upload that was under way (then nothing is left to
        // send); either way it serves the edit afterwards.
        const QString mode = Text(run.Object()["mode"]);
        QVERIFY2(mode == QLatin1String("patch") || mode == QLatin1String("none"),
                 qPrintable(run.Describe()));
        const QString data = QStringLiteral("/files/") + FPages[2] + QStringLiteral("/data.js");
        QCOMPARE(FetchURL(Text(run.Object()["address"]) + data, false),
                 FetchURL(FPreview.root() + data, false));
    }
};

QTEST_GUILESS_MAIN(TestWatch)
#include "TestWatch.moc"
