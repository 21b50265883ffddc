/*
 * Carries out one HTTP exchange at a time over Qt Network for the request objects. MakeRequest
 * copies URL, headers and a form body from an IRequest. Send starts the reply with its timers and
 * progress hooks, and OnFinished sorts the outcome into a TExchangeResult that Complete hands to
 * the done procedure through the event loop. RunBlocking wraps Send in a local event loop for the
 * blocking Get, Post, Put and Delete, turning failures into exceptions. Exchanges on the
 * application's thread share one network access manager, and other threads get one per exchange.
 */
#include "Corvane/Http/HttpClientRequest.h"

#include "Corvane/Error.h"
#include "Corvane/SystemUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#endif

namespace
{

// The kind of a failure Qt Network reports without an HTTP status.
THttpFailureKind FailureKindOf(QNetworkReply::NetworkError AError)
{
    // Only TLS handshake, timeout and cancel errors get their own kind; every other error is
    // hfNetwork.
    switch (AError) {
    case QNetworkReply::SslHandshakeFailedError:
        return hfTls;
    case QNetworkReply::TimeoutError:
        return hfTimeout;
    case QNetworkReply::OperationCanceledError:
        return hfCanceled;
    default:
        return hfNetwork;
    }
}

// A header parameter in quotes: quotes and line breaks cannot appear inside.
QByteArray QuotedParam(const QString &AText)
{
    // Example: a"b becomes "a%22b", so a field name cannot end the quoted parameter or start a new
    // header line.
    QByteArray bytes = AText.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

QString CharsetOf(const QByteArray &AContentType)
{
    for (const QByteArray &piece : AContentType.split(';')) {
        const QByteArray item = piece.trimmed();
        // The key is matched in any case, and quotes around the value are removed:
        // charset="ISO-8859-1" gives ISO-8859-1.
        if (item.toLower().startsWith("charset=")) {
            QByteArray name = item.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return QString::fromLatin1(name);
        }
    }
    return QString();
}

QString DecodeAnswer(const QByteArray &ABody, const QByteArray &AContentType)
{
    const QString charset = CharsetOf(AContentType);
    // UTF-8, a missing charset and a charset name Qt does not know all fall through to UTF-8
    // decoding.
    if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 &&
        charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(ABody);
    }
    return QString::fromUtf8(ABody);
}

// The URL without its query, for messages.
QString UrlWithoutQuery(const QString &AURL)
{
    const qsizetype q = AURL.indexOf(QLatin1Char('?'));
    return q < 0 ? AURL : AURL.left(q);
}

} // namespace

// Example: 1 of 1000 bytes gives (200 + 1000) / 2000 = 0, and 1 of 3 gives 203 / 6 = 33. An
// unknown total (0 or -1) gives 0.
int ProgressPercent(qint64 ABytes, qint64 ATotal)
{
    if (ATotal <= 0)
        return 0;
    if (ABytes >= ATotal)
        return 100;
    if (ABytes <= 0)
        return 0;
    // Rounded to the nearest integer, but 100 is kept for the last byte.
    const qint64 percent = (ABytes * 200 + ATotal) / (ATotal * 2);
    // 299 of 300 rounds to 100 but is held at 99, so only the last byte reports 100.
    return int(qMin<qint64>(percent, 99));
}

QString DefaultUserAgent()
{
    // A fixed text sent as User-Agent unless the request sets its own (see SetupRequest).
    return QStringLiteral(
        "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/43.0.2357.130 Safari/537.36");
}

namespace
{
QPointer<QNetworkAccessManager> &SharedManager()
{
    static QPointer<QNetworkAccessManager> shared;
    return shared;
}
} // namespace

