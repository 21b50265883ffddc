#include "Axure/Publish/AxureWorker.h"

#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Axure/Publish/HandOverThread.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Language/MessageID.h"
#include "Model/BrevinAnswers.h"
#include "Model/BrevinModel.h"

#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>
#include <optional>

namespace
{

// Raised on the worker thread once the worker has been freed: the thread stops without
// touching it again. Deliberately no std::exception, so that the crawl's per-resource error
// guard lets it through.
struct TWorkerGone {
};

void LogError(const QString &AText)
{
    TLogger::GetInstance()->Error(AText);
}

} // namespace

// ---- The worker thread's part of one publish -----------------------------------------------

// Everything the worker thread uses. It is shared by the worker and its thread, so the
// thread never reaches into a worker that a handler may have freed: the worker itself is
// only touched inside hand-overs, on the user-interface thread, through a guarded pointer.
class TAxureWorker::TJob
{
public:
    TJob(TAxureWorker *AWorker, std::shared_ptr<TAxureResolver> AAxure, TBrevinModel *AModel,
         TAxureCacheManager *ACache, int AFetchTimeoutMSec)
        : FWorker(AWorker), FAxure(std::move(AAxure)), FModel(AModel), FCache(ACache),
          FFetchTimeoutMSec(AFetchTimeoutMSec)
    {
    }

    // DoAxureThreadWorker: start event, checking stage, then the build and the hand-over
    // of the upload. Catches everything.
    void Run();

    // Cancelled by the worker's destructor: a download under way is aborted, and the thread
    // stops at its next step.
    TCancelToken Cancelled;

private:
    struct TSelection {
        QString ProjectID;
        QString PrototypeID;
        QString BaseHash;
    };

    void DoAxureCheck();
    void BuildAndUpload(TCheckPageHashType AMode, TAxureCrawler &ACrawler);
    // Runs AProc with the worker on the user-interface thread and waits until it has
    // returned. Raises TWorkerGone when the worker no longer exists, and passes on what AProc
    // raised.
    void HandOver(const std::function<void(TAxureWorker *)> &AProc);

    QPointer<TAxureWorker> FWorker; // dereferenced on the user-interface thread only
    std::shared_ptr<TAxureResolver> FAxure;
    TBrevinModel *FModel;
    TAxureCacheManager *FCache;
    const int FFetchTimeoutMSec;
};

void TAxureWorker::TJob::HandOver(const std::function<void(TAxureWorker *)> &AProc)
{
    if (Cancelled.IsCancelled())
        throw TWorkerGone();
    bool alive = false; // the worker still exists after AProc
    std::exception_ptr error;
    // THandOverThread orders what this thread did before AProc, and what AProc did before
    // this thread goes on, in a way that thread sanitizers see as well.
    THandOverThread::HandOver([&] {
        TAxureWorker *worker = FWorker.data();
        if (!worker)
            return;
        try {
            AProc(worker);
        } catch (...) {
            error = std::current_exception();
        }
        alive = !FWorker.isNull();
    });
    const bool gone = !alive;
    // A handler that freed the worker ends the publish: stop before any further work.
    if (gone)
        throw TWorkerGone();
    if (error)
        std::rethrow_exception(error);
}

void TAxureWorker::TJob::Run()
{
    try {
        try {
            HandOver([](TAxureWorker *AWorker) { AWorker->DispatchStartEvent(); });
            HandOver([](TAxureWorker *AWorker) {
                AWorker->DispatchProgressEvent(StageChecking(), 0, QString());
            });
            DoAxureCheck();
        } catch (const std::exception &e) {
            const QString message = ExceptionMessage(e);
            LogError(QStringLiteral("DoAxureThreadWorker ") + message);
            HandOver([message](TAxureWorker *AWorker) { AWorker->DispatchErrorEvent(message); });
        } catch (const TWorkerGone &) {
            throw;
        } catch (...) {
            const QString message = QStringLiteral("UnKnown Error.");
            LogError(QStringLiteral("DoAxureThreadWorker ") + message);
            HandOver([message](TAxureWorker *AWorker) { AWorker->DispatchErrorEvent(message); });
        }
    } catch (const TWorkerGone &) {
        // A handler freed the worker: after the end or error event (the normal flow) or
        // earlier, which abandons the publish. Either way nothing is left to do.
    } catch (...) {
        // A handler of the error event raised: nothing is left to report it to.
        LogError(QStringLiteral("DoAxureThreadWorker the error handler failed"));
    }
}

