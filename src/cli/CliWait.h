#pragma once

#include <QEventLoop>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

// Waits on the event loop of the calling thread until an asynchronous answer has arrived.
// Done() may come before Wait() (an answer given at once) or from a callback that runs
// inside the loop; Wait() then returns. InterruptAll (a stop of the program, after its
// requests were cancelled) ends every wait and every later one at once, not done.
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
        if (FDone || Interrupted())
            return;
        Waiting().push_back(this);
        FLoop.exec();
        Waiting().erase(std::find(Waiting().begin(), Waiting().end(), this));
    }
    bool IsDone() const { return FDone; }

    // Main thread only.
    static void InterruptAll()
    {
        Interrupted() = true;
        for (TCliWaiter *waiter : Waiting())
            waiter->FLoop.quit();
    }
    static bool IsInterrupted() { return Interrupted(); }

private:
    static std::vector<TCliWaiter *> &Waiting()
    {
        static std::vector<TCliWaiter *> waiting;
        return waiting;
    }
    static bool &Interrupted()
    {
        static bool interrupted = false;
        return interrupted;
    }

    QEventLoop FLoop;
    bool FDone = false;
};

// Starts an operation of the service client that answers with a value or with a failure text,
// and waits for the answer. AStart is called with the two callbacks to hand to the operation.
// Gives the failure text when it failed; AValue holds the answer otherwise.
//
//     QList<TTeam> teams;
//     if (const auto failure = AwaitAnswer(teams, [&](auto AOk, auto AFail) {
//             model->LoadTeams(AOk, AFail);
//         }))
//         ...
template <typename TValue, typename TStart>
std::optional<QString> AwaitAnswer(TValue &AValue, TStart &&AStart)
{
    TCliWaiter waiter;
    std::optional<QString> failure;
    AStart(
        [&](const TValue &AAnswer) {
            AValue = AAnswer;
            waiter.Done();
        },
        [&](const QString &AText) {
            failure = AText;
            waiter.Done();
        });
    waiter.Wait();
    if (!waiter.IsDone())
        return QStringLiteral("cancelled");
    return failure;
}

// The same for an operation whose success carries no value.
template <typename TStart> std::optional<QString> AwaitDone(TStart &&AStart)
{
    TCliWaiter waiter;
    std::optional<QString> failure;
    AStart([&] { waiter.Done(); },
           [&](const QString &AText) {
               failure = AText;
               waiter.Done();
           });
    waiter.Wait();
    if (!waiter.IsDone())
        return QStringLiteral("cancelled");
    return failure;
}
