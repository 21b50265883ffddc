#include "Axure/UHandOverThread.h"

#include "Corvane/Error.h"
#include "Corvane/Logger.h"

std::atomic<int> THandOverThread::FCount{0};

THandOverThread::THandOverThread(std::function<void()> AWork) : FWork(std::move(AWork))
{
    ++FCount;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

THandOverThread::~THandOverThread()
{
    --FCount;
}

void THandOverThread::Start(std::function<void()> AWork)
{
    auto *thread = new THandOverThread(std::move(AWork));
    thread->start();
}

void THandOverThread::HandOver(const std::function<void()> &AProc)
{
    auto *thread = qobject_cast<THandOverThread *>(QThread::currentThread());
    if (!thread) {
        AProc();
        return;
    }
    // Queued to the thread object, which lives on the starting thread; if that thread drops
    // the call (its event loop is gone), the wait ends as well.
    QMetaObject::invokeMethod(thread, AProc, Qt::BlockingQueuedConnection);
}

void THandOverThread::run()
{
    try {
        FWork();
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("THandOverThread.run ") +
                                      ExceptionMessage(e));
    } catch (...) {
        TLogger::GetInstance()->Error(QStringLiteral("THandOverThread.run UnKnown Error."));
    }
    FWork = nullptr; // free what the work captured while still on this thread
}