void TAxureWorker::TJob::DoAxureCheck()
{
    // The selection, and the base hash of the last full package of this prototype when the
    // prototype cache knows it; both belong to the user-interface thread.
    TSelection selection;
    HandOver([&selection](TAxureWorker *AWorker) {
        AWorker->FCurrentPageClientHash.clear();
        const TBrevinMpProjectPtr project = AWorker->Model()->CurrentProject();
        const TBrevinPrototypePtr prototype = AWorker->Model()->CurrentPrototype();
        AWorker->TakePublishLock(prototype->ID);
        // Another process (the window or the command line) may have published since.
        AWorker->Cache()->Config()->Reload();
        if (const TAxurePrototype *cached = AWorker->Cache()->GetPrototypeByID(prototype->ID))
            prototype->BaseHash = cached->BaseHash();
        selection = {project->ID, prototype->ID, prototype->BaseHash};
    });

    // What went up is recorded in the prototype cache file once the upload is processed;
    // without it the next publish could not send a patch. Fail before anything is sent.
    QString unwritable;
    if (!FCache->Config()->CheckWritable(unwritable))
        throw ECorvaneError(QStringLiteral("Cannot write ") + FCache->Config()->FileName() +
                            QStringLiteral(": ") + unwritable);

    TAxureProject *capture = FCache->TempProject();
    capture->Clear();
    capture->SetProjectID(selection.PrototypeID);

    TAxureCrawler crawler(FAxure.get(), FCache);
    crawler.SetPrototypeID(selection.PrototypeID);
    crawler.SetBaseHash(selection.BaseHash);
    crawler.SetCancelToken(Cancelled);
    crawler.SetFetchTimeoutMSec(FFetchTimeoutMSec);
    crawler.SetOnProgressEvent(
        [this](const QString &AStage, int APercent, const QString &AMessage) {
            HandOver([&](TAxureWorker *AWorker) {
                AWorker->DispatchProgressEvent(AStage, APercent, AMessage);
            });
        });
    crawler.SetOnBaseHashEvent([this](const QString &ABaseHash) {
        HandOver([&](TAxureWorker *AWorker) { AWorker->DispatchBaseHashEvent(ABaseHash); });
    });

    const QString pageHash = crawler.ComputePageClientHash();
    HandOver([&pageHash](TAxureWorker *AWorker) {
        AWorker->FCurrentPageClientHash = pageHash;
        AWorker->FProjectMD5 = pageHash;
    });

    std::optional<TCheckPageHashType> mode;
    QString failure;
    FModel->CheckPageHash(
        selection.ProjectID, selection.PrototypeID, selection.BaseHash, pageHash,
        [&mode](TCheckPageHashType AMode) { mode = AMode; },
        [&failure](const QString &AMessage) { failure = AMessage; });
    if (!mode) {
        LogError(QStringLiteral("DoAxureThreadWorker ") + failure);
        HandOver([&failure](TAxureWorker *AWorker) {
            AWorker->DispatchErrorEvent(failure.isEmpty() ? AWorker->UploadFailedText() : failure);
        });
        return;
    }
    if (*mode == umNone) {
        HandOver([](TAxureWorker *AWorker) { AWorker->DispatchEndEvent(KeyNoneUpdate()); });
        return;
    }
    BuildAndUpload(*mode, crawler);
}

void TAxureWorker::TJob::BuildAndUpload(TCheckPageHashType AMode, TAxureCrawler &ACrawler)
{
    HandOver([](TAxureWorker *AWorker) {
        AWorker->DispatchProgressEvent(StageResource(), 0, QString());
    });
    QString packageFile;
    bool isPartial = false;
    QString deletePages;
    if (AMode == umFull) {
        packageFile = ACrawler.BuildFullPackage();
    } else {
        ACrawler.BuildPatchPackage(packageFile, isPartial, deletePages);
    }
    const QByteArray manifest = ACrawler.Manifest();
    // The rest of the publish runs on the user-interface thread; this thread ends here.
    HandOver([&](TAxureWorker *AWorker) {
        AWorker->DoUploadZip(packageFile, isPartial, deletePages, manifest);
    });
}

// ---- The worker ----------------------------------------------------------------------------

TAxureWorker::TAxureWorker(QObject *AOwner) : TAxureWorker(nullptr, nullptr, AOwner) {}

TAxureWorker::TAxureWorker(TBrevinModel *AModel, TAxureCacheManager *ACache, QObject *AOwner)
    : QObject(AOwner), FAxure(std::make_shared<TAxureResolver>()), FPollingTimer(new QTimer(this)),
      FFetchTimeoutMSec(TAxureCrawler::DefaultFetchTimeoutMSec),
      FModel(AModel ? AModel : GetBrevinModel()), FCache(ACache ? ACache : GetAxureCacheManager())
{
    FPollingTimer->setInterval(DefaultPollingInterval);
    connect(FPollingTimer, &QTimer::timeout, this, &TAxureWorker::DoPollingTimer);
}

