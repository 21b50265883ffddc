/*
 * Tests the preview manager and the helpers it uses. The manager checks a range of loopback ports,
 * by default ten starting at 32767, and fetches each port's start page to read a file name. When a
 * page answers without a name, it looks up the listening process's window title through netstat
 * and get-process command lines. Command lines go through an ICommandRunner: a recorded runner
 * answers them from a table here, while the process, /proc and Windows runners are run against
 * real programs. Checkers report from threads; the manager keeps previews in arrival order, calls
 * its succeed handler once per pass and drops reports of a superseded pass.
 */
#include "Axure/Detect/CommandRunner.h"
#include "Axure/Detect/PreviewManager.h"
#include "Axure/Publish/HandOverThread.h"
#include "Axure/WaitForThreads.h"
#include "Corvane/Error.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "support/PreviewServer.h"
#include "support/TestHost.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// Answers command lines with recorded output; remembers every command line it was given.
class TRecordedRunner : public ICommandRunner
{
public:
    // Defaults to ran with no output, which is also what an unrecorded command line gets.
    struct TAnswer {
        bool Ran = true;
        QStringList Lines;
    };

    void Answer(const QString &ACommandLine, const QStringList &ALines, bool ARan = true)
    {
        // insert replaces an earlier answer for the same command line.
        FAnswers.insert(ACommandLine, {ARan, ALines});
    }

    bool Run(const QString &ACommandLine, const TLineProc &AOnLine) override
    {
        // The answer is copied under the lock and replayed outside it, so AOnLine never runs while
        // the mutex is held.
        TAnswer answer;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FCalls.append(ACommandLine);
            // value returns a default TAnswer for unknown command lines: reported as ran, printing
            // nothing.
            answer = FAnswers.value(ACommandLine);
        }
        for (const QString &line : std::as_const(answer.Lines))
            AOnLine(line);
        return answer.Ran;
    }

    QStringList Calls() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FCalls;
    }

private:
    mutable std::mutex FMutex;
    QMap<QString, TAnswer> FAnswers; // written before the pass starts
    QStringList FCalls;
};

using TTitleMap = QMap<QString, QStringList>; // PID -> get-process output

// How "get-process ... | select-object -property mainwindowtitle" prints one title.
QStringList TitleOutput(const QString &ATitle)
{
    // Six lines: a blank, the header, the dashes, the title and two trailing blanks. An empty
    // ATitle leaves the title line blank.
    return {QString(),
            QStringLiteral("MainWindowTitle"),
            QStringLiteral("---------------"),
            ATitle,
            QString(),
            QString()};
}

QString NetstatLine(const QString &ALocal, const QString &APID)
{
    return QStringLiteral("  TCP    %1 0.0.0.0:0              LISTENING       %2")
        .arg(ALocal, -22)
        .arg(APID);
}

// A small preview server on a fixed loopback port: answers "/start.html" with APage, after
// ABeforeAnswer has returned.
class TTestPreview
{
public:
    TTestPreview(int APort, const std::string &APage, std::function<void()> ABeforeAnswer = {})
    {
        // APage and ABeforeAnswer are captured by value, because the handler runs on the server
        // thread after the constructor has returned.
        FServer.Get("/start.html",
                    [APage, ABeforeAnswer](const httplib::Request &, httplib::Response &AResponse) {
                        if (ABeforeAnswer)
                            ABeforeAnswer();
                        AResponse.set_content(APage, "text/html; charset=utf-8");
                    });
        // bind_to_port fails when the port is taken. Bound then reports false and no thread is
        // started.
        FBound = FServer.bind_to_port("127.0.0.1", APort);
        if (FBound)
            FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TTestPreview()
    {
        // A handler still blocked in ABeforeAnswer would keep this join waiting, so tests release
        // it before the server is destroyed.
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    bool Bound() const { return FBound; }

private:
    httplib::Server FServer;
    std::thread FThread;
    bool FBound = false;
};

// The first of ACount consecutive loopback ports that are free right now.
int FreePortRange(int ACount)
{
    // The system picks a free port as the base, then every port from base to base + ACount - 1
    // must bind. For example, ACount 5 and base 50000 tries 50000 through 50004. The test servers
    // are closed again, so the ports are only free at the time of checking.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const int base = probe.serverPort();
        probe.close();
        // Bases whose range would run past 65535 are skipped.
        if (base + ACount > 65535)
            continue;
        bool allFree = true;
        for (int p = base; p < base + ACount && allFree; ++p) {
            QTcpServer other;
            allFree = other.listen(QHostAddress::LocalHost, quint16(p));
        }
        if (allFree)
            return base;
    }
    // 0 means no range was found in 50 tries; callers check base > 0.
    return 0;
}

} // namespace

class TestPreviewManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { WaitForThreads(); }

    void findFileName_data();
    void findFileName();
    void findByProcess_data();
    void findByProcess();
    void defaultNameFromCatalogueOrFallback();

    void constructionPreparesTheTenPortsWithoutProbing();
    void passReportsEveryPreviewOnceInArrivalOrder();
    void newPassDropsLateReportsOfTheOldOne();
    void managerFreedDuringPassOrInsideItsHandler();

    void processRunnerHandsOverEveryLine();
    void procFsRunnerAnswersBothCommands();
    void windowsRunnerAnswersBothCommands();
    void windowsRunnerFindsOurOwnListener();
    void standInPreviewsFoundWithThePlatformRunner();
};

void TestPreviewManager::findFileName_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("name");
    QTest::newRow("named") << "<script>var x = { fileName : 'Shop.rp'};</script>"
                           << "Shop.rp";
    QTest::newRow("letter case ignored") << "{ FILENAME : 'Plan.rp'}"
                                         << "Plan.rp";
    // The name ends at the first quote followed by a brace, so the second entry is never reached.
    QTest::newRow("first of two, up to the next quote-brace")
        << "{ fileName : 'a.rp'} { fileName : 'b.rp'}"
        << "a.rp";
    // A newline inside the quotes stays in the name.
    QTest::newRow("across lines") << "{ fileName : 'line1\nline2'}"
                                  << "line1\nline2";
    QTest::newRow("unicode") << QStringLiteral("{ fileName : '商城原型.rp'}")
                             << QStringLiteral("商城原型.rp");
    // Without the spaces around the colon nothing matches, so the result is empty.
    QTest::newRow("other spacing") << "{fileName:'Shop.rp'}"
                                   << "";
    QTest::newRow("no name") << "<html><body>start</body></html>"
                             << "";
}

void TestPreviewManager::findFileName()
{
    QFETCH(QString, page);
    QFETCH(QString, name);
    QCOMPARE(FindFileName(page), name);
}

