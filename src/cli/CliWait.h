#pragma once

#include <QEventLoop>

// Waits on the event loop of the calling thread until an asynchronous answer has arrived.
// Done() may come before Wait() (an answer given at once) or from a callback that runs
// inside the loop; Wait() then returns.
//
//     TCliWaiter waiter;
//     model->LoadTeams([&](const QList<TTeam> &ATeams) { ...; waiter.Done(); },
//                      [&](const QString &AText) { ...; waiter.Done(); });
//     waiter.Wait();
class TCliWaiter
{
public:
    void Done()
    {
        FDone = true;
        FLoop.quit();
    }
    void Wait()
    {
        if (!FDone)
            FLoop.exec();
    }
    bool IsDone() const { return FDone; }

private:
    QEventLoop FLoop;
    bool FDone = false;
};
