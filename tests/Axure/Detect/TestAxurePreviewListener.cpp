/*
 * Exercises the preview listener, which runs a replaceable probe against a URL on worker threads
 * and passes each result to a state handler, and optionally a fingerprint handler. A fake probe
 * records every URL it is given, returns an answer the test can switch, and can hold its first
 * calls on a semaphore. Holding a probe lets a test stop, pause or restart the listener while that
 * probe is still running. The default static probe is checked against a local HTTP server. Every
 * test ends with cleanup waiting for the listener's threads, so no probe outlives the locals it
 * captured.
 */
#include "Axure/Detect/AxurePreviewListener.h"
#include "Axure/Publish/HandOverThread.h"
#include "Axure/WaitForThreads.h"
#include "Corvane/Error.h"

#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QtTest>
#include <mutex>

#include <httplib.h>

#include <atomic>
#include <thread>

namespace
{

// A probe for the listener's threads: answers AResult; the first AHeld probes wait for Release.
class TFakeProbe
{
public:
    // AHeld counts how many of the first calls block: with AHeld = 1 only call 0 waits on the gate
    // and every later call returns at once.
    explicit TFakeProbe(bool AResult = true, int AHeld = 0) : FResult(AResult), FHeld(AHeld) {}

    TAxurePreviewListener::TProbeProc Proc()
    {
        // The lambda captures this, so the probe must outlive every thread that can still call it.
        // Tests declare it before the listener and wait for threads before returning.
        return [this](const QString &AURL) {
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FURLs.append(AURL);
            }
            // The atomic post-increment gives each call its own index even when calls overlap.
            // With AHeld = 1, call 0 blocks and call 1 does not.
            const int index = FEntered++;
            if (index < FHeld)
                FGate.acquire();
            // The result is read after the gate, so a SetResult made while a call is held decides
            // what that call returns.
            return FResult.load();
        };
    }
    void Release(int ACount = 1) { FGate.release(ACount); }
    void SetResult(bool AResult) { FResult = AResult; }
    int Entered() const { return FEntered.load(); }
    // Returns a copy taken under the lock, because probe threads append while the test reads.
    QStringList URLs() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FURLs;
    }

private:
    // Atomic because the test thread flips it while probe threads read it.
    std::atomic<bool> FResult;
    int FHeld;
    std::atomic<int> FEntered{0};
    QSemaphore FGate;
    mutable std::mutex FMutex;
    QStringList FURLs;
};

// Lets the event loop run for a while (to show that nothing more happens).
void Idle(int AMSec)
{
    // qWait keeps processing events while it waits, so any queued report that was still due would
    // arrive and be counted.
    QTest::qWait(AMSec);
}

} // namespace

class TestAxurePreviewListener : public QObject
{
    Q_OBJECT
private slots:
    // Waits for the worker threads, so no probe from one test still touches that test's probe or
    // listener after it returns.
    void cleanup() { WaitForThreads(); }

    void defaultProbe_data();
    void defaultProbe();
    void pollingReportsEveryProbeUntilStop();
    void probeRunningAtStopReportsNothing();
    void pauseStopsTheTimerButARunningProbeReArms();
    void startWhileRunningAddsOneProbe();
    void handlerMayFreeTheListener();
    void fingerprintsWhileOn();
};

void TestAxurePreviewListener::defaultProbe_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("up");
    QTest::newRow("answered") << "/data/document.js" << true;
    // A redirect counts as reached, while a 500 answer or the server's not-found status for an
    // unregistered path counts as down.
    QTest::newRow("redirected") << "/moved" << true;
    QTest::newRow("HTTP error status") << "/missing.js" << false;
    QTest::newRow("server error") << "/broken" << false;
    QTest::newRow("nothing listening") << "" << false;
}

void TestAxurePreviewListener::defaultProbe()
{
    QFETCH(QString, path);
    QFETCH(bool, up);

    httplib::Server server;
    server.Get("/data/document.js", [](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_content("var document = {};", "application/javascript");
    });
    server.Get("/moved", [](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.set_redirect("/data/document.js");
    });
    server.Get("/broken", [](const httplib::Request &, httplib::Response &AResponse) {
        AResponse.status = 500;
    });
    int port = 0;
    std::thread thread;
    if (path.isEmpty()) {
        // The QTcpServer is destroyed at the end of this block, which closes its port before the
        // probe connects.
        QTcpServer closed; // a port that was free a moment ago: connections are refused
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    } else {
        port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        // The port is fixed by the bind before the serving thread starts, so the URL can be built
        // at once.
        thread = std::thread([&] { server.listen_after_bind(); });
    }

    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    // ProbeURL is static and synchronous, so it is tested without any listener.
    const bool result = TAxurePreviewListener::ProbeURL(url);
    // stop must come before join, otherwise listen_after_bind never returns and the join blocks.
    server.stop();
    if (thread.joinable())
        thread.join();
    QCOMPARE(result, up);
}

