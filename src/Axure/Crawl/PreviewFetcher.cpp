#include "Axure/Crawl/PreviewFetcher.h"

#include "Corvane/Error.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace
{

// Errors that mean the server answered with an HTTP error status (the reply carries the
// error page); every other error is a failure of the connection or the transfer.
bool IsHttpStatusError(QNetworkReply::NetworkError AError)
{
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

QString StatusText(int AStatus)
{
    return QStringLiteral("http response code = ") + QString::number(AStatus);
}

} // namespace

EPreviewFetchError::EPreviewFetchError(const QString &AURL, const QString &ACause)
    : EPreviewFetchError(QStringLiteral("cannot fetch %1: %2").arg(AURL, ACause), AURL, ACause)
{
}

EPreviewFetchError::EPreviewFetchError(const QString &AMessage, const QString &AURL,
                                       const QString &ACause)
    : ECorvaneError(AMessage), FURL(AURL), FCause(ACause)
{
}

EPreviewFetchError EPreviewFetchError::Unreadable(const QString &AURL, const QString &ACause)
{
    return EPreviewFetchError(QStringLiteral("cannot read the preview: %1 %2").arg(AURL, ACause),
                              AURL, ACause);
}

TPreviewFetcher::TPreviewFetcher() = default;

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

// The outcome of one request.
struct TPreviewFetcher::TAttempt {
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    int Status = 0; // HTTP status when the server answered with an error status
    QByteArray Body;
    QString Message; // the network's message when Error is set
};

TPreviewFetcher::TAttempt TPreviewFetcher::Request(const QUrl &AURL)
{
    if (!FManager) {
        FManager = std::make_unique<QNetworkAccessManager>();
        // The preview is on the loopback address: never through the service's proxy.
        FManager->setProxy(QNetworkProxy::NoProxy);
        FThread = QThread::currentThread();
    }
    Q_ASSERT(FThread == QThread::currentThread());

    QNetworkRequest request(AURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent());
    request.setTransferTimeout(FTimeoutMSec);

    FCancel.ThrowIfCancelled();
    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(FManager->get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A stop must not wait for the answer or the time-out.
    QTimer cancelCheck;
    QObject::connect(&cancelCheck, &QTimer::timeout, &loop, [&] {
        if (FCancel.IsCancelled())
            reply->abort();
    });
    cancelCheck.start(TCancelToken::PollMSec);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    cancelCheck.stop();
    FCancel.ThrowIfCancelled();

    TAttempt attempt;
    attempt.Error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (attempt.Error == QNetworkReply::NoError) {
        attempt.Body = reply->readAll();
        return attempt;
    }
    // An error status with its page; a transfer that broke after the headers is no answer.
    if (IsHttpStatusError(attempt.Error) && status.isValid()) {
        attempt.Status = status.toInt();
        attempt.Body = reply->readAll();
        return attempt;
    }
    attempt.Message = reply->errorString();
    if (attempt.Error == QNetworkReply::OperationCanceledError ||
        attempt.Error == QNetworkReply::TimeoutError)
        attempt.Message =
            QStringLiteral("Read timed out (%1 ms without progress)").arg(FTimeoutMSec);
    return attempt;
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
    const QString shown = url.toString();

    // The first request; every failure but a client error status is followed by a second one.
    for (int attempt = 1;; ++attempt) {
        const TAttempt answer = Request(url);
        if (answer.Error == QNetworkReply::NoError)
            return answer.Body;
        if (answer.Status > 0 && answer.Status < 500) {
            if (!AAcceptErrorStatus)
                throw EPreviewFetchError(shown, StatusText(answer.Status));
            return answer.Body;
        }
        if (attempt >= 2) {
            const QString cause = answer.Status > 0 ? StatusText(answer.Status) : answer.Message;
            if (answer.Error == QNetworkReply::ConnectionRefusedError)
                throw EPreviewGoneError(shown, cause);
            throw EPreviewFetchError(shown, cause);
        }
        // The failed request may have gone over a kept-alive connection that the server
        // closed or reset: the second one opens a new connection.
        FManager->clearConnectionCache();
    }
}

QByteArray FetchURL(const QString &AURL, bool AAcceptErrorStatus)
{
    TPreviewFetcher fetcher;
    return fetcher.Fetch(AURL, AAcceptErrorStatus);
}

void FetchURL(const QString &AURL, QIODevice *AStream)
{
    const QByteArray body = FetchURL(AURL);
    if (!AStream)
        return;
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
