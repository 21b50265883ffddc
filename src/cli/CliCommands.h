#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOutput.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

class TBrevinModel;

// A failure of a command: its message for the user and what the JSON error object carries
// besides it.
class TCliFailure : public std::runtime_error
{
public:
    explicit TCliFailure(const QString &AMessage,
                         const TCliOutput::Json &AExtra = TCliOutput::Json::object())
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FExtra(AExtra)
    {
    }
    QString Message() const { return FMessage; }
    const TCliOutput::Json &Extra() const { return FExtra; }

private:
    QString FMessage;
    TCliOutput::Json FExtra;
};

// The commands of brevin-publish, on the shared core: the service client, the user manager
// and its profile, the page cache and the publishing worker. Runs on the thread of the
// QCoreApplication and turns every asynchronous answer into a wait on the event loop.
class TCliCommands
{
public:
    TCliCommands(const TCliArguments &AArguments, TCliOutput &AOutput, TBrevinModel *AModel);

    // Runs the command; returns the exit code. Raises TUsageError or TCliFailure.
    int Run();

    // "http://host[:port][/path]" without a trailing "/"; TUsageError for anything else.
    static QString CheckAddress(const QString &AOption, const QString &AText);

private:
    int Login();
    int Logout();
    int Teams();
    int Projects();
    int Prototypes();
    int Detect();
    int Fingerprint();
    int Package();
    int Publish();

    // Makes the service client carry a token: BREVIN_TOKEN, else the remembered user's
    // sign-in, renewed as the window renews it at start.
    void SignIn();
    QString ReadPassword();

    const TCliArguments &FArgs;
    TCliOutput &FOut;
    TBrevinModel *FModel;
};

// Everything after the QCoreApplication: parses AArguments (without the program name),
// brings up the core modules, runs the command and frees the shared objects again (saving
// the profile and the prototype cache). Returns the exit code.
int RunCli(const QStringList &AArguments);