QNetworkAccessManager *SharedNetworkAccessManager()
{
    QPointer<QNetworkAccessManager> &shared = SharedManager();
    // The QPointer goes null when the manager is deleted, so a call after
    // FreeSharedNetworkAccessManager makes a new one. It is parented to the application when one
    // exists.
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

void FreeSharedNetworkAccessManager()
{
    // Its destructor waits for its network thread to end.
    delete SharedManager().data();
}

// ---- TAbstractClientRequest -----------------------------------------------------------------

TAbstractClientRequest::TAbstractClientRequest(TServiceWorkMode AWorkMode,
                                               TSignatureMode ASignatureMode,
                                               const std::optional<TProxyParams> &AProxyParams)
    : FWorkMode(AWorkMode), FSignatureMode(ASignatureMode), FProxyParams(AProxyParams)
{
    // Only reading and writing modes are accepted; any other goes to RaiseUnknownError.
    if (AWorkMode != wmRead && AWorkMode != wmWrite)
        RaiseUnknownError();
}

TAbstractClientRequest::~TAbstractClientRequest() = default;

void TAbstractClientRequest::SetCancel(bool AValue)
{
    FIsCancel = AValue;
}

TExchangeResult TAbstractClientRequest::RunBlocking(THttpMethod AMethod, QIODevice *ABody,
                                                    QIODevice *ASink)
{
    TExchangeResult result;
    bool done = false;
    QEventLoop loop;
    // The lambda captures locals by reference, which is valid because this frame waits until done
    // has been called.
    Send(AMethod, ABody, ASink, [&](const TExchangeResult &AResult) {
        result = AResult;
        done = true;
        loop.quit();
    });
    // If the done procedure ran synchronously, entering the loop would wait forever. Events of the
    // whole thread are processed while waiting.
    if (!done)
        loop.exec();
    if (!result.Ok) {
        // A real HTTP status becomes ENetworkServerError. A timeout, cancel or network failure,
        // with status 0, becomes ECorvaneError.
        if (result.StatusCode != 0 && result.StatusCode != 200)
            throw ENetworkServerError(result.ErrorMessage);
        throw ECorvaneError(result.ErrorMessage);
    }
    return result;
}

QString TAbstractClientRequest::Get()
{
    return RunBlocking(HmGET, nullptr, nullptr).Text;
}

void TAbstractClientRequest::Get(QIODevice *AResponseStream)
{
    RunBlocking(HmGET, nullptr, AResponseStream);
}

void TAbstractClientRequest::Header()
{
    RunBlocking(HmHeader, nullptr, nullptr);
}

QString TAbstractClientRequest::Post(QIODevice *AStream)
{
    return RunBlocking(HmPOST, AStream, nullptr).Text;
}

QString TAbstractClientRequest::Put(QIODevice *AStream)
{
    return RunBlocking(HmPut, AStream, nullptr).Text;
}

QString TAbstractClientRequest::Delete()
{
    return RunBlocking(HmDelete, nullptr, nullptr).Text;
}

// ---- THttpClientRequest ---------------------------------------------------------------------

THttpClientRequest::~THttpClientRequest()
{
    FreeExchange();
}

void THttpClientRequest::FreeExchange()
{
    if (FConnectTimer)
        FConnectTimer->stop();
    if (FReadTimer)
        FReadTimer->stop();
    if (FReply) {
        QNetworkReply *reply = FReply;
        FReply = nullptr;
        // Disconnected before the abort, so the finished signal from the abort never reaches
        // OnFinished.
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        // A reply of the shared manager is deleted later. A reply of an own manager is a child of
        // that manager and goes with it below.
        if (!FOwnManager)
            reply->deleteLater();
    }
    // A transport is freed from the event loop, never inside a signal of its reply, so a
    // manager of its own is deleted at once, with its reply.
    delete FOwnManager;
    FOwnManager = nullptr;
    FSink = nullptr;
}

void THttpClientRequest::MakeRequest(IRequest *ARequest)
{
    // Drops any previous exchange and body, so one transport can be reused for another request.
    FreeExchange();
    delete FFormData;
    FFormData = nullptr;
    FStream.clear();
    FHasStream = false;

    FURL = ARequest->GetURL();
    FBodyType = ARequest->GetBodyType();

    const TParamHeaders &form = ARequest->GetFormHeader();
    if (form.Count() > 0) {
        // Urlencoded or raw bodies are flattened into name=value pairs joined with & and kept as
        // FStream.
        if (FBodyType != btFormData) {
            QStringList fields;
            for (int i = 0; i < form.Count(); ++i)
                fields.append(form.Pairs(i)->Header + QLatin1Char('=') +
                              EncodeFormValue(form.Pairs(i)->Value));
            FStream = fields.join(QLatin1Char('&')).toUtf8();
            FHasStream = true;
        } else {
            // Held in a unique_ptr while parts are built, so a file that fails to open frees the
            // multipart and the files already opened as its children.
            auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
            QMimeDatabase mimes;
            for (int i = 0; i < form.Count(); ++i) {
                const TParamPair *pair = form.Pairs(i);
                QHttpPart part;
                switch (form.PairType(i)) {
                case FhText:
                    part.setRawHeader("Content-Disposition",
                                      "form-data; name=" + QuotedParam(pair->Header));
                    part.setBody(pair->Value.toUtf8());
                    break;
                case FhFile: {
                    // Each file belongs to the multipart, so it is closed when the multipart is
                    // deleted.
                    auto *file = new QFile(pair->Value, multipart.get());
                    if (!file->open(QIODevice::ReadOnly))
                        throw ECorvaneError(QStringLiteral("Cannot open file \"%1\": %2")
                                                .arg(pair->Value, file->errorString()));
                    const QString fileName = QFileInfo(pair->Value).fileName();
                    part.setRawHeader("Content-Disposition",
                                      "form-data; name=" + QuotedParam(pair->Header) +
                                          "; filename=" + QuotedParam(fileName));
                    // The MIME type is guessed from the file name's extension only; the content is
                    // not read.
                    part.setRawHeader(
                        "Content-Type",
                        mimes.mimeTypeForFile(pair->Value, QMimeDatabase::MatchExtension)
                            .name()
                            .toUtf8());
                    part.setBodyDevice(file);
                    break;
                }
                case FhStream:
                    continue; // accepted in the list, never sent
                default:
                    RaiseUnknownError();
                }
                multipart->append(part);
            }
            // Kept as a child of this transport until Send hands it to the reply.
            FFormData = multipart.release();
            FFormData->setParent(this);
        }
    }

    TParamHeaders &headers = ARequest->GetHeader();
    // The Content-Type is added to the request's own header list before the whole list is copied.
    // A form-data body gets none here, since Qt sets the multipart type with its boundary.
    if (FBodyType == btFormUrlencoded)
        headers.Add(QStringLiteral("Content-Type"),
                    QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    else if (FBodyType == btRaw)
        headers.Add(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    FHeaders = headers;
}

void THttpClientRequest::ApplyProxy(QNetworkAccessManager *AManager) const
{
    // The transport's own proxy wins over the global setting. On the shared manager the choice
    // holds for every later request through it.
    const std::optional<TProxyParams> params =
        FProxyParams ? FProxyParams : HttpRequestSetting()->ProxyParams();
    if (params && params->ProxyType == PtHttpProxy) {
        AManager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, params->IpAddress,
                                         quint16(params->Port), params->UserName,
                                         params->Password));
    } else if (params && params->ProxyType == PtSocksProxy) {
        AManager->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, params->IpAddress,
                                         quint16(params->Port), params->UserName,
                                         params->Password));
    } else {
        AManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    }
}