TAxureWorker::~TAxureWorker()
{
    FPollingTimer->stop();
    if (FJob)
        FJob->Cancelled.Cancel();
}

QString TAxureWorker::PublishLockFile(const QString &APrototypeID)
{
    return GetTempDir() + PathDelim() + QStringLiteral("brevin-publish-") + APrototypeID +
           QStringLiteral(".lock");
}

void TAxureWorker::TakePublishLock(const QString &APrototypeID)
{
    auto lock = std::make_unique<QLockFile>(PublishLockFile(APrototypeID));
    // Stale only when its process has ended.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            throw ECorvaneError(QStringLiteral("already publishing this prototype (%1): another "
                                               "publish of it is running on this computer")
                                    .arg(APrototypeID));
        // The packages are built in the same folder, so nothing can go on without it.
        throw ECorvaneError(QStringLiteral("cannot use the temporary folder %1: the lock file "
                                           "cannot be made")
                                .arg(GetTempDir()));
    }
    FPublishLock = std::move(lock);
}

TBrevinModel *TAxureWorker::Model() const
{
    return FModel;
}

TAxureCacheManager *TAxureWorker::Cache() const
{
    return FCache;
}

int TAxureWorker::PollingInterval() const
{
    return FPollingTimer->interval();
}

void TAxureWorker::SetPollingInterval(int AMSec)
{
    FPollingTimer->setInterval(AMSec);
}

bool TAxureWorker::IsPolling() const
{
    return FPollingTimer->isActive();
}

QString TAxureWorker::UploadFailedText() const
{
    const QString text = MessageStrings[msgUploadFailed];
    return text.isEmpty() ? QStringLiteral("Failed to upload") : text;
}

void TAxureWorker::StartWorker(const QString &AURL)
{
    if (FJob) {
        LogError(QStringLiteral("TAxureWorker.StartWorker a worker publishes only once"));
        return;
    }
    FAxure->SetRootAddress(AURL);
    FJob = std::make_shared<TJob>(this, FAxure, FModel, FCache, FFetchTimeoutMSec);
    // The thread object outlives the worker when a handler frees the worker early; the job
    // is freed on the thread, once it has run.
    THandOverThread::Start([job = FJob] { job->Run(); });
}

// ---- Events --------------------------------------------------------------------------------
// Each handler is copied before it runs: it may free the worker, and with it the original.

void TAxureWorker::DispatchStartEvent()
{
    if (FEnded || !FOnStartEvent)
        return;
    const TProc handler = FOnStartEvent;
    handler();
}

void TAxureWorker::DispatchProgressEvent(const QString &AStage, int APercent,
                                         const QString &AMessage)
{
    if (FEnded || !FOnProgressEvent)
        return;
    const TWorkerProgressEvent handler = FOnProgressEvent;
    handler(AStage, APercent, AMessage);
}

void TAxureWorker::DispatchEndEvent(const QString &AKey)
{
    if (FEnded) {
        LogError(QStringLiteral("TAxureWorker.DispatchEndEvent dropped after the end: ") + AKey);
        return;
    }
    FEnded = true;
    StopPolling();
    FPublishLock.reset();
    if (!FOnEndEvent)
        return;
    const TWorkerEndEvent handler = FOnEndEvent;
    handler(AKey);
}

void TAxureWorker::DispatchErrorEvent(const QString &AMessage)
{
    if (FEnded) {
        LogError(QStringLiteral("TAxureWorker.DispatchErrorEvent dropped after the end: ") +
                 AMessage);
        return;
    }
    FEnded = true;
    StopPolling();
    FPublishLock.reset();
    if (!FOnErrorEvent)
        return;
    const TWorkerEvent handler = FOnErrorEvent;
    handler(AMessage);
}

void TAxureWorker::DispatchBaseHashEvent(const QString &ABaseHash)
{
    if (FEnded || !FOnBaseHashEvent)
        return;
    const TBaseHashEvent handler = FOnBaseHashEvent;
    handler(ABaseHash);
}

void TAxureWorker::DispatchTaskKey(const QString &ATaskKey, bool AIsPartialUpdate)
{
    if (FEnded || !FOnTaskKeyEvent)
        return;
    const TTaskKeyEvent handler = FOnTaskKeyEvent;
    handler(ATaskKey, AIsPartialUpdate);
}

// ---- Upload --------------------------------------------------------------------------------

