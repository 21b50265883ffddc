/*
 * Keeps the process-wide register of running requests and drives each request from Start to its
 * callbacks. TNetworkServiceGroup holds the running requests under FLock, can cancel them all when
 * the process stops, and calls a registered hook before each request. TBaseRequest splits the URL
 * into a base and query pieces, masks secrets in log text, and runs the lifecycle. Start either
 * queues RunWork on the user-interface thread (asynchronous) or runs it inside a local QEventLoop
 * (synchronous). Finish either hands its final step to that loop or runs it at once, then DoFinish
 * unregisters and may free the request. THttpRequest signs, builds a transport, sends, and turns
 * the TExchangeResult into success or failure callbacks, which are skipped once the request is
 * cancelled.
 */
#include "Corvane/Http/HttpRequest.h"

#include "Corvane/Error.h"
#include "Corvane/Http/Signature.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace
{

// Parameter, field and header names whose values never go to the log.
bool IsSecretName(const QString &AName)
{
    // Query pieces written without '=' are stored by SetURL with an empty name; such pieces are
    // never masked.
    if (AName.isEmpty())
        return false;
    // The value of the signature parameter is masked as well.
    if (AName == HttpRequestSetting()->SignatureKey())
        return true;
    static const char *const Parts[] = {"token",  "password",      "passwd", "pwd",
                                        "secret", "authorization", "cookie"};
    // The match is by substring and ignores case, so "X-Auth-Token" and "userPassword" both count
    // as secret.
    const QString lower = AName.toLower();
    for (const char *part : Parts)
        if (lower.contains(QLatin1String(part)))
            return true;
    return false;
}

// Collects the non-empty values of secret-named pairs. When a value has a space after its first
// character, the part after that space is collected too: "Bearer abc123" yields both "Bearer
// abc123" and "abc123".
void CollectSecrets(const TParamHeaders &AList, QStringList &ASecrets)
{
    for (int i = 0; i < AList.Count(); ++i) {
        const TParamPair *pair = AList.Pairs(i);
        if (!IsSecretName(pair->Header) || pair->Value.isEmpty())
            continue;
        ASecrets.append(pair->Value);
        // blank > 0 rules out a leading space, and blank + 1 < size rules out a trailing space
        // with nothing after it.
        const qsizetype blank = pair->Value.indexOf(QLatin1Char(' '));
        if (blank > 0 && blank + 1 < pair->Value.size()) // "Bearer <token>"
            ASecrets.append(pair->Value.mid(blank + 1));
    }
}

// With no application object, the calling thread stands in as the user-interface thread.
QThread *UserInterfaceThread()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                        : QThread::currentThread();
}

// Orders what a thread set on a request before handing it to the user-interface thread
// before RunWork there, in a way that thread sanitizers see as well as Qt's event queue.
std::mutex &HandOffLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// ---- TNetworkServiceGroup -------------------------------------------------------------------

void TNetworkServiceGroup::AddRequest(TBaseRequest *ARequest)
{
    // Adding the same request twice is ignored, so a request whose Start runs again is listed only
    // once.
    QMutexLocker lock(&FLock);
    if (!FGroupList.contains(ARequest))
        FGroupList.append(ARequest);
}

void TNetworkServiceGroup::RemoveRequest(TBaseRequest *ARequest)
{
    QMutexLocker lock(&FLock);
    // Removing a request that is not listed does nothing. Both DoFinish and the destructor call
    // this.
    FGroupList.removeAll(ARequest);
}

bool TNetworkServiceGroup::Contains(TBaseRequest *ARequest) const
{
    QMutexLocker lock(&FLock);
    return FGroupList.contains(ARequest);
}

int TNetworkServiceGroup::Count() const
{
    QMutexLocker lock(&FLock);
    return int(FGroupList.size());
}

