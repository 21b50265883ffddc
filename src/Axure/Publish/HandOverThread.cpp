#include "Axure/Publish/HandOverThread.h"

#include "Corvane/Error.h"
#include "Corvane/Logger.h"

#include <thread>

#if defined(Q_OS_WIN) && defined(__MINGW32__)
// With MinGW-w64, the storage of thread_local objects (emulated TLS) and the list of their
// destructors are two thread-specific keys of winpthreads, and at a thread's end the keys'
// destructors run in the order the keys were made. The storage's key is normally made first,
// at the first use of any thread_local, so the storage is freed before the destructors of
// the objects in it run: they then read freed memory. QRegularExpression keeps such an object
// (the JIT stack of the thread), and a thread that matched an expression crashed as it ended.
// Registering a thread-exit destructor before any thread_local is used makes the destructor
// list's key first, so that every thread runs its destructors while their storage is there.
extern "C" int __cxa_thread_atexit(void (*ADestructor)(void *), void *AObject, void *ADso);

namespace
{
void NoDestructor(void *) {}

void OrderThreadExitKeys()
{
    static char anchor = 0;
    __cxa_thread_atexit(NoDestructor, &anchor, nullptr);
}
} // namespace

Q_CONSTRUCTOR_FUNCTION(OrderThreadExitKeys)
#endif

std::atomic<int> THandOverThread::FCount{0};
thread_local THandOverThread *THandOverThread::FCurrent = nullptr;

THandOverThread::THandOverThread(std::function<void()> AWork) : FWork(std::move(AWork))
{
    ++FCount;
}

THandOverThread::~THandOverThread()
{
    // Pairs with the store at the end of Run: everything the work did happens before this.
    [[maybe_unused]] const bool ended = FWorkEnded.load(std::memory_order_acquire);
    Q_ASSERT(ended);
    --FCount;
}

void THandOverThread::Start(std::function<void()> AWork)
{
    auto *self = new THandOverThread(std::move(AWork));
    try {
        std::thread([self] { self->Run(); }).detach();
    } catch (...) {
        self->FWorkEnded = true;
        delete self;
        throw;
    }
}

void THandOverThread::Run()
{
    FCurrent = this;
    try {
        FWork();
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("THandOverThread.Run ") + ExceptionMessage(e));
    } catch (...) {
        TLogger::GetInstance()->Error(QStringLiteral("THandOverThread.Run UnKnown Error."));
    }
    FWork = nullptr; // free what the work captured while still on this thread
    FCurrent = nullptr;
    FWorkEnded.store(true, std::memory_order_release);
    deleteLater(); // on the starting thread, once its event loop gets there
}

void THandOverThread::HandOver(const std::function<void()> &AProc)
{
    THandOverThread *self = FCurrent;
    if (!self) {
        AProc();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(self->FMutex);
        self->FPending = &AProc;
        self->FDone = false;
    }
    QMetaObject::invokeMethod(self, "RunPending", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(self->FMutex);
    self->FSignal.wait(lock, [self] { return self->FDone; });
}

void THandOverThread::RunPending()
{
    const std::function<void()> *proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        proc = FPending;
    }
    // Releases the waiting thread however the handler ends, exceptions included.
    struct TRelease {
        THandOverThread *Self;
        ~TRelease()
        {
            {
                std::lock_guard<std::mutex> lock(Self->FMutex);
                Self->FPending = nullptr;
                Self->FDone = true;
            }
            Self->FSignal.notify_all();
        }
    } release{this};
    if (proc)
        (*proc)();
}
