/*
 * Runs the watch loop. Each interval it reads the preview's fingerprint and feeds either the
 * fingerprint or the fact that the preview could not be read to a TQuietChangeTrigger. When the
 * trigger says a publish is due, it runs one publish through the shared TCliPublish, then reports
 * the outcome and tells the trigger, which sets the back-off. A TCliStop made in Run routes the
 * first SIGINT or SIGTERM to CheckStop, which cancels a publish under way and wakes the sleep, so
 * the loop ends with exit code 0. FPublishing and FSleep are the state that the loop and that stop
 * handler share.
 */
#include "cli/CliWatch.h"

#include "Axure/Detect/AxurePreviewListener.h"
#include "Axure/Publish/QuietChangeTrigger.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "cli/CliCommands.h"
#include "cli/CliFolderServer.h"
#include "cli/CliStop.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>

using Json = TCliOutput::Json;

namespace
{

bool StopRequested()
{
    return TCliStop::Requested();
}

// Milliseconds from an environment variable of the tests (BREVIN_WATCH_INTERVAL_MS, ...),
// or -1 when it is not set to a whole number.
qint64 EnvironmentMSec(const char *AName)
{
    // Negative numbers and text that is not a whole number both give -1, so callers read -1 as
    // unset; " 250 " is trimmed and gives 250.
    bool ok = false;
    const qint64 value = qEnvironmentVariable(AName).trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

QString Seconds(qint64 AMSec)
{
    // Whole seconds print without a fraction and other values with one decimal: 5000 gives "5",
    // 2500 gives "2.5".
    return AMSec % 1000 == 0 ? QString::number(AMSec / 1000)
                             : QString::number(double(AMSec) / 1000.0, 'f', 1);
}

QString Names(const QStringList &ANames)
{
    // An empty list gives an empty string, so the report line shows only the count; a list of a
    // and b gives " (a, b)".
    return ANames.isEmpty()
               ? QString()
               : QStringLiteral(" (") + ANames.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

// FPublish gets a sign-in that does nothing, because PublishRound signs in itself through FSignIn:
// before the first publish and again after an Auth failure.
TCliWatch::TCliWatch(const TCliArguments &AArguments, TCliOutput &AOutput, TBrevinModel *AModel,
                     std::function<void()> ASignIn, std::function<bool()> AHasSignIn)
    : FArgs(AArguments), FOut(AOutput), FSignIn(std::move(ASignIn)),
      FHasSignIn(std::move(AHasSignIn)), FPublish(AArguments, AOutput, AModel, [] {})
{
}

TCliWatch::~TCliWatch() = default;

qint64 TCliWatch::Now() const
{
    // Milliseconds since FStartMSec, which Run sets just before the loop, so every time handed to
    // the trigger is on this clock and starts near 0.
    return QDeadlineTimer::current().deadline() - FStartMSec;
}

int TCliWatch::Run()
{
    // Usage first.
    FPublish.Prepare();
    // Stage progress is off because the watch prints one line per publish instead.
    FPublish.SetShowProgress(false);
    int intervalMSec = 5000;
    qint64 quietMSec = TQuietChangeTrigger::DefaultQuietMSec;
    if (FArgs.Has(QStringLiteral("interval")))
        intervalMSec = FArgs.IntValue(QStringLiteral("interval"), 1, 24 * 3600) * 1000;
    if (FArgs.Has(QStringLiteral("quiet-period")))
        quietMSec = qint64(FArgs.IntValue(QStringLiteral("quiet-period"), 0, 24 * 3600)) * 1000;
    TQuietChangeTrigger trigger(true);
    // The tests run the same watch in seconds: every period in milliseconds.
    if (const qint64 value = EnvironmentMSec("BREVIN_WATCH_INTERVAL_MS"); value > 0)
        intervalMSec = int(qMin<qint64>(value, 24 * 3600 * 1000));
    if (const qint64 value = EnvironmentMSec("BREVIN_WATCH_QUIET_MS"); value >= 0)
        quietMSec = value;
    if (const qint64 value = EnvironmentMSec("BREVIN_WATCH_BACKOFF_MS"); value >= 0)
        trigger.SetBackoffMSec(value);
    trigger.SetQuietMSec(quietMSec);

    // Checked after Prepare, so usage errors come first, and before the loop, so a machine with no
    // sign-in at all fails at once instead of failing every round.
    if (!FHasSignIn())
        throw TCliFailure(
            TCliErrorKind::Auth,
            QStringLiteral("not signed in: run \"brevin-publish login --email ADDRESS\" first, "
                           "or set BREVIN_TOKEN"));

    const QString root = FPublish.Root();
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish watch %1 into %2/%3")
                                     .arg(root, FPublish.ProjectID(), FPublish.PrototypeID()));
    FOut.Note(QStringLiteral("Watching %1: it is published into the prototype %2 when it has "
                             "changed and then stayed the same for %3 s (Ctrl-C ends).")
                  .arg(root, FPublish.PrototypeID(), Seconds(quietMSec)));

    // The TCliStop lives only as long as the loop; its destructor puts SIGINT and SIGTERM back to
    // their default handling.
    TCliStop stop;
    stop.SetOnStop([this] { CheckStop(); });
    FStartMSec = QDeadlineTimer::current().deadline();

    // Makes the "cannot be read" and "can be read again" messages print only when the state
    // changes, not at every interval.
    bool previewDown = false;
    while (!StopRequested()) {
        QString cause;
        // The window's probe: the fingerprint of the pages, read with a cache of its own.
        const QString fingerprint = TAxurePreviewListener::ReadFingerprint(
            root, FPublish.PreviewTimeoutMSec(), &cause, TCliStop::Token());
        const qint64 now = Now();
        // Checked again after the read, which can take up to the preview timeout, so a stop during
        // it ends the loop without feeding the trigger.
        if (StopRequested())
            break;
        if (fingerprint.isEmpty()) {
            if (!previewDown)
                FOut.Error(QStringLiteral("the preview at %1 cannot be read (%2); waiting for it")
                               .arg(root, cause));
            previewDown = true;
            trigger.ObserveUnavailable(now);
        } else {
            if (previewDown)
                FOut.Error(QStringLiteral("the preview at %1 can be read again").arg(root));
            previewDown = false;
            trigger.Observe(now, fingerprint);
        }
        // The trigger alone decides when a publish is due; the stop check keeps a publish from
        // starting once a stop has come in.
        if (!StopRequested() && trigger.Due(now))
            PublishRound(trigger);
        if (!Sleep(intervalMSec))
            break;
    }
    FOut.Note(QStringLiteral("Stopped watching %1.").arg(root));
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish watch stopped"));
    // A stop is the only way out of the loop and is the normal end of a watch, hence success.
    return TCliOutput::ecSuccess;
}

void TCliWatch::PublishRound(TQuietChangeTrigger &ATrigger)
{
    ATrigger.PublishStarted(Now());
    // Tells CheckStop that there is a publish to cancel.
    FPublishing = true;
    std::optional<TCliError> failure;
    try {
        // A failed sign-in raises TCliFailure and is handled below like a failed publish, so the
        // next round tries it again.
        if (!FSignedIn) {
            FSignIn();
            FSignedIn = true;
        }
        const TCliPublish::TReport report = FPublish.PublishOnce();
        FPublishing = false;
        // The report's page client hash, the same value the fingerprint read gives, tells the
        // trigger what is now published.
        ATrigger.PublishSucceeded(Now(), report.PageClientHash);
        ReportPublished(report);
        return;
    } catch (const TCliFailure &e) {
        failure = e.Error();
    } catch (const std::exception &e) {
        // Any other exception becomes a Local error, so the watch goes on.
        failure = TCliError{TCliErrorKind::Local, ExceptionMessage(e), std::nullopt, 0};
    }
    FPublishing = false;
    ATrigger.PublishFailed(Now());
    // A cancelled publish prints only its message, with no log entry and no retry time, because
    // the stop ends the loop next.
    if (FPublish.IsCancelled()) {
        FOut.Error(failure->Message);
        return;
    }
    // A refused sign-in may be renewed before the next try.
    if (failure->Kind == TCliErrorKind::Auth)
        FSignedIn = false;
    TLogger::GetInstance()->Error(QStringLiteral("brevin-publish watch ") + failure->Message);
    // The retry time shown is the trigger's back-off for the current count of failures.
    ReportFailure(*failure, ATrigger.BackoffAfter(ATrigger.Failures()));
}

void TCliWatch::ReportPublished(const TCliPublish::TReport &AReport)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (FOut.IsJson()) {
        Json object = Json::object();
        object["ok"] = true;
        object["time"] = now.toUTC().toString(Qt::ISODate).toStdString();
        const Json report = FPublish.ReportJson(AReport);
        // The JSON line is ok and time plus the publish report's members, leaving out dryRun.
        for (auto it = report.begin(); it != report.end(); ++it)
            if (it.key() != "dryRun")
                object[it.key()] = it.value();
        FOut.JsonLine(object);
        return;
    }
    // For example, a patch that changes pages a and b and deletes none gives "... patch  changed 2
    // (a, b)  deleted 0" followed by the address.
    FOut.Line(QStringLiteral("%1  %2  changed %3%4  deleted %5%6  %7")
                  .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), AReport.Mode)
                  .arg(AReport.Changed.size())
                  .arg(Names(AReport.Changed))
                  .arg(AReport.Deleted.size())
                  .arg(Names(AReport.Deleted), FPublish.Address()));
}

