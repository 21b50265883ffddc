#pragma once

#include "Corvane/CancelToken.h"

#include <QObject>

#include <functional>

class QTimer;

// SIGINT and SIGTERM for the commands that run long (publish, watch). While a TCliStop
// exists, the first signal stops the command promptly: within TCancelToken::PollMSec, on the
// thread that made the TCliStop (its event loop, nested ones included, must run), the
// downloads that look at Token() are aborted, every service request under way is cancelled
// and no new one starts (TNetworkServiceGroup::Shutdown), every TCliWaiter returns, and the
// OnStop handler runs (the command cancels its publish). Files are only ever replaced whole,
// so nothing is left half-written. A second signal ends the process at once with exit code
// 128 + the signal's number; spool folders it leaves are removed at the next start
// (TZipPackage::RemoveLeftoverSpools).
class TCliStop : public QObject
{
public:
    TCliStop();
    ~TCliStop() override;
    TCliStop(const TCliStop &) = delete;
    TCliStop &operator=(const TCliStop &) = delete;

    // Whether a stop signal came since the TCliStop was made.
    static bool Requested();
    // The token cancelled by the first signal.
    static TCancelToken Token();
    void SetOnStop(std::function<void()> AHandler) { FOnStop = std::move(AHandler); }

private:
    void Check();

    QTimer *FTimer;
    std::function<void()> FOnStop;
    bool FStopped = false;
};
