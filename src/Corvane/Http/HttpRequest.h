#pragma once

// The request objects of the HTTP client layer.
//
// A caller creates a request with `new`, fills in its URL, parameters, headers and form
// fields, sets the switches (method, body type, signature mode, execution mode), hands it
// its callbacks, ties it to an owner and calls Start. The request reports exactly once
// (success or failure) unless it is cancelled, and then frees itself (AutoRelease).
// Callers never free a started request.
//
//     auto *request = new THttpRequest(url);
//     request->AddHeader("Authorization", "Bearer " + token);
//     request->AddParameter("taskKey", key);
//     request->SetMethod(HmGET);
//     request->SetSignatureMode(smSignParameter);
//     request->SetBodyType(btFormUrlencoded);
//     request->SetSuccessProc([](const QString &AText) { ... });
//     request->SetFailProc([](THttpError) { ... });
//     request->AddFreeNotifySelf(owner);   // destroying owner cancels the request
//     request->Start();
//
// Threads. dmAsynchronous (the default): the request moves itself to the user-interface
// thread (the thread of the QCoreApplication) and is driven by that thread's event loop
// and its shared QNetworkAccessManager; every callback runs there, after Start has
// returned. Start may be called from any thread. dmSynchronize: everything runs on the
// calling thread with a QNetworkAccessManager of that thread and a local QEventLoop; the
// callbacks run on the calling thread before Start returns.

#include "Corvane/Http/HttpClientRequest.h"
#include "Corvane/Http/HttpTypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;

class TBaseRequest;

class IBeforeRequestCallback
{
public:
    virtual ~IBeforeRequestCallback() = default;
    virtual void BeforeRequest(TBaseRequest *ARequest) = 0;
};

// Registry of the started requests (NetworkServiceGroup()). Thread-safe.
class TNetworkServiceGroup
{
public:
    void AddRequest(TBaseRequest *ARequest); // once; no duplicates
    void RemoveRequest(TBaseRequest *ARequest);
    bool Contains(TBaseRequest *ARequest) const;
    int Count() const;
    // Calls the registered callback's BeforeRequest, if any.
    void NotifyBeforeRequest(TBaseRequest *ARequest);
    // The callback stays the caller's; pass nullptr to remove it.
    void RegisterCallback(IBeforeRequestCallback *ACallback);
    void AbortAllRequest() {} // carries no behaviour
    // For a process that is stopping: cancels every request under way (no callback of theirs
    // runs any more, their transfers are aborted) and every request started afterwards.
    // Requests of other threads are cancelled on their own thread (a synchronous one
    // returns from Start without a callback). There is no way back.
    void Shutdown();
    bool IsShutDown() const;

private:
    mutable QMutex FLock;
    QList<TBaseRequest *> FGroupList;
    bool FShutDown = false;
    IBeforeRequestCallback *FCallback = nullptr;
};

// The process-wide group, created on first use.
TNetworkServiceGroup *NetworkServiceGroup();

// The common part of every request: URL and its query parameters, headers, form fields,
// timeouts, execution, cancellation and ownership.
class TBaseRequest : public QObject, public IRequest
{
    Q_OBJECT
    friend class TNetworkServiceGroup; // Shutdown marks requests of other threads
public:
    // A URL with a query is split into URL and parameters (see SetURL).
    explicit TBaseRequest(const QString &AURL = QString());
    ~TBaseRequest() override;

    bool IsWorking() const { return FIsWorking; }
    bool IsCancel() const { return FIsCancel; }
    bool AutoRelease() const { return FAutoRelease; }
    void SetAutoRelease(bool AValue) { FAutoRelease = AValue; }
    QString URL() const { return GetURL(); }
    // "u?a=1&b" sets the URL "u" and adds the parameters a=1 and ""=b. The pieces are not
    // decoded: their values are the text as written, and the URL is rebuilt with the escapes
    // they had ("u?a=%3D" stays so; a space or a character outside ASCII is encoded).
    void SetURL(const QString &AValue);
    TRequestMode RequestMode() const { return FRequestMode; }
    void SetRequestMode(TRequestMode AValue) { FRequestMode = AValue; }
    int ConnectTimeout() const { return FConnectTimeout; } // ms, default 10000
    void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
    int ReadTimeout() const { return FReadTimeout; } // ms of silence, default 180000
    void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
    QObject *OwnerComponent() const { return FOwnerComponent; }

    // Ties the request to AComponent: when AComponent is destroyed, the request cancels itself.
    void AddFreeNotifySelf(QObject *AComponent);
    void AddHeader(const QString &AHeader, const QString &AValue) { FHeader.Add(AHeader, AValue); }
    void AddFormHeader(const QString &AKey, const QString &AValue, TFormHeaderType AFormType)
    {
        FFormHeader.AddFormHeader(AKey, AValue, AFormType);
    }
    void AddParameter(const QString &AKey, const QString &AValue) { FParameter.Add(AKey, AValue); }

    // Registers the request and runs it (see the threads note above). A request that is
    // already working is not started twice.
    void Start();
    // Stops the request: no callback runs afterwards, the transfer is aborted, the request
    // still finishes and frees itself. May be called from any thread.
    void Cancel();

    // IRequest
    QString GetURL() const override;
    TParamHeaders &GetParameter() override { return FParameter; }
    TParamHeaders &GetHeader() override { return FHeader; }
    TParamHeaders &GetFormHeader() override { return FFormHeader; }
    TBodyType GetBodyType() const override { return btFormData; }

