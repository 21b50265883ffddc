// Faults injected into a publish of brevin-publish against brevin-standin and brevin-preview.
//
// Each row first signs in with a password and publishes a small generated site in full, then
// edits one page (the next publish is a patch), takes a copy of every stored file (the
// application-data folder: options, profile, prototype cache; the temporary folder:
// packages), injects one fault and runs the faulted command. It must end with exit code 1 and
// one "brevin-publish: ..." line on standard error (the same text in the --json object), leave
// every stored file byte for byte as it was, and the same command without the fault must then
// work.
//
// Faults tried, and what the program did:
//
//   fault                                     command  what the program did
//   ----------------------------------------  -------  -------------------------------------------
//   sign-in renewal (user/signin): 503,       publish  exit 1, "the sign-in of demo@example.com
//     malformed answer, dropped connection              could not be renewed (...); run
//                                                        "brevin-publish login" again"; files
//                                                        kept; next publish works
//   page-hash check (check-axure): 503,       publish  exit 1, "publishing failed (checking the
//     malformed, dropped                                preview): <catalogue text>"; files kept
//   upload (update-axure): 503, malformed,    publish  exit 1, "publishing failed (uploading):
//     dropped                                           ..."; the patch package is left
//                                                        beside the kept full package; next
//                                                        publish works
//   task polling (get-axure): 503,            publish  exit 1, "publishing failed (uploading):
//     malformed, dropped                                ..."; files kept; next publish works
//   task polling delayed 6 s, --timeout 2     publish  exit 1 after about 2 s, "... did not finish
//                                                        processing the upload within 2 seconds
//                                                        (task key ...)"
//   create prototype (new-empty-axure): 503,  publish  exit 1, "cannot create the prototype
//     malformed, dropped                        --new-   \"Faulted\": ..."; files kept
//   password sign-in (user/signin): 503,      login    exit 1, "sign-in failed: ..."; the stored
//     malformed, dropped                                profile keeps working
//   preview stops listening mid-check         publish  exit 1, "publishing failed (checking the
//   preview drops connections mid-check       publish    preview): cannot fetch URL: Connection
//                                                        closed"; files kept
//   preview answers 500 mid-crawl             publish  exit 1, "publishing failed (checking the
//                                                        preview): http response code = 500";
//                                                        files kept (a server error is never
//                                                        packed as a page of the site)
//   application-data folder a plain file      publish  exit 1 before anything is uploaded,
//     (BREVIN_TOKEN sign-in)                             "publishing failed (checking the preview):
//                                                        Cannot write .../prototype.xml: ..."
//   temporary folder a plain file (TMPDIR)    publish  exit 1, "cannot use the temporary folder
//                                                        ...: the lock file cannot be made"
//   disk full (no file of the process may     publish  exit 1, "publishing failed (building the
//     grow past 4 kB: RLIMIT_FSIZE)                      package): Cannot write .../proto-demo_
//                                                        patch.zip: only 4096 of ... bytes could
//                                                        be written; is the disk full?"; files
//                                                        kept, no partial package left
//
// Faults while the full package is crawled (publishingFullCrawlFault): the preview resets,
// stalls past --preview-timeout or answers 500 (twice: the first request and the second
// one) mid-crawl: exit 1 with one message naming the URL and the cause, nothing uploaded,
// every stored file kept, the next publish works. A preview that fails one request and
// answers the second is published whole.
//
// A full upload that fails (failedFullUploadNeverBecomesTheBase): publish, lose the full
// package, edit a page, refuse the full upload, publish again: the service holds the edit.
//
// The profile (BrevinForAxure.dat) is saved anew by every run with fresh encryption, so its
// bytes are not compared; the publish after each fault signs in with it.
// No options file is written by brevin-publish.
//
// A delay of 6 s with --request-timeout 2 is tried on each of the calls above (the sign-in
// renewal, the page-hash check, the upload, the task polling, creating the prototype and the
// password sign-in): each ends like the status 503 row of its call, about 2 s in. Without
// that option the client waits 3 minutes (10 for an upload); those fixed figures are not
// waited out here. A full disk is stood in for by a file size limit on the process, since
// mounting a small file system needs rights the test machines may not have.

#include "Axure/Crawl/PreviewFetcher.h"
#include "support/CliRun.h"
#include "support/PreviewServer.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace
{

using TRun = TCliRun;

// Where the fault is put.
enum TFaultKind {
    fkService,    // a stand-in fault rule on the publish
    fkSignIn,     // a stand-in fault rule on "login"
    fkPreview,    // the preview restarted with failure switches
    fkAppData,    // the application-data folder is a plain file
    fkTempFolder, // the temporary folder is a plain file
    fkDiskFull    // no file can grow beyond a few kilobytes
};

using TFiles = QMap<QString, QByteArray>;

} // namespace

