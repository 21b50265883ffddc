/*
 * Starts brevin-preview on a root folder with port 0, either as a local QProcess or through
 * TTestHost when that is enabled, and reads the "PORT n" line it prints to learn the port. start()
 * calls stop() first, so one object runs at most one server, and stop() ends whichever kind is
 * running. GenerateSite runs the sitegen Python script in the same two ways with a 300 s limit,
 * and can read back the JSON listing it writes into a temporary directory.
 */
#include "PreviewServer.h"

#include "TestHost.h"
#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

PreviewServer::PreviewServer()
{
    // Otherwise standard error stays in its own channel and is read into the error message in
    // start().
    if (qEnvironmentVariableIntValue("BREVIN_PREVIEW_LOG") != 0)
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // canReadLine() and readLine() then act on standard output, where the port line appears.
    FProcess.setReadChannel(QProcess::StandardOutput);
    // The server ends with the test process, also when the test crashes (a sanitizer
    // report): left running it would hold the test's output open and keep ctest waiting.
#ifdef Q_OS_LINUX
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

PreviewServer::~PreviewServer()
{
    stop();
}

QString PreviewServer::program()
{
    return TestPaths::binDir() + QStringLiteral("/brevin-preview");
}

bool PreviewServer::start(const QString &AFolder, const QStringList &AArguments)
{
    stop();
    FFolder = AFolder;
    FError.clear();
    QStringList args{QStringLiteral("--root"), AFolder, QStringLiteral("--port"),
                     QStringLiteral("0")};
    if (qEnvironmentVariableIntValue("BREVIN_PREVIEW_LOG") != 0)
        args << QStringLiteral("--log");
    args << AArguments;
    QString line;
    // The host hands back the first output line through line; an id of 0 means failure, with
    // FError already set.
    if (TTestHost::Enabled()) {
        FHostId = TTestHost::Start(QStringLiteral("brevin-preview"), args, &line, &FError);
        if (!FHostId)
            return false;
    } else {
        FProcess.start(program(), args);
        if (!FProcess.waitForStarted(10000)) {
            FError = QStringLiteral("cannot start %1: %2").arg(program(), FProcess.errorString());
            return false;
        }
        // Waits at most 10 s for a whole line, but stops early once the process has exited.
        QDeadlineTimer deadline(10000);
        while (!FProcess.canReadLine() && !deadline.hasExpired() &&
               FProcess.state() == QProcess::Running)
            FProcess.waitForReadyRead(100);
        line = QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    // For example "PORT 41234" gives mid(5) = "41234" and port 41234; text that is not a number
    // gives 0, so start() returns false.
    if (!line.startsWith(QStringLiteral("PORT "))) {
        // Standard error holds text only when it is not forwarded, and is empty in host mode,
        // where FProcess never started.
        FError = QStringLiteral("brevin-preview did not print its port (%1)")
                     .arg(QString::fromUtf8(FProcess.readAllStandardError()));
        stop();
        return false;
    }
    FPort = line.mid(5).toInt();
    return FPort > 0;
}

void PreviewServer::stop()
{
    // Both kinds are checked independently, so either one is ended.
    if (FHostId) {
        TTestHost::Stop(FHostId);
        FHostId = 0;
    }
    if (FProcess.state() != QProcess::NotRunning) {
        // Terminate first so the server can exit on its own; kill only if it is still running
        // after 5 s.
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
}

bool PreviewServer::isRunning() const
{
    return FHostId ? TTestHost::IsRunning(FHostId) : FProcess.state() == QProcess::Running;
}

bool GenerateSite(const QString &AFolder, int APages, int ASeed, const QStringList &AArguments,
                  QByteArray *AListing, QString *AError)
{
    // The directory and its listing file are removed when this function returns, so the listing is
    // read into AListing before that.
    QTemporaryDir scratch;
    const QString listFile = scratch.filePath(QStringLiteral("site.json"));
    QStringList args{TestPaths::sourceDir() + QStringLiteral("/tools/sitegen/sitegen.py"),
                     QStringLiteral("--out"),
                     AFolder,
                     QStringLiteral("--pages"),
                     QString::number(APages),
                     QStringLiteral("--seed"),
                     QString::number(ASeed)};
    if (AListing)
        args << QStringLiteral("--list") << listFile;
    args << AArguments;
    if (TTestHost::Enabled()) {
        QByteArray output;
        if (TTestHost::Run(QStringLiteral("python3"), args, 300000, &output) != 0) {
            if (AError)
                *AError = QStringLiteral("sitegen failed: %1").arg(QString::fromUtf8(output));
            return false;
        }
    } else {
        QProcess process;
        // Merged channels put the script's standard error into the readAll() used for the failure
        // message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("python3"), args);
        // Success needs all three: finished within 300 s, a normal exit and code 0. If python3
        // cannot start, waitForFinished fails and errorString() explains why.
        const bool ok = process.waitForFinished(300000) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok) {
            if (AError)
                *AError = QStringLiteral("sitegen failed: %1 %2")
                              .arg(process.errorString(), QString::fromUtf8(process.readAll()));
            return false;
        }
    }
    if (AListing) {
        QFile file(listFile);
        // The script succeeded but left no listing file.
        if (!file.open(QIODevice::ReadOnly)) {
            if (AError)
                *AError = QStringLiteral("sitegen wrote no listing");
            return false;
        }
        *AListing = file.readAll();
    }
    return true;
}