void THttpClientRequest::SetupRequest(QNetworkRequest &ARequest) const
{
    for (int i = 0; i < FHeaders.Count(); ++i) {
        const TParamPair *pair = FHeaders.Pairs(i);
        ARequest.setRawHeader(pair->Header.toUtf8(), pair->Value.toUtf8());
    }
    // The default user agent replaces one given as a header; the request's own wins.
    ARequest.setRawHeader("User-Agent", DefaultUserAgent().toUtf8());
    ARequest.setRawHeader("Accept-Charset", "utf-8");
    if (!FUserAgent.isEmpty())
        ARequest.setRawHeader("User-Agent", FUserAgent.toUtf8());
    // With the manual policy redirects are not followed, and a 3xx status ends in OnFinished as
    // hfStatus.
    ARequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          FHandleRedirect ? QNetworkRequest::NoLessSafeRedirectPolicy
                                          : QNetworkRequest::ManualRedirectPolicy);
    // Zero turns off Qt's own transfer timeout, leaving the connect and read timers in charge.
    ARequest.setTransferTimeout(0); // our own timers below
}

void THttpClientRequest::Send(THttpMethod AMethod, QIODevice *ABody, QIODevice *ASink,
                              TDoneProc ADone)
{
    // Resets every per-exchange state, so one Send is finished before the next one starts.
    FreeExchange();
    FDone = std::move(ADone);
    FDoneCalled = false;
    FTimeoutMessage.clear();
    FResponseHeaders.Clear();
    FProgressReported = false;

    // A cancel set before sending still completes, through the event loop, with hfCanceled.
    if (FIsCancel) {
        Complete({false, 0, QStringLiteral("Operation canceled"), QString(), hfCanceled});
        return;
    }
    const QUrl url(FURL);
    if (FURL.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        Complete({false, 0, QStringLiteral("Invalid URL: ") + UrlWithoutQuery(FURL), QString(),
                  hfLocal});
        return;
    }

    QNetworkAccessManager *manager = nullptr;
    // A manager serves only the thread it lives on, so threads other than the application's make
    // their own, which FreeExchange deletes.
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        manager = SharedNetworkAccessManager();
    } else {
        FOwnManager = new QNetworkAccessManager();
        manager = FOwnManager;
    }
    ApplyProxy(manager);

    QNetworkRequest request(url);
    SetupRequest(request);

    // Qt Network reads an upload body until the reply itself is destroyed, not only until
    // finished(): after an abort, a read of the body that it had already queued still runs.
    // So the device Qt reads belongs to the reply and is deleted with it. A body of the caller's
    // is sent from such a device too, sharing its bytes: the caller may free its own device
    // as soon as the exchange is over, while an aborted reply is only deleted later.
    QBuffer *body = nullptr;
    auto bufferOf = [&body](const QByteArray &ABytes) {
        body = new QBuffer();
        body->setData(ABytes);
        body->open(QIODevice::ReadOnly);
        return body;
    };
    QByteArray callerBody;
    if (ABody) {
        // A caller's QBuffer is shared by reference count. Any other device is rewound and read
        // whole into memory.
        if (const auto *buffer = qobject_cast<QBuffer *>(ABody)) {
            callerBody = buffer->data();
        } else {
            ABody->seek(0);
            callerBody = ABody->readAll();
        }
    }

    QNetworkReply *reply = nullptr;
    switch (AMethod) {
    case HmGET:
        reply = manager->get(request);
        break;
    case HmHeader:
        reply = manager->head(request);
        break;
    case HmDelete:
        reply = manager->deleteResource(request);
        break;
    case HmPOST:
        // The POST body is chosen in this order: the caller's device, then FStream for
        // non-multipart bodies, then the multipart, then an empty body.
        if (ABody) {
            reply = manager->post(request, bufferOf(callerBody));
        } else if (FBodyType != btFormData) {
            reply = manager->post(request, bufferOf(FStream));
        } else if (FFormData) {
            reply = manager->post(request, FFormData);
            // The reply takes the multipart, so it lives exactly as long as the Qt read of it. A
            // second POST without MakeRequest sends an empty body.
            FFormData->setParent(reply);
            FFormData = nullptr;
        } else {
            reply = manager->post(request, QByteArray());
        }
        break;
    case HmPut:
        // A multipart body is never sent with PUT.
        if (ABody)
            reply = manager->put(request, bufferOf(callerBody));
        else if (FHasStream)
            reply = manager->put(request, bufferOf(FStream));
        else
            reply = manager->put(request, QByteArray());
        break;
    default:
        RaiseUnknownError();
    }
    // The body buffer is deleted with the reply, as the comment above explains.
    if (body)
        body->setParent(reply);
    FReply = reply;
    FSink = ASink;

    // Created once per transport as children of it, and restarted for each exchange.
    if (!FConnectTimer) {
        FConnectTimer = new QTimer(this);
        FConnectTimer->setSingleShot(true);
        connect(FConnectTimer, &QTimer::timeout, this,
                [this] { OnTimeout(QStringLiteral("Connect timed out.")); });
        FReadTimer = new QTimer(this);
        FReadTimer->setSingleShot(true);
        connect(FReadTimer, &QTimer::timeout, this,
                [this] { OnTimeout(QStringLiteral("Read timed out.")); });
    }
    // A timeout of 0 or less leaves that timer off.
    if (FConnectTimeout > 0)
        FConnectTimer->start(FConnectTimeout);
    if (FReadTimeout > 0)
        FReadTimer->start(FReadTimeout);

    // Any sign of the connection working ends the connect phase and restarts the read
    // timeout, so a slow transfer fails only when it stalls.
    auto alive = [this] {
        FConnectTimer->stop();
        if (FReadTimeout > 0)
            FReadTimer->start(FReadTimeout);
    };
    // Each new connection, such as one after a redirect, gets a full connect timeout again.
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
        if (FConnectTimeout > 0)
            FConnectTimer->start(FConnectTimeout);
    });
    connect(reply, &QNetworkReply::requestSent, this, alive);
    connect(reply, &QNetworkReply::metaDataChanged, this, alive);
    connect(reply, &QNetworkReply::encrypted, this, alive);
    connect(reply, &QNetworkReply::readyRead, this, [this, alive] {
        alive();
        OnReadyRead();
    });
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this, alive](qint64 ABytes, qint64 ATotal) {
                // Qt's closing (0, 0) upload report is not taken as a sign of life.
                if (ABytes > 0)
                    alive();
                OnProgress(ABytes, ATotal, true);
            });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, alive](qint64 ABytes, qint64 ATotal) {
                alive();
                OnProgress(ABytes, ATotal, false);
            });
    // All connections are made with this as the context, so FreeExchange's disconnect removes them
    // all.
    connect(reply, &QNetworkReply::finished, this, &THttpClientRequest::OnFinished);
}