void TestAxurePreviewListener::pollingReportsEveryProbeUntilStop()
{
    TFakeProbe probe(true);
    TAxurePreviewListener listener;
    QCOMPARE(listener.Interval(), 3000);
    // Before Start the timer is off, the listener is not running, and Enable is false.
    QVERIFY(!listener.TimerActive() && !listener.IsRunning() && !listener.Enable());

    listener.SetInterval(20);
    listener.SetProbeProc(probe.Proc());
    listener.SetURL(QStringLiteral("http://127.0.0.1:32767/data/document.js"));
    QList<bool> states;
    listener.SetOnAxurePreviewState([&](bool AIsPreview) { states.append(AIsPreview); });

    listener.Start();
    QVERIFY(listener.IsRunning());
    // Polling runs without SetEnable(true); an unchanged state is reported every time.
    QTRY_VERIFY(states.size() >= 3);
    QVERIFY(listener.IsPreviewState());
    // Flipping the probe's answer makes the next report false and clears the preview state.
    probe.SetResult(false);
    QTRY_VERIFY(states.last() == false);
    QVERIFY(!listener.IsPreviewState());
    QCOMPARE(probe.URLs().first(), QStringLiteral("http://127.0.0.1:32767/data/document.js"));

    // After Stop and waiting for threads, processEvents delivers any report that was already
    // queued. The 200 ms idle must then add nothing.
    listener.Stop();
    WaitForThreads();
    QCoreApplication::processEvents();
    const qsizetype reported = states.size();
    Idle(200);
    QCOMPARE(states.size(), reported);
    QVERIFY(!listener.TimerActive());
}

void TestAxurePreviewListener::probeRunningAtStopReportsNothing()
{
    TFakeProbe probe(true, 1);
    TAxurePreviewListener listener;
    listener.SetInterval(20);
    listener.SetProbeProc(probe.Proc());
    int reports = 0;
    listener.SetOnAxurePreviewState([&](bool) { ++reports; });

    listener.Start();
    // The first probe is now blocked in the gate, so Stop lands while it is running.
    QTRY_COMPARE(probe.Entered(), 1);
    listener.Stop();
    probe.Release();
    WaitForThreads();
    Idle(100);
    // The held probe finishes after Stop, yet its result is never reported and no further probe
    // starts.
    QCOMPARE(reports, 0);
    QCOMPARE(probe.Entered(), 1);
    QVERIFY(!listener.TimerActive());

    try {
        // A stopped listener cannot be started again: Start throws EException with this message,
        // and no probe runs.
        listener.Start();
        QFAIL("Start after Stop must raise");
    } catch (const EException &e) {
        QCOMPARE(e.Message(), QStringLiteral("UnKnown Error."));
    }
    QCOMPARE(probe.Entered(), 1);
}

void TestAxurePreviewListener::pauseStopsTheTimerButARunningProbeReArms()
{
    TFakeProbe probe(true, 1);
    TAxurePreviewListener listener;
    listener.SetInterval(20);
    listener.SetProbeProc(probe.Proc());
    int reports = 0;
    listener.SetOnAxurePreviewState([&](bool) { ++reports; });

    // Paused while the first probe runs: when it ends it arms the timer again and polling
    // goes on.
    listener.Start();
    QTRY_COMPARE(probe.Entered(), 1);
    // Disabled while probe 0 is held: when it is released it re-arms the timer anyway, so reports
    // keep coming.
    listener.SetEnable(false);
    probe.Release();
    QTRY_VERIFY(reports >= 3);

    // Paused between probes (the handler has just armed the timer): nothing more runs.
    const int before = reports;
    // The new handler disables the listener on its first call. The call is posted with a
    // zero-delay single shot, so SetEnable runs after the handler has returned.
    listener.SetOnAxurePreviewState([&](bool) {
        if (++reports == before + 1)
            QTimer::singleShot(0, &listener, [&] { listener.SetEnable(false); });
    });
    QTRY_COMPARE(reports, before + 1);
    QTRY_VERIFY(!listener.TimerActive());
    WaitForThreads();
    // The counts are taken after the threads are done; 200 ms of idling must change neither.
    const int paused = probe.Entered();
    const int pausedReports = reports;
    Idle(200);
    QCOMPARE(probe.Entered(), paused);
    QCOMPARE(reports, pausedReports);

    // Resumed.
    listener.SetEnable(true);
    QVERIFY(listener.Enable());
    // Two more reports show the timer fires again after SetEnable(true).
    QTRY_VERIFY(reports >= pausedReports + 2);
    listener.Stop();
    WaitForThreads();
}