void TestPreviewManager::findByProcess_data()
{
    // Recorded netstat and get-process output for port 32767; expected name, PID, default flag
    // and the get-process calls made (in order).
    QTest::addColumn<bool>("netstatRuns");
    QTest::addColumn<QStringList>("netstat");
    QTest::addColumn<TTitleMap>("titles");
    QTest::addColumn<QStringList>("failingPids");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QStringList>("askedPids");

    const QString v4 = NetstatLine(QStringLiteral("0.0.0.0:32767"), QStringLiteral("4120"));
    const QString v6 = QStringLiteral(
        "  TCP    [::]:32767             [::]:0                 LISTENING       4120");
    // A single recorded process, 4120, whose title names the file "Shop".
    TTitleMap shop{{"4120", TitleOutput("Shop - Axure RP 9")}};

    QTest::newRow("title names the preview")
        << true << QStringList{v4} << shop << QStringList{} << "Shop"
        << "4120" << false << QStringList{"4120"};
    // Both lines carry PID 4120, and get-process is called for it only once.
    QTest::newRow("IPv4 and IPv6 lines of one process: asked once")
        << true << QStringList{v4, v6} << shop << QStringList{} << "Shop"
        << "4120" << false << QStringList{"4120"};
    // PID 32767 on port 8080 and port 132767 contain the digits but are not port 32767, so only
    // the last line counts.
    QTest::newRow("lines of other ports with the same digits are skipped")
        << true
        << QStringList{NetstatLine("0.0.0.0:8080", "32767"), NetstatLine("0.0.0.0:132767", "77"),
                       v4}
        << shop << QStringList{} << "Shop"
        << "4120" << false << QStringList{"4120"};
    // PID 900 has an empty title and is passed over, and 4120 names the preview. PID 5000 is never
    // asked.
    QTest::newRow("first program with an Axure title wins")
        << true
        << QStringList{NetstatLine("127.0.0.1:32767", "900"), NetstatLine("0.0.0.0:32767", "4120"),
                       NetstatLine("[::1]:32767", "5000")}
        << TTitleMap{{"900", TitleOutput("")},
                     {"4120", TitleOutput("Shop - Axure RP 9")},
                     {"5000", TitleOutput("Plan - Axure RP 10")}}
        << QStringList{} << "Shop"
        << "4120" << false << QStringList{"900", "4120"};
    // Only the text before the first occurrence of the tool's suffix is kept, giving "A - B".
    QTest::newRow("title taken before the first ' - Axure RP'")
        << true << QStringList{v4}
        << TTitleMap{{"4120", TitleOutput("A - B - Axure RP 9 - Axure RP 9")}} << QStringList{}
        << "A - B"
        << "4120" << false << QStringList{"4120"};
    QTest::newRow("no title line: not a preview")
        << true << QStringList{v4} << TTitleMap{{"4120", TitleOutput("")}} << QStringList{} << ""
        << "" << false << QStringList{"4120"};
    QTest::newRow("another program: not a preview")
        << true << QStringList{v4} << TTitleMap{{"4120", TitleOutput("nginx")}} << QStringList{}
        << ""
        << "" << false << QStringList{"4120"};
    // The tool's title without a file part yields the default name with IsDefaultName set; the PID
    // is still recorded.
    QTest::newRow("Axure without a file title: port name")
        << true << QStringList{v4} << TTitleMap{{"4120", TitleOutput("Axure RP 9")}}
        << QStringList{} << "Port(32767)"
        << "4120" << true << QStringList{"4120"};
    QTest::newRow("empty text before ' - Axure RP': port name")
        << true << QStringList{v4} << TTitleMap{{"4120", TitleOutput(" - Axure RP 9")}}
        << QStringList{} << "Port(32767)"
        << "4120" << true << QStringList{"4120"};
    QTest::newRow("no listening line: not a preview")
        << true << QStringList{} << shop << QStringList{} << ""
        << "" << false << QStringList{};
    // When netstat cannot run, the default name is used with no PID, and no get-process call is
    // made.
    QTest::newRow("netstat cannot run: port name")
        << false << QStringList{} << shop << QStringList{} << "Port(32767)"
        << "" << true << QStringList{};
    // When get-process fails, the default name is used, but the PID from netstat is kept.
    QTest::newRow("get-process cannot run: port name")
        << true << QStringList{v4} << shop << QStringList{"4120"} << "Port(32767)"
        << "4120" << true << QStringList{"4120"};
}

void TestPreviewManager::findByProcess()
{
    QFETCH(bool, netstatRuns);
    QFETCH(QStringList, netstat);
    QFETCH(TTitleMap, titles);
    QFETCH(QStringList, failingPids);
    QFETCH(QString, name);
    QFETCH(QString, pid);
    QFETCH(bool, isDefault);
    QFETCH(QStringList, askedPids);

    TRecordedRunner runner;
    runner.Answer(NetstatCommandLine(32767), netstat, netstatRuns);
    // PIDs listed in failingPids get their get-process answer with Ran = false.
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        runner.Answer(GetProcessCommandLine(it.key()), it.value(), !failingPids.contains(it.key()));

    TPreviewInfo info;
    info.URL = QStringLiteral("http://127.0.0.1");
    info.Port = 32767;
    const TPreviewInfo result = FindByProcess(info, runner, QStringLiteral("Port(32767)"));

    QCOMPARE(result.FileName, name);
    QCOMPARE(result.IsDefaultName, isDefault);
    // The PID is compared only when a name was found; rows with no preview leave it unchecked.
    if (!name.isEmpty())
        QCOMPARE(result.PID, pid);
    QCOMPARE(result.Port, 32767);
    QCOMPARE(result.URL, QStringLiteral("http://127.0.0.1"));

    // The expected calls fix both the exact command-line text and the order in which PIDs are
    // asked.
    QStringList expectedCalls{
        QStringLiteral("powershell \"netstat -ano -p tcp | findstr 32767 | findstr LISTENING\"")};
    for (const QString &asked : askedPids)
        expectedCalls.append(QStringLiteral("powershell \"get-process -Id %1 | select-object "
                                            "-property mainwindowtitle\"")
                                 .arg(asked));
    QCOMPARE(runner.Calls(), expectedCalls);
}