void THttpClientRequest::SetCancel(bool AValue)
{
    TAbstractClientRequest::SetCancel(AValue);
    // The abort makes finished fire, and OnFinished then reports the exchange as canceled.
    if (AValue && FReply && FReply->isRunning())
        FReply->abort();
}

void THttpClientRequest::OnProgress(qint64 ABytes, qint64 ATotal, bool AIsUpload)
{
    // Only the direction of the work mode counts: uploads for wmWrite, downloads for wmRead.
    if (AIsUpload != (FWorkMode == wmWrite))
        return;
    if (FIsCancel) {
        if (FReply && FReply->isRunning())
            FReply->abort();
        return;
    }
    // Qt closes an upload with a (0, 0) report: nothing to tell after the real ones.
    if (ABytes <= 0 && ATotal <= 0 && FProgressReported)
        return;
    FProgressReported = true;
    // Reported as a whole percentage, with ProgressPercent holding 100 back for the last byte.
    if (FReceiveDataCallBack)
        FReceiveDataCallBack(ProgressPercent(ABytes, ATotal));
}

void THttpClientRequest::OnReadyRead()
{
    // Streams into the sink as bytes arrive. Without a sink the bytes stay in the reply until
    // OnFinished decodes them.
    if (FSink && FReply)
        FSink->write(FReply->readAll());
}

