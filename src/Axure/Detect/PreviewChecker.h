#pragma once

#include "Axure/Detect/CommandRunner.h"
#include "Model/BrevinTypes.h"

#include <QObject>
#include <QString>

#include <functional>

// Checking one preview port: whether a preview answers there and what it is named (see
// PreviewManager.h for the detection pass).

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
// - no listening program with an "Axure" title line means no preview: FileName stays empty.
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
class TPreviewChecker : public QObject
{
    Q_OBJECT
public:
    using TCheckedProc = std::function<void(const TPreviewInfo &AInfo)>;

    explicit TPreviewChecker(QObject *AOwner = nullptr);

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
