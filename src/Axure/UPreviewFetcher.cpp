/*
 * Downloads over HTTP with Qt's network classes and turns each asynchronous reply into a
 * synchronous call. Fetch builds the request, waits in a local event loop and sorts the outcome
 * into a body, an HTTP-status failure or a connection failure. The network manager is made on the
 * first Fetch and tied to that thread, so one fetcher reuses its connections across calls and
 * closes them in its destructor. FetchURL wraps a throw-away fetcher, and its stream form writes
 * the body only after the whole download has succeeded.
 */
#include "Axure/UPreviewFetcher.h"

#include "Corvane/Error.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace
{

// Errors that mean the server answered with an HTTP error status (the reply carries the
// error page); every other error is a failure of the connection or the transfer.
bool IsHttpStatusError(QNetworkReply::NetworkError AError)
{
    // Only these codes come with a server answer. Fetch pairs them with a valid status attribute
    // to tell "the server said no" from "no answer at all".
    switch (AError) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

} // namespace

TPreviewFetcher::TPreviewFetcher() = default;

// FManager is null when Fetch was never called, so there is then nothing to close.
TPreviewFetcher::~TPreviewFetcher()
{
    // Close the kept-alive connections now rather than when the network layer's cache
    // expires them: the preview server keeps a worker per open connection.
    if (FManager)
        FManager->clearConnectionCache();
}

QString TPreviewFetcher::UserAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
                          "Gecko) Chrome/80.0.3987.87 Safari/537.36");
}

QString TPreviewFetcher::NormalizeURL(const QString &AURL)
{
    QUrl url(AURL.trimmed(), QUrl::TolerantMode);
    if ((url.scheme() == QLatin1String("http") && url.port() == 80) ||
        (url.scheme() == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    return url.toString();
}

QByteArray TPreviewFetcher::Fetch(const QString &AURL, bool AAcceptErrorStatus)
{
    QUrl url(AURL.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ECorvaneError(QStringLiteral("Invalid URL ") + AURL);
    if ((scheme == QLatin1String("http") && url.port() == 80) ||
        (scheme == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);

    if (!FManager) {
        FManager = std::make_unique<QNetworkAccessManager>();
        // The preview is on the loopback address: never through the service's proxy.
        FManager->setProxy(QNetworkProxy::NoProxy);
        // The manager and its kept-alive connections belong to this thread, and later calls are
        // asserted to come from the same one.
        FThread = QThread::currentThread();
    }
    Q_ASSERT(FThread == QThread::currentThread());

    QNetworkRequest request(url);
    // Redirects are followed, except those that go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Requests stay on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent());
    // The timeout counts time without progress, not the whole download, so a slow but steady
    // transfer is not cut off.
    request.setTransferTimeout(FTimeoutMSec);

    QEventLoop loop;
    // The unique_ptr deletes the reply on every way out, including the throws below.
    std::unique_ptr<QNetworkReply> reply(FManager->get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would never emit finished again, so entering the loop then
    // would wait forever. Clicks and keys are not handled while the loop waits.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::NoError)
        return reply->readAll();
    // Example: a 404 with AAcceptErrorStatus true returns the error page's body. The same 404 with
    // false, or any status from 500 up such as 503, throws "http response code = 503".
    if (IsHttpStatusError(error) && status.isValid()) {
        if (!AAcceptErrorStatus || status.toInt() >= 500)
            throw ENetworkServerError(QStringLiteral("http response code = ") +
                                      QString::number(status.toInt()));
        return reply->readAll();
    }
    QString message = reply->errorString();
    // Both codes are reported as the no-progress timeout, with a message naming FTimeoutMSec.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        message = QStringLiteral("Read timed out (%1 ms without progress)").arg(FTimeoutMSec);
    // A refused connection gets its own type so that callers can tell the preview has stopped.
    if (error == QNetworkReply::ConnectionRefusedError)
        throw EPreviewGoneError(message);
    throw ECorvaneError(message);
}

QByteArray FetchURL(const QString &AURL, bool AAcceptErrorStatus)
{
    TPreviewFetcher fetcher;
    return fetcher.Fetch(AURL, AAcceptErrorStatus);
}

void FetchURL(const QString &AURL, QIODevice *AStream)
{
    // The download finishes before the stream is touched, so a failed fetch leaves AStream as it
    // was. A null AStream still downloads and drops the body.
    const QByteArray body = FetchURL(AURL);
    if (!AStream)
        return;
    // Only buffers and files are emptied; any other device receives the body at its current
    // position.
    if (auto *buffer = qobject_cast<QBuffer *>(AStream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto *file = qobject_cast<QFile *>(AStream)) {
        file->resize(0);
        file->seek(0);
    }
    if (AStream->write(body) != body.size())
        throw ECorvaneError(QStringLiteral("Cannot write the download of ") + AURL);
}
