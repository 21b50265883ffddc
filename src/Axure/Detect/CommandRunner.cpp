/*
 * Answers two fixed detection command lines, a query for the program listening on a TCP port and a
 * query for a process's window title, and prints its answer in the line format that netstat or
 * get-process would print. CreatePlatformCommandRunner picks the runner when the program is
 * compiled. TProcessCommandRunner starts the command line as a real process and passes each line
 * of its standard output to the callback. TWindowsCommandRunner recognises the two detection
 * lines, runs its own netstat or tasklist line through its process runner, and reshapes that
 * output; any other line runs unchanged. TProcFsCommandRunner starts no process: it reads the
 * answers from the /proc tree under FProcDir and fails any other command line.
 */
#include "Axure/Detect/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// ParseDetectionCommand recognises exactly this text, so both must change together; findstr
// matches the port as a substring of a line.
QString NetstatCommandLine(int APort)
{
    return QStringLiteral("powershell \"netstat -ano -p tcp | findstr %1 | findstr LISTENING\"")
        .arg(APort);
}

QString GetProcessCommandLine(const QString &APID)
{
    return QStringLiteral(
               "powershell \"get-process -Id %1 | select-object -property mainwindowtitle\"")
        .arg(APID);
}

// Linux reads /proc, Windows reshapes its own commands, and every other system starts the command
// line as it is.
ICommandRunnerPtr CreatePlatformCommandRunner()
{
#if defined(Q_OS_LINUX)
    return std::make_shared<TProcFsCommandRunner>();
#elif defined(Q_OS_WIN)
    return std::make_shared<TWindowsCommandRunner>();
#else
    return std::make_shared<TProcessCommandRunner>();
#endif
}

namespace
{

enum class TDetectionCommand { None, Netstat, GetProcess };

// Which of the two detection command lines ACommandLine is, and its port or process id.
TDetectionCommand ParseDetectionCommand(const QString &ACommandLine, QString *AArgument)
{
    // The patterns are built once and must match the whole trimmed line; any other spacing or
    // quoting gives None. For example, "powershell \"get-process -Id 4711 | select-object
    // -property mainwindowtitle\"" gives GetProcess with the argument "4711".
    static const QRegularExpression netstat(QStringLiteral(
        R"(^powershell "netstat -ano -p tcp \| findstr (\d+) \| findstr LISTENING"$)"));
    static const QRegularExpression getProcess(QStringLiteral(
        R"(^powershell "get-process -Id (\d+) \| select-object -property mainwindowtitle"$)"));
    const QString line = ACommandLine.trimmed();
    QRegularExpressionMatch match = netstat.match(line);
    if (match.hasMatch()) {
        *AArgument = match.captured(1);
        return TDetectionCommand::Netstat;
    }
    match = getProcess.match(line);
    if (match.hasMatch()) {
        *AArgument = match.captured(1);
        return TDetectionCommand::GetProcess;
    }
    return TDetectionCommand::None;
}

// How get-process prints one window title through select-object.
void EmitTitle(const QString &ATitle, const TLineProc &AOnLine)
{
    // Callers read output in the shape of get-process: an empty line, the heading, the dashes, the
    // title and an empty line.
    AOnLine(QString());
    AOnLine(QStringLiteral("MainWindowTitle"));
    AOnLine(QStringLiteral("---------------"));
    AOnLine(ATitle);
    AOnLine(QString());
}

// "a\r\nb\n" gives the lines "a" and "b", and empty text gives no line at all, because the one
// empty part that split returns is dropped.
void EmitLines(const QString &AText, const TLineProc &AOnLine)
{
    QStringList lines = AText.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        AOnLine(line);
    }
}

} // namespace

// ---- TProcessCommandRunner ------------------------------------------------------------------

