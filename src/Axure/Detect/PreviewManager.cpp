#include "Axure/Detect/PreviewManager.h"

#include "Axure/Publish/HandOverThread.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"

#include <QPointer>
#include <QRegularExpression>

namespace
{

const QString PreviewHost = QStringLiteral("http://127.0.0.1");

// The start page as text; a connection that fails raises, an answer of any status counts.
QString DefaultFetch(const QString &AURL)
{
    return QString::fromUtf8(FetchURL(AURL));
}

// True when the netstat line's local address (its second column) has the port APort.
bool IsLocalPort(const QString &ALine, int APort)
{
    const QStringList cols = ALine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return cols.size() >= 2 && cols[1].endsWith(QLatin1Char(':') + QString::number(APort));
}

TPreviewInfo WithDefaultName(TPreviewInfo AInfo, const QString &ADefaultName)
{
    AInfo.FilaName = ADefaultName;
    AInfo.IsDefaultName = true;
    return AInfo;
}

} // namespace

QString FindFileName(const QString &AText)
{
    static const QRegularExpression fileName(QStringLiteral(R"((?<=\{ fileName : ').*?(?='\}))"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    return fileName.match(AText).captured(0);
}

QString ExtractPID(const QString &ALine)
{
    static const QRegularExpression listening(QStringLiteral(R"(LISTENING +\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression digits(QStringLiteral(R"(\d+)"));
    const QRegularExpressionMatch match = listening.match(ALine);
    if (!match.hasMatch())
        return {};
    return digits.match(match.captured(0)).captured(0);
}

QString DefaultPreviewName(int APort)
{
    QString format = MessageStrings[msgPreviewPort];
    if (format.isEmpty()) // no catalogue loaded (the headless publisher)
        format = QStringLiteral("Port(%d)");
    return format.replace(QLatin1String("%d"), QString::number(APort));
}

TPreviewInfo FindByProcess(const TPreviewInfo &AInfo, ICommandRunner &ARunner,
                           const QString &ADefaultName)
{
    QStringList pids;
    const bool listed = ARunner.Run(NetstatCommandLine(AInfo.Port), [&](const QString &ALine) {
        if (!IsLocalPort(ALine, AInfo.Port))
            return;
        const QString pid = ExtractPID(ALine);
        if (!pid.isEmpty() && !pids.contains(pid))
            pids.append(pid);
    });
    if (!listed)
        return WithDefaultName(AInfo, ADefaultName);

    for (const QString &pid : pids) {
        TPreviewInfo info = AInfo;
        info.PID = pid;
        QString titleLine;
        bool found = false;
        const bool ran = ARunner.Run(GetProcessCommandLine(pid), [&](const QString &ALine) {
            // The column header, the dashes and blank lines have no "Axure".
            if (!found && ALine.contains(QLatin1String("Axure"))) {
                titleLine = ALine;
                found = true;
            }
        });
        if (!ran)
            return WithDefaultName(info, ADefaultName);
        if (!found)
            continue;
        const qsizetype at = titleLine.indexOf(QLatin1String(" - Axure RP"));
        const QString title = at < 0 ? QString() : titleLine.left(at).trimmed();
        if (title.isEmpty())
            return WithDefaultName(info, ADefaultName);
        info.FilaName = title;
        return info;
    }
    // Nothing that looks like Axure listens here: not a preview.
    TPreviewInfo none = AInfo;
    none.FilaName.clear();
    return none;
}

// ---- TPrivewChecker -------------------------------------------------------------------------

TPrivewChecker::TPrivewChecker(QObject *AOwner) : QObject(AOwner)
{
    FInfo.Clear();
}

TPreviewInfo TPrivewChecker::CheckPort(TPreviewInfo AInfo, const TPreviewFetchProc &AFetch,
                                       ICommandRunner &ARunner, const QString &ADefaultName)
{
    QString startPage;
    try {
        startPage = AFetch(QStringLiteral("http://127.0.0.1:%1/start.html").arg(AInfo.Port));
    } catch (const std::exception &) {
        AInfo.FilaName.clear(); // nothing answers on this port
        return AInfo;
    }
    const QString fileName = FindFileName(startPage);
    if (!fileName.isEmpty()) {
        AInfo.FilaName = fileName;
        return AInfo;
    }
    try {
        return FindByProcess(AInfo, ARunner, ADefaultName);
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TPrivewChecker.FindByProcess ") +
                                      ExceptionMessage(e));
        return WithDefaultName(AInfo, ADefaultName);
    }
}

void TPrivewChecker::Check()
{
    const QPointer<TPrivewChecker> self(this);
    const TPreviewInfo info = FInfo;
    const TPreviewFetchProc fetch = FFetch ? FFetch : TPreviewFetchProc(DefaultFetch);
    const ICommandRunnerPtr runner = FRunner ? FRunner : CreatePlatformCommandRunner();
    const QString defaultName = DefaultPreviewName(info.Port);
    THandOverThread::Start([self, info, fetch, runner, defaultName] {
        const TPreviewInfo result = CheckPort(info, fetch, *runner, defaultName);
        THandOverThread::HandOver([self, result] {
            if (self)
                self->DoChecked(result);
        });
    });
}

void TPrivewChecker::DoChecked(const TPreviewInfo &AInfo)
{
    FInfo = AInfo;
    // The handler may free this checker: nothing here touches it afterwards.
    const TCheckedProc proc = FOnChecked;
    if (proc)
        proc(AInfo);
}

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
        auto *checker = new TPrivewChecker(this);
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
    for (TPrivewChecker *checker : std::as_const(FCheckList))
        checker->Check();
}

void TPreviewManager::DoChecked(quint64 APass, const TPreviewInfo &AInfo)
{
    if (APass != FPass)
        return; // a late report of an earlier pass
    ++FCheckCount;
    if (!AInfo.FilaName.isEmpty())
        FPreviewList.append(AInfo);
    if (FCheckCount == FCheckList.size()) {
        // The handler may free this manager or start a new pass.
        const TCheckSucceedProc proc = FOnCheckSucceed;
        if (proc)
            proc(FForceShowList);
    }
}
