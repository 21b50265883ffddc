#pragma once

#include "Axure/Detect/PreviewChecker.h"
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
    const QList<TPreviewChecker *> &CheckList() const { return FCheckList; }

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

    QList<TPreviewChecker *> FCheckList;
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