void TestPreviewManager::defaultNameFromCatalogueOrFallback()
{
    // The message catalogue is global, so the entry is saved and restored around the test. An
    // empty entry falls back to "Port(%1)", and an entry with %d gets the port put in its place.
    const QString saved = MessageStrings[msgPreviewPort];
    MessageStrings.Set(msgPreviewPort, QString());
    QCOMPARE(DefaultPreviewName(32768), QStringLiteral("Port(32768)"));
    MessageStrings.Set(msgPreviewPort, QStringLiteral("端口号（%d）"));
    QCOMPARE(DefaultPreviewName(32768), QStringLiteral("端口号（32768）"));
    MessageStrings.Set(msgPreviewPort, saved);
}

void TestPreviewManager::constructionPreparesTheTenPortsWithoutProbing()
{
    TPreviewManager manager;
    QCOMPARE(manager.CheckList().size(), 10);
    for (int i = 0; i < 10; ++i) {
        const TPreviewInfo &info = manager.CheckList()[i]->Info();
        QCOMPARE(info.Port, 32767 + i);
        QCOMPARE(info.URL, QStringLiteral("http://127.0.0.1"));
        QVERIFY(info.FileName.isEmpty() && info.PID.isEmpty() && !info.IsDefaultName);
    }
    // Construction starts no thread and no check, and leaves the preview list empty.
    QCOMPARE(THandOverThread::Count(), 0);
    QCOMPARE(manager.CheckCount(), 0);
    QVERIFY(manager.PreviewList().isEmpty());
}

void TestPreviewManager::passReportsEveryPreviewOnceInArrivalOrder()
{
    const int portCount = 5;
    // Five consecutive free ports, of which only base + 1 and base + 3 get servers.
    const int base = FreePortRange(portCount);
    QVERIFY(base > 0);
    // base+1 names its file in the start page but answers only after every other port has
    // reported; base+3 is named from its program's title.
    QSemaphore holdNamed;
    // The base + 1 server blocks each answer on holdNamed, so its report comes after the four
    // others.
    TTestPreview named(base + 1, "<html>{ fileName : 'Shop.rp'}</html>",
                       [&holdNamed] { holdNamed.acquire(); });
    TTestPreview titled(base + 3, "<html>no name here</html>");
    // Let a held answer go before the servers stop, even when a check below fails.
    const std::shared_ptr<void> unhold(nullptr, [&holdNamed](void *) { holdNamed.release(8); });
    QVERIFY(named.Bound() && titled.Bound());

    auto runner = std::make_shared<TRecordedRunner>();
    // Only base + 3 has recorded netstat output, and its process title yields the name "Plan".
    runner->Answer(NetstatCommandLine(base + 3),
                   {NetstatLine(QStringLiteral("127.0.0.1:%1").arg(base + 3), "4120")});
    runner->Answer(GetProcessCommandLine("4120"), TitleOutput("Plan - Axure RP 9"));

    TPreviewManager manager;
    manager.SetPorts(base, portCount);
    manager.SetCommandRunner(runner);
    QList<bool> calls;
    manager.SetOnCheckSucceed([&](bool AShowList) { calls.append(AShowList); });

    TPreviewInfo chosen;
    chosen.FileName = QStringLiteral("Old");
    chosen.Port = 32767;
    // A chosen preview is set first so the test can see Check clear it.
    GetBrevinModel()->SetCurrentPreview(chosen);
    manager.Check(false);
    // A pass starts by forgetting the service client's chosen preview.
    QCOMPARE(GetBrevinModel()->CurrentPreview(), TPreviewInfo());
    // Four of the five ports report while base + 1 is held. The handler is not called yet, because
    // the pass is not finished.
    QTRY_COMPARE_WITH_TIMEOUT(manager.CheckCount(), portCount - 1, 30000);
    QVERIFY(calls.isEmpty());
    holdNamed.release();
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);
    WaitForThreads();
    QCoreApplication::processEvents();

    // Exactly one handler call, carrying the false that was passed to Check.
    QCOMPARE(calls, QList<bool>{false});
    QCOMPARE(manager.CheckCount(), portCount);
    const QList<TPreviewInfo> &list = manager.PreviewList();
    // List order follows arrival: base + 3 comes before base + 1 even though its port is higher.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].FileName, QStringLiteral("Plan"));
    QCOMPARE(list[0].Port, base + 3);
    QCOMPARE(list[0].PID, QStringLiteral("4120"));
    QCOMPARE(list[0].URL, QStringLiteral("http://127.0.0.1"));
    QCOMPARE(list[1].FileName, QStringLiteral("Shop.rp"));
    QCOMPARE(list[1].Port, base + 1);
    QVERIFY(!list[1].IsDefaultName && list[1].PID.isEmpty());
    // Ports without a server and the named preview run no command.
    QCOMPARE(runner->Calls(),
             (QStringList{NetstatCommandLine(base + 3), GetProcessCommandLine("4120")}));
    // The checkers keep what they reported.
    QCOMPARE(manager.CheckList()[1]->Info().FileName, QStringLiteral("Shop.rp"));
}

