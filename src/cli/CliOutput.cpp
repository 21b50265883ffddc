/*
 * Turns a command's results, notes, errors and progress into output on standard output and
 * standard error, in the text or JSON mode chosen at construction. Every write goes through
 * WriteTo, which encodes UTF-8 and flushes at once so the two streams keep their order. Progress
 * keeps state across calls in FStage, FBarOpen, FLastStep and FLastWaiting. On a terminal one bar
 * line is redrawn with a carriage return until EndProgress closes it; elsewhere plain lines are
 * thinned to one per quarter. The other output methods call EndProgress first, so their text never
 * lands on an open bar line, and PrintJson lets only the first final object out.
 */
#include "cli/CliOutput.h"

#include <QStringList>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{

// Flushing after each write makes a bar redrawn with a carriage return show at once, and keeps
// standard output and standard error in the order they were written.
void WriteTo(FILE *AFile, const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AFile);
    std::fflush(AFile);
}

// Replacing CR LF before the single characters turns each line break into one space; simplified
// then collapses runs of white space and trims both ends.
QString OneLine(QString AText)
{
    AText.replace(QLatin1String("\r\n"), QLatin1String(" "));
    AText.replace(QLatin1Char('\n'), QLatin1Char(' '));
    AText.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return AText.simplified();
}

// The line a download that waits for the preview adds below the counter ("等待预览 N s:
// entry"), or empty.
QString WaitingLine(const QString &AMessage)
{
    // Only CR LF separates lines here, and the first line that starts with the waiting prefix is
    // the one taken.
    const QStringList lines = AMessage.split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral(u"等待预览")))
            return line;
    return QString();
}

// "等待预览 12 s: files/a/data.js" as the seconds (12) and the entry.
QString WaitingText(const QString &ALine)
{
    // Drops the prefix and the space after it: "等待预览 12 s: files/a/data.js" gives "waiting for the
    // preview: 12 s: files/a/data.js".
    QString rest = ALine.mid(QStringLiteral(u"等待预览").size()).trimmed();
    return QStringLiteral("waiting for the preview: ") + rest;
}

bool IsTerminal(FILE *AFile)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(AFile)) != 0;
#else
    return isatty(fileno(AFile)) != 0;
#endif
}

} // namespace

// Standard error is asked once, here, whether it is a terminal; that choice between a redrawn bar
// and plain lines holds for the life of the object.
TCliOutput::TCliOutput(bool AJson) : FJson(AJson), FTerminal(IsTerminal(stderr)) {}

TCliOutput::~TCliOutput()
{
    // Closes a bar that is still open so that whatever follows starts on a line of its own.
    EndProgress();
}

void TCliOutput::Line(const QString &AText)
{
    if (FJson)
        return;
    // A bar line that is still open is ended first, so the result starts on a fresh line.
    EndProgress();
    WriteTo(stdout, AText + QLatin1Char('\n'));
}

void TCliOutput::Note(const QString &AText)
{
    if (FJson)
        return;
    EndProgress();
    WriteErr(AText + QLatin1Char('\n'));
}

void TCliOutput::Error(const QString &AText)
{
    EndProgress();
    // Written in JSON mode too: standard output stays reserved for the JSON object.
    WriteErr(QStringLiteral("brevin-publish: ") + AText + QLatin1Char('\n'));
}

void TCliOutput::JsonLine(const Json &AObject)
{
    // JsonLine does not set FPrinted, so event lines may come before the one final object that
    // PrintJson lets out.
    if (!FJson)
        return;
    // Compact on one line, with non-ASCII kept as is and invalid UTF-8 replaced rather than thrown
    // on.
    WriteTo(stdout,
            QString::fromStdString(AObject.dump(-1, ' ', false, Json::error_handler_t::replace)) +
                QLatin1Char('\n'));
}

void TCliOutput::WriteErr(const QString &AText)
{
    WriteTo(stderr, AText);
}

QString TCliOutput::StageText(const QString &AStage)
{
    if (AStage == QLatin1String("stage_checking"))
        return QStringLiteral("Checking the preview");
    if (AStage == QLatin1String("stage_resource"))
        return QStringLiteral("Building the package");
    if (AStage == QLatin1String("stage_upload"))
        return QStringLiteral("Uploading");
    if (AStage == QLatin1String("stage_polling"))
        return QStringLiteral("Waiting for the service");
    // An unknown stage is shown by its own name.
    return AStage;
}