void THttpClientRequest::OnTimeout(const QString &AMessage)
{
    if (!FReply || !FReply->isRunning())
        return;
    // Stored before the abort, so OnFinished reports a timeout rather than a cancel.
    FTimeoutMessage = AMessage;
    FReply->abort();
}

void THttpClientRequest::OnFinished()
{
    FConnectTimer->stop();
    FReadTimer->stop();
    QNetworkReply *reply = FReply;
    if (!reply)
        return;

    TExchangeResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The connection broke after a 200 status had already arrived.
    const bool transferError =
        reply->error() != QNetworkReply::NoError && status.isValid() && status.toInt() == 200;
    // The outcome is decided in this order: timeout, cancel, any status other than 200 (204 and
    // 3xx included), missing status or a broken 200 transfer, and finally success.
    if (!FTimeoutMessage.isEmpty()) {
        result.ErrorMessage = FTimeoutMessage;
        result.FailureKind = hfTimeout;
    } else if (FIsCancel) {
        result.ErrorMessage = QStringLiteral("Operation canceled");
        result.FailureKind = hfCanceled;
    } else if (status.isValid() && status.toInt() != 200) {
        result.StatusCode = status.toInt();
        result.ErrorMessage = QStringLiteral("http response code = %1").arg(result.StatusCode);
        result.FailureKind = hfStatus;
    } else if (!status.isValid() || transferError) {
        result.StatusCode = status.isValid() ? status.toInt() : 0;
        result.FailureKind = FailureKindOf(reply->error());
        // Qt's texts may quote the whole URL; the query can carry signatures.
        QString message = reply->errorString();
        const QString shortUrl = UrlWithoutQuery(FURL);
        for (const QString &form :
             {FURL, reply->url().toString(), QString::fromUtf8(reply->url().toEncoded())})
            if (!form.isEmpty())
                message.replace(form, shortUrl);
        result.ErrorMessage = message.isEmpty() ? QStringLiteral("Network error") : message;
    } else {
        result.Ok = true;
        result.StatusCode = 200;
        for (const auto &header : reply->rawHeaderPairs())
            FResponseHeaders.Add(QString::fromUtf8(header.first), QString::fromUtf8(header.second));
        // Only the bytes readyRead has not already passed on are left to write here.
        if (FSink)
            FSink->write(reply->readAll());
        else
            result.Text = DecodeAnswer(reply->readAll(), reply->rawHeader("Content-Type"));
    }
    Complete(std::move(result));
}