void TestPreviewManager::newPassDropsLateReportsOfTheOldOne()
{
    QSemaphore release;
    std::atomic<int> oldFetches{0};
    // Old-pass fetch: only port 40001 blocks on the semaphore, and every other port throws
    // "refused" at once.
    const TPreviewFetchProc blockedFetch = [&](const QString &AURL) {
        if (!AURL.endsWith(QLatin1String(":40001/start.html")))
            throw ECorvaneError(QStringLiteral("refused"));
        ++oldFetches;
        release.acquire();
        return QStringLiteral("{ fileName : 'Old.rp'}");
    };
    const TPreviewFetchProc fastFetch = [](const QString &AURL) -> QString {
        if (!AURL.endsWith(QLatin1String(":40002/start.html")))
            throw ECorvaneError(QStringLiteral("refused"));
        return QStringLiteral("{ fileName : 'New.rp'}");
    };

    TPreviewManager manager;
    manager.SetPorts(40000, 3);
    QList<bool> calls;
    manager.SetOnCheckSucceed([&](bool AShowList) { calls.append(AShowList); });

    manager.SetFetchProc(blockedFetch);
    manager.Check(true);
    QTRY_COMPARE(oldFetches.load(), 1);
    // Two of the old pass's reports may already have arrived; the third is still out.
    manager.SetFetchProc(fastFetch);
    manager.Check(false);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);

    // The old report is released only after the new pass has finished. It must be dropped, leaving
    // one call, three checks and only "New.rp".
    release.release();
    WaitForThreads();
    QCoreApplication::processEvents();

    QCOMPARE(calls, QList<bool>{false});
    QCOMPARE(manager.CheckCount(), 3);
    QCOMPARE(manager.PreviewList().size(), 1);
    QCOMPARE(manager.PreviewList()[0].FileName, QStringLiteral("New.rp"));
}

void TestPreviewManager::managerFreedDuringPassOrInsideItsHandler()
{
    // Freed while a checker still waits for its download: its report goes nowhere.
    {
        QSemaphore release;
        std::atomic<int> fetches{0};
        // The manager is deleted while both fetches are blocked. Their reports arrive after it is
        // gone, and the handler must never be called.
        auto *manager = new TPreviewManager;
        manager->SetPorts(40000, 2);
        manager->SetFetchProc([&](const QString &) -> QString {
            ++fetches;
            release.acquire();
            throw ECorvaneError(QStringLiteral("refused"));
        });
        bool called = false;
        manager->SetOnCheckSucceed([&](bool) { called = true; });
        manager->Check(true);
        QTRY_COMPARE(fetches.load(), 2);
        delete manager;
        release.release(2);
        WaitForThreads();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
    // Freed by its own handler, as a window closing on the result would.
    {
        auto *manager = new TPreviewManager;
        QPointer<TPreviewManager> watch(manager);
        manager->SetPorts(40000, 3);
        manager->SetFetchProc(
            [](const QString &) -> QString { throw ECorvaneError(QStringLiteral("refused")); });
        int called = 0;
        manager->SetOnCheckSucceed([&](bool) {
            ++called;
            // The handler deletes the manager inside its own call. The QPointer going null and
            // exactly one call show the pass survives this.
            delete manager;
        });
        manager->Check(true);
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 30000);
        WaitForThreads();
        QCOMPARE(called, 1);
    }
    // A handler that starts the next pass at once.
    {
        TPreviewManager manager;
        manager.SetPorts(40000, 2);
        manager.SetFetchProc([](const QString &AURL) -> QString {
            if (AURL.contains(QLatin1String(":40000/")))
                return QStringLiteral("{ fileName : 'Shop.rp'}");
            throw ECorvaneError(QStringLiteral("refused"));
        });
        QList<bool> calls;
        manager.SetOnCheckSucceed([&](bool AShowList) {
            calls.append(AShowList);
            // The handler starts a second pass from inside the first. Both calls arrive in order,
            // and the list holds 40000's preview once, not twice.
            if (calls.size() == 1)
                manager.Check(false);
        });
        manager.Check(true);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 2, 30000);
        WaitForThreads();
        QCoreApplication::processEvents();
        QCOMPARE(calls, (QList<bool>{true, false}));
        QCOMPARE(manager.PreviewList().size(), 1);
    }
}