void TCliOutput::Progress(const QString &AStage, int APercent, const QString &AMessage)
{
    if (FJson)
        return;
    // A stage that differs from FStage starts a new bar or a new heading. After EndProgress FStage
    // is empty, so the next report always counts as new.
    const bool newStage = AStage != FStage;
    const bool polling = AStage == QLatin1String("stage_polling");
    // For polling, APercent is a poll count and not a percentage, so the bar figure is zeroed;
    // other values are held to 0..100.
    const int percent = polling ? 0 : qBound(0, APercent, 100);

    if (FTerminal) {
        if (newStage)
            EndProgress();
        // The negative field width pads the stage text on the right to 24 characters, so the bars
        // line up.
        QString line = QStringLiteral("%1").arg(StageText(AStage), -24);
        if (polling) {
            // APercent counts from zero: 0 shows "1 poll" and 4 shows "5 polls".
            line += QStringLiteral(" still processing (%1 %2)")
                        .arg(APercent + 1)
                        .arg(APercent == 0 ? QStringLiteral("poll") : QStringLiteral("polls"));
        } else {
            constexpr int width = 30;
            // Integer division: 40% fills 40 * 30 / 100 = 12 of the 30 cells, and 99% fills 29.
            const int filled = percent * width / 100;
            line += QStringLiteral(" [") + QString(filled, QLatin1Char('#')) +
                    QString(width - filled, QLatin1Char('.')) +
                    QStringLiteral("] %1%").arg(percent, 3);
            const QString waiting = WaitingLine(AMessage);
            const QString detail = OneLine(AMessage);
            // A waiting line wins over the worker's detail. The detail is shown only while
            // checking, cut to 30 characters.
            if (!waiting.isEmpty())
                line += QStringLiteral(" ") + WaitingText(waiting).left(60);
            else if (AStage == QLatin1String("stage_checking") && !detail.isEmpty())
                line += QStringLiteral(" ") + detail.left(30);
        }
        // Clear the rest of the line: the previous text may have been longer.
        WriteErr(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        // Any later write from another method must end this line first; EndProgress does that when
        // FBarOpen is set.
        FBarOpen = true;
    } else {
        if (newStage) {
            WriteErr(StageText(AStage) + QStringLiteral("...\n"));
            // Zero rather than -1, so the 0% line is never printed; the first line comes at 25%.
            FLastStep = 0;
        }
        if (polling) {
            WriteErr(QStringLiteral("  still processing (poll %1)\n").arg(APercent + 1));
        } else if (const QString waiting = WaitingLine(AMessage); !waiting.isEmpty()) {
            // The first report of a late download, then one every ten seconds.
            const int seconds = waiting.section(QLatin1Char(' '), 1, 1).toInt();
            // Example: 3 s is printed as the first report (FLastWaiting is -1), 4 to 9 s are
            // skipped, 10 s is printed, and a repeated 10 s is skipped.
            if (seconds != FLastWaiting && (FLastWaiting < 0 || seconds % 10 == 0)) {
                FLastWaiting = seconds;
                WriteErr(QStringLiteral("  ") + WaitingText(waiting) + QLatin1Char('\n'));
            }
        } else {
            // A report without a waiting line resets the count, so the next late download is
            // reported again at once.
            FLastWaiting = -1;
            // A line per quarter keeps logs short.
            const int step = percent / 25;
            if (step > FLastStep) {
                FLastStep = step;
                WriteErr(QStringLiteral("  %1%\n").arg(step * 25));
            }
        }
    }
    FStage = AStage;
}

void TCliOutput::EndProgress()
{
    if (FBarOpen) {
        WriteErr(QStringLiteral("\n"));
        FBarOpen = false;
    }
    FStage.clear();
    // Only the stage and the quarter are reset here; FLastWaiting carries over into the next
    // stage.
    FLastStep = -1;
}

void TCliOutput::PrintJson(const Json &AObject)
{
    // Only the first call writes, so a Fail after a Succeed, or the reverse, adds no second
    // object.
    if (FPrinted)
        return;
    FPrinted = true;
    WriteTo(stdout,
            QString::fromStdString(AObject.dump(-1, ' ', false, Json::error_handler_t::replace)) +
                QLatin1Char('\n'));
}

int TCliOutput::Succeed(const Json &AResult)
{
    EndProgress();
    if (FJson) {
        // "ok" is inserted first, and ordered_json keeps insertion order, so it leads the printed
        // object and AResult's members follow in their own order.
        Json object = Json::object();
        object["ok"] = true;
        for (auto it = AResult.begin(); it != AResult.end(); ++it)
            object[it.key()] = it.value();
        PrintJson(object);
    }
    return ecSuccess;
}

QString CliErrorKindName(TCliErrorKind AKind)
{
    switch (AKind) {
    case TCliErrorKind::Usage:
        return QStringLiteral("usage");
    case TCliErrorKind::Network:
        return QStringLiteral("network");
    case TCliErrorKind::Tls:
        return QStringLiteral("tls");
    case TCliErrorKind::Auth:
        return QStringLiteral("auth");
    case TCliErrorKind::Service:
        return QStringLiteral("service");
    case TCliErrorKind::Preview:
        return QStringLiteral("preview");
    case TCliErrorKind::Local:
        break;
    }
    // Local breaks out of the switch to share this return, which also answers for any value
    // outside the enumerators.
    return QStringLiteral("local");
}

int TCliOutput::Fail(const TCliError &AError, const Json &AExtra)
{
    EndProgress();
    // The message goes to standard error in both modes; JSON mode adds the object on standard
    // output.
    WriteErr(QStringLiteral("brevin-publish: ") + AError.Message + QLatin1Char('\n'));
    if (FJson) {
        Json object = Json::object();
        object["ok"] = false;
        Json error = {{"kind", CliErrorKindName(AError.Kind).toStdString()},
                      {"message", AError.Message.toStdString()}};
        // "code" is added only when the service gave one, and "status" only when it is above zero.
        if (AError.Code)
            error["code"] = *AError.Code;
        if (AError.HttpStatus > 0)
            error["status"] = AError.HttpStatus;
        object["error"] = error;
        for (auto it = AExtra.begin(); it != AExtra.end(); ++it)
            object[it.key()] = it.value();
        PrintJson(object);
    }
    return ecFailure;
}

int TCliOutput::UsageError(const QString &AMessage)
{
    EndProgress();
    WriteErr(QStringLiteral("brevin-publish: ") + AMessage +
             QStringLiteral("\nRun \"brevin-publish --help\" for the commands and options.\n"));
    if (FJson) {
        Json object = Json::object();
        object["ok"] = false;
        object["error"] = {{"kind", "usage"}, {"message", AMessage.toStdString()}};
        PrintJson(object);
    }
    // Exit code 2, distinct from the 1 of other failures.
    return ecUsage;
}
