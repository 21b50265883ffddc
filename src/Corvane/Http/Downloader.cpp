/*
 * Drives one HTTP transfer for the request object. DoDownload runs BeginTransfer (transport and a
 * fresh QBuffer), then Transfer, which calls SendTransfer. The transport's done call goes through
 * Finish to ExchangeDone, which runs TransferDone, then SaveResult, then EndTransfer, and
 * dispatches completion. Every failure path goes through Fail, which frees the transport and
 * dispatches failure. The Dispatch functions call the event handler before the procedure handler
 * and stay silent once FIsCancel is set. Subclasses change only the stream, the saving, the
 * sending and the answer handling.
 */
#include "Corvane/Http/Downloader.h"

#include "Corvane/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// ---- TDownloader ----------------------------------------------------------------------------

TDownloader::TDownloader(const QString &AURL) : TBaseRequest(AURL) {}

TDownloader::~TDownloader() = default;

void TDownloader::CreateClient()
{
    // The transport copies URL, body and headers from this object through MakeRequest(this). Its
    // upload or download progress arrives here as a percentage.
    FRequest = CreateClientRequest(FWorkMode, smNone, ConnectTimeout(), ReadTimeout(),
                                   HttpRequestSetting()->ProxyParams());
    FRequest->SetHandleRedirect(FHandleRedirect);
    FRequest->SetReceiveDataCallBack([this](int APercent) { DispatchProgress(APercent); });
    FRequest->MakeRequest(this);
}

void TDownloader::FreeClient()
{
    DisposeTransport(FRequest);
}

void TDownloader::DoCancel()
{
    // Clears the handlers first, so that nothing is reported for a cancelled transfer even if a
    // result is already queued.
    FOnProgress = nullptr;
    FOnFailed = nullptr;
    FOnComplete = nullptr;
    FOnProgressProc = nullptr;
    FOnFailedProc = nullptr;
    FOnCompleteProc = nullptr;
    if (FRequest)
        FRequest->SetCancel(true);
}

std::unique_ptr<QIODevice> TDownloader::CreateDownloadStream()
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

void TDownloader::BeginTransfer()
{
    FIsWorking = true;
    CreateClient();
    // Freed before the new stream is made, so a rerun never holds two buffers at once.
    FDownloadStream.reset();
    FDownloadStream = CreateDownloadStream();
}

void TDownloader::EndTransfer()
{
    FreeClient();
}

void TDownloader::DoDownload()
{
    // An empty URL fails at once without a message, and FFailure is left unchanged.
    if (GetURL().isEmpty()) {
        FIsWorking = false;
        Finish([this] { DispatchFailed(); });
        return;
    }
    try {
        BeginTransfer();
        Transfer();
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        // The message is copied into the lambda because the exception object is gone by the time
        // it runs.
        Finish([this, message] { Fail(message, hfLocal); });
    }
}

void TDownloader::Transfer()
{
    // Fetches into FDownloadStream, which the transport writes as the bytes arrive.
    SendTransfer(HmGET, FDownloadStream.get());
}

void TDownloader::SendTransfer(THttpMethod AMethod, QIODevice *ASink)
{
    // The transport calls back from the event loop, and the result is then passed through Finish
    // before ExchangeDone.
    FRequest->Send(AMethod, nullptr, ASink, [this](const TExchangeResult &AResult) {
        Finish([this, AResult] { ExchangeDone(AResult); });
    });
}

void TDownloader::ExchangeDone(const TExchangeResult &AResult)
{
    if (!AResult.Ok) {
        Fail(AResult.ErrorMessage, AResult.FailureKind, AResult.StatusCode);
        return;
    }
    try {
        // TransferDone runs even when cancelled, but SaveResult is skipped then.
        TransferDone(AResult);
        if (!FIsCancel)
            SaveResult();
        // A throw from TransferDone, SaveResult or EndTransfer lands in Fail, which frees the
        // transport itself.
        EndTransfer();
    } catch (const std::exception &e) {
        Fail(ExceptionMessage(e), hfLocal);
        return;
    }
    // FIsWorking guards against reporting completion twice.
    if (!FIsCancel && FIsWorking) {
        FIsWorking = false;
        DispatchComplete();
    }
}

