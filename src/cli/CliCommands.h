#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOutput.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class TBrevinModel;
class TCliFolderServer;

// A failure of a command: its kind and message for the user and what the JSON error object
// carries besides it.
class TCliFailure : public std::runtime_error
{
public:
    TCliFailure(TCliErrorKind AKind, const QString &AMessage,
                const TCliOutput::Json &AExtra = TCliOutput::Json::object())
        : TCliFailure(TCliError{AKind, AMessage, std::nullopt, 0}, AExtra)
    {
    }
    explicit TCliFailure(const TCliError &AError,
                         const TCliOutput::Json &AExtra = TCliOutput::Json::object())
        : std::runtime_error(AError.Message.toStdString()), FError(AError), FExtra(AExtra)
    {
    }
    const TCliError &Error() const { return FError; }
    QString Message() const { return FError.Message; }
    const TCliOutput::Json &Extra() const { return FExtra; }

private:
    TCliError FError;
    TCliOutput::Json FExtra;
};

// The failures of service operations. Take FailureMark before the operation; when it has
// failed with the text AText (what its failure callback gave), ServiceError tells the kind,
// the service's code and the text with the cause from the model's failure record, when the
// operation recorded one ("Login failed (Connection refused)"). A text that already is the
// cause (the service's own message) is not repeated.
quint64 FailureMark(const TBrevinModel *AModel);
TCliError ServiceError(const TBrevinModel *AModel, quint64 AMark, const QString &AText);
// The same as a failure whose message is APrefix followed by that text.
TCliFailure ServiceFailure(const TBrevinModel *AModel, quint64 AMark, const QString &APrefix,
                           const QString &AText,
                           const TCliOutput::Json &AExtra = TCliOutput::Json::object());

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

    // The address of the preview a command reads, from exactly one of --preview URL, --dir
    // PATH and (APortAllowed) --port N. For --dir the folder must be a preview (TUsageError
    // otherwise); AServer is then started and serves it for as long as it lives.
    static QString PreviewRoot(const TCliArguments &AArguments, bool APortAllowed,
                               std::unique_ptr<TCliFolderServer> &AServer);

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
    int Watch();

    // Makes the service client carry a token: BREVIN_TOKEN, else the remembered user's
    // sign-in, renewed as the window renews it at start.
    void SignIn();
    // Whether a sign-in is there at all: BREVIN_TOKEN or a remembered user (no service call).
    bool HasSignIn() const;
    QString ReadPassword();

    const TCliArguments &FArgs;
    TCliOutput &FOut;
    TBrevinModel *FModel;
};

// Everything after the QCoreApplication: parses AArguments (without the program name),
// brings up the core modules, runs the command and frees the shared objects again (saving
// the profile and the prototype cache). Returns the exit code.
int RunCli(const QStringList &AArguments);
