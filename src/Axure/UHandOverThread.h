#pragma once

#include <QThread>

#include <atomic>
#include <functional>

// A short-lived thread for one piece of background work that reports to the thread that
// started it (the user-interface thread) and waits there for the handler:
//
//     THandOverThread::Start([=] {
//         const auto result = SlowWork();
//         THandOverThread::HandOver([=] { if (receiver) receiver->Done(result); });
//     });
//
// The thread object lives on the starting thread and deletes itself there once the work
// has ended, so it outlives every hand-over. A handler may delete whatever object started
// the work: the work must reach that object only inside HandOver, through a QPointer.
class THandOverThread : public QThread {
    Q_OBJECT
public:
    // Starts AWork on a new thread and returns at once.
    static void Start(std::function<void()> AWork);
    // Runs AProc on the thread that started the current work and waits until it has
    // returned. Outside such work (on the starting thread itself) AProc runs at once.
    static void HandOver(const std::function<void()> &AProc);
    // Threads started by Start whose objects still exist (tests wait for 0).
    static int Count() { return FCount.load(); }

protected:
    void run() override;

private:
    explicit THandOverThread(std::function<void()> AWork);
    ~THandOverThread() override;

    std::function<void()> FWork;
    static std::atomic<int> FCount;
};