    // Why the request failed: set before its failure callback runs, read there (the request
    // frees itself afterwards). Kind hfNone while it has not failed.
    const THttpFailure &Failure() const { return FFailure; }

    // The full URL with the values of secret parameters (signature, tokens, passwords)
    // masked, and a text with every such value masked: what may go into the log.
    QString RedactedURL() const;
    QString RedactForLog(const QString &AText) const;

protected:
    // Starts the work; every flow must end in one call of Finish.
    virtual void DoRequest() = 0;
    virtual void FreeClient() = 0;
    virtual void CreateClient() = 0;
    virtual void DoCancel() {}
    // Leaves the group; frees the request when AutoRelease is set.
    virtual void DoFinish();

    // Ends the work: runs AStep (delivery of the result) and then DoFinish. For a
    // synchronous request whose local loop is running, the loop is left first and AStep
    // runs right after it, still inside Start.
    void Finish(std::function<void()> AStep);
    // Frees a transport. A transport may be handing over its result right now, so on the
    // user-interface thread it goes through the event loop.
    void DisposeTransport(std::unique_ptr<TAbstractClientRequest> &ATransport);
    // Writes the line to the log at error level, with the values of secret parameters,
    // form fields and headers masked (RedactForLog).
    void LogError(const QString &AText) const;

    std::atomic<bool> FIsWorking{false};
    std::atomic<bool> FIsCancel{false};
    THttpFailure FFailure;

private:
    Q_INVOKABLE void RunWork(); // invokable by name for the hand-over in Start
    void CancelHere();

    QPointer<QObject> FOwnerComponent;
    QMetaObject::Connection FOwnerConnection;
    QString FURL;
    TRequestMode FRequestMode = dmAsynchronous;
    bool FAutoRelease = true;
    int FReadTimeout = 180000;
    int FConnectTimeout = 10000;
    TParamHeaders FParameter;
    TParamHeaders FHeader;
    TParamHeaders FFormHeader;

    QEventLoop *FSyncLoop = nullptr;
    bool FSyncDone = false;
    std::function<void()> FSyncStep;
};

// One call whose answer is text.
class THttpRequest : public TBaseRequest
{
    Q_OBJECT
public:
    using TOnLoadSuccess = std::function<void(const QString &WebSource)>;
    using TOnLoadFailed = std::function<void(THttpError Error)>;
    using TSuccessProc = std::function<void(const QString &WebSource)>;
    using TFailProc = std::function<void(THttpError Error)>;

    explicit THttpRequest(const QString &AURL = QString());
    ~THttpRequest() override;

    TBodyType BodyType() const { return FBodyType; }
    void SetBodyType(TBodyType AValue) { FBodyType = AValue; }
    THttpMethod Method() const { return FMethod; }
    void SetMethod(THttpMethod AValue) { FMethod = AValue; }
    bool HandleRedirect() const { return FHandleRedirect; }
    void SetHandleRedirect(bool AValue) { FHandleRedirect = AValue; }
    QString UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString &AValue) { FUserAgent = AValue; }
    TSignatureMode SignatureMode() const { return FSignatureMode; }
    void SetSignatureMode(TSignatureMode AValue) { FSignatureMode = AValue; }
    // Answer headers of a HEAD call.
    const TParamHeaders &ResponseHeader() const { return FResponseHeader; }

    // The event runs first, then the procedure; each only when set.
    void SetOnLoadSuccess(TOnLoadSuccess AValue) { FOnLoadSuccess = std::move(AValue); }
    void SetOnLoadFailed(TOnLoadFailed AValue) { FOnLoadFailed = std::move(AValue); }
    void SetSuccessProc(TSuccessProc AValue) { FSuccessProc = std::move(AValue); }
    void SetFailProc(TFailProc AValue) { FFailProc = std::move(AValue); }

    // The raw body for POST and PUT: a copy of the whole of AStream from position 0.
    void SetStream(QIODevice *AStream);

    TBodyType GetBodyType() const override { return FBodyType; }

protected:
    void DoRequest() override;
    void FreeClient() override;
    void CreateClient() override;
    void DoCancel() override;

    // Adds the nonce and the signature (Signature.h): as parameters for GET, DELETE and
    // PUT, as text form fields for POST. HEAD cannot be signed.
    void SignRequest();
    // smSignParameterAndContent: the answer must carry a valid signature.
    void VerifyResponse(const QString &AText) const;
    void DispatchSuccess(const QString &WebSource);
    void DispatchError(THttpError Error);

private:
    void ExchangeDone(const TExchangeResult &AResult);
    void Fail(const QString &AMessage, THttpFailureKind AKind, int AStatusCode = 0);

    std::unique_ptr<TAbstractClientRequest> FRequest;
    THttpMethod FMethod = HmGET;
    TOnLoadFailed FOnLoadFailed;
    TOnLoadSuccess FOnLoadSuccess;
    QByteArray FStream;
    bool FHasStream = false;
    std::unique_ptr<QIODevice> FStreamDevice;
    TSuccessProc FSuccessProc;
    TFailProc FFailProc;
    TSignatureMode FSignatureMode = smNone;
    TParamHeaders FResponseHeader;
    TBodyType FBodyType = btFormData;
    bool FHandleRedirect = false;
    QString FUserAgent;
};
