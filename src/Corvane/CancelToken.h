#pragma once

#include "Corvane/Error.h"

#include <atomic>
#include <memory>

// A flag that one thread sets and others poll to stop blocking work early: downloads that
// wait for an answer, threads that wait for downloads. Copies share one flag; a token made
// with the default constructor is never cancelled until Cancel is called on it or a copy.
//
//     TCancelToken token;
//     fetcher.SetCancelToken(token);    // the fetcher's waits look at it
//     ...                                // on another thread:
//     token.Cancel();                    // the wait under way ends with ECancelledError
class TCancelToken
{
public:
    TCancelToken() : FFlag(std::make_shared<std::atomic<bool>>(false)) {}

    void Cancel() const { FFlag->store(true, std::memory_order_release); }
    bool IsCancelled() const { return FFlag->load(std::memory_order_acquire); }
    // Raises ECancelledError when cancelled.
    void ThrowIfCancelled() const;

    // Milliseconds between two looks at the flag while a wait runs.
    static constexpr int PollMSec = 50;

private:
    std::shared_ptr<std::atomic<bool>> FFlag;
};

// Work that ended because its token was cancelled. Deliberately no ECorvaneError: the guards
// that turn a failure of one resource into a logged skip must let it through, so it derives
// from EException only and callers that catch std::exception still see it.
class ECancelledError : public EException
{
public:
    ECancelledError() : EException(QStringLiteral("cancelled")) {}
};