void TestAxurePreviewListener::startWhileRunningAddsOneProbe()
{
    TFakeProbe probe(true);
    TAxurePreviewListener listener;
    // With a 60000 ms interval the timer cannot fire during the test, so every report here comes
    // from a Start call.
    listener.SetInterval(60000);
    listener.SetProbeProc(probe.Proc());
    int reports = 0;
    listener.SetOnAxurePreviewState([&](bool) { ++reports; });

    listener.SetURL(QStringLiteral("http://127.0.0.1:32767/data/document.js"));
    listener.Start();
    QTRY_COMPARE(reports, 1);
    listener.SetURL(QStringLiteral("http://127.0.0.1:32768/data/document.js"));
    // Start while running runs one more probe with the current URL, as the recorded URLs show, and
    // leaves the timer armed.
    listener.Start();
    QTRY_COMPARE(reports, 2);
    WaitForThreads();
    QCOMPARE(probe.URLs(),
             (QStringList{QStringLiteral("http://127.0.0.1:32767/data/document.js"),
                          QStringLiteral("http://127.0.0.1:32768/data/document.js")}));
    QVERIFY(listener.TimerActive());
    listener.Stop();
    WaitForThreads();
}

void TestAxurePreviewListener::handlerMayFreeTheListener()
{
    TFakeProbe probe(false);
    auto *listener = new TAxurePreviewListener;
    QPointer<TAxurePreviewListener> watch(listener);
    listener->SetInterval(20);
    listener->SetProbeProc(probe.Proc());
    int reports = 0;
    // The handler stops and deletes the listener inside its own report. The test expects the
    // listener to be gone, with exactly one report and one probe.
    listener->SetOnAxurePreviewState([&](bool AIsPreview) {
        QVERIFY(!AIsPreview);
        ++reports;
        listener->Stop();
        delete listener;
    });
    listener->Start();
    QTRY_VERIFY(watch.isNull());
    WaitForThreads();
    Idle(100);
    QCOMPARE(reports, 1);
    QCOMPARE(probe.Entered(), 1);
}

QTEST_GUILESS_MAIN(TestAxurePreviewListener)
// With fingerprinting on, a probe that found the preview reads the fingerprint of its root
// and reports it after the state; a preview that is down reports an empty one without being
// read; with it off, nothing is read or reported.
void TestAxurePreviewListener::fingerprintsWhileOn()
{
    TFakeProbe probe(true);
    TAxurePreviewListener listener;
    listener.SetInterval(20);
    listener.SetProbeProc(probe.Proc());
    listener.SetURL(QStringLiteral("http://127.0.0.1:32767/data/document.js"));
    // RootOf keeps the scheme, host and port and drops the path.
    QCOMPARE(TAxurePreviewListener::RootOf(listener.URL()),
             QStringLiteral("http://127.0.0.1:32767"));
    std::atomic<int> reads{0};
    QString readRoot;
    std::mutex mutex;
    listener.SetFingerprintProc([&](const QString &ARoot) {
        std::lock_guard<std::mutex> lock(mutex);
        readRoot = ARoot;
        // Reads return "F1", "F2", ... in order, so the event list shows which read produced each
        // fingerprint.
        return QStringLiteral("F%1").arg(++reads);
    });
    QStringList events;
    listener.SetOnAxurePreviewState([&](bool AIsPreview) {
        events << (AIsPreview ? QStringLiteral("up") : QStringLiteral("down"));
    });
    listener.SetOnPreviewFingerprint([&](const QString &AFingerprint) {
        events << (AFingerprint.isEmpty() ? QStringLiteral("none") : AFingerprint);
    });

    QVERIFY(!listener.Fingerprinting());
    listener.Start();
    // Fingerprinting starts off: states are reported but no fingerprint is read.
    QTRY_VERIFY(events.size() >= 2);
    QVERIFY(!events.contains(QStringLiteral("F1")));
    QCOMPARE(reads.load(), 0);

    listener.SetFingerprinting(true);
    // Waiting for "F2" ensures at least two probes read a fingerprint after it was switched on.
    QTRY_VERIFY(events.contains(QStringLiteral("F2")));
    // Each fingerprint follows the state of its probe.
    const qsizetype first = events.indexOf(QStringLiteral("F1"));
    QVERIFY(first > 0);
    // "up" directly before "F1" shows the fingerprint comes after the state of the same probe.
    QCOMPARE(events[first - 1], QStringLiteral("up"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(readRoot, QStringLiteral("http://127.0.0.1:32767"));
    }

    probe.SetResult(false);
    const int readsBefore = reads.load();
    // A preview that is down reports "down" and then an empty fingerprint, shown as "none".
    QTRY_VERIFY(events.size() >= 2 && events.last() == QLatin1String("none") &&
                events[events.size() - 2] == QLatin1String("down"));
    listener.Stop();
    WaitForThreads();
    // A preview that is down is not read (a probe may have been on its way when the result
    // changed).
    QVERIFY(reads.load() <= readsBefore + 1);
}

#include "TestAxurePreviewListener.moc"
