#pragma once

#include "Corvane/CancelToken.h"
#include "Corvane/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QThread;
class QUrl;

// Raised by Fetch when a resource cannot be had from the preview: the connection failed
// (refused, closed, reset, no progress for the time-out) or the server answered an error status
// that is not taken. The message names the URL and the cause: "cannot fetch URL: cause".
class EPreviewFetchError : public ECorvaneError
{
public:
    EPreviewFetchError(const QString &AURL, const QString &ACause);
    // A resource that came but shows that the preview cannot be read: "cannot read the
    // preview: URL cause".
    static EPreviewFetchError Unreadable(const QString &AURL, const QString &ACause);
    QString URL() const { return FURL; }
    QString Cause() const { return FCause; }

private:
    EPreviewFetchError(const QString &AMessage, const QString &AURL, const QString &ACause);

    QString FURL;
    QString FCause;
};

// Raised by Fetch when nothing listens at the preview's address any more (the second request
// is refused as well): the preview has stopped, so every further download would fail as well.
class EPreviewGoneError : public EPreviewFetchError
{
public:
    using EPreviewFetchError::EPreviewFetchError;
};

// Downloads from the design tool's preview server: plain HTTP GET on the loopback address.
//
// One fetcher keeps its connections alive between the sequential downloads of one crawl.
// It works synchronously on the thread that calls Fetch (a local event loop waits for the
// answer), so create, use and destroy it on one thread; the publishing worker makes one
// per build.
//
// Behaviour of Fetch:
// - the URL is trimmed and normalised (a default port for the scheme is dropped);
// - redirects are followed, the user agent is UserAgent(), no proxy is used;
// - any failure (the connection refused, closed or reset, a server error status 5xx, no
//   progress for TimeoutMSec, a broken answer) is followed by a second request on a new
//   connection; when that one fails as well, EPreviewFetchError names its cause ("Connection
//   closed", "http response code = 500", "Read timed out"), EPreviewGoneError when it was
//   refused;
// - an answer with a client error status (4xx) yields the error page's body (like a
//   success), unless AAcceptErrorStatus is false, which raises "http response code = <status>"
//   without a second request. A 5xx page is never taken: the server could not give the
//   resource, and its error page is not part of the site.
// - AURL that is no http(s) address raises ECorvaneError "Invalid URL ...";
// - once the cancel token is cancelled, the request under way is aborted within
//   TCancelToken::PollMSec and ECancelledError is raised (also before a request begins).
class TPreviewFetcher
{
public:
    TPreviewFetcher();
    ~TPreviewFetcher();
    TPreviewFetcher(const TPreviewFetcher &) = delete;
    TPreviewFetcher &operator=(const TPreviewFetcher &) = delete;

    QByteArray Fetch(const QString &AURL, bool AAcceptErrorStatus = true);

    // Milliseconds without any progress (connecting included) after which a request fails
    // (DefaultTimeoutMSec). The second request waits as long.
    static constexpr int DefaultTimeoutMSec = 10000;
    int TimeoutMSec() const { return FTimeoutMSec; }
    void SetTimeoutMSec(int AMSec) { FTimeoutMSec = AMSec; }

    // Ends the waits of this fetcher early (see above); none by default.
    void SetCancelToken(const TCancelToken &AToken) { FCancel = AToken; }

    static QString UserAgent();
    // The URL as it is requested: trimmed, parsed and written back, default port dropped.
    static QString NormalizeURL(const QString &AURL);

private:
    struct TAttempt;
    TAttempt Request(const QUrl &AURL);

    std::unique_ptr<QNetworkAccessManager> FManager; // made on the first Fetch
    QThread *FThread = nullptr;
    int FTimeoutMSec = DefaultTimeoutMSec;
    TCancelToken FCancel;
};

// One download with a fetcher of its own (no connection kept). Same behaviour as
// TPreviewFetcher::Fetch.
QByteArray FetchURL(const QString &AURL, bool AAcceptErrorStatus = true);
// The same, writing the body into AStream (which is emptied first when it can be).
void FetchURL(const QString &AURL, QIODevice *AStream);