void TestPreviewManager::processRunnerHandsOverEveryLine()
{
#ifdef Q_OS_WIN
    QSKIP("uses a POSIX shell");
#else
    TProcessCommandRunner runner;
    QStringList lines;
    // printf writes "a\r\nb\n\nc": the CR is stripped, the empty line is kept, and the last line
    // without a newline is still handed over.
    QVERIFY(runner.Run(QStringLiteral("sh -c \"printf 'a\\r\\nb\\n\\nc'\""),
                       [&](const QString &ALine) { lines.append(ALine); }));
    QCOMPARE(lines, (QStringList{"a", "b", "", "c"}));
    // A program that cannot start makes Run return false.
    QVERIFY(!runner.Run(QStringLiteral("/nonexistent/program --flag"), [](const QString &) {}));
#endif
}

void TestPreviewManager::windowsRunnerAnswersBothCommands()
{
    // Recorded output of netstat and tasklist (Windows 10); findstr's filter and get-process's
    // format are reproduced, so the same reading of the output finds the title.
    auto programs = std::make_shared<TRecordedRunner>();
    // The Windows runner wraps another runner. It turns the netstat and get-process command lines
    // into raw netstat and tasklist calls and reshapes their output.
    programs->Answer(
        TWindowsCommandRunner::NetstatProgramLine(),
        {QString(), QStringLiteral("Active Connections"), QString(),
         QStringLiteral(
             "  Proto  Local Address          Foreign Address        State           PID"),
         NetstatLine(QStringLiteral("0.0.0.0:8080"), QStringLiteral("900")),
         NetstatLine(QStringLiteral("127.0.0.1:32767"), QStringLiteral("4120")),
         QStringLiteral(
             "  TCP    127.0.0.1:51000        127.0.0.1:32767        ESTABLISHED     77"),
         NetstatLine(QStringLiteral("127.0.0.1:132767"), QStringLiteral("78"))});
    programs->Answer(
        TWindowsCommandRunner::TasklistProgramLine(QStringLiteral("4120")),
        {QStringLiteral("\"AxureRP9.exe\",\"4120\",\"Console\",\"1\",\"312,448 K\",\"Running\","
                        "\"PC\\me\",\"0:01:10\",\"Shop \"\"v2\"\" - Axure RP 9 : Team\"\r")});
    programs->Answer(
        TWindowsCommandRunner::TasklistProgramLine(QStringLiteral("78")),
        {QStringLiteral("INFO: No tasks are running which match the specified criteria.")});
    programs->Answer(TWindowsCommandRunner::TasklistProgramLine(QStringLiteral("5")), {}, false);
    programs->Answer(QStringLiteral("echo hello"), {QStringLiteral("hello")});
    TWindowsCommandRunner runner(programs);

    QStringList lines;
    const auto collect = [&](const QString &ALine) { lines.append(ALine); };
    QVERIFY(runner.Run(NetstatCommandLine(32767), collect));
    // The filter matches substrings like findstr does. The ESTABLISHED line and the 8080 line are
    // dropped, while the 132767 line is kept because it contains "32767" and "LISTENING".
    QCOMPARE(lines,
             (QStringList{NetstatLine(QStringLiteral("127.0.0.1:32767"), QStringLiteral("4120")),
                          NetstatLine(QStringLiteral("127.0.0.1:132767"), QStringLiteral("78"))}));
    lines.clear();
    QVERIFY(runner.Run(GetProcessCommandLine(QStringLiteral("4120")), collect));
    // The title field is rebuilt in get-process layout with the doubled quotes undone and the CR
    // dropped: five lines, one trailing blank.
    QCOMPARE(lines, (QStringList{QString(), QStringLiteral("MainWindowTitle"),
                                 QStringLiteral("---------------"),
                                 QStringLiteral("Shop \"v2\" - Axure RP 9 : Team"), QString()}));
    lines.clear();
    QVERIFY(runner.Run(GetProcessCommandLine(QStringLiteral("78")), collect)); // gone: nothing
    QVERIFY(lines.isEmpty());
    QVERIFY(
        !runner.Run(GetProcessCommandLine(QStringLiteral("5")), collect)); // tasklist did not run
    // Any other command line goes to the wrapped runner unchanged.
    QVERIFY(runner.Run(QStringLiteral("echo hello"), collect));            // passed on as it is
    QCOMPARE(lines, QStringList{QStringLiteral("hello")});

    TPreviewInfo info;
    info.URL = QStringLiteral("http://127.0.0.1");
    info.Port = 32767;
    const TPreviewInfo found = FindByProcess(info, runner, QStringLiteral("Port"));
    // FindByProcess on the reshaped output cuts the title before the tool's suffix, giving `Shop
    // "v2"`.
    QCOMPARE(found.FileName, QStringLiteral("Shop \"v2\""));
    QCOMPARE(found.PID, QStringLiteral("4120"));
    QVERIFY(!found.IsDefaultName);
}

