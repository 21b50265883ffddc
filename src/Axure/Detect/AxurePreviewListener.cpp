/*
 * Watches a preview address with a single-shot timer. Each time-out runs one probe, and optionally
 * a fingerprint read, on a hand-over thread; THandOverThread::HandOver then passes the result to
 * ProbeDone. ProbeDone records the state, calls the state handler and then the fingerprint
 * handler, and only after that arms the timer again, so probes started by the timer never overlap.
 * Stop sets FIsQuit: late results are then dropped, Start raises, and the timer is not armed
 * again.
 */
#include "Axure/Detect/AxurePreviewListener.h"

#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Publish/HandOverThread.h"
#include "Corvane/Error.h"
#include "Corvane/SystemUtils.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

// The probe defaults to ProbeURL, and the fingerprint reader to ReadFingerprint with the crawler's
// default fetch time-out.
TAxurePreviewListener::TAxurePreviewListener(QObject *AOwner)
    : QObject(AOwner), FTimer(new QTimer(this)), FProbe(&TAxurePreviewListener::ProbeURL),
      FFingerprintProc([](const QString &ARoot) {
          return ReadFingerprint(ARoot, TAxureCrawler::DefaultFetchTimeoutMSec);
      })
{
    FTimer->setInterval(DefaultInterval);
    // Single shot, because each probe's end starts the next wait; a repeating timer could start a
    // probe while one still runs.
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
    // Enabling starts the wait, so the first probe comes after Interval, not at once.
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
}

void TAxurePreviewListener::Start()
{
    if (FIsQuit)
        RaiseUnknownError();
    // Start probes at once, without the timer; the timer is armed only when the probe ends.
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
    // The worker gets copies of the URL and of both procs, never the members; the QPointer turns
    // null if the listener is deleted before the result arrives.
    const QPointer<TAxurePreviewListener> self(this);
    const QString url = FURL;
    const TProbeProc probe = FProbe;
    const TFingerprintProc fingerprintProc = FFingerprinting ? FFingerprintProc : nullptr;
    THandOverThread::Start([self, url, probe, fingerprintProc] {
        const bool isPreview = probe(url);
        QString fingerprint;
        if (isPreview && fingerprintProc)
            fingerprint = fingerprintProc(RootOf(url));
        // True whenever fingerprinting was on, even if the preview was not found, so the
        // fingerprint handler then gets an empty string.
        const bool fingerprinted = bool(fingerprintProc);
        THandOverThread::HandOver([self, isPreview, fingerprinted, fingerprint] {
            if (self)
                self->ProbeDone(isPreview, fingerprinted, fingerprint);
        });
    });
}

void TAxurePreviewListener::ProbeDone(bool AIsPreview, bool AFingerprinted,
                                      const QString &AFingerprint)
{
    if (FIsQuit)
        return; // a probe that ends after Stop reports nothing
    FIsPreviewState = AIsPreview;
    const QPointer<TAxurePreviewListener> self(this);
    // The handler is copied before the call, so it stays alive even if it replaces itself or
    // deletes the listener.
    const TOnAxurePreviewState proc = FOnAxurePreviewState;
    if (proc)
        proc(AIsPreview);
    // The state handler may have deleted or stopped the listener, so both are checked again before
    // any member is used.
    if (AFingerprinted && self && !FIsQuit) {
        const TOnPreviewFingerprint report = FOnPreviewFingerprint;
        if (report)
            report(AFingerprint);
    }
    // The handler may have stopped or freed the listener. Re-arming ignores Enable: a probe
    // that was running when polling was paused keeps it going.
    if (self && !FIsQuit)
        FTimer->start();
}

bool TAxurePreviewListener::ProbeURL(const QString &AURL)
{
    try {
        // A 4xx page counts as failure too, and any std::exception thrown by the download gives
        // false.
        FetchURL(AURL, false); // an HTTP error status fails as well; the body is dropped
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString TAxurePreviewListener::RootOf(const QString &AURL)
{
    const QString index = QStringLiteral("/data/document.js");
    return AURL.endsWith(index) ? AURL.left(AURL.size() - index.size()) : AURL;
}

QString TAxurePreviewListener::ReadFingerprint(const QString &ARoot, int AFetchTimeoutMSec,
                                               QString *AError, const TCancelToken &ACancel)
{
    try {
        // The cache file lives in this folder, which is removed when it goes out of scope.
        QTemporaryDir work;
        if (!work.isValid())
            throw ECorvaneError(QStringLiteral("cannot make a temporary folder: ") +
                                work.errorString());
        TAxureCacheManager cache(work.filePath(QStringLiteral("prototype.xml")));
        TAxureResolver resolver(ARoot);
        TAxureCrawler crawler(&resolver, &cache);
        crawler.SetFetchTimeoutMSec(AFetchTimeoutMSec);
        crawler.SetCancelToken(ACancel);
        return crawler.ComputePageClientHash();
    } catch (const std::exception &e) {
        if (AError)
            *AError = ExceptionMessage(e);
    } catch (...) {
        // Exceptions that are not std::exception get a fixed message.
        if (AError)
            *AError = QStringLiteral("UnKnown Error.");
    }
    return QString();
}