void THttpClientRequest::Complete(TExchangeResult AResult)
{
    // Always from the event loop, never inside Send or a reply's signal: the receiver may
    // destroy this transport.
    QMetaObject::invokeMethod(
        this,
        [this, AResult = std::move(AResult)] {
            // Guards against a second completion of the same exchange.
            if (FDoneCalled)
                return;
            FDoneCalled = true;
            // Moved out first, so that a done procedure which deletes this transport never has a
            // member touched afterwards.
            TDoneProc done = std::move(FDone);
            FDone = nullptr;
            if (done)
                done(AResult); // may delete this
        },
        Qt::QueuedConnection);
}

std::unique_ptr<TAbstractClientRequest>
CreateClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode, int AConnectTimeout,
                    int AReadTimeout, const std::optional<TProxyParams> &AProxyParams)
{
    // Every transport is a THttpClientRequest.
    auto transport = std::make_unique<THttpClientRequest>(AWorkMode, ASignatureMode, AProxyParams);
    transport->SetConnectTimeout(AConnectTimeout);
    transport->SetReadTimeout(AReadTimeout);
    return transport;
}

bool AddTrustedCertificates(const QString &AFileName, QString &AError)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
#if QT_CONFIG(ssl)
    QList<QSslCertificate> added = QSslCertificate::fromData(data, QSsl::Pem);
    // PEM is tried first and DER only when PEM finds nothing.
    if (added.isEmpty())
        added = QSslCertificate::fromData(data, QSsl::Der);
    if (added.isEmpty()) {
        AError = QStringLiteral("it holds no certificate (PEM or DER)");
        return false;
    }
    // Setting the list ends the loading of the system's authorities on demand, so they are
    // part of it.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The system authorities, the current list and the new certificates are joined. This default
    // applies to connections configured after this call.
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    trusted += configuration.caCertificates();
    trusted += added;
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
#else
    Q_UNUSED(data);
    // Without TLS support the file is still read, but always rejected.
    AError = QStringLiteral("this build has no TLS");
    return false;
#endif
}
