#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class QTimer;
class TAxureCacheManager;
class TAxureResolver;
class TBrevinModel;

// Publishes the chosen Axure preview into the service client's current prototype. One
// worker runs one publish:
//
//     auto *worker = new TAxureWorker;
//     worker->SetOnStartEvent([] { ... });                    // show the upload panel
//     worker->SetOnProgressEvent([](stage, percent, text) { ... });
//     worker->SetOnBaseHashEvent([](hash) { model->CurrentPrototype()->BaseHash = hash; });
//     worker->SetOnTaskKeyEvent([](key, partial) {
//         model->CurrentPrototype()->TaskKey = key;
//         model->CurrentPrototype()->IsPartialUpdate = partial; });
//     worker->SetOnEndEvent([=](key) { ...; delete worker; });    // "key_none_update" or
//     worker->SetOnErrorEvent([=](text) { ...; delete worker; }); // "key_upload_success"
//     worker->StartWorker("http://127.0.0.1:32767");
//
// Stages: checking (fingerprint of the preview and the service's upload mode), resource
// (the full package or a patch), upload, polling (until the service has processed the
// package). Every publish ends with exactly one end event or one error event; nothing is
// raised after it.
//
// Threads. The worker lives on the user-interface thread. StartWorker starts a thread of its
// own for the checking and resource stages (the service's synchronous upload-mode check, the
// crawl and the package build); the upload, the polling and the finishing step run on the
// user-interface thread. Every event is delivered on the user-interface thread, and the
// worker thread waits until the handler has returned, so the base-hash and task-key handlers
// must store their values on the current prototype: the worker reads them right afterwards.
// Any handler may free the worker (the end and error handlers normally do); the worker thread
// then stops at its next step without touching the worker again, and an answer of the
// service that arrives later is dropped.
//
// The worker reads the service client's current project and prototype (ID, BaseHash,
// TaskKey, IsPartialUpdate) on the user-interface thread, and uses the cache manager's
// temporary project and prototype cache (only one publish may run at a time).
//
// Every publisher of a prototype on this computer (the window, "brevin-publish publish" and
// "watch") shares its package files in the temporary folder, so a publish holds the
// prototype's lock file (PublishLockFile) from its start until its end or error event, or
// until the worker is freed. A publish that finds it held ends at once with the error
// "already publishing this prototype (ID): ..." and touches no file.
class TAxureWorker : public QObject
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TWorkerProgressEvent =
        std::function<void(const QString &AStage, int APercent, const QString &AMessage)>;
    using TWorkerEndEvent = std::function<void(const QString &AKey)>;
    using TWorkerEvent = std::function<void(const QString &AMessage)>;
    using TBaseHashEvent = std::function<void(const QString &ABaseHash)>;
    using TTaskKeyEvent = std::function<void(const QString &ATaskKey, bool AIsPartialUpdate)>;

    // The lock file of the publishes of a prototype, in the temporary folder.
    static QString PublishLockFile(const QString &APrototypeID);

    // Milliseconds between two status requests while the service processes an upload.
    static constexpr int DefaultPollingInterval = 1000;

    static QString StageChecking() { return QStringLiteral("stage_checking"); }
    static QString StageResource() { return QStringLiteral("stage_resource"); }
    static QString StageUpload() { return QStringLiteral("stage_upload"); }
    static QString StagePolling() { return QStringLiteral("stage_polling"); }
    static QString KeyNoneUpdate() { return QStringLiteral("key_none_update"); }
    static QString KeyUploadSuccess() { return QStringLiteral("key_upload_success"); }

    // Works with the process-wide service client and cache manager.
    explicit TAxureWorker(QObject *AOwner = nullptr);
    // Works with the given ones (null: the process-wide one); both must outlive the publish.
    TAxureWorker(TBrevinModel *AModel, TAxureCacheManager *ACache, QObject *AOwner = nullptr);
    // Stops polling; a worker thread still running stops at its next step.
    ~TAxureWorker() override;

    // Starts the publish of the preview at AURL, the preview root without a trailing "/"
    // (e.g. "http://127.0.0.1:32767"), and returns at once. A worker runs one publish only:
    // a second call is logged and ignored.
    void StartWorker(const QString &AURL);

    TProc OnStartEvent() const { return FOnStartEvent; }
    void SetOnStartEvent(TProc AEvent) { FOnStartEvent = std::move(AEvent); }
    TWorkerProgressEvent OnProgressEvent() const { return FOnProgressEvent; }
    void SetOnProgressEvent(TWorkerProgressEvent AEvent) { FOnProgressEvent = std::move(AEvent); }
    TWorkerEndEvent OnEndEvent() const { return FOnEndEvent; }
    void SetOnEndEvent(TWorkerEndEvent AEvent) { FOnEndEvent = std::move(AEvent); }
    TWorkerEvent OnErrorEvent() const { return FOnErrorEvent; }
    void SetOnErrorEvent(TWorkerEvent AEvent) { FOnErrorEvent = std::move(AEvent); }
    TBaseHashEvent OnBaseHashEvent() const { return FOnBaseHashEvent; }
    void SetOnBaseHashEvent(TBaseHashEvent AEvent) { FOnBaseHashEvent = std::move(AEvent); }
    TTaskKeyEvent OnTaskKeyEvent() const { return FOnTaskKeyEvent; }
    void SetOnTaskKeyEvent(TTaskKeyEvent AEvent) { FOnTaskKeyEvent = std::move(AEvent); }

    // The link extractor; its RootAddress is the preview root once StartWorker has run.
    TAxureResolver *Axure() const { return FAxure.get(); }
    // The page client hash of this publish (empty before the check and after the finish).
    QString ProjectMD5() const { return FProjectMD5; }
    QString CurrentPageClientHash() const { return FCurrentPageClientHash; }

    // Milliseconds between two status requests (DefaultPollingInterval). At most one status
    // request is in flight: a tick while one is pending asks nothing.
    int PollingInterval() const;
    void SetPollingInterval(int AMSec);
    bool IsPolling() const;
    // True once the end or error event has been delivered.
    bool IsEnded() const { return FEnded; }
    // The package being uploaded (empty before the upload).
    QString PackageFile() const { return FPackageFile; }
    // Milliseconds without a byte from the preview after which a download fails
    // (TAxureCrawler::DefaultFetchTimeoutMSec); set before StartWorker.
    int FetchTimeoutMSec() const { return FFetchTimeoutMSec; }
    void SetFetchTimeoutMSec(int AMSec) { FFetchTimeoutMSec = AMSec; }

