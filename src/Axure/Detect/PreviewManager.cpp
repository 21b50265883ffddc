#include "Axure/Detect/PreviewManager.h"

#include "Model/BrevinModel.h"

namespace
{

const QString PreviewHost = QStringLiteral("http://127.0.0.1");

} // namespace

// ---- TPreviewManager ------------------------------------------------------------------------

TPreviewManager::TPreviewManager(QObject *AOwner) : QObject(AOwner)
{
    FForceShowList = true;
    Init();
}

TPreviewManager::~TPreviewManager()
{
    // Checkers still probing report to nobody: their reports are dropped.
    qDeleteAll(FCheckList);
}

void TPreviewManager::SetPorts(int AFirstPort, int ACount)
{
    FFirstPort = AFirstPort;
    FPortCount = qMax(0, ACount);
}

void TPreviewManager::ResetCurrentPreview()
{
    TPreviewInfo none;
    none.Clear();
    GetBrevinModel()->SetCurrentPreview(none);
}

void TPreviewManager::Init()
{
    qDeleteAll(FCheckList);
    FCheckList.clear();
    FPreviewList.clear();
    ResetCurrentPreview();
    FCheckCount = 0;
    const quint64 pass = ++FPass;
    for (int i = 0; i < FPortCount; ++i) {
        auto *checker = new TPreviewChecker(this);
        TPreviewInfo info;
        info.URL = PreviewHost;
        info.Port = FFirstPort + i;
        checker->SetInfo(info);
        checker->SetCommandRunner(FRunner);
        checker->SetFetchProc(FFetch);
        checker->SetOnChecked([this, pass](const TPreviewInfo &AInfo) { DoChecked(pass, AInfo); });
        FCheckList.append(checker);
    }
}

void TPreviewManager::Check(bool AShowList)
{
    Init();
    FForceShowList = AShowList;
    if (FCheckList.isEmpty()) {
        const TCheckSucceedProc proc = FOnCheckSucceed;
        if (proc)
            proc(FForceShowList);
        return;
    }
    // Reports arrive through the event loop, so none can come while this loop runs.
    for (TPreviewChecker *checker : std::as_const(FCheckList))
        checker->Check();
}

void TPreviewManager::DoChecked(quint64 APass, const TPreviewInfo &AInfo)
{
    if (APass != FPass)
        return; // a late report of an earlier pass
    ++FCheckCount;
    if (!AInfo.FileName.isEmpty())
        FPreviewList.append(AInfo);
    if (FCheckCount == FCheckList.size()) {
        // The handler may free this manager or start a new pass.
        const TCheckSucceedProc proc = FOnCheckSucceed;
        if (proc)
            proc(FForceShowList);
    }
}
