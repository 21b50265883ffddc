/*
 * Runs the publisher executable as a child process with a controlled environment, optional
 * standard input and a timeout, and collects its exit code and both output streams into a TCliRun.
 * Object() then reads standard output as one JSON object, and Describe() formats a run for failure
 * messages. Negative codes mark a process that did not start, crashed, or was killed after
 * hanging.
 */
#include "CliRun.h"

#include "TestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>

nlohmann::ordered_json TCliRun::Object() const
{
    const QByteArray text = Out.trimmed();
    // A newline inside the trimmed output, such as a log line before the object, yields null, so
    // any extra output makes the check fail.
    if (text.isEmpty() || text.contains('\n'))
        return nullptr;
    // With exceptions off, bad JSON parses to a discarded value that is not an object, so null is
    // returned.
    auto value = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    return value.is_object() ? value : nlohmann::ordered_json(nullptr);
}

QString TCliRun::Describe() const
{
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(Code).arg(OutText(), ErrText());
}

TCliRun RunPublishCli(const QStringList &AArguments, const TCliRunOptions &AOptions)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops every BREVIN_ variable inherited from the test's own environment, so the child sees
    // only those the options set.
    for (const QString &key : env.keys()) {
        if (key.startsWith(QLatin1String("BREVIN_")))
            env.remove(key);
    }
    for (auto it = AOptions.Environment.cbegin(); it != AOptions.Environment.cend(); ++it) {
        // A null QString removes the variable; an empty but non-null one sets it to the empty
        // string.
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    if (AOptions.ChildSetup)
        process.setChildProcessModifier(AOptions.ChildSetup);
#endif
    process.start(AOptions.Program.isEmpty() ? TestPaths::program(QStringLiteral("brevin-publish"))
                                             : AOptions.Program,
                  AArguments);
    TCliRun run;
    // Code stays NotStarted and both outputs stay empty.
    if (!process.waitForStarted(10000))
        return run;
    if (!AOptions.Input.isEmpty())
        process.write(AOptions.Input);
    // Closing the channel gives the child end of file, so a program reading standard input does
    // not wait forever.
    process.closeWriteChannel();
    if (!process.waitForFinished(AOptions.TimeoutMSec)) {
        process.kill();
        process.waitForFinished(5000);
        run.Code = TCliRun::Hung;
    } else {
        // After a crash exitCode() has no meaning, so Crashed is stored instead.
        run.Code =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : TCliRun::Crashed;
    }
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
#ifdef Q_OS_WIN
    // Text written to a Windows console stream ends its lines with CR LF.
    run.Out.replace("\r\n", "\n");
    run.Err.replace("\r\n", "\n");
#endif
    return run;
}