void TestPreviewManager::windowsRunnerFindsOurOwnListener()
{
#ifndef Q_OS_WIN
    QSKIP("runs the netstat and tasklist of Windows");
#else
    if (TTestHost::UnderWine())
        QSKIP("Wine 8's netstat lists no listening socket and prints no process ids, and its "
              "tasklist is a stub that prints nothing");
    // The test process itself listens, so netstat must report exactly one line carrying this
    // process's PID.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    TWindowsCommandRunner runner;
    QStringList lines;
    QVERIFY(runner.Run(NetstatCommandLine(server.serverPort()),
                       [&](const QString &L) { lines.append(L); }));
    QVERIFY2(lines.size() == 1 && ExtractPID(lines[0]) == pid, qPrintable(lines.join('\n')));
    lines.clear();
    QVERIFY(runner.Run(GetProcessCommandLine(pid), [&](const QString &L) { lines.append(L); }));
    QCOMPARE(lines.size(), 5); // a console program has no window title: "N/A" becomes empty
    QCOMPARE(lines[1], QStringLiteral("MainWindowTitle"));
#endif
}

void TestPreviewManager::procFsRunnerAnswersBothCommands()
{
#ifndef Q_OS_LINUX
    QSKIP("the /proc layer is Linux only");
#else
    // A child process that listens on IPv4 and IPv6 and carries a window-like title among
    // its arguments.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is needed for the listening child process");
    const QString script =
        QStringLiteral("import socket, sys, time\n"
                       "a = socket.socket(socket.AF_INET); a.bind(('127.0.0.1', 0)); a.listen()\n"
                       "port = a.getsockname()[1]\n"
                       "try:\n"
                       "    b = socket.socket(socket.AF_INET6); b.bind(('::1', port)); b.listen()\n"
                       "    v6 = 1\n"
                       "except OSError:\n"
                       "    v6 = 0\n"
                       "print(port, v6, flush=True)\n"
                       "sys.stdin.read()\n");
    QProcess child;
    // The title is passed as an argument after the script, so it appears in the child's command
    // line, where the /proc runner looks for it.
    child.start(python, {QStringLiteral("-c"), script, QStringLiteral("Shop - Axure RP 9")});
    QVERIFY(child.waitForStarted());
    // Reads until the child has printed its port and whether the IPv6 bind worked.
    while (!child.canReadLine() && child.waitForReadyRead(10000)) {
    }
    const QStringList first = QString::fromLatin1(child.readLine()).trimmed().split(' ');
    QCOMPARE(first.size(), 2);
    const int port = first[0].toInt();
    const bool v6 = first[1] == QLatin1String("1");
    const QString pid = QString::number(child.processId());

    TProcFsCommandRunner runner;
    QStringList lines;
    QVERIFY(runner.Run(NetstatCommandLine(port), [&](const QString &L) { lines.append(L); }));
    // The /proc runner prints its findings in netstat layout. The IPv6 line has "[::]:0" as
    // foreign address and is expected only when the child managed to bind it.
    QStringList expected{NetstatLine(QStringLiteral("127.0.0.1:%1").arg(port), pid)};
    if (v6)
        expected.append(QStringLiteral("  TCP    %1 %2 LISTENING       %3")
                            .arg(QStringLiteral("[::1]:%1").arg(port), -22)
                            .arg(QStringLiteral("[::]:0"), -22)
                            .arg(pid));
    QCOMPARE(lines, expected);

    TPreviewInfo info;
    info.URL = QStringLiteral("http://127.0.0.1");
    info.Port = port;
    const TPreviewInfo found = FindByProcess(info, runner, QStringLiteral("Port"));
    QCOMPARE(found.FileName, QStringLiteral("Shop"));
    QCOMPARE(found.PID, pid);
    QVERIFY(!found.IsDefaultName);

    // Our own process has no Axure title; a port nobody listens on lists nothing; other
    // command lines are not run.
    lines.clear();
    // For the test's own process the title line holds the program name, which has no tool suffix.
    QVERIFY(runner.Run(GetProcessCommandLine(QString::number(QCoreApplication::applicationPid())),
                       [&](const QString &L) { lines.append(L); }));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[3].contains(QLatin1String("TestPreviewManager")));
    // Closing stdin lets sys.stdin.read return, so the child exits and its port then lists
    // nothing.
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(10000));
    lines.clear();
    QVERIFY(runner.Run(NetstatCommandLine(port), [&](const QString &L) { lines.append(L); }));
    QVERIFY(lines.isEmpty());
    // The /proc runner handles only the two command forms and returns false for anything else.
    QVERIFY(!runner.Run(QStringLiteral("echo hello"), [](const QString &) {}));
