/*
 * Runs the publish command and its dry run against one preview root, which is either a URL or a
 * folder server's address. Run reads the command line and signs in; ChoosePrototype then finds or
 * creates the target prototype and makes it current in the model. DryRun crawls the preview itself
 * and asks the service for the upload mode. Publish drives a TAxureWorker and blocks on a
 * TCliWaiter until the worker ends or fails, the service time-out fires, or Cancel wakes it. Both
 * fill a TReport, which PrintReport writes as lines and ReportJson as the result object.
 */
#include "cli/CliPublish.h"

#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Publish/AxureWorker.h"
#include "Axure/Publish/HandOverThread.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Model/BrevinAnswers.h"
#include "Model/BrevinModel.h"
#include "Model/PrototypeLink.h"
#include "cli/CliCommands.h"
#include "cli/CliFolderServer.h"
#include "cli/CliStop.h"
#include "cli/CliWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <optional>

using Json = TCliOutput::Json;

namespace
{

// QString::toStdString gives UTF-8, the encoding the JSON library expects in its strings.
std::string Utf8(const QString &AText)
{
    return AText.toStdString();
}

Json NamesJson(const QStringList &ANames)
{
    Json list = Json::array();
    for (const QString &name : ANames)
        list.push_back(Utf8(name));
    return list;
}

// Works on any list whose elements are TAxurePage pointers, and keeps the list's order.
template <class TList> QStringList PageNames(const TList &AList)
{
    QStringList names;
    for (const TAxurePage *page : AList)
        names.append(page->Name());
    return names;
}

QString ModeName(TCheckPageHashType AMode)
{
    switch (AMode) {
    case umNone:
        return QStringLiteral("none");
    case umFull:
        return QStringLiteral("full");
    case umPatch:
        return QStringLiteral("patch");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("full");
}

} // namespace

TCliPublish::TCliPublish(const TCliArguments &AArguments, TCliOutput &AOutput, TBrevinModel *AModel,
                         std::function<void()> ASignIn)
    : FArgs(AArguments), FOut(AOutput), FModel(AModel), FSignIn(std::move(ASignIn))
{
}

int TCliPublish::Run()
{
    // Usage first: nothing is asked of the service for a command line that is wrong.
    Prepare();
    FSignIn();
    ChoosePrototype();
    // FDryRun is set by Prepare. A dry run with --new-prototype reaches DryRun without any
    // prototype.
    return FDryRun ? DryRun() : RunWorker();
}

void TCliPublish::Prepare()
{
    // May start a folder server and keep it in FFolderServer. FRoot is then that server's address,
    // and ReportJson adds the folder's path because of it.
    FRoot = TCliCommands::PreviewRoot(FArgs, true, FFolderServer);
    FProjectID = FArgs.RequiredOrEnvironment(QStringLiteral("project"));
    // With --new-prototype, RequireOneOf is checked against --prototype before the name is read,
    // and no prototype ID is taken.
    if (FArgs.Has(QStringLiteral("new-prototype"))) {
        FArgs.RequireOneOf(QStringLiteral("prototype"), QStringLiteral("new-prototype"));
        FNewName = FArgs.Required(QStringLiteral("new-prototype"));
    } else {
        FPrototypeID = FArgs.ValueOrEnvironment(QStringLiteral("prototype"));
        // An empty value from both the option and the environment is a usage error. The wording
        // differs between publish, which also accepts --new-prototype, and the other command that
        // shares this class.
        if (FPrototypeID.isEmpty())
            throw TUsageError(FArgs.Command() == QLatin1String("publish")
                                  ? QStringLiteral("the command \"publish\" needs --prototype or "
                                                   "--new-prototype (or BREVIN_PROTOTYPE)")
                                  : QStringLiteral("the command \"%1\" needs --prototype (or "
                                                   "BREVIN_PROTOTYPE)")
                                        .arg(FArgs.Command()));
    }
    FDryRun = FArgs.Has(QStringLiteral("dry-run"));
    // Without these options, FTimeout and FPreviewTimeoutMSec keep their member defaults. The
    // bounds are 1 s to 7 days and 1 s to 24 h, and a preview time-out of 30 s becomes 30000 ms.
    if (FArgs.Has(QStringLiteral("timeout")))
        FTimeout = FArgs.IntValue(QStringLiteral("timeout"), 1, 7 * 24 * 3600);
    if (FArgs.Has(QStringLiteral("preview-timeout")))
        FPreviewTimeoutMSec =
            FArgs.IntValue(QStringLiteral("preview-timeout"), 1, 24 * 3600) * 1000;
}

TCliPublish::TReport TCliPublish::PublishOnce()
{
    // A cancel that came before this call ends it before any service request is made.
    if (FCancelled)
        throw TCliFailure(TCliErrorKind::Local, QStringLiteral("the publish was cancelled"));
    // ChoosePrototype runs again on each call, so the prototype list is loaded anew before every
    // publish.
    ChoosePrototype();
    return Publish();
}

void TCliPublish::Cancel()
{
    // The flag covers a cancel that comes before Publish waits; Done wakes a publish that is
    // already waiting through FWaiter.
    FCancelled = true;
    if (FWaiter)
        FWaiter->Done();
}

QString TCliPublish::Address() const
{
    // Empty until ChoosePrototype has found or created a prototype.
    return FPrototype ? PrototypeAddress(FModel->WebSite(), FProjectID, FPrototype->ID) : QString();
}

void TCliPublish::ChoosePrototype()
{
    // The prototype list also proves that the project exists and is the user's.
    TBrevinPrototypeList prototypes;
    // The mark is taken before the request so that ServiceFailure can tell a failure recorded by
    // this request from older ones.
    const quint64 listMark = FailureMark(FModel);
    if (const auto failure = AwaitAnswer(prototypes, [&](auto AOk, auto AFail) {
            FModel->LoadPrototypes(FProjectID, AOk, AFail);
        }))
        throw ServiceFailure(
            FModel, listMark,
            QStringLiteral("cannot list the prototypes of project %1: ").arg(FProjectID), *failure);

    if (FNewName.isEmpty()) {
        const QString &id = FPrototypeID;
        // Null entries are skipped; if the ID is listed twice, the last match is the one kept.
        for (const TBrevinPrototypePtr &prototype : prototypes) {
            if (prototype && prototype->ID == id)
                FPrototype = prototype;
        }
        if (!FPrototype)
            throw TCliFailure(
                TCliErrorKind::Service,
                QStringLiteral("project %1 has no Axure prototype \"%2\" (archived prototypes and "
                               "prototypes of other kinds cannot take a preview)")
                    .arg(FProjectID, id));
    } else if (!FDryRun) {
        QString newID;
        const quint64 createMark = FailureMark(FModel);
        const auto createFailure = AwaitAnswer(newID, [&](auto AOk, auto AFail) {
            FModel->CreatePrototype(FNewName, FProjectID, AOk, AFail);
        });
        if (createFailure)
            throw ServiceFailure(
                FModel, createMark,
                QStringLiteral("cannot create the prototype \"%1\": ").arg(FNewName),
                *createFailure);
        // A success with an empty identifier is still treated as a failure, since such a prototype
        // could not be addressed.
        if (newID.isEmpty())
            throw TCliFailure(TCliErrorKind::Service,
                              QStringLiteral("cannot create the prototype \"%1\": the service "
                                             "gave no identifier")
                                  .arg(FNewName));
        // Built here from the known fields, because the list loaded above was fetched before this
        // prototype existed.
        FPrototype = TBrevinPrototype::Create();
        FPrototype->ID = newID;
        FPrototype->Name = FNewName;
        FPrototype->PrototypeType = QString::fromLatin1(BrevinAnswers::AxurePrototypeType);
        FOut.Note(QStringLiteral("Created the prototype \"%1\" (%2).").arg(FNewName, newID));
    }

    // The current project carries only its ID. The current prototype is set even when it is null,
    // as in a dry run of a new one.
    TBrevinMpProjectPtr project = TBrevinMpProject::Create();
    project->ID = FProjectID;
    FModel->SetCurrentProject(project);
    FModel->SetCurrentPrototype(FPrototype);
}

bool TCliPublish::ComparePages(TAxureCrawler &ACrawler, QStringList &AChanged,
                               QStringList &ADeleted) const
{
    // The worker's own comparison, which never deletes a base it cannot read here: the
    // report changes no file.
    TAxurePageList added;
    TAxurePageList removed;
    // False when the patch base cannot be compared; callers then report the full page list.
    if (!ACrawler.ComparePatchBase(added, removed, false))
        return false;
    AChanged = PageNames(added);
    ADeleted = PageNames(removed);
    return true;
}

// ---- Dry run -------------------------------------------------------------------------------

int TCliPublish::DryRun()
{
    TAxureCacheManager *cache = GetAxureCacheManager();
    TReport report;
    // Without a prototype, the crawl runs with an empty prototype ID and an empty base hash.
    const QString prototypeID = FPrototype ? FPrototype->ID : QString();
    if (FPrototype) {
        report.BaseHash = FPrototype->BaseHash;
        // When the cache holds this prototype, its base hash replaces the one from the service
        // list; that value goes to the crawler and to the service's check.
        if (const TAxurePrototype *cached = cache->GetPrototypeByID(prototypeID))
            report.BaseHash = cached->BaseHash();
    }

    TAxureResolver resolver(FRoot);
    TAxureProject *capture = cache->TempProject();
    // The crawler fills the cache's temporary project. Clearing it first keeps pages of an earlier
    // crawl out of the page list read below.
    capture->Clear();
    capture->SetProjectID(prototypeID);
    TAxureCrawler crawler(&resolver, cache);
    crawler.SetPrototypeID(prototypeID);
    crawler.SetBaseHash(report.BaseHash);
    crawler.SetFetchTimeoutMSec(FPreviewTimeoutMSec);
    // The token lets TCliStop end the crawl from outside.
    crawler.SetCancelToken(TCliStop::Token());
    crawler.SetOnProgressEvent(
        [this](const QString &AStage, int APercent, const QString &AMessage) {
            FOut.Progress(AStage, APercent, AMessage);
        });
    try {
        report.PageClientHash = crawler.ComputePageClientHash();
    } catch (const EPreviewFetchError &e) {
        throw TCliFailure(
            TCliErrorKind::Preview,
            QStringLiteral("cannot read the preview at %1: %2").arg(FRoot, ExceptionMessage(e)));
    } catch (const std::exception &e) {
        throw TCliFailure(
            TCliErrorKind::Local,
            QStringLiteral("cannot read the preview at %1: %2").arg(FRoot, ExceptionMessage(e)));
    }
    // Closes the bar before the report lines and the service check.
    FOut.EndProgress();
    const QStringList allPages = PageNames(capture->PageList());

    if (!FPrototype) {
        // A prototype that does not exist yet takes the full package.
        report.Mode = QStringLiteral("full");
        report.Changed = allPages;
    } else {
        std::optional<TCheckPageHashType> mode;
        QString failure;
        const quint64 checkMark = FailureMark(FModel);
        // The callbacks fill mode or failure. The answer is read right after the call returns, and
        // a mode still unset there is a failure, reported with the text given, if any.
        FModel->CheckPageHash(
            FProjectID, prototypeID, report.BaseHash, report.PageClientHash,
            [&mode](TCheckPageHashType AMode) { mode = AMode; },
            [&failure](const QString &AText) { failure = AText; });
        if (!mode)
            throw ServiceFailure(FModel, checkMark,
                                 QStringLiteral("the service did not tell the upload mode: "),
                                 failure);
        report.Mode = ModeName(*mode);
        // For umNone, Changed and Deleted both stay empty.
        if (*mode == umFull) {
            report.Changed = allPages;
        } else if (*mode == umPatch && !ComparePages(crawler, report.Changed, report.Deleted)) {
            // As the publish would: without the last full package here, the full one goes up.
            report.Mode = QStringLiteral("full");
            report.Changed = allPages;
        }
    }

    PrintReport(report);
    FOut.Note(QStringLiteral("Dry run: nothing was uploaded."));
    return FOut.Succeed(ReportJson(report));
}

// ---- Publish -------------------------------------------------------------------------------

int TCliPublish::RunWorker()
{
    // Publish throws on cancel, time-out or worker error, so only a finished publish reaches the
    // report.
    const TReport report = Publish();
    PrintReport(report);
    if (report.Mode == QLatin1String("none"))
        FOut.Note(QStringLiteral(
            "The service already has this state of the prototype: nothing was uploaded."));
    return FOut.Succeed(ReportJson(report));
}

TCliPublish::TReport TCliPublish::Publish()
{
    TAxureCacheManager *cache = GetAxureCacheManager();
    TReport report;
    QStringList allPages;
    // allPages is captured once, when the package stage begins; pagesTaken ignores later reports
    // of that stage.
    bool pagesTaken = false;
    std::optional<QString> endKey;
    std::optional<QString> error;
    QString stage; // the stage the publish was in
    bool timedOut = false;
    TCliWaiter waiter;
    // The time-out runs on this thread's event loop and is started only when the task key arrives,
    // so it bounds the service's processing and not the crawl or the upload.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        waiter.Done();
    });

    // A shared handle, also copied into the base-hash callback, so the worker's events update the
    // prototype that ChoosePrototype made current.
    const TBrevinPrototypePtr prototype = FPrototype;
    // A QPointer reads null once the worker object is deleted; the callbacks and the code after
    // the wait check it before use.
    QPointer<TAxureWorker> worker = new TAxureWorker(FModel, cache);
    worker->SetFetchTimeoutMSec(FPreviewTimeoutMSec);
    // The same comparison as the worker's, for the report.
    TAxureResolver resolver(FRoot);
    // A second crawler over the same root and cache, used only to compare pages against the base
    // for the report.
    TAxureCrawler comparison(&resolver, cache);
    comparison.SetPrototypeID(prototype->ID);
    worker->SetOnProgressEvent([&](const QString &AStage, int APercent, const QString &AMessage) {
        // The worker thread waits while this runs: the capture is complete and still
        // untouched when the package build is about to begin.
        if (AStage == TAxureWorker::StageResource() && !pagesTaken) {
            pagesTaken = true;
            allPages = PageNames(cache->TempProject()->PageList());
        }
        stage = AStage;
        if (FShowProgress)
            FOut.Progress(AStage, APercent, AMessage);
    });
    worker->SetOnBaseHashEvent(
        [prototype](const QString &ABaseHash) { prototype->BaseHash = ABaseHash; });
    worker->SetOnTaskKeyEvent([&](const QString &ATaskKey, bool AIsPartialUpdate) {
        prototype->TaskKey = ATaskKey;
        prototype->IsPartialUpdate = AIsPartialUpdate;
        report.TaskKey = ATaskKey;
        // Example: a partial update gives mode "patch" and the changed pages from ComparePages. A
        // full one, or a patch whose base cannot be compared, lists every page captured at the
        // package stage.
        report.Mode = AIsPartialUpdate ? QStringLiteral("patch") : QStringLiteral("full");
        if (worker)
            report.PackagePath = worker->PackageFile();
        report.PackageSize = QFileInfo(report.PackagePath).size();
        // Until the service has processed the upload, the base is still the one the patch
        // was made against.
        comparison.SetBaseHash(prototype->BaseHash);
        if (!AIsPartialUpdate || !ComparePages(comparison, report.Changed, report.Deleted))
            report.Changed = allPages;
        // Started only here, so FTimeout counts from the hand-over of the upload; a value of zero
        // or less leaves no time-out.
        if (FTimeout > 0)
            timeout.start(FTimeout * 1000);
    });
    worker->SetOnEndEvent([&](const QString &AKey) {
        // The end key tells a finished upload from a publish with nothing to update
        // (KeyNoneUpdate).
        endKey = AKey;
        waiter.Done();
    });
    worker->SetOnErrorEvent([&](const QString &AMessage) {
        error = AMessage;
        waiter.Done();
    });

    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish publish %1 into %2/%3")
                                     .arg(FRoot, FProjectID, prototype->ID));
    // The failure serial is marked before the worker starts, so that WorkerError can tell failures
    // recorded during this run.
    const quint64 mark = FailureMark(FModel);
    worker->StartWorker(FRoot);
    // FWaiter is exposed only around the wait, so that Cancel can wake it; a cancel that came
    // earlier skips the wait altogether.
    FWaiter = &waiter;
    if (!FCancelled)
        waiter.Wait();
    FWaiter = nullptr;
    timeout.stop();
    // Read while the worker may still be alive; an empty text if it is already gone.
    report.PageClientHash = worker ? worker->ProjectMD5() : QString();
    report.BaseHash = prototype->BaseHash;
    // Deleting through data() does nothing when the QPointer is already null.
    delete worker.data();
    // The worker thread leaves after its last hand-over (at once, or when the download under
    // way ends after the worker was freed early); wait for its end before the program ends.
    // The thread's object deletes itself through a deferred delete, which processEvents
    // alone leaves queued.
    while (THandOverThread::Count() > 0) {
        // Events are pumped in slices of at most 10 ms, with a 2 ms sleep between them, until
        // Count reaches zero.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }

    // A cancel counts only when the worker neither ended nor failed first; otherwise its real
    // outcome is reported.
    if (FCancelled && !endKey && !error)
        throw TCliFailure(TCliErrorKind::Local,
                          QStringLiteral("the publish was cancelled; nothing of it became the "
                                         "base of the next patch"));
    // A time-out is checked before a worker error. Both attach the report as extra members of the
    // JSON error object.
    if (timedOut) {
        Json extra = ReportJson(report);
        throw TCliFailure(
            TCliErrorKind::Service,
            QStringLiteral("the service did not finish processing the upload within %1 seconds "
                           "(task key %2)")
                .arg(FTimeout)
                .arg(report.TaskKey),
            extra);
    }
    if (error) {
        Json extra = ReportJson(report);
        const QString where =
            stage.isEmpty() ? QString()
                            : QStringLiteral(" (%1)").arg(TCliOutput::StageText(stage).toLower());
        throw TCliFailure(
            WorkerError(mark, QStringLiteral("publishing failed%1: ").arg(where), *error), extra);
    }
    // Nothing was uploaded, so the mode reads "none" and any lists filled by earlier events are
    // cleared.
    if (endKey == TAxureWorker::KeyNoneUpdate()) {
        report.Mode = QStringLiteral("none");
        report.Changed.clear();
        report.Deleted.clear();
    }
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish published, mode ") + report.Mode);
    return report;
}

