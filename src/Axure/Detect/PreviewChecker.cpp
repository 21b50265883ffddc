#include "Axure/Detect/PreviewChecker.h"

#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Publish/HandOverThread.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"

#include <QPointer>
#include <QRegularExpression>

namespace
{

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
    // Works on a copy, so a PID already set on AInfo is kept in the result.
    AInfo.FileName = ADefaultName;
    AInfo.IsDefaultName = true;
    return AInfo;
}

} // namespace

QString FindFileName(const QString &AText)
{
    // The lookbehind and lookahead keep only the text between "{ fileName : '" and "'}", matched
    // case-insensitively and lazily, so the first name wins: "{ fileName : 'Shop'}" gives "Shop".
    // Without a match, captured(0) is empty.
    static const QRegularExpression fileName(QStringLiteral(R"((?<=\{ fileName : ').*?(?='\}))"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    return fileName.match(AText).captured(0);
}

QString ExtractPID(const QString &ALine)
{
    // The number must follow LISTENING after one or more spaces. From the match "LISTENING  4120",
    // the second expression takes "4120".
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
    // The catalogue text has one %d, which is replaced with the port: "Port(%d)" and 32767 give
    // "Port(32767)".
    QString format = MessageStrings[msgPreviewPort];
    if (format.isEmpty()) // no catalogue loaded (the headless publisher)
        format = QStringLiteral("Port(%d)");
    return format.replace(QLatin1String("%d"), QString::number(APort));
}

TPreviewInfo FindByProcess(const TPreviewInfo &AInfo, ICommandRunner &ARunner,
                           const QString &ADefaultName)
{
    QStringList pids;
    // Each identifier is kept once, in netstat order, so a process that listens on both IPv4 and
    // IPv6 is asked only once.
    const bool listed = ARunner.Run(NetstatCommandLine(AInfo.Port), [&](const QString &ALine) {
        if (!IsLocalPort(ALine, AInfo.Port))
            return;
        const QString pid = ExtractPID(ALine);
        if (!pid.isEmpty() && !pids.contains(pid))
            pids.append(pid);
    });
    // When netstat cannot run, the port still counts as a preview, under the fallback name.
    if (!listed)
        return WithDefaultName(AInfo, ADefaultName);

    for (const QString &pid : pids) {
        TPreviewInfo info = AInfo;
        info.PID = pid;
        QString titleLine;
        bool found = false;
        // Only the first line containing "Axure" is kept; later ones are ignored.
        const bool ran = ARunner.Run(GetProcessCommandLine(pid), [&](const QString &ALine) {
            // The column header, the dashes and blank lines have no "Axure".
            if (!found && ALine.contains(QLatin1String("Axure"))) {
                titleLine = ALine;
                found = true;
            }
        });
        // This result carries the PID that was being asked about.
        if (!ran)
            return WithDefaultName(info, ADefaultName);
        if (!found)
            continue;
        // "Shop - Axure RP 10" yields "Shop". An Axure line without " - Axure RP", or with nothing
        // before it, falls back to the default name.
        const qsizetype at = titleLine.indexOf(QLatin1String(" - Axure RP"));
        const QString title = at < 0 ? QString() : titleLine.left(at).trimmed();
        if (title.isEmpty())
            return WithDefaultName(info, ADefaultName);
        info.FileName = title;
        return info;
    }
    // Nothing that looks like Axure listens here: not a preview.
    TPreviewInfo none = AInfo;
    // An empty FileName is what makes TPreviewManager leave this port out of its list.
    none.FileName.clear();
    return none;
}

// ---- TPreviewChecker -------------------------------------------------------------------------

TPreviewChecker::TPreviewChecker(QObject *AOwner) : QObject(AOwner)
{
    FInfo.Clear();
}

TPreviewInfo TPreviewChecker::CheckPort(TPreviewInfo AInfo, const TPreviewFetchProc &AFetch,
                                        ICommandRunner &ARunner, const QString &ADefaultName)
{
    QString startPage;
    try {
        startPage = AFetch(QStringLiteral("http://127.0.0.1:%1/start.html").arg(AInfo.Port));
    } catch (const std::exception &) {
        AInfo.FileName.clear(); // nothing answers on this port
        return AInfo;
    }
    const QString fileName = FindFileName(startPage);
    if (!fileName.isEmpty()) {
        AInfo.FileName = fileName;
        return AInfo;
    }
    try {
        // Only std::exception is caught. A failure while asking the processes is logged, and the
        // port still counts as a preview under the fallback name.
        return FindByProcess(AInfo, ARunner, ADefaultName);
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TPreviewChecker.FindByProcess ") +
                                      ExceptionMessage(e));
        return WithDefaultName(AInfo, ADefaultName);
    }
}

void TPreviewChecker::Check()
{
    // The QPointer is taken before the job starts, so the hand-back can tell whether this checker
    // was freed in the meantime.
    const QPointer<TPreviewChecker> self(this);
    const TPreviewInfo info = FInfo;
    // Fallbacks are chosen on the calling thread. Without a runner set, each Check builds a fresh
    // platform runner used by that one job only.
    const TPreviewFetchProc fetch = FFetch ? FFetch : TPreviewFetchProc(DefaultFetch);
    const ICommandRunnerPtr runner = FRunner ? FRunner : CreatePlatformCommandRunner();
    const QString defaultName = DefaultPreviewName(info.Port);
    THandOverThread::Start([self, info, fetch, runner, defaultName] {
        const TPreviewInfo result = CheckPort(info, fetch, *runner, defaultName);
        // The report is handed over from the worker. A null self means the checker is gone, and
        // the result is dropped.
        THandOverThread::HandOver([self, result] {
            if (self)
                self->DoChecked(result);
        });
    });
}

void TPreviewChecker::DoChecked(const TPreviewInfo &AInfo)
{
    // FInfo is updated before the handler runs, so the handler can read the result through Info().
    FInfo = AInfo;
    // The handler may free this checker: nothing here touches it afterwards.
    const TCheckedProc proc = FOnChecked;
    if (proc)
        proc(AInfo);
}
