#include "cli/CliStop.h"

#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Logger.h"
#include "cli/CliWait.h"

#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{

// The number of the first stop signal, 0 before it. Written by the handler only.
std::atomic<int> GStopSignal{0};

TCancelToken &StopToken()
{
    static TCancelToken token;
    return token;
}

extern "C" void OnStopSignal(int ASignal)
{
    int none = 0;
    if (!GStopSignal.compare_exchange_strong(none, ASignal))
        std::_Exit(128 + ASignal); // the second signal: at once
    // At once, not with the next check of the event loop: a thread that waits for downloads
    // (the fingerprint's, on this thread) runs no event loop meanwhile. Setting a lock-free
    // atomic is safe in a signal handler.
    StopToken().Cancel();
    // The handler stays installed for that second signal (some platforms reset it).
    std::signal(ASignal, OnStopSignal);
}

} // namespace

TCliStop::TCliStop() : FTimer(new QTimer(this))
{
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                  "the signal handler sets atomics");
    GStopSignal.store(0);
    StopToken() = TCancelToken();
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    connect(FTimer, &QTimer::timeout, this, &TCliStop::Check);
    FTimer->start(TCancelToken::PollMSec);
}

TCliStop::~TCliStop()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool TCliStop::Requested()
{
    return GStopSignal.load() != 0;
}

TCancelToken TCliStop::Token()
{
    return StopToken();
}

void TCliStop::Check()
{
    if (FStopped || !Requested())
        return;
    FStopped = true;
    TLogger::GetInstance()->Info(
        QStringLiteral("brevin-publish stopping on signal %1: the work under way is cancelled")
            .arg(GStopSignal.load()));
    StopToken().Cancel();
    NetworkServiceGroup()->Shutdown();
    TCliWaiter::InterruptAll();
    if (FOnStop)
        FOnStop();
}