void TDownloader::Fail(const QString &AMessage, THttpFailureKind AKind, int AStatusCode)
{
    FFailure = {AKind, AMessage, AStatusCode};
    // Not logged when cancelled. The URL is redacted because its query may carry signatures.
    if (!FIsCancel)
        LogError(QStringLiteral("%1.DoDownload %2 URL = %3")
                     .arg(QString::fromLatin1(metaObject()->className()), AMessage, RedactedURL()));
    EndTransfer();
    FIsWorking = false;
    DispatchFailed();
}

void TDownloader::DispatchProgress(int Percent)
{
    if (FIsCancel)
        return;
    // Copies the handlers before calling, so a handler that cancels or replaces them does not
    // destroy the function that is running.
    const TProgressEvent event = FOnProgress;
    const TDownloadProgress proc = FOnProgressProc;
    if (event)
        event(this, Percent);
    // Checked again because the event handler may have cancelled the transfer.
    if (proc && !FIsCancel)
        proc(Percent);
}

void TDownloader::DispatchComplete()
{
    if (FIsCancel)
        return;
    const TCompleteEvent event = FOnComplete;
    const TDownloadProc proc = FOnCompleteProc;
    if (event)
        event(this);
    if (proc && !FIsCancel)
        proc();
}

void TDownloader::DispatchFailed()
{
    if (FIsCancel)
        return;
    const TFailedEvent event = FOnFailed;
    const TDownloadProc proc = FOnFailedProc;
    if (event)
        event(this);
    if (proc && !FIsCancel)
        proc();
}

// ---- TMemoryDownload ------------------------------------------------------------------------

std::unique_ptr<QIODevice> TMemoryDownload::CreateDownloadStream()
{
    return TDownloader::CreateDownloadStream();
}

// ---- TFileDownloader ------------------------------------------------------------------------

std::unique_ptr<QIODevice> TFileDownloader::CreateDownloadStream()
{
    return TDownloader::CreateDownloadStream();
}

void TFileDownloader::SaveResult()
{
    // dmImmediatelySave writes nothing here.
    if (FDownloaderSaveType != dmMemoryCache)
        return;
    const QFileInfo target(FSavePath);
    const QString folder = target.absolutePath();
    if (!QDir(folder).exists())
        QDir().mkdir(folder); // one level; a missing parent makes the write below fail

    // A dangling symbolic link counts too: it is removed, or the name is avoided.
    if (target.exists() || target.isSymLink()) {
        if (!QFile::remove(FSavePath)) {
            if (!FAutoRename)
                throw EInOutError(QStringLiteral("Cannot delete file \"%1\"").arg(FSavePath));
            // completeBaseName keeps inner dots: "a.tar.gz" gives "a.tar" and ".gz", so the
            // candidates are "a.tar(1).gz", "a.tar(2).gz", and so on.
            const QString base = target.completeBaseName().trimmed();
            const QString ext =
                target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
            // Stops at the first number with no file. FSavePath then names the file actually
            // written.
            for (int n = 1;; ++n) {
                const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('(') +
                                          QString::number(n) + QLatin1Char(')') + ext;
                if (!QFileInfo::exists(candidate)) {
                    FSavePath = candidate;
                    break;
                }
            }
        }
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(FSavePath);
    // The cast relies on CreateDownloadStream returning a QBuffer.
    const QByteArray data = static_cast<QBuffer *>(FDownloadStream.get())->data();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\": %2").arg(FSavePath, file.errorString()));
}

// ---- TFileUploader --------------------------------------------------------------------------

TFileUploader::TFileUploader(const QString &AURL) : TDownloader(AURL)
{
    // wmWrite makes the transport report upload progress instead of download progress.
    FWorkMode = wmWrite;
}

// With no sink, the transport decodes the answer into the result's Text, which TransferDone keeps.
void TFileUploader::Transfer()
{
    // The body is the multipart body of the form fields; the answer is kept as text.
    SendTransfer(HmPOST, nullptr);
}