void TNetworkServiceGroup::Shutdown()
{
    // QPointer: when cancelling an earlier request ends and deletes a later one, that later entry
    // becomes null and is skipped.
    QList<QPointer<TBaseRequest>> here;
    {
        QMutexLocker lock(&FLock);
        FShutDown = true;
        for (TBaseRequest *request : std::as_const(FGroupList)) {
            // Cancelling a request of this thread may end and unregister it at once, which
            // takes the lock: those wait until it is released. One of another thread is a
            // synchronous request, whose wait looks at the flag itself; the lock keeps it
            // from going meanwhile.
            if (request->thread() == QThread::currentThread())
                here.append(request);
            else
                request->FIsCancel = true;
        }
    }
    // Cancel runs only after FLock is released, because cancelling may call back into
    // RemoveRequest, which takes the lock.
    for (const QPointer<TBaseRequest> &request : std::as_const(here))
        if (request)
            request->Cancel();
}

bool TNetworkServiceGroup::IsShutDown() const
{
    QMutexLocker lock(&FLock);
    return FShutDown;
}

void TNetworkServiceGroup::NotifyBeforeRequest(TBaseRequest *ARequest)
{
    // The hook is read under the lock but called without it.
    IBeforeRequestCallback *callback = nullptr;
    {
        QMutexLocker lock(&FLock);
        callback = FCallback;
    }
    if (callback)
        callback->BeforeRequest(ARequest);
}

void TNetworkServiceGroup::RegisterCallback(IBeforeRequestCallback *ACallback)
{
    QMutexLocker lock(&FLock);
    FCallback = ACallback;
}

// One group serves the whole process. It is created on first use.
TNetworkServiceGroup *NetworkServiceGroup()
{
    static TNetworkServiceGroup instance;
    return &instance;
}

// ---- TBaseRequest ---------------------------------------------------------------------------

TBaseRequest::TBaseRequest(const QString &AURL)
{
    // An empty URL leaves FURL and the parameters untouched.
    if (!AURL.isEmpty())
        SetURL(AURL);
}

TBaseRequest::~TBaseRequest()
{
    NetworkServiceGroup()->RemoveRequest(this);
}

void TBaseRequest::SetURL(const QString &AValue)
{
    const qsizetype question = AValue.indexOf(QLatin1Char('?'));
    if (question < 0) {
        FURL = AValue;
        return;
    }
    // Everything after the first '?' is query, so any later '?' stays inside a piece.
    FURL = AValue.left(question);
    const QStringList pieces = AValue.mid(question + 1).split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue; // "u?" or "a=1&&b=2": nothing to add
        // The pieces are kept as written: escapes already in the URL go back unchanged.
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            FParameter.AddQueryPiece(QString(), piece);
        else
            FParameter.AddQueryPiece(piece.left(equals), piece.mid(equals + 1));
    }
}

// The parameters are joined to FURL according to what FURL ends with: "a" gives "a?x=1", "a?"
// gives "a?x=1", and "a?b=2" gives "a?b=2&x=1".
QString TBaseRequest::GetURL() const
{
    if (FParameter.Count() == 0)
        return FURL;
    if (FURL.contains(QLatin1Char('?'))) {
        if (FURL.endsWith(QLatin1Char('?')))
            return FURL + FParameter.ToURL();
        return FURL + QLatin1Char('&') + FParameter.ToURL();
    }
    return FURL + QLatin1Char('?') + FParameter.ToURL();
}

// Joins the parameters the same way GetURL does, but every secret-named value becomes "***".
QString TBaseRequest::RedactedURL() const
{
    TParamHeaders masked;
    for (int i = 0; i < FParameter.Count(); ++i) {
        const TParamPair *pair = FParameter.Pairs(i);
        // Query pieces go back as pieces, so their escapes stay as written; other pairs are added
        // through Add.
        if (IsSecretName(pair->Header))
            masked.Add(pair->Header, QStringLiteral("***"));
        else if (dynamic_cast<const TQueryPiecePair *>(pair))
            masked.AddQueryPiece(pair->Header, pair->Value);
        else
            masked.Add(pair->Header, pair->Value);
    }
    if (masked.Count() == 0)
        return FURL;
    QString url = FURL;
    url += FURL.contains(QLatin1Char('?'))
               ? (FURL.endsWith(QLatin1Char('?')) ? QString() : QStringLiteral("&"))
               : QStringLiteral("?");
    return url + masked.ToURL();
}

