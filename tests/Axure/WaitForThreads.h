#pragma once

#include "Axure/Publish/HandOverThread.h"

#include <QtTest>

// Waits until every hand-over thread (preview checkers, listener probes) has ended and its
// object is gone.
inline void WaitForThreads()
{
    QTRY_COMPARE_WITH_TIMEOUT(THandOverThread::Count(), 0, 30000);
}