bool TProcessCommandRunner::Run(const QString &ACommandLine, const TLineProc &AOnLine)
{
    QProcess process;
    const QString line = ACommandLine.trimmed();
#ifdef Q_OS_WIN
    // The arguments go to the program exactly as written, double quotes included.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    // "powershell \"netstat ...\"" starts powershell and passes the rest, from the first quote on,
    // as the native argument string.
    process.setProgram(blank < 0 ? line : line.left(blank));
    if (blank >= 0)
        process.setNativeArguments(line.mid(blank + 1));
#else
    QStringList words = QProcess::splitCommand(line);
    // splitCommand honours quotes; a blank command line fails without starting anything.
    if (words.isEmpty())
        return false;
    process.setProgram(words.takeFirst());
    process.setArguments(words);
#endif
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A program that reads its input gets end of file at once instead of waiting until the
    // time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Start and finish each wait up to FTimeoutMSec. A program that overruns is killed, given up
    // to one second to end, and the run counts as failed. Standard error is never read.
    if (!process.waitForStarted(FTimeoutMSec))
        return false;
    if (!process.waitForFinished(FTimeoutMSec)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    EmitLines(QString::fromLocal8Bit(process.readAllStandardOutput()), AOnLine);
    return true;
}

// ---- TWindowsCommandRunner -----------------------------------------------------------------

QStringList TWindowsCommandRunner::CsvFields(const QString &ALine)
{
    // A doubled quote inside quotes is one literal quote, and a carriage return outside quotes is
    // dropped. For example, "a","b""c" gives a and b"c. An empty line gives one empty field.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        const QChar c = ALine[i];
        if (quoted) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < ALine.size() && ALine[i + 1] == QLatin1Char('"'))
                field += ALine[++i];
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

bool TWindowsCommandRunner::Run(const QString &ACommandLine, const TLineProc &AOnLine)
{
    QString argument;
    switch (ParseDetectionCommand(ACommandLine, &argument)) {
    case TDetectionCommand::Netstat:
        return FProcessRunner->Run(NetstatProgramLine(), [&](const QString &ALine) {
            // Like findstr, the port is matched anywhere on the line, so port 80 also passes the
            // lines for 8080.
            if (ALine.contains(argument) && ALine.contains(QLatin1String("LISTENING")))
                AOnLine(ALine);
        });
    case TDetectionCommand::GetProcess: {
        // One line per matching process; the window title is the last field. A process that
        // is gone gives an informational line instead, which is not CSV.
        QString title;
        bool found = false;
        const bool ran =
            FProcessRunner->Run(TasklistProgramLine(argument), [&](const QString &ALine) {
                const QStringList fields = CsvFields(ALine);
                // Only the first row whose second field equals the PID is kept; shorter rows, such
                // as the informational line, are skipped.
                if (!found && fields.size() >= 9 && fields[1] == argument) {
                    title = fields.last();
                    found = true;
                }
            });
        if (ran && found)
            EmitTitle(title == QLatin1String("N/A") ? QString() : title, AOnLine);
        // When the process is gone the run still succeeds with no output, as get-process prints
        // nothing to standard output.
        return ran;
    }
    case TDetectionCommand::None:
        break;
    }
    return FProcessRunner->Run(ACommandLine, AOnLine);
}

// ---- TProcFsCommandRunner -------------------------------------------------------------------

bool TProcFsCommandRunner::Run(const QString &ACommandLine, const TLineProc &AOnLine)
{
    QString argument;
    switch (ParseDetectionCommand(ACommandLine, &argument)) {
    case TDetectionCommand::Netstat: {
        bool ok = false;
        // A port too large for int fails the query.
        const int port = argument.toInt(&ok);
        return ok && ListListeners(port, AOnLine);
    }
    case TDetectionCommand::GetProcess:
        return ListWindowTitle(argument, AOnLine);
    case TDetectionCommand::None:
        break;
    }
    // Unknown command lines fail, since this runner starts no process.
    return false;
}

namespace
{

// "0100007F:7FFF" of /proc/net/tcp, or the 32-digit form of tcp6, as "127.0.0.1:32767" or
// "[::]:32767". The address words are in host byte order.
QString ProcAddress(const QString &AField, bool AIsV6)
{
    const qsizetype colon = AField.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QString hex = AField.left(colon);
    // For "0100007F:7FFF" the port is 0x7FFF = 32767. On a little-endian host the word 0x0100007F
    // lies in memory as 7F 00 00 01, which gives 127.0.0.1.
    const int port = AField.mid(colon + 1).toInt(nullptr, 16);
    const int words = AIsV6 ? 4 : 1;
    // A field of the wrong length gives an empty string; ListListeners then skips that row,
    // because the string does not end with the port.
    if (hex.size() != words * 8)
        return {};
    Q_IPV6ADDR bytes{};
    for (int w = 0; w < words; ++w) {
        const quint32 word = hex.mid(w * 8, 8).toUInt(nullptr, 16);
        // The kernel prints each 32-bit word as a number of host byte order; the bytes of
        // the address are the word's bytes as they lie in memory.
        const auto *raw = reinterpret_cast<const quint8 *>(&word);
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = raw[b];
    }
    if (!AIsV6) {
        const QHostAddress address((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) |
                                   (quint32(bytes[2]) << 8) | quint32(bytes[3]));
        return address.toString() + QLatin1Char(':') + QString::number(port);
    }
    return QLatin1Char('[') + QHostAddress(bytes).toString() + QStringLiteral("]:") +
           QString::number(port);
}

QString ReadLink(const QString &APath)
{
#ifdef Q_OS_UNIX
    char buffer[256];
    const QByteArray path = QFile::encodeName(APath);
    // readlink does not end the text with a null character, so only n bytes are used. A link
    // longer than 256 bytes is cut off, and an error gives an empty string.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof(buffer));
    if (n > 0)
        return QString::fromLocal8Bit(buffer, n);
#else
    Q_UNUSED(APath);
#endif
    return {};
}

} // namespace

QStringList TProcFsCommandRunner::FindSocketOwners(const QString &AInode) const
{
    // An open socket appears as a link in fd whose target reads "socket:[<inode>]".
    const QString target = QStringLiteral("socket:[%1]").arg(AInode);
    QStringList owners;
    const QDir proc(FProcDir);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // Only entries whose names are numbers are process folders; entries such as "net" or
        // "self" are skipped.
        if (!isPid)
            continue;
        const QDir fdDir(proc.filePath(entry) + QStringLiteral("/fd"));
        // Folders of other users' processes cannot be listed; they are skipped.
        const QStringList fds =
            fdDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            if (ReadLink(fdDir.filePath(fd)) == target) {
                owners.append(entry);
                // A process that holds the socket several times is listed once.
                break;
            }
        }
    }
    return owners;
}

