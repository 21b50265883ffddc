#pragma once

// Transfer objects that move a body with progress reports: TMemoryDownload (bytes kept in
// memory), TFileDownloader (bytes written to a file) and TFileUploader (form fields and
// files posted as one multipart body, answer kept as text). They share the lifecycle of
// TBaseRequest: configure, Start, report (on the user-interface thread for
// dmAsynchronous), free themselves. The object is valid inside its handlers only.
//
//     auto *download = new TFileDownloader(url);
//     download->SetSavePath(path);
//     download->SetOnProgressProc([](int APercent) { ... });
//     download->SetOnCompleteProc([download] { use(download->SavePath()); });
//     download->SetOnFailedProc([] { ... });
//     download->AddFreeNotifySelf(view);
//     download->Start();

#include "Corvane/Http/HttpRequest.h"

#include <QBuffer>

#include <functional>
#include <memory>

class TDownloader : public TBaseRequest
{
    Q_OBJECT
public:
    using TProgressEvent = std::function<void(TDownloader *Sender, int Percent)>;
    using TFailedEvent = std::function<void(TDownloader *Sender)>;
    using TCompleteEvent = std::function<void(TDownloader *Sender)>;
    using TDownloadProgress = std::function<void(int Percent)>;
    using TDownloadProc = std::function<void()>;

    explicit TDownloader(const QString &AURL = QString());
    ~TDownloader() override;

    // Handlers: the event (with the sender) runs first, then the procedure; each when set.
    void SetOnProgress(TProgressEvent AValue) { FOnProgress = std::move(AValue); }
    void SetOnFailed(TFailedEvent AValue) { FOnFailed = std::move(AValue); }
    void SetOnComplete(TCompleteEvent AValue) { FOnComplete = std::move(AValue); }
    void SetOnProgressProc(TDownloadProgress AValue) { FOnProgressProc = std::move(AValue); }
    void SetOnFailedProc(TDownloadProc AValue) { FOnFailedProc = std::move(AValue); }
    void SetOnCompleteProc(TDownloadProc AValue) { FOnCompleteProc = std::move(AValue); }
    bool HandleRedirect() const { return FHandleRedirect; }
    void SetHandleRedirect(bool AValue) { FHandleRedirect = AValue; }
    TServiceWorkMode WorkMode() const { return FWorkMode; }

protected:
    void DoRequest() override { DoDownload(); }
    void FreeClient() override;
    void CreateClient() override;
    void DoCancel() override;

    virtual void DoDownload();
    // IsWorking, the transport, a new download stream.
    virtual void BeginTransfer();
    // Starts the exchange; TransferDone follows.
    virtual void Transfer();
    virtual void EndTransfer();
    virtual void SaveResult() {}
    virtual std::unique_ptr<QIODevice> CreateDownloadStream();
    // Called with a successful exchange before SaveResult.
    virtual void TransferDone(const TExchangeResult &AResult) { Q_UNUSED(AResult); }

    void SendTransfer(THttpMethod AMethod, QIODevice *ASink);
    void DispatchProgress(int Percent);
    void DispatchComplete();
    void DispatchFailed();

    std::unique_ptr<TAbstractClientRequest> FRequest;
    std::unique_ptr<QIODevice> FDownloadStream;
    TServiceWorkMode FWorkMode = wmRead;

private:
    void ExchangeDone(const TExchangeResult &AResult);
    void Fail(const QString &AMessage, THttpFailureKind AKind, int AStatusCode = 0);

    TProgressEvent FOnProgress;
    TFailedEvent FOnFailed;
    TCompleteEvent FOnComplete;
    TDownloadProgress FOnProgressProc;
    TDownloadProc FOnFailedProc;
    TDownloadProc FOnCompleteProc;
    bool FHandleRedirect = false;
};

// Keeps the answer in memory.
class TMemoryDownload : public TDownloader
{
    Q_OBJECT
public:
    using TDownloader::TDownloader;
    // After completion: the bytes (position at the end).
    QBuffer *MemoryStream() const { return static_cast<QBuffer *>(FDownloadStream.get()); }
    QByteArray Data() const { return FDownloadStream ? MemoryStream()->data() : QByteArray(); }

protected:
    std::unique_ptr<QIODevice> CreateDownloadStream() override;
};

// Writes the answer to SavePath once it has arrived whole.
class TFileDownloader : public TDownloader
{
    Q_OBJECT
public:
    using TDownloader::TDownloader;

    // After completion, the file actually written (a numbered name when AutoRename chose one).
    QString SavePath() const { return FSavePath; }
    void SetSavePath(const QString &AValue) { FSavePath = AValue; }
    // When a file at SavePath cannot be replaced: true (default) saves under the first free
    // name "name(n).ext" beside it; false fails.
    bool AutoRename() const { return FAutoRename; }
    void SetAutoRename(bool AValue) { FAutoRename = AValue; }
    // dmMemoryCache (default) writes the file at the end; dmImmediatelySave writes nothing.
    TDownloaderSaveType DownloaderSaveType() const { return FDownloaderSaveType; }
    void SetDownloaderSaveType(TDownloaderSaveType AValue) { FDownloaderSaveType = AValue; }

protected:
    std::unique_ptr<QIODevice> CreateDownloadStream() override;
    void SaveResult() override;

private:
    QString FSavePath;
    bool FAutoRename = true;
    TDownloaderSaveType FDownloaderSaveType = dmMemoryCache;
};

// Posts the form fields (FhText texts, FhFile files) as one multipart body; progress is that
// of the request body. A file field naming a missing file fails before anything is sent.
class TFileUploader : public TDownloader
{
    Q_OBJECT
public:
    explicit TFileUploader(const QString &AURL = QString());
    // After completion: the answer text.
    QString Response() const { return FResponse; }

protected:
    void Transfer() override;
    void TransferDone(const TExchangeResult &AResult) override { FResponse = AResult.Text; }

private:
    QString FResponse;
};
