#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOutput.h"

#include "Axure/Crawl/AxureCrawler.h"
#include "Model/BrevinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBrevinModel;
class TAxureCacheManager;
class TCliFolderServer;
class TCliWaiter;

// The publish command: chooses the prototype, then either runs the publishing worker (the
// window's pipeline) to the end, or, with --dry-run, only fingerprints the preview and asks
// the service for the upload mode.
class TCliPublish
{
public:
    // What a publish did or would do.
    struct TReport {
        QString Mode;        // "none", "full" or "patch"
        QStringList Changed; // pages that go up
        QStringList Deleted; // pages removed from the prototype
        QString PackagePath;
        qint64 PackageSize = -1;
        QString TaskKey;
        QString PageClientHash;
        QString BaseHash;
    };

    TCliPublish(const TCliArguments &AArguments, TCliOutput &AOutput, TBrevinModel *AModel,
                std::function<void()> ASignIn);

    // Returns the exit code; raises TUsageError or TCliFailure.
    int Run();

    // ---- One publish after the other (the watch) ----------------------------------------

    // Reads the command line (the preview, the project and the prototype; --dir starts
    // serving the folder); raises TUsageError. Run does this first.
    void Prepare();
    // Chooses the prototype and publishes the preview into it with the publishing worker
    // (signed in before); raises TCliFailure, also when Cancel ended it.
    TReport PublishOnce();
    // Ends the publish under way as soon as it can: the worker is freed, which stops its
    // thread at its next step, and nothing of the publish becomes the base of a patch.
    void Cancel();
    bool IsCancelled() const { return FCancelled; }
    // Progress of the stages on standard error (on unless told otherwise).
    void SetShowProgress(bool AShow) { FShowProgress = AShow; }
    QString Root() const { return FRoot; }
    QString ProjectID() const { return FProjectID; }
    QString PrototypeID() const { return FPrototypeID; }
    // --preview-timeout in milliseconds (TAxureCrawler::DefaultFetchTimeoutMSec unless given).
    int PreviewTimeoutMSec() const { return FPreviewTimeoutMSec; }
    // The published prototype's address (empty before a prototype was chosen).
    QString Address() const;
    TCliOutput::Json ReportJson(const TReport &AReport) const;

private:
    void ChoosePrototype();
    int DryRun();
    int RunWorker();
    // The worker's publish of the chosen prototype; raises TCliFailure.
    TReport Publish();
    // The pages of a patch against the base of the prototype's last confirmed upload, as
    // ACrawler (set to the prototype) compares them; false when a full package goes up.
    bool ComparePages(TAxureCrawler &ACrawler, QStringList &AChanged, QStringList &ADeleted) const;
    // The failure of a publish the worker reported with AMessage: its kind from the model's
    // failure record (after AMark) or from the message.
    TCliError WorkerError(quint64 AMark, const QString &APrefix, const QString &AMessage) const;
    void PrintReport(const TReport &AReport) const;

    const TCliArguments &FArgs;
    TCliOutput &FOut;
    TBrevinModel *FModel;
    std::function<void()> FSignIn;

    QString FRoot;
    std::unique_ptr<TCliFolderServer> FFolderServer; // serves --dir while the publish runs
    QString FProjectID;
    TBrevinPrototypePtr FPrototype; // null in a dry run for a prototype not yet created
    QString FPrototypeID;           // --prototype or BREVIN_PROTOTYPE; empty with --new-prototype
    QString FNewName;
    bool FDryRun = false;
    int FTimeout = 0; // seconds; 0: wait as long as the service takes
    int FPreviewTimeoutMSec = TAxureCrawler::DefaultFetchTimeoutMSec;
    bool FShowProgress = true;
    bool FCancelled = false;
    TCliWaiter *FWaiter = nullptr; // the wait of the publish under way
};
