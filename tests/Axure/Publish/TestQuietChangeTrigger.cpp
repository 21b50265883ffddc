// The "changed, then quiet, with back-off after failure" rule of publishing on save, as a
// table of event sequences. Each step is "TIME EVENT": a fingerprint seen by a probe ("5 B"),
// an unreadable preview ("5 -"), or the end of the publish under way ("6 ok", "6 ok B" with
// the fingerprint the publish read, "6 fail"). After every probe the harness asks Due as
// both front ends do and starts a publish when it says so; the row lists the publishes
// started ("TIME FINGERPRINT"). The back-off is 30, doubling up to 120.

#include "Axure/Publish/QuietChangeTrigger.h"

#include <QtTest>

// Drives a TQuietChangeTrigger through scripted probe and publish events in sequences(), then
// checks the default periods and what Reset clears in backoffAndReset().
class TestQuietChangeTrigger : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        // atStart goes to the constructor and quiet becomes the quiet period in milliseconds;
        // publishes lists each publish started as "TIME FINGERPRINT", in the order they started.
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<int>("quiet");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("publishes");

        QTest::newRow("the first fingerprint is published at start")
            << true << 10 << QStringList{"0 A", "1 ok", "5 A", "15 A"} << QStringList{"0 A"};
        // A at 0 is taken as the base and is not published; B is first seen at 10, so 19 is 9
        // short of the quiet period and 20 is the first probe where B is due.
        QTest::newRow("without publishing at start the first one is the base")
            << false << 10 << QStringList{"0 A", "5 A", "10 B", "15 B", "19 B", "20 B", "21 ok"}
            << QStringList{"20 B"};
        // B is first seen at 5 and is due at 15 after exactly 10 unchanged, so the period counts
        // from the first probe of the new fingerprint and reaching it is enough.
        QTest::newRow("a change is published once it stayed the same for the quiet period")
            << true << 10
            << QStringList{"0 A", "1 ok", "5 B", "10 B", "14 B", "15 B", "16 ok", "20 B"}
            << QStringList{"0 A", "15 B"};
        // Each new fingerprint restarts the quiet period: D is first seen at 15, so 20 is too
        // early and 25 publishes it.
        QTest::newRow("a save in progress is not published half-way")
            << true << 10 << QStringList{"0 A", "1 ok", "5 B", "10 C", "15 D", "20 D", "25 D"}
            << QStringList{"0 A", "25 D"};
        // C at 12 restarts the wait that B began at 5, so C becomes due at 22 and B is never
        // published.
        QTest::newRow("two saves in quick succession give one publish")
            << true << 10
            << QStringList{"0 A", "1 ok", "5 B", "10 B", "12 C", "17 C", "22 C", "23 ok", "30 C"}
            << QStringList{"0 A", "22 C"};
        QTest::newRow("a change back to the published state publishes nothing")
            << true << 10 << QStringList{"0 A", "1 ok", "5 B", "10 A", "20 A", "30 A"}
            << QStringList{"0 A"};
        QTest::newRow("a preview that stops and comes back unchanged")
            << true << 10 << QStringList{"0 A", "1 ok", "5 -", "10 -", "15 A", "25 A", "30 A"}
            << QStringList{"0 A"};
        QTest::newRow("a preview that stops and comes back changed")
            << true << 10 << QStringList{"0 A", "1 ok", "5 -", "10 B", "15 B", "20 B"}
            << QStringList{"0 A", "20 B"};
        // The unreadable probe at 10 breaks B's wait; B seen again at 15 needs until 25.
        QTest::newRow("an unreadable preview interrupts the quiet period")
            << true << 10 << QStringList{"0 A", "1 ok", "5 B", "10 -", "15 B", "20 B", "25 B"}
            << QStringList{"0 A", "25 B"};
        QTest::newRow("a preview unreadable at start is published when it comes")
            << true << 10 << QStringList{"0 -", "5 -", "10 A"} << QStringList{"10 A"};
        // The failure at 1 gives a retry at 1+30=31, so 30 is too early; the second failure at 32
        // doubles the wait to 60, giving 92, so 91 is too early.
        QTest::newRow("a failure waits for the back-off, doubling")
            << true << 10 << QStringList{"0 A",  "1 fail", "30 A",  "31 A", "32 fail",
                                         "91 A", "92 A",   "93 ok", "100 A"}
            << QStringList{"0 A", "31 A", "92 A"};
        // B settles at 15 (first seen at 5) and is tried then, well before the retry at 31 that
        // the failure set.
        QTest::newRow("a change after a failure is tried once it settled, before the back-off")
            << true << 10 << QStringList{"0 A", "1 fail", "5 B", "10 B", "15 B"}
            << QStringList{"0 A", "15 B"};
        // The success at 32 clears the failure count, so the failure at 51 waits 30 again (retry
        // at 81) instead of doubling to 60.
        QTest::newRow("a success ends the back-off")
            << true << 10 << QStringList{"0 A",  "1 fail",  "31 A", "32 ok", "40 B",
                                         "50 B", "51 fail", "60 B", "81 B"}
            << QStringList{"0 A", "31 A", "50 B", "81 B"};
        // B stays unchanged from 5, but nothing starts until the publish ends at 16; the next
        // probe at 20 then finds B long settled.
        QTest::newRow("nothing starts while a publish runs")
            << true << 10 << QStringList{"0 A", "5 B", "15 B", "16 ok", "20 B"}
            << QStringList{"0 A", "20 B"};
        // The publish ending at 1 reports that it read B, so B at 5 and 15 counts as published and
        // only C, first seen at 20, is published at 30.
        QTest::newRow("the publish read a newer state than the probes saw")
            << true << 10 << QStringList{"0 A", "1 ok B", "5 B", "15 B", "20 C", "30 C"}
            << QStringList{"0 A", "30 C"};
        QTest::newRow("a quiet period of zero publishes at the first probe of a change")
            << true << 0 << QStringList{"0 A", "1 ok", "5 B"} << QStringList{"0 A", "5 B"};
    }

    void sequences()
    {
        QFETCH(bool, atStart);
        QFETCH(int, quiet);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, publishes);

        TQuietChangeTrigger trigger(atStart);
        trigger.SetQuietMSec(quiet);
        trigger.SetBackoffMSec(30);
        trigger.SetBackoffLimitMSec(120);
        QStringList started;
        for (const QString &step : steps) {
            const QStringList parts = step.split(QLatin1Char(' '));
            const qint64 time = parts[0].toLongLong();
            const QString event = parts[1];
            if (event == QLatin1String("ok")) {
                QVERIFY2(trigger.IsPublishing(), qPrintable(step));
                // value(2) gives an empty QString when the step names no fingerprint, so it never
                // indexes past the list.
                trigger.PublishSucceeded(time, parts.value(2));
                continue;
            }
            if (event == QLatin1String("fail")) {
                QVERIFY2(trigger.IsPublishing(), qPrintable(step));
                trigger.PublishFailed(time);
                continue;
            }
            if (event == QLatin1String("-"))
                trigger.ObserveUnavailable(time);
            else
                trigger.Observe(time, event);
            // Due is asked only after a probe, never after ok or fail, as the front ends do.
            if (trigger.Due(time)) {
                // Current() is read before PublishStarted, recording the fingerprint the started
                // publish stands for.
                started << QStringLiteral("%1 %2").arg(time).arg(trigger.Current());
                trigger.PublishStarted(time);
            }
        }
        QCOMPARE(started, publishes);
    }

    // 30 s doubling to 10 minutes by default; Reset forgets the failures, not the periods.
    void backoffAndReset()
    {
        TQuietChangeTrigger trigger;
        QCOMPARE(trigger.QuietMSec(), qint64(10000));
        QList<qint64> waits;
        for (int failures = 1; failures <= 7; ++failures)
            waits << trigger.BackoffAfter(failures);
        // 30000 doubles to 60000, 120000, 240000 and 480000; the sixth would be 960000 and is
        // capped at 600000.
        QCOMPARE(waits, (QList<qint64>{30000, 60000, 120000, 240000, 480000, 600000, 600000}));

        trigger.SetQuietMSec(50);
        trigger.Observe(0, QStringLiteral("A"));
        trigger.PublishStarted(0);
        trigger.PublishFailed(10);
        QCOMPARE(trigger.Failures(), 1);
        // The failure at 10 plus the first back-off of 30000 gives 30010.
        QCOMPARE(trigger.RetryAt(), qint64(30010));
        trigger.Reset();
        QCOMPARE(trigger.Failures(), 0);
        QCOMPARE(trigger.QuietMSec(), qint64(50));
        QVERIFY(trigger.Current().isEmpty() && trigger.Published().isEmpty());
        trigger.Observe(100, QStringLiteral("A"));
        // Reset emptied Current and Published, so A counts as new and is due on its first probe.
        QVERIFY(trigger.Due(100)); // a new start: published at once again
    }
};

// Runs the test with a QCoreApplication only; no widgets are needed.
QTEST_GUILESS_MAIN(TestQuietChangeTrigger)
#include "TestQuietChangeTrigger.moc"
