#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Running a console command and reading its output line by line, as preview detection needs
// it. Detection asks two questions of the system, each as one command line:
//   powershell "netstat -ano -p tcp | findstr <port> | findstr LISTENING"
//   powershell "get-process -Id <pid> | select-object -property mainwindowtitle"
// On Windows the platform runner answers them with netstat and tasklist, on Linux from /proc,
// both in the output format of the commands above, so the code that reads the output is the
// same everywhere.

using TLineProc = std::function<void(const QString &ALine)>;

class ICommandRunner
{
public:
    virtual ~ICommandRunner() = default;
    // Runs ACommandLine, hands each line of its standard output (without the line break) to
    // AOnLine and returns once the command has ended. False when it could not be run.
    // Called from several threads at once.
    virtual bool Run(const QString &ACommandLine, const TLineProc &AOnLine) = 0;
};

using ICommandRunnerPtr = std::shared_ptr<ICommandRunner>;

// Runs the command line as a process: the first word is the program, the rest its arguments
// (on Windows passed on verbatim). Gives up after ATimeoutMSec.
class TProcessCommandRunner : public ICommandRunner
{
public:
    explicit TProcessCommandRunner(int ATimeoutMSec = 30000) : FTimeoutMSec(ATimeoutMSec) {}
    bool Run(const QString &ACommandLine, const TLineProc &AOnLine) override;

private:
    int FTimeoutMSec;
};

// Answers the two detection command lines from /proc/net/tcp, /proc/net/tcp6 and
// /proc/<pid>/cmdline (Linux). Any other command line fails.
class TProcFsCommandRunner : public ICommandRunner
{
public:
    // AProcDir: the proc file system's mount point (tests point it at a recorded copy).
    explicit TProcFsCommandRunner(const QString &AProcDir = QStringLiteral("/proc"))
        : FProcDir(AProcDir)
    {
    }
    bool Run(const QString &ACommandLine, const TLineProc &AOnLine) override;

    // Processes whose open files include the socket of that inode.
    QStringList FindSocketOwners(const QString &AInode) const;

private:
    bool ListListeners(int APort, const TLineProc &AOnLine) const;
    bool ListWindowTitle(const QString &APID, const TLineProc &AOnLine) const;

    QString FProcDir;
};

// Answers the two detection command lines with the console programs every Windows has,
// whether or not PowerShell is there: "netstat -ano -p tcp" (its lines that contain the port
// and LISTENING, as findstr passes them) and "tasklist /v /fo csv /nh /fi "PID eq <pid>""
// (the window title, printed as get-process prints it). Other command lines are run as they
// stand. The programs are run through AProcessRunner.
class TWindowsCommandRunner : public ICommandRunner
{
public:
    explicit TWindowsCommandRunner(
        ICommandRunnerPtr AProcessRunner = std::make_shared<TProcessCommandRunner>())
        : FProcessRunner(std::move(AProcessRunner))
    {
    }
    bool Run(const QString &ACommandLine, const TLineProc &AOnLine) override;

    static QString NetstatProgramLine() { return QStringLiteral("netstat -ano -p tcp"); }
    static QString TasklistProgramLine(const QString &APID)
    {
        return QStringLiteral("tasklist /v /fo csv /nh /fi \"PID eq %1\"").arg(APID);
    }
    // The fields of one CSV line as tasklist writes it ("a","b ""c""",...).
    static QStringList CsvFields(const QString &ALine);

private:
    ICommandRunnerPtr FProcessRunner;
};

// The runner of this platform.
ICommandRunnerPtr CreatePlatformCommandRunner();

// The two command lines of detection.
QString NetstatCommandLine(int APort);
QString GetProcessCommandLine(const QString &APID);
