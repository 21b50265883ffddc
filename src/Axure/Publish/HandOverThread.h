#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// A short-lived thread for one piece of background work that reports to the thread that
// started it (the user-interface thread) and waits there for the handler:
//
//     THandOverThread::Start([=] {
//         const auto result = SlowWork();
//         THandOverThread::HandOver([=] { if (receiver) receiver->Done(result); });
//     });
//
// The THandOverThread object lives on the starting thread and outlives every hand-over: it
// deletes itself there once the work has ended. A handler may delete whatever object started
// the work, so the work reaches that object only inside HandOver, through a QPointer.
//
// The hand-over is a blocking queued call made of a queued slot call and a condition
// variable, so that the ordering it gives is visible to thread sanitizers, which see nothing
// of Qt's own synchronisation.
class THandOverThread : public QObject
{
    Q_OBJECT
public:
    // Starts AWork on a new thread and returns at once.
    static void Start(std::function<void()> AWork);
    // Runs AProc on the thread that started the current work and waits until it has
    // returned. Outside such work (on the starting thread itself) AProc runs at once.
    static void HandOver(const std::function<void()> &AProc);
    // Works started by Start whose objects still exist (tests wait for 0).
    static int Count() { return FCount.load(); }

private slots:
    void RunPending();

private:
    explicit THandOverThread(std::function<void()> AWork);
    ~THandOverThread() override;
    void Run();

    std::function<void()> FWork;
    std::mutex FMutex;
    std::condition_variable FSignal;
    const std::function<void()> *FPending = nullptr; // guarded by FMutex
    bool FDone = false;                              // guarded by FMutex
    std::atomic<bool> FWorkEnded{false};

    static std::atomic<int> FCount;
    static thread_local THandOverThread *FCurrent;
};