bool TProcFsCommandRunner::ListListeners(int APort, const TLineProc &AOnLine) const
{
    struct TListener {
        QString Local;
        QString Foreign;
        QString Inode;
    };
    QList<TListener> listeners;
    bool anyTable = false;
    // A missing table (for example, no IPv6) is skipped; only when both are missing does the query
    // fail.
    for (const bool isV6 : {false, true}) {
        QFile table(FProcDir + (isV6 ? QStringLiteral("/net/tcp6") : QStringLiteral("/net/tcp")));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        anyTable = true;
        const QStringList rows = QString::fromLatin1(table.readAll()).split(QLatin1Char('\n'));
        // Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QStringList cols = rows[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (cols.size() < 10 || cols[3] != QLatin1String("0A")) // 0A: listening
                continue;
            const QString local = ProcAddress(cols[1], isV6);
            // Comparing with ":" and the port keeps the port exact: ":32767" does not match an
            // address ending in ":132767".
            if (!local.endsWith(QLatin1Char(':') + QString::number(APort)))
                continue;
            listeners.append(
                {local, isV6 ? QStringLiteral("[::]:0") : QStringLiteral("0.0.0.0:0"), cols[9]});
        }
    }
    if (!anyTable)
        return false;

    // When nothing listens, the query succeeds with no line. When something listens, it fails
    // unless at least one owner is seen.
    bool ownerFound = listeners.isEmpty();
    for (const TListener &listener : listeners) {
        const QStringList owners = FindSocketOwners(listener.Inode);
        for (const QString &pid : owners) {
            ownerFound = true;
            // Negative widths pad the addresses on the right to 22 characters, and the PID comes
            // last, as netstat -ano prints it.
            AOnLine(QStringLiteral("  TCP    %1 %2 LISTENING       %3")
                        .arg(listener.Local, -22)
                        .arg(listener.Foreign, -22)
                        .arg(pid));
        }
    }
    // A listener whose program cannot be seen (another user's) is a query that failed.
    return ownerFound;
}

bool TProcFsCommandRunner::ListWindowTitle(const QString &APID, const TLineProc &AOnLine) const
{
    QFile cmdline(FProcDir + QLatin1Char('/') + APID + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return true; // no such process: get-process prints nothing on standard output
    // The arguments are separated by null characters; the final terminator leaves empty entries,
    // which are removed.
    QStringList args = QString::fromUtf8(cmdline.readAll()).split(QLatin1Char('\0'));
    while (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();

    // Without a window list the title is the argument that reads like one, else the whole
    // command line.
    QString title = args.join(QLatin1Char(' '));
    // The first argument containing " - Axure RP" wins; a process with an empty cmdline gets an
    // empty title.
    for (const QString &arg : args) {
        if (arg.contains(QLatin1String(" - Axure RP"))) {
            title = arg;
            break;
        }
    }
    EmitTitle(title, AOnLine);
    return true;
}