void TAxureWorker::DoUploadZip(const QString &AFileName, bool AIsPartialUpdate,
                               const QString &ADeletePages, const QByteArray &AManifest)
{
    if (FEnded)
        return;
    FPackageFile = AFileName;
    FManifest = AManifest;
    const TBrevinMpProjectPtr project = Model()->CurrentProject();
    const TBrevinPrototypePtr prototype = Model()->CurrentPrototype();
    const QPointer<TAxureWorker> self(this);
    try {
        Model()->UploadZip(
            project->ID, prototype->ID, prototype->BaseHash, FCurrentPageClientHash, AFileName,
            ADeletePages, AIsPartialUpdate,
            [self, AIsPartialUpdate](const QString &AResponse) {
                if (self)
                    self->UploadSucceeded(AResponse, AIsPartialUpdate);
            },
            [self](int APercent) {
                if (self)
                    self->DispatchProgressEvent(StageUpload(), APercent, QString());
            },
            [self] {
                if (!self)
                    return;
                LogError(QStringLiteral("TAxureWorker.DoUploadZip the upload failed"));
                self->DispatchErrorEvent(self->UploadFailedText());
            });
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        LogError(QStringLiteral("TAxureWorker.DoUploadZip ") + message);
        DispatchErrorEvent(message);
    }
}

void TAxureWorker::UploadSucceeded(const QString &AResponse, bool AIsPartialUpdate)
{
    if (FEnded)
        return;
    const BrevinAnswers::TUploadAnswer answer = BrevinAnswers::ReadUploadAnswer(AResponse);
    if (!answer.Succeeded) {
        LogError(QStringLiteral("TAxureWorker.DoUploadZip refused: ") + answer.Message);
        DispatchErrorEvent(answer.Message.isEmpty() ? UploadFailedText() : answer.Message);
        return;
    }
    const QPointer<TAxureWorker> self(this);
    DispatchTaskKey(answer.TaskKey, AIsPartialUpdate);
    if (!self || FEnded)
        return;
    if (!FPollingTimer->isActive())
        StartPolling();
}

// ---- Polling -------------------------------------------------------------------------------

void TAxureWorker::StartPolling()
{
    FPollingTag = 0;
    FPollPending = false;
    FPollingTimer->start();
}

void TAxureWorker::StopPolling()
{
    FPollingTimer->stop();
    FPollingTag = 0;
    FPollPending = false;
    ++FPollGeneration; // answers still on their way are dropped
}

void TAxureWorker::DoPollingTimer()
{
    if (FEnded) {
        StopPolling();
        return;
    }
    // One status request at a time: a slow answer is not overtaken by the next tick's.
    if (FPollPending)
        return;
    const TBrevinPrototypePtr prototype = Model()->CurrentPrototype();
    if (prototype->TaskKey.isEmpty()) {
        StopPolling();
        LogError(QStringLiteral("TAxureWorker.DoPollingTimer no task key"));
        DispatchErrorEvent(UploadFailedText());
        return;
    }
    FPollPending = true;
    const quint64 generation = FPollGeneration;
    const QPointer<TAxureWorker> self(this);
    Model()->CheckUploadZipTask(
        Model()->CurrentProject()->ID, prototype->TaskKey,
        [self, generation](TCheckUploadZipTaskType AState) {
            if (self)
                self->PollAnswered(generation, AState == tsRunning);
        },
        [self, generation](const QString &AMessage) {
            if (self)
                self->PollFailed(generation, AMessage);
        });
}

void TAxureWorker::PollAnswered(quint64 AGeneration, bool ARunning)
{
    if (AGeneration != FPollGeneration || FEnded)
        return; // polling stopped after this request was sent
    FPollPending = false;
    if (ARunning) {
        const QPointer<TAxureWorker> self(this);
        DispatchProgressEvent(StagePolling(), FPollingTag, QString());
        if (self)
            ++FPollingTag;
        return;
    }
    StopPolling();
    try {
        FinishUpload(Model()->CurrentPrototype()->IsPartialUpdate);
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        LogError(QStringLiteral("TAxureWorker.FinishUpload ") + message);
        DispatchErrorEvent(message);
        return;
    }
    DispatchEndEvent(KeyUploadSuccess());
}

void TAxureWorker::PollFailed(quint64 AGeneration, const QString &AMessage)
{
    if (AGeneration != FPollGeneration || FEnded)
        return;
    StopPolling();
    LogError(QStringLiteral("TAxureWorker.DoPollingTimer ") + AMessage);
    DispatchErrorEvent(AMessage.isEmpty() ? UploadFailedText() : AMessage);
}

void TAxureWorker::FinishUpload(bool AIsPartial)
{
    Q_UNUSED(AIsPartial); // a patch and a full package both leave their manifest as the base
    const TBrevinPrototypePtr prototype = Model()->CurrentPrototype();
    // After a full package its digest, after a patch the full package it was made against.
    TAxureCacheManager::ConfirmBaseManifest(prototype->ID, FManifest, prototype->BaseHash);
    Cache()->AddPrototypeHash(prototype->ID, prototype->BaseHash);
    FCurrentPageClientHash.clear();
}