private:
    class TJob;
    friend class TJob;

    // Events, on the user-interface thread; a missing handler is skipped. The end and error
    // events are delivered once per publish; the handler may free the worker, so each of
    // them is the last thing its caller does with the worker.
    void DispatchStartEvent();
    void DispatchProgressEvent(const QString &AStage, int APercent, const QString &AMessage);
    void DispatchEndEvent(const QString &AKey);
    void DispatchErrorEvent(const QString &AMessage);
    void DispatchBaseHashEvent(const QString &ABaseHash);
    void DispatchTaskKey(const QString &ATaskKey, bool AIsPartialUpdate);

    // Starts the upload of a package built by the worker thread (user-interface thread).
    // AManifest becomes the base of the next patch once the service has processed it.
    void DoUploadZip(const QString &AFileName, bool AIsPartialUpdate, const QString &ADeletePages,
                     const QByteArray &AManifest);
    void UploadSucceeded(const QString &AResponse, bool AIsPartialUpdate);
    void DoPollingTimer();
    void PollAnswered(quint64 AGeneration, bool ARunning);
    void PollFailed(quint64 AGeneration, const QString &AMessage);
    void StartPolling();
    void StopPolling();
    // After a processed upload: the manifest of what went up becomes the base of the next
    // patch, and the base hash is recorded in the prototype cache. Nothing of an upload that
    // the service did not confirm is ever kept as a base.
    void FinishUpload(bool AIsPartial);
    QString UploadFailedText() const;

    TBrevinModel *Model() const;
    TAxureCacheManager *Cache() const;
    // Takes the prototype's lock for the rest of the publish; raises ECorvaneError when
    // another publish holds it or it cannot be made.
    void TakePublishLock(const QString &APrototypeID);

    TProc FOnStartEvent;
    TWorkerProgressEvent FOnProgressEvent;
    TWorkerEndEvent FOnEndEvent;
    TWorkerEvent FOnErrorEvent;
    QString FProjectMD5;
    std::shared_ptr<TAxureResolver> FAxure; // shared with the worker thread
    QString FCurrentPageClientHash;
    TBaseHashEvent FOnBaseHashEvent;
    TTaskKeyEvent FOnTaskKeyEvent;
    QTimer *FPollingTimer;
    int FPollingTag = 0;         // polls answered "running" so far
    bool FPollPending = false;   // a status request is in flight
    quint64 FPollGeneration = 0; // changes whenever polling stops

    QString FPackageFile;
    QByteArray FManifest; // of the package under upload
    int FFetchTimeoutMSec;

    TBrevinModel *FModel;
    TAxureCacheManager *FCache;
    std::shared_ptr<TJob> FJob; // the worker thread's part of the publish
    std::unique_ptr<QLockFile> FPublishLock;
    bool FEnded = false;
};