// Replaces every secret value from the query, the form fields and the headers with "***", in its
// plain form and in its query-encoded form.
QString TBaseRequest::RedactForLog(const QString &AText) const
{
    QStringList secrets;
    CollectSecrets(FParameter, secrets);
    CollectSecrets(FFormHeader, secrets);
    CollectSecrets(FHeader, secrets);
    QString text = AText;
    for (const QString &secret : secrets) {
        // A value under 3 characters is skipped.
        if (secret.size() < 3)
            continue; // too short to mask without garbling the line
        text.replace(secret, QStringLiteral("***"));
        // Inside a URL a value appears escaped, for example when it holds a space or an '&', so
        // the encoded form is masked too.
        const QString encoded = EncodeQueryValue(secret);
        if (encoded != secret)
            text.replace(encoded, QStringLiteral("***"));
    }
    return text;
}

void TBaseRequest::LogError(const QString &AText) const
{
    TLogger::GetInstance()->Error(RedactForLog(AText));
}

// Ties the request to AComponent: destroying that object cancels the request. Any earlier link is
// cut first, so only one owner is watched at a time.
void TBaseRequest::AddFreeNotifySelf(QObject *AComponent)
{
    if (FOwnerConnection)
        disconnect(FOwnerConnection);
    FOwnerComponent = AComponent;
    if (AComponent)
        FOwnerConnection = connect(AComponent, &QObject::destroyed, this, [this] { Cancel(); });
}

void TBaseRequest::Start()
{
    // Registration and the hook come before the checks below, so even a request that is already
    // working is notified.
    NetworkServiceGroup()->AddRequest(this);
    NetworkServiceGroup()->NotifyBeforeRequest(this);
    // A request that is already working is not started a second time.
    if (FIsWorking)
        return;
    // The process is stopping: the request ends without a callback.
    if (NetworkServiceGroup()->IsShutDown())
        FIsCancel = true;

    if (FRequestMode == dmAsynchronous) {
        FIsWorking = true;
        // Driven by the user-interface thread's event loop; the work begins once control
        // is back there, so no callback ever runs inside Start.
        if (thread() != UserInterfaceThread() && thread() == QThread::currentThread()) {
            // Queued by name: nothing this thread makes for the call is read on the other
            // thread before RunWork has taken the lock.
            std::lock_guard<std::mutex> lock(HandOffLock());
            moveToThread(UserInterfaceThread());
            QMetaObject::invokeMethod(this, "RunWork", Qt::QueuedConnection);
            return;
        }
        // This covers a request that already lives on the user-interface thread, or one that lives
        // on a thread other than the caller's.
        QMetaObject::invokeMethod(this, &TBaseRequest::RunWork, Qt::QueuedConnection);
        return;
    }

    // Synchronous path: the exchange runs on this thread while a nested loop waits for Finish.
    QEventLoop loop;
    FSyncLoop = &loop;
    FSyncDone = false;
    FSyncStep = nullptr;
    // A stop of the process (TNetworkServiceGroup::Shutdown) only sets the flag from its
    // thread: the wait looks at it and cancels here.
    QTimer cancelCheck;
    QObject::connect(&cancelCheck, &QTimer::timeout, &loop, [this] {
        if (FIsCancel && FIsWorking)
            CancelHere();
    });
    cancelCheck.start(50);
    RunWork();
    // A Finish that came during RunWork has already called quit, and quit does not stop an exec
    // started after it. The loop is therefore entered only when nothing has finished yet.
    if (!FSyncDone)
        loop.exec();
    cancelCheck.stop();
    FSyncLoop = nullptr;
    // The step stored by Finish runs after the loop has been left and FSyncLoop has been cleared.
    // DisposeTransport inside that step therefore destroys the transport at once, and the
    // callbacks run outside the nested loop.
    std::function<void()> step = std::move(FSyncStep);
    FSyncStep = nullptr;
    if (step)
        step();
    DoFinish(); // may free the request: nothing after this
}

void TBaseRequest::RunWork()
{
    {
        // The empty scope takes and drops the lock. This waits until Start on the other thread has
        // finished handing over, so its writes are seen here.
        std::lock_guard<std::mutex> lock(HandOffLock()); // see Start
    }
    // A request cancelled before its work begins finishes with no callback.
    if (FIsCancel) {
        FIsWorking = false;
        Finish(nullptr);
        return;
    }
    DoRequest();
}