void TCliWatch::ReportFailure(const TCliError &AError, qint64 ARetryInMSec)
{
    const QDateTime now = QDateTime::currentDateTime();
    // This text goes to standard error in both modes; in JSON mode a JSON line follows as well.
    FOut.Error(QStringLiteral("%1 %2; trying again at the next change or in %3 s")
                   .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), AError.Message,
                        Seconds(ARetryInMSec)));
    if (!FOut.IsJson())
        return;
    Json error = {{"kind", CliErrorKindName(AError.Kind).toStdString()},
                  {"message", AError.Message.toStdString()}};
    // code is added only when the error has one, and status only when it is positive.
    if (AError.Code)
        error["code"] = *AError.Code;
    if (AError.HttpStatus > 0)
        error["status"] = AError.HttpStatus;
    Json object = Json::object();
    object["ok"] = false;
    object["time"] = now.toUTC().toString(Qt::ISODate).toStdString();
    object["error"] = error;
    // Seconds as a fraction: 2500 ms gives 2.5.
    object["retryIn"] = double(ARetryInMSec) / 1000.0;
    FOut.JsonLine(object);
}

bool TCliWatch::Sleep(int AMSec)
{
    // Checked before the wait, so a stop that came during a publish does not sleep first.
    if (StopRequested())
        return false;
    QEventLoop loop;
    // Lets CheckStop quit this loop early; the single-shot timer is tied to the loop, so it cannot
    // fire after the loop is gone.
    FSleep = &loop;
    QTimer::singleShot(AMSec, &loop, &QEventLoop::quit);
    loop.exec();
    FSleep = nullptr;
    // Checked again, because the loop also ends early when CheckStop quits it.
    return !StopRequested();
}

void TCliWatch::CheckStop()
{
    // Cancels only once, and only while a publish runs; between publishes only the sleep needs
    // waking.
    if (FPublishing && !FPublish.IsCancelled()) {
        TLogger::GetInstance()->Info(
            QStringLiteral("brevin-publish watch stopping: the publish under way is cancelled"));
        FPublish.Cancel();
    }
    if (FSleep)
        FSleep->quit();
}
