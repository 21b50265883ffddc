#include "Axure/Publish/QuietChangeTrigger.h"

TQuietChangeTrigger::TQuietChangeTrigger(bool APublishAtStart) : FPublishAtStart(APublishAtStart) {}

void TQuietChangeTrigger::Observe(qint64 ANow, const QString &AFingerprint)
{
    if (AFingerprint.isEmpty()) {
        ObserveUnavailable(ANow);
        return;
    }
    if (!FStarted) {
        FStarted = true;
        FCurrent = AFingerprint;
        FChangedAt = ANow;
        // Publishing at start: nothing is known to be under way, so the state counts as
        // settled. Otherwise it is the base that later changes are told from.
        FSettled = true;
        if (!FPublishAtStart)
            FPublished = AFingerprint;
        return;
    }
    if (AFingerprint != FCurrent) {
        FCurrent = AFingerprint;
        FChangedAt = ANow;
        FSettled = FQuietMSec == 0;
        return;
    }
    if (!FSettled && ANow - FChangedAt >= FQuietMSec)
        FSettled = true;
}

void TQuietChangeTrigger::ObserveUnavailable(qint64 ANow)
{
    Q_UNUSED(ANow);
    FCurrent.clear();
    FSettled = false;
}

bool TQuietChangeTrigger::Due(qint64 ANow) const
{
    if (FPublishing || FCurrent.isEmpty() || !FSettled)
        return false;
    if (!FPublished.isEmpty() && FCurrent == FPublished)
        return false;
    // After a failure the same state waits for the back-off; a new change does not.
    if (FFailures > 0 && FCurrent == FFailed && ANow < FRetryAt)
        return false;
    return true;
}

void TQuietChangeTrigger::PublishStarted(qint64 ANow)
{
    Q_UNUSED(ANow);
    FPublishing = true;
    FAttempt = FCurrent;
}

void TQuietChangeTrigger::PublishSucceeded(qint64 ANow, const QString &APublished)
{
    Q_UNUSED(ANow);
    FPublishing = false;
    FFailures = 0;
    FFailed.clear();
    FPublished = APublished.isEmpty() ? FAttempt : APublished;
    // The publish read another state than the one it started from, and no probe has seen a
    // change since: the probes' state is the older one. Wait for a probe to tell what the
    // preview shows now.
    if (FCurrent == FAttempt && FCurrent != FPublished) {
        FCurrent.clear();
        FSettled = false;
    }
}

void TQuietChangeTrigger::PublishFailed(qint64 ANow)
{
    FPublishing = false;
    ++FFailures;
    FFailed = FAttempt;
    FRetryAt = ANow + BackoffAfter(FFailures);
}

void TQuietChangeTrigger::Reset()
{
    TQuietChangeTrigger fresh(FPublishAtStart);
    fresh.FQuietMSec = FQuietMSec;
    fresh.FBackoffMSec = FBackoffMSec;
    fresh.FBackoffLimitMSec = FBackoffLimitMSec;
    *this = fresh;
}

qint64 TQuietChangeTrigger::BackoffAfter(int AFailures) const
{
    qint64 wait = FBackoffMSec;
    for (int i = 1; i < AFailures && wait < FBackoffLimitMSec; ++i)
        wait *= 2;
    return qMin(wait, FBackoffLimitMSec);
}
