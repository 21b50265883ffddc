#pragma once

#include "Corvane/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QThread;

// Raised by Fetch when nothing listens at the preview's address any more (the connection is
// refused): the preview has stopped, so every further download would fail as well.
class EPreviewGoneError : public ECorvaneError
{
public:
    explicit EPreviewGoneError(const QString &AMessage) : ECorvaneError(AMessage) {}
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
// - a connection that fails (refused, reset, host unreachable, no progress for
//   TimeoutMSec) raises ECorvaneError with the network's message (EPreviewGoneError when
//   the connection is refused);
// - an answer with a client error status (4xx) yields the error page's body (like a
//   success), unless AAcceptErrorStatus is false; a server error status (5xx) always fails:
//   the server could not give the resource, and its error page is not part of the site.
//   Both failures raise ENetworkServerError "http response code = <status>".
class TPreviewFetcher
{
public:
    TPreviewFetcher();
    ~TPreviewFetcher();
    TPreviewFetcher(const TPreviewFetcher &) = delete;
    TPreviewFetcher &operator=(const TPreviewFetcher &) = delete;

    QByteArray Fetch(const QString &AURL, bool AAcceptErrorStatus = true);

    // Milliseconds without any progress (connecting included) after which a download fails.
    int TimeoutMSec() const { return FTimeoutMSec; }
    void SetTimeoutMSec(int AMSec) { FTimeoutMSec = AMSec; }

    static QString UserAgent();
    // The URL as it is requested: trimmed, parsed and written back, default port dropped.
    static QString NormalizeURL(const QString &AURL);

private:
    std::unique_ptr<QNetworkAccessManager> FManager; // made on the first Fetch
    QThread *FThread = nullptr;
    int FTimeoutMSec = 10000;
};

// One download with a fetcher of its own (no connection kept). Same behaviour as
// TPreviewFetcher::Fetch.
QByteArray FetchURL(const QString &AURL, bool AAcceptErrorStatus = true);
// The same, writing the body into AStream (which is emptied first when it can be).
void FetchURL(const QString &AURL, QIODevice *AStream);