// During a synchronous wait, Finish only stores AStep and stops the loop; Start runs the step
// afterwards. Otherwise AStep runs now and is followed by DoFinish.
void TBaseRequest::Finish(std::function<void()> AStep)
{
    if (FSyncLoop) {
        FSyncStep = std::move(AStep);
        FSyncDone = true;
        FSyncLoop->quit();
        return;
    }
    if (AStep)
        AStep();
    DoFinish();
}

void TBaseRequest::DoFinish()
{
    NetworkServiceGroup()->RemoveRequest(this);
    if (!FAutoRelease)
        return;
    // Only when Start calls this after its loop is nothing of the request left on the stack. Every
    // other path may still be inside a transport completion, so deletion is deferred.
    if (FRequestMode == dmSynchronize && !FSyncLoop)
        delete this; // the last thing Start does
    else
        deleteLater();
}

void TBaseRequest::DisposeTransport(std::unique_ptr<TAbstractClientRequest> &ATransport)
{
    if (!ATransport)
        return;
    // The transport's own completion may still be on the stack, so it is released to deferred
    // deletion instead of being destroyed here.
    if (FSyncLoop || FRequestMode == dmAsynchronous)
        ATransport.release()->deleteLater();
    else
        ATransport.reset(); // after the local loop has ended
}

void TBaseRequest::Cancel()
{
    // The flag is set at once on any thread, since the synchronous wait and RunWork read it. The
    // rest happens on the request's own thread.
    FIsCancel = true;
    if (QThread::currentThread() != thread()) {
        // The request's own thread drops the callbacks and aborts the transfer.
        QMetaObject::invokeMethod(this, &TBaseRequest::CancelHere, Qt::QueuedConnection);
        return;
    }
    CancelHere();
}

// Cuts the owner link, lets the subclass abort and drop its callbacks, and marks the request as
// not working. It does not finish the request itself.
void TBaseRequest::CancelHere()
{
    FIsCancel = true;
    if (FOwnerConnection)
        disconnect(FOwnerConnection);
    FOwnerComponent = nullptr;
    try {
        DoCancel();
    } catch (const std::exception &) {
        // Cancelling must not fail; the request still finishes and frees itself.
    }
    FIsWorking = false;
}

// ---- THttpRequest ---------------------------------------------------------------------------

THttpRequest::THttpRequest(const QString &AURL) : TBaseRequest(AURL) {}

THttpRequest::~THttpRequest() = default;

// Copies the whole device into memory in 1 MiB blocks, starting from position 0. A null AStream
// still marks a body, so POST and PUT then send an empty body in place of what the transport
// built.
void THttpRequest::SetStream(QIODevice *AStream)
{
    FStream.clear();
    FHasStream = true;
    if (!AStream)
        return;
    AStream->seek(0);
    constexpr qint64 BlockSize = 1048576;
    while (true) {
        const QByteArray block = AStream->read(BlockSize);
        if (block.isEmpty())
            break;
        FStream.append(block);
    }
}

void THttpRequest::CreateClient()
{
    // The timeouts come from this request and the proxy from the shared settings. MakeRequest may
    // throw for an unreadable file field; DoRequest catches that.
    FRequest = CreateClientRequest(wmRead, FSignatureMode, ConnectTimeout(), ReadTimeout(),
                                   HttpRequestSetting()->ProxyParams());
    FRequest->SetHandleRedirect(FHandleRedirect);
    FRequest->SetUserAgent(FUserAgent);
    FRequest->MakeRequest(this);
}

void THttpRequest::FreeClient()
{
    DisposeTransport(FRequest);
    FStreamDevice.reset();
}

void THttpRequest::DoCancel()
{
    if (FRequest)
        FRequest->SetCancel(true);
    // Dropping the callbacks means a completion that is still pending reaches no one;
    // DispatchSuccess and DispatchError copy them for the same reason.
    FOnLoadSuccess = nullptr;
    FOnLoadFailed = nullptr;
    FSuccessProc = nullptr;
    FFailProc = nullptr;
}

