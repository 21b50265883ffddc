// TAxureWorker end to end: brevin-standin as the service, brevin-preview serving a generated
// site (and a real one when the shared fixtures are there), the worker driven the way the
// main view drives it: the base-hash and task-key handlers store their values on the current
// prototype, and the end and error handlers free the worker.

#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Axure/Publish/AxureWorker.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "support/PreviewServer.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace
{

const QString kProject = QStringLiteral("p1");
const QString kToken = QStringLiteral("worker-token");
constexpr int kPollingMSec = 30;

struct TEvent {
    QString Kind; // start, progress, base, task, end, error
    QString Stage;
    int Number = 0;
    QString Text;
    bool Flag = false;
};

// One publish, recorded event by event.
struct TPublish {
    QList<TEvent> Events;
    int Ends = 0;
    int Errors = 0;
    QString EndKey;
    QString ErrorText;
    QPointer<TAxureWorker> Worker;
    // Runs after each recorded event, still inside the handler.
    std::function<void(TAxureWorker *, const TEvent &)> Hook;

    ~TPublish() { delete Worker.data(); }
    bool Ended() const { return Ends + Errors > 0; }
    QList<int> Percents(const QString &AStage) const
    {
        QList<int> list;
        for (const TEvent &e : Events)
            if (e.Kind == QLatin1String("progress") && e.Stage == AStage)
                list << e.Number;
        return list;
    }
    bool HasStage(const QString &AStage) const
    {
        for (const TEvent &e : Events)
            if (e.Kind == QLatin1String("progress") && e.Stage == AStage)
                return true;
        return false;
    }
    int IndexOf(const QString &AKind, const QString &AStage = QString()) const
    {
        for (qsizetype i = 0; i < Events.size(); ++i)
            if (Events[i].Kind == AKind && (AStage.isEmpty() || Events[i].Stage == AStage))
                return int(i);
        return -1;
    }
    QList<TEvent> OfKind(const QString &AKind) const
    {
        QList<TEvent> list;
        for (const TEvent &e : Events)
            if (e.Kind == AKind)
                list << e;
        return list;
    }
    QString Describe() const
    {
        QStringList lines;
        for (const TEvent &e : Events)
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(e.Kind, e.Stage)
                         .arg(e.Number)
                         .arg(e.Text.left(60));
        return lines.join(QLatin1Char('\n'));
    }
};

QString Text(const Json &AValue, const char *AName)
{
    return QString::fromStdString(AValue.value(AName, std::string()));
}

// The value of a multipart text field of a recorded upload; AFound tells whether it was sent.
QString PartValue(const Json &ARequest, const char *AName, bool *AFound = nullptr)
{
    if (AFound)
        *AFound = false;
    for (const Json &part : ARequest.at("parts"))
        if (part.value("name", std::string()) == AName) {
            if (AFound)
                *AFound = true;
            return QString::fromStdString(part.value("value", std::string()));
        }
    return QString();
}

// Runs the event loop until APredicate holds or ATimeout ms have passed. Unlike
// QTest::qWaitFor it never sleeps between events, so the worker thread's hand-overs are
// taken at once.
bool WaitFor(const std::function<bool()> &APredicate, int ATimeout)
{
    if (APredicate())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (APredicate())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(ATimeout, &loop, &QEventLoop::quit);
    loop.exec();
    return APredicate();
}

QStringList JsonStrings(const Json &AArray)
{
    QStringList list;
    for (const Json &item : AArray)
        list << QString::fromStdString(item.get<std::string>());
    return list;
}

} // namespace

class TestAxureWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    StandinServer FStandin;
    PreviewServer FPreview;
    std::unique_ptr<TBrevinModel> FModel;
    std::unique_ptr<TAxureCacheManager> FCache;

    QString CacheFile() const { return FTemp.filePath(QStringLiteral("prototype.xml")); }
    QString SiteFolder(const QString &AName) const
    {
        return FTemp.filePath(QStringLiteral("sites/") + AName);
    }

    TBrevinServiceConfig StandinConfig() const
    {
        TBrevinServiceConfig config = TBrevinServiceConfig::Defaults();
        for (const QString &key : TBrevinServiceConfig::Keys())
            if (!key.endsWith(QLatin1String(".mail")) && key != QLatin1String("lark.appid") &&
                key != QLatin1String("sign.secret") && key != QLatin1String("api"))
                config.SetValue(key, FStandin.baseUrl());
        return config;
    }

    // Makes APrototypeID of the project p1 the current prototype, as the main view does.
    void Select(const QString &APrototypeID)
    {
        auto project = TBrevinMpProject::Create();
        project->ID = kProject;
        project->Name = QStringLiteral("P");
        FModel->SetCurrentProject(project);
        auto prototype = TBrevinPrototype::Create();
        prototype->ID = APrototypeID;
        prototype->Name = APrototypeID;
        prototype->PrototypeType = QStringLiteral("sub-axure-app");
        FModel->SetCurrentPrototype(prototype);
    }

    // Starts one publish of the preview at ARoot into the current prototype.
    void Start(TPublish &APublish, const QString &ARoot)
    {
        auto *worker = new TAxureWorker(FModel.get(), FCache.get());
        APublish.Worker = worker;
        worker->SetPollingInterval(kPollingMSec);
        TPublish *p = &APublish;
        TBrevinModel *model = FModel.get();
        auto record = [p](TAxureWorker *AWorker, TEvent AEvent) {
            p->Events << AEvent;
            if (p->Hook)
                p->Hook(AWorker, AEvent);
        };
        worker->SetOnStartEvent([=] {
            record(worker, {QStringLiteral("start"), QString(), 0, QString()});
        });
        worker->SetOnProgressEvent(
            [=](const QString &AStage, int APercent, const QString &AMessage) {
                record(worker, {QStringLiteral("progress"), AStage, APercent, AMessage});
            });
        worker->SetOnBaseHashEvent([=](const QString &AHash) {
            model->CurrentPrototype()->BaseHash = AHash;
            record(worker, {QStringLiteral("base"), QString(), 0, AHash});
        });
        worker->SetOnTaskKeyEvent([=](const QString &AKey, bool APartial) {
            model->CurrentPrototype()->TaskKey = AKey;
            model->CurrentPrototype()->IsPartialUpdate = APartial;
            record(worker, {QStringLiteral("task"), QString(), 0, AKey, APartial});
        });
        worker->SetOnEndEvent([=](const QString &AKey) {
            ++p->Ends;
            p->EndKey = AKey;
            record(worker, {QStringLiteral("end"), QString(), 0, AKey});
            delete worker;
        });
        worker->SetOnErrorEvent([=](const QString &AMessage) {
            ++p->Errors;
            p->ErrorText = AMessage;
            record(worker, {QStringLiteral("error"), QString(), 0, AMessage});
            delete worker;
        });
        worker->StartWorker(ARoot);
    }

    // Waits for the end or error event, then a little longer so that a second final event
    // or a late poll would show.
    bool WaitEnded(TPublish &APublish, int ATimeout = 120000)
    {
        const bool ended = WaitFor([&] { return APublish.Ended(); }, ATimeout);
        QTest::qWait(10 * kPollingMSec);
        return ended;
    }

    // A publish from start to end; false when it did not end.
    bool Publish(TPublish &APublish, const QString &ARoot)
    {
        Start(APublish, ARoot);
        return WaitEnded(APublish);
    }

    // Requests the stand-in received whose path contains APath.
    QList<Json> Requests(const QString &APath)
    {
        QList<Json> list;
        for (const Json &request : FStandin.requests())
            if (Text(request, "path").contains(APath))
                list << request;
        return list;
    }

    QString ServedURL(const QString &APrototypeID, const QString &AName) const
    {
        return FStandin.baseUrl() + QStringLiteral("/app/") + kProject +
               QStringLiteral("/prototype/") + APrototypeID + QLatin1Char('/') + AName;
    }

    // Names whose file the stand-in serves differently from the preview (or not at all). What
    // the preview serves is read from the site folder where the name is a file there.
    QStringList ServedDifferently(const QString &APrototypeID, const QStringList &ANames,
                                  const QString &ARoot, const QString &AFolder)
    {
        QStringList wrong;
        TPreviewFetcher fetcher;
        for (const QString &name : ANames) {
            const QString path = AFolder + QLatin1Char('/') + name;
            const QByteArray expected = QFileInfo(path).isFile()
                                            ? ReadFile(path)
                                            : fetcher.Fetch(ARoot + QLatin1Char('/') + name);
            try {
                if (fetcher.Fetch(ServedURL(APrototypeID, name), false) != expected)
                    wrong << name + QStringLiteral(" (differs)");
            } catch (const std::exception &e) {
                wrong << name + QStringLiteral(" (") + ExceptionMessage(e) + QLatin1Char(')');
            }
        }
        return wrong;
    }

    bool Served(const QString &APrototypeID, const QString &AName)
    {
        try {
            FetchURL(ServedURL(APrototypeID, AName), false);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    // The resources of a full package: its entries without the manifest.
    static QStringList PackageResources(const QString &AFile)
    {
        QStringList names = TZipPackage::ReadEntryNames(ReadFile(AFile));
        names.removeAll(QStringLiteral("info.xml"));
        return names;
    }

    // The base of the next patch: the manifest of the last upload the service confirmed.
    static std::unique_ptr<TAxureProject> BaseManifest(const QString &APrototypeID)
    {
        auto manifest = std::make_unique<TAxureProject>();
        manifest->ReadXMLInfo(ReadFile(GetBaseManifestFile(APrototypeID)));
        return manifest;
    }

    // The manifest a fresh capture of the preview gives (name, file URL, digest per page).
    static QStringList CaptureManifest(const QString &ARoot, const QString &APrototypeID,
                                       const QString &AConfigFile)
    {
        TAxureResolver resolver(ARoot);
        TAxureCacheManager cache(AConfigFile);
        TAxureCrawler crawler(&resolver, &cache);
        cache.TempProject()->SetProjectID(APrototypeID);
        crawler.ComputePageClientHash();
        QStringList pages;
        for (const TAxurePage *page : cache.TempProject()->PageList())
            pages << page->Name() + QLatin1Char(' ') + page->FileURL() + QLatin1Char(' ') +
                         page->DataMD5();
        return pages;
    }

    static QStringList ManifestLines(const TAxureProject &AProject)
    {
        QStringList pages;
        for (const TAxurePage *page : AProject.PageList())
            pages << page->Name() + QLatin1Char(' ') + page->FileURL() + QLatin1Char(' ') +
                         page->DataMD5();
        return pages;
    }

    // A site of APages generated pages in AFolder; AListing receives its description.
    static bool Generate(const QString &AFolder, const QStringList &AArguments,
                         Json *AListing = nullptr)
    {
        QByteArray listing;
        QString error;
        if (!GenerateSite(AFolder, 5, 11, AArguments, &listing, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (AListing)
            *AListing = Json::parse(listing.toStdString());
        return true;
    }

    static QStringList SiteFiles(const Json &AListing)
    {
        return JsonStrings(AListing.at("reachable")) + JsonStrings(AListing.at("missing"));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishingFlow();
    void failureEndsThePublishOnce_data();
    void failureEndsThePublishOnce();
    void statusRequestsDoNotOverlap();
    void onePublishOfAPrototypeAtATime();
    void handlerFreesTheWorker_data();
    void handlerFreesTheWorker();
    void realPreviewSite();
};

void TestAxureWorker::initTestCase()
{
    QVERIFY(FTemp.isValid());
    Json prototypes = Json::array();
    for (const char *id : {"flow", "fixture", "overlap", "locked"})
        prototypes.push_back({{"id", id}, {"name", id}, {"type", "sub-axure-app"}});
    for (int i = 0; i < 12; ++i) {
        prototypes.push_back(
            {{"id", "fail-" + std::to_string(i)}, {"name", "F"}, {"type", "sub-axure-app"}});
        prototypes.push_back(
            {{"id", "free-" + std::to_string(i)}, {"name", "G"}, {"type", "sub-axure-app"}});
    }
    FStandin.setSeed(
        {{"accounts",
          {{{"email", "worker@example.org"},
            {"password", "pw"},
            {"mobile", "13700000000"},
            {"id", 7},
            {"name", "W"},
            {"defaultTeam", "t1"},
            {"tokens", {kToken.toStdString()}}}}},
         {"teams",
          {{{"id", "t1"},
            {"name", "T"},
            {"members", {"worker@example.org"}},
            {"projects",
             {{{"id", kProject.toStdString()}, {"name", "P"}, {"prototypes", prototypes}}}}}}},
         {"settings", {{"polls", 2}}}});
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    InitLanguageModule();
    QVERIFY(GetLanguageManager()->LoadDefaultLanguage());
    QVERIFY(!MessageStrings[msgUploadFailed].isEmpty());
}

void TestAxureWorker::init()
{
    QVERIFY(FStandin.clearFaults());
    QVERIFY(FStandin.setSettings({{"polls", 2}}));
    FModel = std::make_unique<TBrevinModel>(StandinConfig(), false);
    FModel->SetToken(kToken);
    FCache = std::make_unique<TAxureCacheManager>(CacheFile());
}

void TestAxureWorker::cleanup()
{
    FPreview.stop();
    FCache.reset();
    FModel.reset();
}

// First publish (full package), an unchanged one, an edited page (patch), a removed page
// (patch with deleted pages), and a patch whose full package went missing (full upload).
void TestAxureWorker::publishingFlow()
{
    const QString prototype = QStringLiteral("flow");
    const QString site = SiteFolder(QStringLiteral("flow"));
    const QString fullPackage = GetUploadZipFile(prototype);
    // The generation time stamp is no part of the fingerprint, so a patch leaves the data
    // files of unchanged pages as first uploaded: the edits keep the first time stamp.
    const QString kFirstTime = QStringLiteral("1600000000000");
    Json listing;
    QVERIFY(Generate(site, {QStringLiteral("--time"), kFirstTime}, &listing));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    const QString root = FPreview.root();
    Select(prototype);

    // 1. First publish: the whole site goes up.
    {
        TPublish p;
        QVERIFY(Publish(p, root));
        QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
        QCOMPARE(p.EndKey, TAxureWorker::KeyUploadSuccess());
        QCOMPARE(p.Events.first().Kind, QStringLiteral("start"));
        QCOMPARE(p.Events.last().Kind, QStringLiteral("end"));
        // Stages in order; the base hash before the upload, the task key before polling.
        const int checking = p.IndexOf("progress", TAxureWorker::StageChecking());
        const int resource = p.IndexOf("progress", TAxureWorker::StageResource());
        const int base = p.IndexOf("base");
        const int upload = p.IndexOf("progress", TAxureWorker::StageUpload());
        const int task = p.IndexOf("task");
        const int polling = p.IndexOf("progress", TAxureWorker::StagePolling());
        QVERIFY2(checking == 1 && checking < resource && resource < base && base < upload &&
                     upload < task && task < polling,
                 qPrintable(p.Describe()));
        QCOMPARE(p.Percents(TAxureWorker::StagePolling()), (QList<int>{0, 1}));
        QCOMPARE(p.Events[checking].Number, 0);
        QCOMPARE(p.Events[resource].Number, 0);
        // The base hash is the digest of the full package, and the cache knows it at once.
        const QString digest = Md5Hex(ReadFile(fullPackage));
        QCOMPARE(p.OfKind("base").size(), 1);
        QCOMPARE(p.OfKind("base").first().Text, digest);
        QCOMPARE(FModel->CurrentPrototype()->BaseHash, digest);
        QCOMPARE(p.OfKind("task").size(), 1);
        QVERIFY(!p.OfKind("task").first().Flag);
        QVERIFY(FCache->GetPrototypeByID(prototype));
        QCOMPARE(FCache->GetPrototypeByID(prototype)->BaseHash(), digest);
        QCOMPARE(TAxureCacheConfig(CacheFile()).GetPrototypeByID(prototype)->BaseHash(), digest);

        const QList<Json> uploads = Requests("async/prototype/update-axure/p1/flow");
        QCOMPARE(uploads.size(), 1);
        bool partialSent = true;
        PartValue(uploads.first(), "isPartialUpdate", &partialSent);
        QVERIFY(!partialSent);
        QCOMPARE(PartValue(uploads.first(), "basedClientHash"), digest);

        // The stand-in serves the crawled site, file for file, and the crawl missed nothing.
        QStringList crawled = PackageResources(fullPackage);
        QStringList expected = SiteFiles(listing);
        crawled.sort();
        expected.sort();
        QCOMPARE(crawled, expected);
        const QStringList wrong = ServedDifferently(prototype, crawled, root, site);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // 2. Unchanged (only the generation time stamps moved): nothing is built or sent.
    {
        QVERIFY(Generate(site, {QStringLiteral("--time"), QStringLiteral("1700000000000")}));
        const QByteArray before = ReadFile(fullPackage);
        FStandin.clearRequests();
        TPublish p;
        QVERIFY(Publish(p, root));
        QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
        QCOMPARE(p.EndKey, TAxureWorker::KeyNoneUpdate());
        QVERIFY(!p.HasStage(TAxureWorker::StageResource()));
        QCOMPARE(p.OfKind("base").size(), 0);
        QCOMPARE(ReadFile(fullPackage), before);
        QVERIFY(Requests("update-axure").isEmpty());
        QCOMPARE(Requests("check-axure").size(), 1);
    }

    // 3. One page edited: a patch with that page goes up.
    const QString edited = QString::fromStdString(listing.at("pages").at(1).get<std::string>());
    const QString removed = QString::fromStdString(listing.at("pages").at(3).get<std::string>());
    {
        const QByteArray fullBefore = ReadFile(fullPackage);
        const QString baseHash = FModel->CurrentPrototype()->BaseHash;
        Json editedListing;
        QVERIFY(Generate(
            site,
            {QStringLiteral("--time"), kFirstTime, QStringLiteral("--edit"), QStringLiteral("1")},
            &editedListing));
        FStandin.clearRequests();
        TPublish p;
        QVERIFY(Publish(p, root));
        QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
        QCOMPARE(p.EndKey, TAxureWorker::KeyUploadSuccess());
        QCOMPARE(p.OfKind("base").size(), 0);
        QCOMPARE(p.OfKind("task").size(), 1);
        QVERIFY(p.OfKind("task").first().Flag);

        const QList<Json> uploads = Requests("async/prototype/update-axure");
        QCOMPARE(uploads.size(), 1);
        const Json &form = uploads.first();
        QCOMPARE(PartValue(form, "isPartialUpdate"), QStringLiteral("true"));
        QCOMPARE(PartValue(form, "basedClientHash"), baseHash);
        bool deleteSent = true;
        PartValue(form, "deleteFiles", &deleteSent);
        QVERIFY(!deleteSent);
        const QStringList patch = TZipPackage::ReadEntryNames(ReadFile(GetPatchZipFile(prototype)));
        QVERIFY2(patch.contains(edited + ".html") && patch.contains("data/document.js") &&
                     patch.contains("data/styles.css") && !patch.contains("info.xml"),
                 qPrintable(patch.join(' ')));

        const QStringList wrong =
            ServedDifferently(prototype, SiteFiles(editedListing), root, site);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

        // The full package stays as uploaded; the manifest of the patch is the new base.
        QVERIFY(ReadFile(fullPackage) == fullBefore);
        QCOMPARE(ManifestLines(*BaseManifest(prototype)),
                 CaptureManifest(root, prototype, FTemp.filePath("scratch.xml")));
        QCOMPARE(FCache->GetPrototypeByID(prototype)->BaseHash(), baseHash);
    }

    // 4. One page removed: the patch names it, and the stand-in no longer serves it.
    {
        Json editedListing;
        QVERIFY(Generate(site,
                         {QStringLiteral("--time"), kFirstTime, QStringLiteral("--edit"),
                          QStringLiteral("1"), QStringLiteral("--remove"), QStringLiteral("3")},
                         &editedListing));
        QVERIFY(Served(prototype, removed + ".html"));
        FStandin.clearRequests();
        TPublish p;
        QVERIFY(Publish(p, root));
        QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
        QCOMPARE(p.EndKey, TAxureWorker::KeyUploadSuccess());
        const QList<Json> uploads = Requests("async/prototype/update-axure");
        QCOMPARE(uploads.size(), 1);
        const Json &form = uploads.first();
        QCOMPARE(PartValue(form, "isPartialUpdate"), QStringLiteral("true"));
        const Json deleted = Json::parse(PartValue(form, "deleteFiles").toStdString());
        QCOMPARE(JsonStrings(deleted.at("listHelper")), QStringList{removed});
        const QStringList patch = TZipPackage::ReadEntryNames(ReadFile(GetPatchZipFile(prototype)));
        QVERIFY2(!patch.contains(removed + ".html"), qPrintable(patch.join(' ')));

        QVERIFY(!Served(prototype, removed + ".html"));
        QVERIFY(!Served(prototype, "files/" + removed + "/data.js"));
        // The service drops the removed page's folders, images that other pages borrow from
        // it included (the patch carries no shared resources to bring them back).
        QStringList kept = SiteFiles(editedListing);
        kept.removeIf(
            [&](const QString &AName) { return AName.startsWith("images/" + removed + "/"); });
        const QStringList wrong = ServedDifferently(prototype, kept, root, site);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        const QStringList manifest = ManifestLines(*BaseManifest(prototype));
        QCOMPARE(manifest, CaptureManifest(root, prototype, FTemp.filePath("scratch.xml")));
        QCOMPARE(manifest.size(), 4);
    }

    // 5. The service asks for a patch but the full package is gone: a full upload instead.
    {
        QVERIFY(Generate(site, {QStringLiteral("--edit"), QStringLiteral("1,2"),
                                QStringLiteral("--remove"), QStringLiteral("3")}));
        QVERIFY(QFile::remove(fullPackage));
        FStandin.clearRequests();
        TPublish p;
        QVERIFY(Publish(p, root));
        QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
        QCOMPARE(p.EndKey, TAxureWorker::KeyUploadSuccess());
        QCOMPARE(p.OfKind("base").size(), 1);
        QVERIFY(!p.OfKind("task").first().Flag);
        const QList<Json> checks = Requests("check-axure");
        QCOMPARE(checks.size(), 1);
        const QList<Json> uploads = Requests("async/prototype/update-axure");
        QCOMPARE(uploads.size(), 1);
        bool partialSent = true;
        PartValue(uploads.first(), "isPartialUpdate", &partialSent);
        QVERIFY(!partialSent);
        const QString digest = Md5Hex(ReadFile(fullPackage));
        QCOMPARE(PartValue(uploads.first(), "basedClientHash"), digest);
        QCOMPARE(FCache->GetPrototypeByID(prototype)->BaseHash(), digest);
    }
}

void TestAxureWorker::failureEndsThePublishOnce_data()
{
    QTest::addColumn<QString>("prototype");
    QTest::addColumn<QByteArray>("fault");  // a stand-in fault rule, or "stop-preview"
    QTest::addColumn<bool>("whilePolling"); // the rule is set once polling has begun
    QTest::addColumn<QString>("message");   // the expected error text (empty: any text)
    QTest::addColumn<QString>("lastStage"); // the last stage reported

    const QString checking = TAxureWorker::StageChecking();
    const QString upload = TAxureWorker::StageUpload();
    const QString polling = TAxureWorker::StagePolling();
    QTest::newRow("preview stopped during the check")
        << "fail-0" << QByteArray("stop-preview") << false << QString() << checking;
    QTest::newRow("check refused")
        << "fail-1" << QByteArray(R"({"path":"check-axure","code":500,"message":"Check refused"})")
        << false << "Check refused" << checking;
    QTest::newRow("check unreachable")
        << "fail-2" << QByteArray(R"({"path":"check-axure","status":503})") << false
        << "@CheckUpdateFailed" << checking;
    QTest::newRow("upload refused")
        << "fail-3" << QByteArray(R"({"path":"update-axure","code":413,"message":"Too large"})")
        << false << "Too large" << upload;
    QTest::newRow("upload answer without task")
        << "fail-4"
        << QByteArray(R"({"path":"update-axure","body":"{\"code\":0,\"message\":\"No task\"}"})")
        << false << "No task" << upload;
    QTest::newRow("upload connection dropped")
        << "fail-5" << QByteArray(R"({"path":"update-axure","drop":true})") << false
        << "@UploadFailed" << upload;
    QTest::newRow("upload answer not JSON")
        << "fail-6" << QByteArray(R"({"path":"update-axure","malformed":true})") << false
        << "@UploadFailed" << upload;
    QTest::newRow("task failed while polling")
        << "fail-7" << QByteArray(R"({"path":"get-axure","code":1,"message":"Task failed"})")
        << true << "Task failed" << polling;
    QTest::newRow("polling unreachable")
        << "fail-8" << QByteArray(R"({"path":"get-axure","status":500})") << true
        << "@CheckUpdateFailed" << polling;
}

// A failure at any stage ends the publish with exactly one error event and no end event;
// the next publish of the same prototype works.
void TestAxureWorker::failureEndsThePublishOnce()
{
    QFETCH(QString, prototype);
    QFETCH(QByteArray, fault);
    QFETCH(bool, whilePolling);
    QFETCH(QString, message);
    QFETCH(QString, lastStage);
    if (message == QLatin1String("@UploadFailed"))
        message = MessageStrings[msgUploadFailed];
    else if (message == QLatin1String("@CheckUpdateFailed"))
        message = MessageStrings[msgCheckUpdateFailed];

    const QString site = SiteFolder(QStringLiteral("failures"));
    if (!QFileInfo::exists(site))
        QVERIFY(Generate(site, {}));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    Select(prototype);
    // Polling needs a few answers "running" so that the fault meets a running task.
    QVERIFY(FStandin.setSettings({{"polls", 4}}));

    TPublish p;
    const bool stopPreview = fault == "stop-preview";
    if (stopPreview) {
        // Stop the preview as the check begins: its downloads run ahead of the hashing, so
        // by the report of a page every download of this small site may be done.
        p.Hook = [this](TAxureWorker *, const TEvent &AEvent) {
            if (AEvent.Stage == TAxureWorker::StageChecking() && AEvent.Number >= 0 &&
                FPreview.isRunning())
                FPreview.stop();
        };
    } else if (whilePolling) {
        p.Hook = [this, fault](TAxureWorker *, const TEvent &AEvent) {
            if (AEvent.Stage == TAxureWorker::StagePolling() && AEvent.Number == 0)
                QVERIFY(FStandin.addFault(Json::parse(fault.toStdString())));
        };
    } else {
        QVERIFY(FStandin.addFault(Json::parse(fault.toStdString())));
    }
    QVERIFY(Publish(p, FPreview.root()));
    QVERIFY2(p.Errors == 1 && p.Ends == 0, qPrintable(p.Describe()));
    QCOMPARE(p.Events.last().Kind, QStringLiteral("error"));
    QVERIFY(!p.ErrorText.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(p.ErrorText, message);
    QString reached;
    for (const TEvent &e : p.Events)
        if (e.Kind == QLatin1String("progress"))
            reached = e.Stage;
    QCOMPARE(reached, lastStage);
    QVERIFY(!FCache->GetPrototypeByID(prototype));

    // The next publish works.
    QVERIFY(FStandin.clearFaults());
    QVERIFY(FStandin.setSettings({{"polls", 1}}));
    if (stopPreview)
        QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    TPublish again;
    QVERIFY(Publish(again, FPreview.root()));
    QVERIFY2(again.Ends == 1 && again.Errors == 0, qPrintable(again.Describe()));
    QCOMPARE(again.EndKey, TAxureWorker::KeyUploadSuccess());
    QVERIFY(Served(prototype, QStringLiteral("start.html")));
}

// Publishers of one prototype (the window, a publish and a watch of the command line) share
// its package files: while one runs, another one of the same prototype fails at once and
// touches nothing; the lock goes with the end of the publish.
void TestAxureWorker::onePublishOfAPrototypeAtATime()
{
    const QString prototype = QStringLiteral("locked");
    const QString site = SiteFolder(QStringLiteral("locked"));
    QVERIFY(Generate(site, {}));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    Select(prototype);

    // Another publish of the prototype is under way: this one starts while the first one
    // reads the preview.
    const qsizetype uploads = Requests("async/prototype/update-axure").size();
    TPublish first;
    TPublish second;
    bool secondStarted = false;
    first.Hook = [&](TAxureWorker *, const TEvent &AEvent) {
        // A page hashed: the first publish holds the lock by then.
        if (AEvent.Stage == TAxureWorker::StageChecking() && AEvent.Number > 0 && !secondStarted) {
            secondStarted = true;
            Start(second, FPreview.root());
        }
    };
    Start(first, FPreview.root());
    QVERIFY(WaitEnded(second));
    QVERIFY2(second.Errors == 1 && second.Ends == 0, qPrintable(second.Describe()));
    QVERIFY2(second.ErrorText.startsWith(QStringLiteral("already publishing this prototype")),
             qPrintable(second.ErrorText));
    QVERIFY(second.OfKind("progress").size() <= 1); // not past the start of the check
    QVERIFY(WaitEnded(first));
    QVERIFY2(first.Ends == 1 && first.Errors == 0, qPrintable(first.Describe()));
    QCOMPARE(Requests("async/prototype/update-axure").size(), uploads + 1);

    // Released with the end: the lock can be taken again, and so can the next publish.
    {
        QLockFile lock(TAxureWorker::PublishLockFile(prototype));
        QVERIFY(lock.tryLock(0));
        TPublish held;
        QVERIFY(Publish(held, FPreview.root()));
        QVERIFY2(held.Errors == 1, qPrintable(held.Describe()));
    }
    TPublish again;
    QVERIFY(Publish(again, FPreview.root()));
    QVERIFY2(again.Ends == 1 && again.Errors == 0, qPrintable(again.Describe()));
    QCOMPARE(again.EndKey, TAxureWorker::KeyNoneUpdate());
}

// A status answer slower than the polling interval is not overtaken: one request at a
// time, each "running" answer counted once, one end event.
void TestAxureWorker::statusRequestsDoNotOverlap()
{
    const QString site = SiteFolder(QStringLiteral("overlap"));
    QVERIFY(Generate(site, {}));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    Select(QStringLiteral("overlap"));
    QVERIFY(FStandin.setSettings({{"polls", 3}}));
    QVERIFY(FStandin.addFault({{"path", "get-axure"}, {"delayMs", 15 * kPollingMSec}}));
    FStandin.clearRequests();

    TPublish p;
    QVERIFY(Publish(p, FPreview.root()));
    QVERIFY2(p.Ends == 1 && p.Errors == 0, qPrintable(p.Describe()));
    QCOMPARE(p.EndKey, TAxureWorker::KeyUploadSuccess());
    QCOMPARE(p.Percents(TAxureWorker::StagePolling()), (QList<int>{0, 1, 2}));
    QCOMPARE(Requests("get-axure").size(), 4);
}

void TestAxureWorker::handlerFreesTheWorker_data()
{
    QTest::addColumn<QString>("prototype");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stage");

    QTest::newRow("start event") << "free-0"
                                 << "start" << QString();
    QTest::newRow("checking a page") << "free-1"
                                     << "progress" << TAxureWorker::StageChecking();
    QTest::newRow("crawling") << "free-2"
                              << "progress" << TAxureWorker::StageResource();
    QTest::newRow("base hash") << "free-3"
                               << "base" << QString();
    QTest::newRow("uploading") << "free-4"
                               << "progress" << TAxureWorker::StageUpload();
    QTest::newRow("task key") << "free-5"
                              << "task" << QString();
    QTest::newRow("polling") << "free-6"
                             << "progress" << TAxureWorker::StagePolling();
}

// A handler may free the worker at any event: nothing is raised afterwards, the worker
// thread stops, and the next publish works.
void TestAxureWorker::handlerFreesTheWorker()
{
    QFETCH(QString, prototype);
    QFETCH(QString, kind);
    QFETCH(QString, stage);

    const QString site = SiteFolder(QStringLiteral("free"));
    if (!QFileInfo::exists(site))
        QVERIFY(Generate(site, {}));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    Select(prototype);

    TPublish p;
    bool freed = false;
    int eventsWhenFreed = 0;
    p.Hook = [&](TAxureWorker *AWorker, const TEvent &AEvent) {
        if (freed || AEvent.Kind != kind || (!stage.isEmpty() && AEvent.Stage != stage))
            return;
        if (AEvent.Kind == QLatin1String("progress") &&
            AEvent.Stage != TAxureWorker::StagePolling() && AEvent.Number == 0)
            return; // a report from inside the stage, not its opening one
        freed = true;
        eventsWhenFreed = int(p.Events.size());
        delete AWorker;
    };
    Start(p, FPreview.root());
    QVERIFY2(WaitFor([&] { return freed; }, 60000), qPrintable(p.Describe()));
    QVERIFY(p.Worker.isNull());
    QTest::qWait(1000);
    QVERIFY2(p.Events.size() == eventsWhenFreed, qPrintable(p.Describe()));

    QVERIFY(FStandin.setSettings({{"polls", 1}}));
    TPublish again;
    QVERIFY(Publish(again, FPreview.root()));
    QVERIFY2(again.Ends == 1 && again.Errors == 0, qPrintable(again.Describe()));
    QVERIFY(again.EndKey == TAxureWorker::KeyUploadSuccess() ||
            again.EndKey == TAxureWorker::KeyNoneUpdate());
}

// A site the design tool wrote: the first publish puts it on the service file for file.
void TestAxureWorker::realPreviewSite()
{
    REQUIRE_FIXTURES();
    const QString prototype = QStringLiteral("fixture");
    const QString site = TestPaths::fixture(QStringLiteral("rp8-gongyecanmou"));
    QVERIFY2(FPreview.start(site), qPrintable(FPreview.errorString()));
    const QString root = FPreview.root();
    Select(prototype);

    TPublish first;
    QVERIFY(Publish(first, root));
    QVERIFY2(first.Ends == 1 && first.Errors == 0, qPrintable(first.Describe()));
    QCOMPARE(first.EndKey, TAxureWorker::KeyUploadSuccess());
    const QStringList crawled = PackageResources(GetUploadZipFile(prototype));
    QVERIFY(crawled.size() > 100);
    const QStringList wrong = ServedDifferently(prototype, crawled, root, site);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestAxureWorker)
#include "TestAxureWorker.moc"
