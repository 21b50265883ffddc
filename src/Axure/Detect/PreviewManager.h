#pragma once

#include "Axure/Detect/CommandRunner.h"
#include "Model/BrevinTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Detection of the running Axure previews. Axure serves its preview on 127.0.0.1, port 32767
// or, when that is busy, one of the next ports. A detection pass probes the ten ports 32767
// to 32776 at once, each with a checker on a thread of its own, and names every preview that
// answers: from the file name in its start page, else from the title of the program that
// listens on the port, else with the port fallback text.

// Downloads a text from the preview server; raises on any failure.
using TPreviewFetchProc = std::function<QString(const QString &AURL)>;

// The file name that an Axure start page carries as "{ fileName : '...'}", or empty.
QString FindFileName(const QString &AText);

// The process identifier at the end of a netstat line of a listening socket, or empty.
QString ExtractPID(const QString &ALine);

// Names the preview on AInfo.Port after the program that listens there, using the two
// console commands of ARunner:
// - the first program whose window title has " - Axure RP" names it (the title before that);
// - a title line with "Axure" but no " - Axure RP", or a command that cannot be run, gives
//   ADefaultName with IsDefaultName set;
// - no listening program with an "Axure" title line means no preview: FilaName stays empty.
// Only lines of sockets whose local port is AInfo.Port count (findstr also passes lines that
// merely contain the digits); each process is asked once, in the order netstat lists them.
TPreviewInfo FindByProcess(const TPreviewInfo &AInfo, ICommandRunner &ARunner,
                           const QString &ADefaultName);

// The port fallback name: the catalogue text PreviewPort ("Port(%d)") with APort.
QString DefaultPreviewName(int APort);

// One port of a detection pass. Check runs the probe on a thread of its own and reports its
// result exactly once through OnChecked, on the thread that called Check (the user-interface
// thread), which waits for the handler. A report for a checker that has been freed in the
// meantime is dropped.
class TPrivewChecker : public QObject
{
    Q_OBJECT
public:
    using TCheckedProc = std::function<void(const TPreviewInfo &AInfo)>;

    explicit TPrivewChecker(QObject *AOwner = nullptr);

    const TPreviewInfo &Info() const { return FInfo; }
    void SetInfo(const TPreviewInfo &AInfo) { FInfo = AInfo; }
    TCheckedProc OnChecked() const { return FOnChecked; }
    void SetOnChecked(TCheckedProc AProc) { FOnChecked = std::move(AProc); }
    void SetCommandRunner(ICommandRunnerPtr ARunner) { FRunner = std::move(ARunner); }
    void SetFetchProc(TPreviewFetchProc AFetch) { FFetch = std::move(AFetch); }

    void Check();

    // The work of Check, run on the checker's thread: the info to report for AInfo.Port.
    static TPreviewInfo CheckPort(TPreviewInfo AInfo, const TPreviewFetchProc &AFetch,
                                  ICommandRunner &ARunner, const QString &ADefaultName);

private:
    void DoChecked(const TPreviewInfo &AInfo);

    TPreviewInfo FInfo;
    TCheckedProc FOnChecked;
    ICommandRunnerPtr FRunner;
    TPreviewFetchProc FFetch;
};

// A detection pass over the preview ports. The list of found previews is complete when
// OnCheckSucceed runs (on the user-interface thread), after every checker has reported.
class TPreviewManager : public QObject
{
    Q_OBJECT
public:
    using TCheckSucceedProc = std::function<void(bool AShowList)>;

    static constexpr int DefaultFirstPort = 32767;
    static constexpr int DefaultPortCount = 10;

    explicit TPreviewManager(QObject *AOwner = nullptr);
    ~TPreviewManager() override;

    // Starts a new pass; the checkers of a pass still running are dropped with their reports.
    void Check(bool AShowList);

    // The previews of the current pass, in the order their reports arrived.
    const QList<TPreviewInfo> &PreviewList() const { return FPreviewList; }
    // Kept for callers of the component; the chosen preview lives in the service client.
    const TPreviewInfo &CurrentPreview() const { return FCurrentPreview; }
    void SetCurrentPreview(const TPreviewInfo &AInfo) { FCurrentPreview = AInfo; }
    TCheckSucceedProc OnCheckSucceed() const { return FOnCheckSucceed; }
    void SetOnCheckSucceed(TCheckSucceedProc AProc) { FOnCheckSucceed = std::move(AProc); }
    // Reports received in the current pass.
    int CheckCount() const { return FCheckCount; }
    const QList<TPrivewChecker *> &CheckList() const { return FCheckList; }

    // Settings, taking effect with the next pass: the ports probed (AFirstPort and the next
    // ones), the command runner and the download routine.
    void SetPorts(int AFirstPort, int ACount);
    int FirstPort() const { return FFirstPort; }
    int PortCount() const { return FPortCount; }
    void SetCommandRunner(ICommandRunnerPtr ARunner) { FRunner = std::move(ARunner); }
    void SetFetchProc(TPreviewFetchProc AFetch) { FFetch = std::move(AFetch); }

private:
    void Init();
    static void ResetCurrentPreview();
    void DoChecked(quint64 APass, const TPreviewInfo &AInfo);

    QList<TPrivewChecker *> FCheckList;
    QList<TPreviewInfo> FPreviewList;
    TPreviewInfo FCurrentPreview;
    TCheckSucceedProc FOnCheckSucceed;
    int FCheckCount = 0;
    bool FForceShowList = true;

    quint64 FPass = 0;
    int FFirstPort = DefaultFirstPort;
    int FPortCount = DefaultPortCount;
    ICommandRunnerPtr FRunner;
    TPreviewFetchProc FFetch;
};