void THttpRequest::SignRequest()
{
    TSignature signature;
    const QString nonceName = HttpRequestSetting()->SignatureNonceStr();
    const QString signName = HttpRequestSetting()->SignatureKey();
    // GET, DELETE and PUT sign the query parameters, and POST signs the form fields. The nonce is
    // added before the signature is computed, so the signature covers it. Any other method,
    // including HEAD, raises.
    switch (FMethod) {
    case HmGET:
    case HmDelete:
    case HmPut:
        AddParameter(nonceName, TSignature::BuildRandcode());
        AddParameter(signName, signature.SignatureURI(GetParameter()));
        break;
    case HmPOST:
        AddFormHeader(nonceName, TSignature::BuildRandcode(), FhText);
        AddFormHeader(signName, signature.SignatureURI(GetFormHeader()), FhText);
        break;
    default:
        RaiseUnknownError();
    }
}

void THttpRequest::VerifyResponse(const QString &AText) const
{
    // Only smSignParameterAndContent checks the answer. A check that throws counts as an invalid
    // signature.
    if (FSignatureMode != smSignParameterAndContent)
        return;
    bool valid = false;
    try {
        valid = TSignature().IsValidSignature(AText);
    } catch (const std::exception &) {
        valid = false;
    }
    if (!valid)
        RaiseUnknownError();
}

void THttpRequest::DoRequest()
{
    FIsWorking = true;
    try {
        if (FSignatureMode == smSignParameter || FSignatureMode == smSignParameterAndContent)
            SignRequest();
        CreateClient();
        // A cancel that arrived while signing or building the transport ends the request before
        // anything is sent.
        if (FIsCancel) {
            FreeClient();
            FIsWorking = false;
            Finish(nullptr);
            return;
        }
        QIODevice *body = nullptr;
        // The stored body is used only for POST and PUT; other methods ignore it.
        if (FHasStream && (FMethod == HmPOST || FMethod == HmPut)) {
            auto *buffer = new QBuffer();
            buffer->setData(FStream);
            buffer->open(QIODevice::ReadOnly);
            // FStreamDevice keeps the buffer until FreeClient.
            FStreamDevice.reset(buffer);
            body = buffer;
        }
        // The completion runs later on this thread's loop. Finish decides whether ExchangeDone
        // runs now or after the synchronous loop ends.
        FRequest->Send(FMethod, body, nullptr, [this](const TExchangeResult &AResult) {
            Finish([this, AResult] { ExchangeDone(AResult); });
        });
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        Finish([this, message] { Fail(message, hfLocal); });
    }
}

void THttpRequest::ExchangeDone(const TExchangeResult &AResult)
{
    if (!AResult.Ok) {
        Fail(AResult.ErrorMessage, AResult.FailureKind, AResult.StatusCode);
        return;
    }
    try {
        // Only HEAD copies the answer's headers into the request.
        if (FMethod == HmHeader)
            FResponseHeader.Assign(FRequest->ResponseHeaders());
        VerifyResponse(AResult.Text);
    } catch (const std::exception &e) {
        // A bad signature, or a failed header copy, counts as a failure of the answer.
        Fail(ExceptionMessage(e), hfAnswer);
        return;
    }
    FreeClient();
    FIsWorking = false;
    if (!FIsCancel)
        DispatchSuccess(AResult.Text);
}

void THttpRequest::Fail(const QString &AMessage, THttpFailureKind AKind, int AStatusCode)
{
    // Callbacks receive only hEUnKnown; the kind, message and status are kept in FFailure.
    FFailure = {AKind, AMessage, AStatusCode};
    if (!FIsCancel)
        LogError(QStringLiteral("HttpRequest error. URL = ") + RedactedURL() +
                 QStringLiteral(" info = ") + AMessage);
    FreeClient();
    FIsWorking = false;
    DispatchError(hEUnKnown);
}

void THttpRequest::DispatchSuccess(const QString &WebSource)
{
    if (FIsCancel)
        return;
    // Copies: a callback may cancel the request, which drops the originals.
    const TOnLoadSuccess event = FOnLoadSuccess;
    const TSuccessProc proc = FSuccessProc;
    if (event)
        event(WebSource);
    // The first callback may cancel the request, so the flag is checked again before the second
    // one.
    if (proc && !FIsCancel)
        proc(WebSource);
}

void THttpRequest::DispatchError(THttpError Error)
{
    if (FIsCancel)
        return;
    const TOnLoadFailed event = FOnLoadFailed;
    const TFailProc proc = FFailProc;
    if (event)
        event(Error);
    if (proc && !FIsCancel)
        proc(Error);
}
