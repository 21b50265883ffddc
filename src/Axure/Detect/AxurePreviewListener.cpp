#include "Axure/Detect/AxurePreviewListener.h"

#include "Axure/Publish/HandOverThread.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Corvane/SystemUtils.h"

#include <QPointer>
#include <QTimer>

TAxurePreviewListener::TAxurePreviewListener(QObject *AOwner)
    : QObject(AOwner), FTimer(new QTimer(this)), FProbe(&TAxurePreviewListener::ProbeURL)
{
    FTimer->setInterval(DefaultInterval);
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
    try {
        FetchURL(AURL, false); // an HTTP error status fails as well; the body is dropped
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