#endif
}

void TestPreviewManager::standInPreviewsFoundWithThePlatformRunner()
{
#ifndef Q_OS_LINUX
    QSKIP("the stand-in's window title is read from /proc");
#else
    if (!QFileInfo::exists(PreviewServer::program()))
        QSKIP("brevin-preview is not built");
    QTemporaryDir site;
    QVERIFY(site.isValid());
    QFile start(site.filePath(QStringLiteral("start.html")));
    QVERIFY(start.open(QIODevice::WriteOnly));
    start.write("<html><body>start</body></html>\n");
    start.close();

    const int base = FreePortRange(4);
    QVERIFY(base > 0);
    // base: names its file in the start page. base+2: no file name, but its program carries
    // the design tool's window title (as the first word of its command line).
    PreviewServer named;
    QVERIFY2(named.start(site.path(), {QStringLiteral("--port"), QString::number(base),
                                       QStringLiteral("--file-name"), QStringLiteral("Shop.rp")}),
             qPrintable(named.errorString()));
    QProcess titled;
    titled.setProgram(QStringLiteral("/bin/bash"));
    // exec -a sets the server's argv[0] to the window-like title. $0, $1 and $2 take the program,
    // site path and port that follow the script.
    titled.setArguments(
        {QStringLiteral("-c"),
         QStringLiteral("exec -a 'Plan - Axure RP 9' \"$0\" --root \"$1\" --port $2"),
         PreviewServer::program(), site.path(), QString::number(base + 2)});
    titled.start();
    QVERIFY(titled.waitForStarted());
    while (!titled.canReadLine() && titled.waitForReadyRead(10000)) {
    }
    // The server prints a line starting with "PORT " once it is listening.
    QVERIFY(titled.readLine().startsWith("PORT "));
    const QString titledPid = QString::number(titled.processId());

    TPreviewManager manager;
    manager.SetPorts(base, 4);
    QList<bool> calls;
    manager.SetOnCheckSucceed([&](bool AShowList) { calls.append(AShowList); });
    // Check(true) should reach the handler as true, once, after all four ports are done.
    manager.Check(true);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);
    WaitForThreads();
    QCoreApplication::processEvents();
    titled.terminate();
    titled.waitForFinished(5000);

    QCOMPARE(calls, QList<bool>{true});
    QCOMPARE(manager.PreviewList().size(), 2);
    // Previews are keyed by port because their arrival order depends on timing.
    QMap<int, TPreviewInfo> byPort;
    for (const TPreviewInfo &info : manager.PreviewList())
        byPort.insert(info.Port, info);
    QCOMPARE(byPort.value(base).FileName, QStringLiteral("Shop.rp"));
    QVERIFY(byPort.value(base).PID.isEmpty());
    QCOMPARE(byPort.value(base + 2).FileName, QStringLiteral("Plan"));
    QCOMPARE(byPort.value(base + 2).PID, titledPid);
    QVERIFY(!byPort.value(base + 2).IsDefaultName);
#endif
}

QTEST_GUILESS_MAIN(TestPreviewManager)
#include "TestPreviewManager.moc"
