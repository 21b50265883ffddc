#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The command line of brevin-publish: one command word and options.
//
//     brevin-publish [--service URL] [--json] <command> [--name value | --name=value | --flag]...
//
// The common options (--service, --request-timeout, --ca-file, --json, --help, --version) may
// stand anywhere; every other
// option must be one the command knows, each at most once. Wrong usage raises TUsageError.

class TUsageError : public std::runtime_error
{
public:
    explicit TUsageError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// One option a command accepts.
struct TCliOption {
    QString Name; // without the leading "--"
    bool TakesValue = true;
};

class TCliArguments
{
public:
    // Parses AArguments (without the program name). The command word selects the options
    // allowed after it (CommandOptions). Raises TUsageError on an unknown command or option,
    // a missing value, a repeated option or a stray word. An empty command with --help or
    // --version is fine (Help() or Version() is then true).
    static TCliArguments Parse(const QStringList &AArguments);

    // The options a command accepts besides the common ones; false for an unknown command.
    static bool CommandOptions(const QString &ACommand, QList<TCliOption> &AOptions);
    static QStringList Commands();

    QString Command() const { return FCommand; }
    bool Json() const { return FJson; }
    bool Help() const { return FHelp; }
    bool Version() const { return FVersion; }
    QString Service() const { return FService; }
    // --ca-file; empty when not given.
    QString CaFile() const { return FCaFile; }
    // --request-timeout in seconds; 0 when not given.
    int RequestTimeout() const { return FRequestTimeout; }

    bool Has(const QString &AName) const
    {
        return FValues.contains(AName) || FFlags.contains(AName);
    }
    QString Value(const QString &AName) const { return FValues.value(AName); }

    // The value of an option that must be given (TUsageError otherwise) and be non-empty.
    QString Required(const QString &AName) const;
    // Exactly one of the two options must be given.
    void RequireOneOf(const QString &AFirst, const QString &ASecond) const;

    // Options a build server may pass in the environment instead: --project as BREVIN_PROJECT,
    // --prototype as BREVIN_PROTOTYPE (EnvironmentName gives the variable, empty for other
    // options). The option when given (non-empty, TUsageError otherwise), else the variable's
    // trimmed value, else empty.
    static QString EnvironmentName(const QString &AName);
    QString ValueOrEnvironment(const QString &AName) const;
    // The same, but one of the two must be there (TUsageError otherwise).
    QString RequiredOrEnvironment(const QString &AName) const;
    // The value as a whole number in [AMin, AMax]; TUsageError when it is not one.
    int IntValue(const QString &AName, int AMin, int AMax) const;

private:
    QString FCommand;
    bool FJson = false;
    bool FHelp = false;
    bool FVersion = false;
    QString FService;
    QString FCaFile;
    int FRequestTimeout = 0;
    QMap<QString, QString> FValues;
    QSet<QString> FFlags;
};

// The text of --help.
QString CliUsageText();