Q_DECLARE_METATYPE(TFaultKind)

class TestFaults : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<StandinServer> FStandin;
    PreviewServer FPreview;
    QTemporaryDir FSites;
    QString FSite;
    int FPreviewPort = 0;

    static QString Program() { return TestPaths::program(QStringLiteral("brevin-publish")); }
    QString ConfigHome() const { return FHome->filePath(QStringLiteral("config")); }
    QString AppData() const { return ConfigHome() + QStringLiteral("/BrevinForHW"); }
    QString TempDir() const { return FHome->filePath(QStringLiteral("tmp")); }

    TRun Run(const QStringList &AArguments, const QByteArray &AInput = QByteArray(),
             const QMap<QString, QString> &AEnvironment = {}, bool AFullDisk = false)
    {
        TCliRunOptions options;
        options.Environment.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
        options.Environment.insert(QStringLiteral("TMPDIR"), TempDir());
        options.Environment.insert(QStringLiteral("BREVIN_API"), FStandin->baseUrl());
        options.Environment.insert(AEnvironment);
        options.Input = AInput;
        options.TimeoutMSec = 120000;
        if (AFullDisk) {
            // A disk that fills up: no file of the process may grow beyond 4 kB, and a write
            // past that fails with an error instead of ending the process.
            options.ChildSetup = [] {
                const struct rlimit limit = {4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            };
        }
        return RunPublishCli(AArguments, options);
    }

    TRun Login(const QStringList &AExtra = {})
    {
        return Run(QStringList{QStringLiteral("--json"), QStringLiteral("login"),
                               QStringLiteral("--email"), StandinServer::demoEmail()} +
                       AExtra,
                   StandinServer::demoPassword().toUtf8() + "\n");
    }

    QStringList PublishArgs(const QStringList &AExtra) const
    {
        return QStringList{QStringLiteral("--json"),    QStringLiteral("publish"),
                           QStringLiteral("--port"),    QString::number(FPreviewPort),
                           QStringLiteral("--project"), QStringLiteral("proj-demo")} +
               AExtra;
    }

    // Every file below the application-data folder and the temporary folder, by path.
    TFiles StoredFiles() const { return FilesBelow({AppData(), TempDir()}); }

    bool StartPreview(const QStringList &AArguments = {})
    {
        QStringList args{QStringLiteral("--file-name"), QStringLiteral("Shop.rp")};
        if (FPreviewPort > 0)
            args << QStringLiteral("--port") << QString::number(FPreviewPort);
        if (!FPreview.start(FSite, args + AArguments))
            return false;
        FPreviewPort = FPreview.port();
        return true;
    }

    static void CheckFailure(const TRun &ARun, const QString &AMessage)
    {
        QVERIFY2(ARun.Code == 1, qPrintable(ARun.Describe()));
        const QStringList lines =
            ARun.ErrText().trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1 && lines[0].startsWith(QLatin1String("brevin-publish: ")) &&
                     lines[0].size() > 20,
                 qPrintable(ARun.Describe()));
        QVERIFY2(lines[0].contains(AMessage), qPrintable(ARun.Describe()));
        const Json object = ARun.Object();
        QVERIFY2(object.is_object() && object["ok"] == Json(false) &&
                     QString::fromStdString(object["error"]["message"].get<std::string>()) ==
                         lines[0].mid(16),
                 qPrintable(ARun.Describe()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(Program()).isExecutable(), qPrintable(Program() + " is not built"));
        FSite = FSites.filePath(QStringLiteral("site"));
    }

    void init()
    {
        FHome = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome->isValid());
        QVERIFY(QDir().mkpath(ConfigHome()));
        QVERIFY(QDir().mkpath(TempDir()));
        // A fresh service per row: the prototype starts without any upload.
        FStandin = std::make_unique<StandinServer>(
            QStringList{QStringLiteral("--polls"), QStringLiteral("1")});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
        QString error;
        QVERIFY2(GenerateSite(FSite, 5, 23, {}, nullptr, &error), qPrintable(error));
        QVERIFY2(StartPreview(), qPrintable(FPreview.errorString()));
    }

    void cleanup()
    {
        FPreview.stop();
        FStandin.reset();
    }

    void fault_data()
    {
        QTest::addColumn<TFaultKind>("kind");
        QTest::addColumn<QString>("fault");     // stand-in rule, or preview switches
        QTest::addColumn<QStringList>("extra"); // further publish arguments
        QTest::addColumn<QString>("message");   // part of the one message

        const QStringList existing{QStringLiteral("--prototype"), QStringLiteral("proto-demo")};
        const QStringList created{QStringLiteral("--new-prototype"), QStringLiteral("Faulted")};
        const QStringList shortRequests{QStringLiteral("--request-timeout"), QStringLiteral("2")};
        struct TCall {
            const char *Name;
            const char *Path;
            QStringList Extra;
            QString Message;
        };
        // The stored sign-in (email and password) is renewed with a password sign-in.
        const TCall calls[] = {
            {"sign-in renewal", "user/signin", existing, QStringLiteral("could not be renewed")},
            {"page-hash check", "check-axure", existing,
             QStringLiteral("publishing failed (checking the preview)")},
            {"upload", "async/prototype/update-axure", existing,
             QStringLiteral("publishing failed (uploading)")},
            {"task polling", "async/prototype/get-axure", existing,
             QStringLiteral("publishing failed")},
            {"create prototype", "app/prototype/new-empty-axure", created,
             QStringLiteral("cannot create the prototype \"Faulted\"")},
        };
        for (const TCall &call : calls) {
            const QString path = QLatin1String(call.Path);
            QTest::addRow("%s, status 503", call.Name)
                << fkService << QStringLiteral(R"({"path": "%1", "status": 503})").arg(path)
                << call.Extra << call.Message;
            QTest::addRow("%s, malformed", call.Name)
                << fkService << QStringLiteral(R"({"path": "%1", "malformed": true})").arg(path)
                << call.Extra << call.Message;
            QTest::addRow("%s, dropped", call.Name)
                << fkService << QStringLiteral(R"({"path": "%1", "drop": true})").arg(path)
                << call.Extra << call.Message;
            QTest::addRow("%s, delay beyond --request-timeout", call.Name)
                << fkService << QStringLiteral(R"({"path": "%1", "delayMs": 6000})").arg(path)
                << (call.Extra + shortRequests) << call.Message;
        }
        QTest::newRow("task polling, delay beyond --timeout")
            << fkService
            << QStringLiteral(R"({"path": "async/prototype/get-axure", "delayMs": 6000})")
            << (existing + QStringList{QStringLiteral("--timeout"), QStringLiteral("2")})
            << QStringLiteral("within 2 seconds");

        QTest::newRow("password sign-in, status 503")
            << fkSignIn << QStringLiteral(R"({"path": "user/signin", "status": 503})")
            << QStringList() << QStringLiteral("sign-in failed");
        QTest::newRow("password sign-in, malformed")
            << fkSignIn << QStringLiteral(R"({"path": "user/signin", "malformed": true})")
            << QStringList() << QStringLiteral("sign-in failed");
        QTest::newRow("password sign-in, dropped")
            << fkSignIn << QStringLiteral(R"({"path": "user/signin", "drop": true})")
            << QStringList() << QStringLiteral("sign-in failed");
        QTest::newRow("password sign-in, delay beyond --request-timeout")
            << fkSignIn << QStringLiteral(R"({"path": "user/signin", "delayMs": 6000})")
            << shortRequests << QStringLiteral("sign-in failed");

        QTest::newRow("preview stops mid-check")
            << fkPreview << QStringLiteral("--fail-after 6 --fail-mode stop") << existing
            << QStringLiteral("publishing failed (checking the preview)");
        QTest::newRow("preview drops connections mid-check")
            << fkPreview << QStringLiteral("--fail-after 6 --fail-mode reset") << existing
            << QStringLiteral("publishing failed (checking the preview)");
        QTest::newRow("preview answers 500 mid-check")
            << fkPreview << QStringLiteral("--fail-after 6 --fail-mode status") << existing
            << QStringLiteral("http response code = 500");

        QTest::newRow("application-data folder not writable")
            << fkAppData << QString() << existing << QStringLiteral("prototype.xml");
        QTest::newRow("disk full")
            << fkDiskFull << QString() << existing << QStringLiteral("publishing failed");
        QTest::newRow("temporary folder not writable")
            << fkTempFolder << QString() << existing
            << QStringLiteral("cannot use the temporary folder");
    }

    // The published page as the stand-in serves it equals the preview's.
    void CheckPublishedPage(const Json &AObject, const QString &APage)
    {
        QVERIFY2(AObject.is_object() && AObject["address"].is_string(), AObject.dump().c_str());
        const QString address = QString::fromStdString(AObject["address"].get<std::string>());
        const QString data = QStringLiteral("/files/") + APage + QStringLiteral("/data.js");
        for (const QString &path : {QStringLiteral("/") + APage + QStringLiteral(".html"), data})
            QVERIFY2(FetchURL(address + path, false) == FetchURL(FPreview.root() + path, false),
                     qPrintable(path + " is not what the preview serves"));
    }

    // Edits page 2 of the generated site and returns its name.
    QString EditPage()
    {
        QByteArray listing;
        QString error;
        if (!GenerateSite(FSite, 5, 23, {QStringLiteral("--edit"), QStringLiteral("2")}, &listing,
                          &error)) {
            qWarning().noquote() << error;
            return QString();
        }
        return QString::fromStdString(
            Json::parse(listing.toStdString())["pages"][2].get<std::string>());
    }

    // Uploads (of packages or patches) the stand-in has received.
    int Uploads() { return FStandin->requestCount(QStringLiteral("update-axure")); }

    void fault()
    {
        QFETCH(TFaultKind, kind);
        QFETCH(QString, fault);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);

        // A signed-in user with one full publish behind, and one page edited since.
        TRun run = Login();
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const QStringList first{QStringLiteral("--prototype"), QStringLiteral("proto-demo")};
        run = Run(PublishArgs(first));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QString error;
        QVERIFY2(GenerateSite(FSite, 5, 23, {QStringLiteral("--edit"), QStringLiteral("2")},
                              nullptr, &error),
                 qPrintable(error));
        const TFiles before = StoredFiles();
        QVERIFY(before.contains(AppData() + QStringLiteral("/BrevinForAxure.dat")));
        QVERIFY(before.contains(AppData() + QStringLiteral("/prototype.xml")));
        QVERIFY(before.contains(TempDir() + QStringLiteral("/proto-demo_upload.zip")));

        QMap<QString, QString> env;
        QString plainFile;
        switch (kind) {
        case fkService:
        case fkSignIn:
            QVERIFY(FStandin->addFault(Json::parse(fault.toStdString())));
            break;
        case fkPreview:
            QVERIFY2(StartPreview(fault.split(QLatin1Char(' '))),
                     qPrintable(FPreview.errorString()));
            break;
        case fkAppData: {
            // Another home whose application-data folder is a plain file; the token stands in
            // for the profile there.
            const QString home = FHome->filePath(QStringLiteral("other"));
            QVERIFY(QDir().mkpath(home));
            plainFile = home + QStringLiteral("/BrevinForHW");
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
            env.insert(QStringLiteral("BREVIN_TOKEN"), FStandin->issueToken());
            break;
        }
        case fkTempFolder:
            plainFile = FHome->filePath(QStringLiteral("tmpfile"));
            env.insert(QStringLiteral("TMPDIR"), plainFile);
            break;
        case fkDiskFull:
            break;
        }
        if (!plainFile.isEmpty()) {
            QFile file(plainFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
        }

        const QStringList command = kind == fkSignIn ? QStringList() : PublishArgs(extra);
        run = kind == fkSignIn ? Login(extra) : Run(command, {}, env, kind == fkDiskFull);
        qInfo().noquote() << "faulted:" << run.Code << run.ErrText().trimmed();
        CheckFailure(run, message);
        if (QTest::currentTestFailed())
            return;

        const TFiles after = StoredFiles();
        const QString profile = AppData() + QStringLiteral("/BrevinForAxure.dat");
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY2(after.contains(it.key()), qPrintable(it.key() + " was lost"));
            // Every run saves the profile anew with fresh encryption, so its bytes differ; the
            // publish below signs in with it.
            if (it.key() != profile)
                QVERIFY2(after.value(it.key()) == it.value(),
                         qPrintable(it.key() + " was changed"));
        }
        QVERIFY(!after.value(profile).isEmpty());
        if (!plainFile.isEmpty()) {
            QFile file(plainFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("not a folder"));
        }

        // Without the fault the same flow works.
        QVERIFY(FStandin->clearFaults());
        if (kind == fkPreview)
            QVERIFY2(StartPreview(), qPrintable(FPreview.errorString()));
        if (kind == fkSignIn) {
            run = Login();
            QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
            extra = first;
        }
        const int timeout = extra.indexOf(QStringLiteral("--timeout"));
        if (timeout >= 0)
            extra.remove(timeout, 2);
        run = Run(PublishArgs(extra));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const Json object = run.Object();
        const std::string mode = object.is_object() ? object.value("mode", std::string()) : "";
        QVERIFY2(mode == "patch" || mode == "full" || mode == "none", qPrintable(run.Describe()));
    }

    // The preview fails while the full package is crawled (the service asks for a full
    // upload because the full package here is gone).
    void publishingFullCrawlFault_data()
    {
        QTest::addColumn<QStringList>("switches"); // of the preview, from the faulted publish on
        QTest::addColumn<QString>("cause");        // empty: the publish succeeds
        // The check reads 13 resources of the 5-page site; the crawl fails after a few more.
        const QStringList after{QStringLiteral("--fail-after"), QStringLiteral("20")};
        QTest::newRow("resets") << (after + QStringList{QStringLiteral("--fail-mode"),
                                                        QStringLiteral("reset")})
                                << QStringLiteral("cannot fetch http://127.0.0.1:");
        QTest::newRow("stalls past the time-out")
            << (after + QStringList{QStringLiteral("--fail-mode"), QStringLiteral("stall")})
            << QStringLiteral("Read timed out");
        QTest::newRow("answers 500 to both requests")
            << (after + QStringList{QStringLiteral("--fail-mode"), QStringLiteral("status")})
            << QStringLiteral("http response code = 500");
        QTest::newRow("answers 500 once, then the resource")
            << (after + QStringList{QStringLiteral("--fail-mode"), QStringLiteral("status"),
                                    QStringLiteral("--fail-count"), QStringLiteral("1")})
            << QString();
        QTest::newRow("stalls once, then the resource")
            << (after + QStringList{QStringLiteral("--fail-mode"), QStringLiteral("stall"),
                                    QStringLiteral("--fail-count"), QStringLiteral("1")})
            << QString();
    }

    void publishingFullCrawlFault()
    {
        QFETCH(QStringList, switches);
        QFETCH(QString, cause);
        const QStringList prototype{QStringLiteral("--prototype"), QStringLiteral("proto-demo"),
                                    QStringLiteral("--preview-timeout"), QStringLiteral("2")};
        TRun run = Login();
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        run = Run(PublishArgs(prototype));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const QString edited = EditPage();
        QVERIFY(!edited.isEmpty());
        QVERIFY(QFile::remove(TempDir() + QStringLiteral("/proto-demo_upload.zip")));
        const TFiles before = StoredFiles();
        const int uploadsBefore = Uploads();

        QVERIFY2(StartPreview(switches), qPrintable(FPreview.errorString()));
        run = Run(PublishArgs(prototype));
        qInfo().noquote() << "faulted:" << run.Code << run.ErrText().trimmed();
        if (cause.isEmpty()) {
            QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
            QCOMPARE(QString::fromStdString(run.Object()["mode"].get<std::string>()),
                     QStringLiteral("full"));
            CheckPublishedPage(run.Object(), edited);
            return;
        }
        CheckFailure(run,
                     QStringLiteral("publishing failed (building the package): cannot fetch ") +
                         FPreview.root() + QLatin1Char('/'));
        QVERIFY2(run.ErrText().contains(cause), qPrintable(run.Describe()));
        QCOMPARE(Uploads(), uploadsBefore);
        const TFiles after = StoredFiles();
        const QString profile = AppData() + QStringLiteral("/BrevinForAxure.dat");
        QCOMPARE(QStringList(after.keys()), QStringList(before.keys()));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (it.key() != profile)
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed"));

        QVERIFY2(StartPreview(), qPrintable(FPreview.errorString()));
        run = Run(PublishArgs(prototype));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        CheckPublishedPage(run.Object(), edited);
    }

    // A full package that the service never confirmed is not the base of the next patch.
    void failedFullUploadNeverBecomesTheBase()
    {
        const QStringList prototype{QStringLiteral("--prototype"), QStringLiteral("proto-demo")};
        TRun run = Login();
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        run = Run(PublishArgs(prototype));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));

        // The temporary folder was cleaned, a page is edited, the full upload is refused.
        QVERIFY(QFile::remove(TempDir() + QStringLiteral("/proto-demo_upload.zip")));
        const QString edited = EditPage();
        QVERIFY(!edited.isEmpty());
        QVERIFY(FStandin->addFault(
            Json::parse(R"({"path": "async/prototype/update-axure", "status": 503})")));
        run = Run(PublishArgs(prototype));
        CheckFailure(run, QStringLiteral("publishing failed (uploading)"));
        QVERIFY(FStandin->clearFaults());

        // The next publish still carries the edit, and the one after has nothing to do.
        run = Run(PublishArgs(prototype));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        const Json object = run.Object();
        QVERIFY2(object["changedPages"].dump().find(edited.toStdString()) != std::string::npos,
                 qPrintable(run.Describe()));
        CheckPublishedPage(object, edited);
        run = Run(PublishArgs(prototype));
        QVERIFY2(run.Code == 0, qPrintable(run.Describe()));
        QCOMPARE(QString::fromStdString(run.Object()["mode"].get<std::string>()),
                 QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "TestFaults.moc"
