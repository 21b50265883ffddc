/*
 * Polls a preview URL to tell whether it answers. Each probe runs on a THandOverThread and hands
 * its result back to the listener's thread. There ProbeDone records the result, calls the state
 * handler and re-arms a single-shot timer, so the next interval starts only after the previous
 * probe has reported. Stop must come before destruction, and results that arrive after Stop are
 * ignored.
 */
#include "Axure/UAxurePreviewListener.h"

#include "Axure/UHandOverThread.h"
#include "Corvane/SystemUtils.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

const char *const ProbeUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.87 Safari/537.36";

// A probe that hangs would stop the polling for good; a stalled answer counts as a failure.
constexpr int ProbeTimeoutMSec = 10000;

} // namespace

TAxurePreviewListener::TAxurePreviewListener(QObject *AOwner)
    : QObject(AOwner), FTimer(new QTimer(this)), FProbe(&TAxurePreviewListener::ProbeURL)
{
    FTimer->setInterval(DefaultInterval);
    // Single-shot: ProbeDone restarts the timer, so probes started by the timer never overlap.
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TAxurePreviewListener::OnTimer);
}

TAxurePreviewListener::~TAxurePreviewListener()
{
    Q_ASSERT_X(FIsQuit, "TAxurePreviewListener", "Stop must be called before destruction");
    FTimer->stop();
}

int TAxurePreviewListener::Interval() const
{
    return FTimer->interval();
}

void TAxurePreviewListener::SetInterval(int AMSec)
{
    FTimer->setInterval(AMSec);
}

bool TAxurePreviewListener::TimerActive() const
{
    return FTimer->isActive();
}

void TAxurePreviewListener::SetEnable(bool Value)
{
    FEnable = Value;
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
}

void TAxurePreviewListener::Start()
{
    if (FIsQuit)
        RaiseUnknownError();
    // The first probe runs at once rather than after the interval.
    StartProbe();
    FIsRunning = true;
}

void TAxurePreviewListener::Stop()
{
    FTimer->stop();
    FIsQuit = true;
}

void TAxurePreviewListener::OnTimer()
{
    FTimer->stop();
    StartProbe();
}

void TAxurePreviewListener::StartProbe()
{
    // The worker holds only copies and a guarded pointer. The listener is reached inside HandOver,
    // on its own thread, and only if it still exists.
    const QPointer<TAxurePreviewListener> self(this);
    const QString url = FURL;
    const TProbeProc probe = FProbe;
    THandOverThread::Start([self, url, probe] {
        const bool isPreview = probe(url);
        THandOverThread::HandOver([self, isPreview] {
            if (self)
                self->ProbeDone(isPreview);
        });
    });
}

void TAxurePreviewListener::ProbeDone(bool AIsPreview)
{
    if (FIsQuit)
        return; // a probe that ends after Stop reports nothing
    FIsPreviewState = AIsPreview;
    const QPointer<TAxurePreviewListener> self(this);
    // Copied before the call, so the handler stays valid even if it replaces FOnAxurePreviewState
    // or frees the listener.
    const TOnAxurePreviewState proc = FOnAxurePreviewState;
    if (proc)
        proc(AIsPreview);
    // The handler may have stopped or freed the listener. Re-arming ignores Enable: a probe
    // that was running when polling was paused keeps it going.
    if (self && !FIsQuit)
        FTimer->start();
}

bool TAxurePreviewListener::ProbeURL(const QString &AURL)
{
    // The manager and event loop belong to the worker thread. NoProxy sends the probe straight to
    // the address.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(AURL.trimmed())};
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(ProbeUserAgent));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(ProbeTimeoutMSec);
    QNetworkReply *reply = manager.get(request);
    // The body is not kept: read and dropped as it arrives.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->readAll(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // Any reply error, the transfer timeout included, gives false.
    const bool ok = reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}
