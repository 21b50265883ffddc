#pragma once

// Transports: one HTTP exchange for one request object. A transport reads the request
// through IRequest (URL with query, headers, form fields, body type), builds the body,
// configures the exchange (timeouts, headers, user agent, proxy, redirects, progress,
// abort), sends it with a QNetworkAccessManager and hands back the answer.
//
// Every exchange is asynchronous underneath: Send starts it and calls the completion once,
// later, from the event loop of the thread that called Send. The blocking forms (Get, Post,
// ...) run that same exchange inside a local QEventLoop and throw on failure; they are what
// synchronous requests and simple callers use.
//
// The QNetworkAccessManager: on the user-interface thread one shared manager serves every
// transport; on any other thread the transport makes one of its own for its exchange.

#include "Corvane/Http/HttpTypes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// Progress sink: a percentage 0..100.
using TRequestReceiveDataCallBack = std::function<void(int APercent)>;

// Outcome of one exchange.
struct TExchangeResult {
    bool Ok = false;
    int StatusCode = 0;   // 0 when no answer arrived
    QString ErrorMessage; // why it failed (never contains the request's URL)
    QString Text;         // the answer decoded as text (not filled when it went to a sink)
    THttpFailureKind FailureKind = hfNone;
};

// The percentage for ABytes of ATotal: 0 when ATotal <= 0, else ABytes*100/ATotal rounded,
// 100 only when every byte has arrived and never above 100.
int ProgressPercent(qint64 ABytes, qint64 ATotal);

// The user agent sent unless a request sets its own.
QString DefaultUserAgent();

class TAbstractClientRequest : public QObject
{
    Q_OBJECT
public:
    using TDoneProc = std::function<void(const TExchangeResult &AResult)>;

    TAbstractClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode,
                           const std::optional<TProxyParams> &AProxyParams);
    ~TAbstractClientRequest() override;

    TRequestReceiveDataCallBack ReceiveDataCallBack() const { return FReceiveDataCallBack; }
    void SetReceiveDataCallBack(TRequestReceiveDataCallBack AValue)
    {
        FReceiveDataCallBack = std::move(AValue);
    }
    bool Cancel() const { return FIsCancel; }
    // Setting it aborts a running exchange; its completion then reports a failure.
    virtual void SetCancel(bool AValue);
    const TParamHeaders &ResponseHeaders() const { return FResponseHeaders; }
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
    bool HandleRedirect() const { return FHandleRedirect; }
    void SetHandleRedirect(bool AValue) { FHandleRedirect = AValue; }
    QString UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString &AValue) { FUserAgent = AValue; }
    TServiceWorkMode WorkMode() const { return FWorkMode; }
    TSignatureMode SignatureMode() const { return FSignatureMode; }
    const std::optional<TProxyParams> &ProxyParams() const { return FProxyParams; }

    // Reads the request and builds the body; called once, before the exchange. Throws
    // when a file field names a file that cannot be read (nothing is sent then).
    virtual void MakeRequest(IRequest *ARequest) = 0;

    // Starts the exchange. ABody (optional, not owned; its bytes from position 0 are taken
    // in Send, so it may go right afterwards) replaces the body the transport built; ASink
    // (optional, not owned) receives the answer bytes as they arrive instead of
    // TExchangeResult::Text. ADone runs once, from the event loop of
    // the calling thread, never inside Send. Only status 200 counts as success.
    virtual void Send(THttpMethod AMethod, QIODevice *ABody, QIODevice *ASink, TDoneProc ADone) = 0;

    // Blocking forms: run the exchange in a local event loop; throw ENetworkServerError
    // ("http response code = N") for a status other than 200 and ECorvaneError for any
    // other failure.
    QString Get();
    void Get(QIODevice *AResponseStream);
    void Header();
    QString Post(QIODevice *AStream = nullptr);
    QString Put(QIODevice *AStream = nullptr);
    QString Delete();

protected:
    TServiceWorkMode FWorkMode;
    TSignatureMode FSignatureMode;
    bool FIsCancel = false;
    TRequestReceiveDataCallBack FReceiveDataCallBack;
    std::optional<TProxyParams> FProxyParams;
    TParamHeaders FResponseHeaders;
    int FConnectTimeout = 3000;
    int FReadTimeout = 3000;
    bool FHandleRedirect = false;
    QString FUserAgent;

private:
    TExchangeResult RunBlocking(THttpMethod AMethod, QIODevice *ABody, QIODevice *ASink);
};

// The transport over Qt Network. Serves every call, with no proxy, an HTTP proxy or a
// SOCKS5 proxy.
class THttpClientRequest : public TAbstractClientRequest
{
    Q_OBJECT
public:
    using TAbstractClientRequest::TAbstractClientRequest;
    ~THttpClientRequest() override;

    void MakeRequest(IRequest *ARequest) override;
    void Send(THttpMethod AMethod, QIODevice *ABody, QIODevice *ASink, TDoneProc ADone) override;
    void SetCancel(bool AValue) override;

    // What MakeRequest built (for inspection): the URL with query, the headers in order
    // (the content type included), the url-encoded body text.
    QString URL() const { return FURL; }
    const TParamHeaders &RequestHeaders() const { return FHeaders; }
    QByteArray FormBody() const { return FStream; }
    bool HasMultipart() const { return FFormData != nullptr; }

private:
    void FreeExchange();
    void ApplyProxy(QNetworkAccessManager *AManager) const;
    void SetupRequest(QNetworkRequest &ARequest) const;
    void OnProgress(qint64 ABytes, qint64 ATotal, bool AIsUpload);
    void OnReadyRead();
    void OnFinished();
    void OnTimeout(const QString &AMessage);
    void Complete(TExchangeResult AResult);

    QString FURL;
    TBodyType FBodyType = btFormData;
    TParamHeaders FHeaders;
    QByteArray FStream;
    bool FHasStream = false;
    QHttpMultiPart *FFormData = nullptr; // owned until sent, then by the reply

    QNetworkAccessManager *FOwnManager = nullptr; // off the user-interface thread only
    QPointer<QNetworkReply> FReply;
    QIODevice *FSink = nullptr;
    QTimer *FConnectTimer = nullptr;
    QTimer *FReadTimer = nullptr;
    QString FTimeoutMessage;
    TDoneProc FDone;
    bool FDoneCalled = false;
    bool FProgressReported = false;
};

// Creates the transport for one call (the caller owns it). Every proxy kind is served by
// THttpClientRequest.
std::unique_ptr<TAbstractClientRequest>
CreateClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode, int AConnectTimeout,
                    int AReadTimeout, const std::optional<TProxyParams> &AProxyParams);

// Trusts the certificate authorities in AFileName (PEM, or one DER certificate) besides the
// system's, for every TLS connection made afterwards in this process: a private deployment
// with an authority of its own. Certificates are verified as always. Call it before the
// first request. False with AError when the file cannot be read or holds no certificate.
bool AddTrustedCertificates(const QString &AFileName, QString &AError);

// The shared manager of the user-interface thread (created on first use, deleted with the
// application object). Call only on that thread.
QNetworkAccessManager *SharedNetworkAccessManager();
// Deletes the shared manager now, if there is one, and with it the network thread that Qt
// runs for it: call it once the last request has ended and before the application object
// goes. Left to the application object, that thread would end (closing its kept-alive TLS
// connections) only after the application object has gone, which Qt's TLS layer does not
// expect ("QObject::connect(QObject, Unknown): invalid nullptr parameter").
void FreeSharedNetworkAccessManager();
