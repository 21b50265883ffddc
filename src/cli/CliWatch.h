#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOutput.h"
#include "cli/CliPublish.h"

#include <QString>

#include <functional>

class QEventLoop;
class TBrevinModel;
class TQuietChangeTrigger;

// The watch command: reads the preview's fingerprint (the page client hash, as the
// fingerprint command prints it) every interval and publishes the preview, exactly as the
// publish command does, once the fingerprint has changed and then stayed the same for the
// quiet period (TQuietChangeTrigger). The first fingerprint is published at once, through
// the service's none/full/patch decision, so a watch that starts brings the service up to
// date. A failed publish is reported and tried again at the next change or after a
// back-off; failures of the service or the preview never end the watch. SIGINT and SIGTERM
// do: a publish under way is cancelled (the package files, their base manifest and the
// prototype cache are only ever replaced whole, and nothing of a cancelled publish becomes a
// base), and the command exits with 0.
//
// One line per publish on standard output (time, mode, changed and deleted pages, address),
// or with --json one JSON object per line; failures and the preview's coming and going on
// standard error.
class TCliWatch
{
public:
    // AHasSignIn: whether a sign-in is there at all (a token or a remembered user), asked
    // before the watch begins; ASignIn makes the service client carry a token (raises
    // TCliFailure), asked before the first publish and again after the service refused it.
    TCliWatch(const TCliArguments &AArguments, TCliOutput &AOutput, TBrevinModel *AModel,
              std::function<void()> ASignIn, std::function<bool()> AHasSignIn);
    ~TCliWatch();

    // Runs until SIGINT or SIGTERM; returns the exit code. Raises TUsageError for a wrong
    // command line and TCliFailure when the watch cannot begin (no sign-in at all, a folder
    // that cannot be served).
    int Run();

private:
    void PublishRound(TQuietChangeTrigger &ATrigger);
    void ReportPublished(const TCliPublish::TReport &AReport);
    void ReportFailure(const TCliError &AError, qint64 ARetryInMSec);
    // Waits AMSec on the event loop; false when the watch is to stop.
    bool Sleep(int AMSec);
    void CheckStop();
    qint64 Now() const;

    const TCliArguments &FArgs;
    TCliOutput &FOut;
    std::function<void()> FSignIn;
    std::function<bool()> FHasSignIn;
    TCliPublish FPublish;
    bool FSignedIn = false;
    bool FPublishing = false;
    QEventLoop *FSleep = nullptr;
    qint64 FStartMSec = 0;
};