TCliError TCliPublish::WorkerError(quint64 AMark, const QString &APrefix,
                                   const QString &AMessage) const
{
    // The worker reports a text. A service call it made left a failure record; otherwise
    // the text is an exception's: a preview that cannot be read ("cannot fetch URL: cause",
    // EPreviewFetchError), else files and folders here.
    TCliError error;
    // A failure serial above the mark means the model recorded a failure after the mark was taken;
    // the service error then supplies the kind and the message.
    if (FModel->LastFailure().Serial > AMark) {
        error = ServiceError(FModel, AMark, AMessage);
    } else {
        // Example: "cannot fetch URL: cause" or a text starting "cannot read the preview" is a
        // preview error; any other text is local.
        error.Kind = AMessage.startsWith(QLatin1String("cannot fetch ")) ||
                             AMessage.startsWith(QLatin1String("cannot read the preview"))
                         ? TCliErrorKind::Preview
                         : TCliErrorKind::Local;
        error.Message = AMessage;
    }
    // The prefix goes in front of the service's message as well as the worker's.
    error.Message.prepend(APrefix);
    return error;
}

// ---- Reports -------------------------------------------------------------------------------

TCliOutput::Json TCliPublish::ReportJson(const TReport &AReport) const
{
    Json result = Json::object();
    result["dryRun"] = FDryRun;
    // Null while nothing has set the mode, as in a publish that failed before its task key
    // arrived.
    result["mode"] = AReport.Mode.isEmpty() ? Json(nullptr) : Json(Utf8(AReport.Mode));
    result["preview"] = Utf8(FRoot);
    if (FFolderServer) // the address above lived only as long as the command
        result["dir"] = Utf8(QFileInfo(FArgs.Value(QStringLiteral("dir"))).absoluteFilePath());
    result["project"] = Utf8(FProjectID);
    // A dry run of a new prototype has no ID yet, so id is null and name is the one requested.
    if (FPrototype)
        result["prototype"] = {{"id", Utf8(FPrototype->ID)}, {"name", Utf8(FPrototype->Name)}};
    else
        result["prototype"] = {{"id", nullptr}, {"name", Utf8(FNewName)}};
    result["pageClientHash"] = Utf8(AReport.PageClientHash);
    result["baseHash"] = Utf8(AReport.BaseHash);
    result["changedPages"] = NamesJson(AReport.Changed);
    result["deletedPages"] = NamesJson(AReport.Deleted);
    // Without a package path, as in a dry run or before any task key, "package" is null rather
    // than an empty object.
    if (AReport.PackagePath.isEmpty())
        result["package"] = nullptr;
    else
        result["package"] = {{"path", Utf8(AReport.PackagePath)}, {"size", AReport.PackageSize}};
    result["taskKey"] = AReport.TaskKey.isEmpty() ? Json(nullptr) : Json(Utf8(AReport.TaskKey));
    result["address"] =
        FPrototype ? Json(Utf8(PrototypeAddress(FModel->WebSite(), FProjectID, FPrototype->ID)))
                   : Json(nullptr);
    return result;
}

void TCliPublish::PrintReport(const TReport &AReport) const
{
    // Each line goes through TCliOutput::Line, which prints nothing in JSON mode.
    FOut.Line(QStringLiteral("mode: ") + AReport.Mode);
    FOut.Line(QStringLiteral("changed pages: %1").arg(AReport.Changed.size()));
    for (const QString &name : AReport.Changed)
        FOut.Line(QStringLiteral("  ") + name);
    FOut.Line(QStringLiteral("deleted pages: %1").arg(AReport.Deleted.size()));
    for (const QString &name : AReport.Deleted)
        FOut.Line(QStringLiteral("  ") + name);
    if (!AReport.PackagePath.isEmpty())
        FOut.Line(QStringLiteral("package: %1 (%2 bytes)")
                      .arg(AReport.PackagePath)
                      .arg(AReport.PackageSize));
    if (!AReport.TaskKey.isEmpty())
        FOut.Line(QStringLiteral("task key: ") + AReport.TaskKey);
    if (FPrototype)
        FOut.Line(QStringLiteral("address: ") +
                  PrototypeAddress(FModel->WebSite(), FProjectID, FPrototype->ID));
}
