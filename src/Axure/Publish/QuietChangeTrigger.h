#pragma once

#include <QString>
#include <QtGlobal>

// Decides when a preview that keeps changing is published ("publish on save"): once its
// fingerprint has changed and then stayed the same for a quiet period, so that a save still
// being written is never published half-way; after a failed publish, again at the next
// change, or once a back-off has passed that doubles with every failure in a row up to a
// limit.
//
// It has no timer and reads no clock: the caller reports each event with the time it
// happened (milliseconds of any monotonic clock) and asks Due after each probe:
//
//     trigger.Observe(now, fingerprint);        // or ObserveUnavailable(now)
//     if (trigger.Due(now)) {
//         trigger.PublishStarted(now);
//         ...publish...
//         trigger.PublishSucceeded(later, publishedFingerprint);   // or PublishFailed(later)
//     }
//
// "Stayed the same" is what the probes saw: a change first seen at T is settled by a probe
// at T + QuietMSec or later that still sees it. A preview that cannot be read is no state to
// publish: the fingerprint it shows when it is back counts as a new change.
class TQuietChangeTrigger
{
public:
    static constexpr qint64 DefaultQuietMSec = 10000;
    static constexpr qint64 DefaultBackoffMSec = 30000;
    static constexpr qint64 DefaultBackoffLimitMSec = 600000;

    // APublishAtStart true: the first fingerprint seen is published at once (a watch that
    // starts brings the service up to date). False: it is taken as what the service holds,
    // and only later changes are published.
    explicit TQuietChangeTrigger(bool APublishAtStart = true);

    qint64 QuietMSec() const { return FQuietMSec; }
    void SetQuietMSec(qint64 AMSec) { FQuietMSec = qMax<qint64>(0, AMSec); }
    // The wait after the first failure; it doubles with each further failure in a row.
    qint64 BackoffMSec() const { return FBackoffMSec; }
    void SetBackoffMSec(qint64 AMSec) { FBackoffMSec = qMax<qint64>(0, AMSec); }
    qint64 BackoffLimitMSec() const { return FBackoffLimitMSec; }
    void SetBackoffLimitMSec(qint64 AMSec) { FBackoffLimitMSec = qMax<qint64>(0, AMSec); }
    bool PublishAtStart() const { return FPublishAtStart; }

    // A probe at ANow read the fingerprint AFingerprint (empty: as ObserveUnavailable).
    void Observe(qint64 ANow, const QString &AFingerprint);
    // A probe at ANow could not read the preview.
    void ObserveUnavailable(qint64 ANow);
    // Whether a publish should start at ANow.
    bool Due(qint64 ANow) const;

    // A publish of the fingerprint seen last starts.
    void PublishStarted(qint64 ANow);
    // It ended well (published, or nothing needed to go up). APublished: the fingerprint the
    // publish read itself, when known; a save during the publish may have made it newer than
    // the one seen when it started.
    void PublishSucceeded(qint64 ANow, const QString &APublished = QString());
    // It failed: the next try comes at the next settled change, or once the back-off has
    // passed (RetryAt).
    void PublishFailed(qint64 ANow);
    // Forgets what it has seen, as newly made (another preview or prototype); the periods
    // stay.
    void Reset();

    bool IsPublishing() const { return FPublishing; }
    // Failed publishes in a row since the last success.
    int Failures() const { return FFailures; }
    // When the back-off after the last failure ends (meaningful while Failures() > 0).
    qint64 RetryAt() const { return FRetryAt; }
    // The back-off after AFailures failures in a row: BackoffMSec doubled AFailures - 1
    // times, at most BackoffLimitMSec.
    qint64 BackoffAfter(int AFailures) const;
    // The fingerprint the service holds as far as is known (empty: unknown).
    QString Published() const { return FPublished; }
    // The fingerprint the last probe saw (empty: none, or the preview could not be read).
    QString Current() const { return FCurrent; }

private:
    bool FPublishAtStart;
    qint64 FQuietMSec = DefaultQuietMSec;
    qint64 FBackoffMSec = DefaultBackoffMSec;
    qint64 FBackoffLimitMSec = DefaultBackoffLimitMSec;

    bool FStarted = false; // a fingerprint has been seen
    QString FPublished;    // known to be on the service; empty: unknown
    QString FCurrent;      // seen by the last probe; empty: unreadable or none yet
    qint64 FChangedAt = 0; // when FCurrent was first seen
    bool FSettled = false; // FCurrent has stayed the same for the quiet period
    bool FPublishing = false;
    QString FAttempt; // what the publish under way (or the last one) started from
    int FFailures = 0;
    qint64 FRetryAt = 0;
    QString FFailed; // the fingerprint of the last failed publish
};
