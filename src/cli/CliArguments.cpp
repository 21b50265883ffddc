/*
 * Parses the command-line words into one command, the common options and that command's own
 * options, and offers checked accessors for the values. Parse walks the words once. A command's
 * option list is filled only when the command word is met, so command options must follow the
 * command, while the common options may appear anywhere. Any wrong usage throws TUsageError at
 * once. Required, RequireOneOf, ValueOrEnvironment, RequiredOrEnvironment and IntValue do the
 * per-value checks later, when a command asks for a value, and throw the same error type.
 */
#include "cli/CliArguments.h"

#include <algorithm>

namespace
{

// Common options are recognised before or after the command word.
const QString kCommonService = QStringLiteral("service");
const QString kCommonJson = QStringLiteral("json");
const QString kCommonRequestTimeout = QStringLiteral("request-timeout");
const QString kCommonHelp = QStringLiteral("help");
const QString kCommonVersion = QStringLiteral("version");
const QString kCommonCaFile = QStringLiteral("ca-file");

} // namespace

QStringList TCliArguments::Commands()
{
    return {QStringLiteral("login"),       QStringLiteral("logout"),     QStringLiteral("teams"),
            QStringLiteral("projects"),    QStringLiteral("prototypes"), QStringLiteral("detect"),
            QStringLiteral("fingerprint"), QStringLiteral("package"),    QStringLiteral("publish"),
            QStringLiteral("watch")};
}

bool TCliArguments::CommandOptions(const QString &ACommand, QList<TCliOption> &AOptions)
{
    // Clearing first means an unknown command leaves the list empty as well as returning false.
    AOptions.clear();
    // logout and teams take no options of their own, yet they are known commands. They reach the
    // final return true with an empty list.
    if (ACommand == QLatin1String("login")) {
        AOptions = {{QStringLiteral("email")}, {QStringLiteral("password")}};
    } else if (ACommand == QLatin1String("logout") || ACommand == QLatin1String("teams")) {
    } else if (ACommand == QLatin1String("projects")) {
        AOptions = {{QStringLiteral("team")}};
    } else if (ACommand == QLatin1String("prototypes")) {
        AOptions = {{QStringLiteral("project")}};
    } else if (ACommand == QLatin1String("detect")) {
        AOptions = {{QStringLiteral("first-port")}, {QStringLiteral("count")}};
    } else if (ACommand == QLatin1String("fingerprint")) {
        AOptions = {{QStringLiteral("preview")}, {QStringLiteral("dir")}};
    } else if (ACommand == QLatin1String("package")) {
        AOptions = {{QStringLiteral("preview")},
                    {QStringLiteral("dir")},
                    {QStringLiteral("out")},
                    {QStringLiteral("prototype")}};
    } else if (ACommand == QLatin1String("publish")) {
        AOptions = {{QStringLiteral("preview")},
                    {QStringLiteral("port")},
                    {QStringLiteral("dir")},
                    {QStringLiteral("project")},
                    {QStringLiteral("prototype")},
                    {QStringLiteral("new-prototype")},
                    {QStringLiteral("dry-run"), false},
                    {QStringLiteral("timeout")},
                    {QStringLiteral("preview-timeout")}};
    } else if (ACommand == QLatin1String("watch")) {
        // dry-run, in the publish list above, is the only entry that sets a second field, to
        // false; Parse reads TakesValue from the entry it finds.
        AOptions = {{QStringLiteral("preview")},      {QStringLiteral("port")},
                    {QStringLiteral("dir")},          {QStringLiteral("project")},
                    {QStringLiteral("prototype")},    {QStringLiteral("interval")},
                    {QStringLiteral("quiet-period")}, {QStringLiteral("preview-timeout")}};
    } else {
        return false;
    }
    return true;
}

TCliArguments TCliArguments::Parse(const QStringList &AArguments)
{
    TCliArguments result;
    QList<TCliOption> options;
    bool commandKnown = false;

    // i may also advance inside the body when an option takes its value from the next word.
    for (qsizetype i = 0; i < AArguments.size(); ++i) {
        const QString &word = AArguments[i];
        // -h is the only single-dash form. Any other word not starting with -- is taken as the
        // command, so -x fails as an unknown command, or as an unexpected argument once a command
        // is set.
        if (word == QLatin1String("-h")) {
            result.FHelp = true;
            continue;
        }
        // A bare -- is treated like a positional word as well, so it is reported as an unknown
        // command.
        if (!word.startsWith(QLatin1String("--")) || word == QLatin1String("--")) {
            if (!result.FCommand.isEmpty())
                throw TUsageError(QStringLiteral("unexpected argument \"%1\"").arg(word));
            if (!CommandOptions(word, options))
                throw TUsageError(QStringLiteral("unknown command \"%1\"").arg(word));
            result.FCommand = word;
            commandKnown = true;
            continue;
        }

        // The split is at the first equals sign. For example, --out=a=b gives the name out and the
        // value a=b, and --x= gives x with an empty inline value.
        QString name = word.mid(2);
        QString value;
        bool inlineValue = false;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }

        bool takesValue = false;
        // Only these three common names are flags; service, request-timeout and ca-file always
        // need a value.
        if (name == kCommonJson || name == kCommonHelp || name == kCommonVersion) {
            takesValue = false;
        } else if (name == kCommonService || name == kCommonRequestTimeout ||
                   name == kCommonCaFile) {
            takesValue = true;
        } else {
            const auto found =
                std::find_if(options.cbegin(), options.cend(),
                             [&name](const TCliOption &o) { return o.Name == name; });
            // The message tells the two cases apart. Before any command the options list is still
            // empty, so --dir given ahead of publish is reported as an unknown option with the
            // hint that the command comes first.
            if (!commandKnown || found == options.cend()) {
                if (commandKnown)
                    throw TUsageError(QStringLiteral("the command \"%1\" has no option --%2")
                                          .arg(result.FCommand, name));
                throw TUsageError(
                    QStringLiteral("unknown option --%1 (the command comes first)").arg(name));
            }
            takesValue = found->TakesValue;
        }

        if (!takesValue) {
            // An equals sign with nothing after it, as in --json=, still counts as an inline value
            // and is rejected.
            if (inlineValue)
                throw TUsageError(QStringLiteral("the option --%1 takes no value").arg(name));
            // Repeating json, help or version is accepted silently; a repeated command flag such
            // as --dry-run is an error.
            if (name == kCommonJson)
                result.FJson = true;
            else if (name == kCommonHelp)
                result.FHelp = true;
            else if (name == kCommonVersion)
                result.FVersion = true;
            else if (result.FFlags.contains(name))
                throw TUsageError(QStringLiteral("the option --%1 is given twice").arg(name));
            else
                result.FFlags.insert(name);
            continue;
        }

        if (!inlineValue) {
            if (i + 1 >= AArguments.size())
                throw TUsageError(QStringLiteral("the option --%1 needs a value").arg(name));
            // The next word is taken as the value whatever its form, so --out --json makes --json
            // the value of out.
            value = AArguments[++i];
        }
        if (name == kCommonService) {
            if (!result.FService.isEmpty())
                throw TUsageError(QStringLiteral("the option --service is given twice"));
            result.FService = value;
            continue;
        }
        if (name == kCommonCaFile) {
            if (!result.FCaFile.isEmpty())
                throw TUsageError(QStringLiteral("the option --ca-file is given twice"));
            if (value.trimmed().isEmpty())
                throw TUsageError(QStringLiteral("the option --ca-file needs a non-empty value"));
            result.FCaFile = value;
            continue;
        }
        if (name == kCommonRequestTimeout) {
            // Zero means not yet given. Every accepted value is at least 1, so any positive value
            // marks a second occurrence.
            if (result.FRequestTimeout > 0)
                throw TUsageError(QStringLiteral("the option --request-timeout is given twice"));
            bool ok = false;
            // Surrounding blanks are trimmed, so " 45 " gives 45. Values of 0, 3601 or 1.5 fail
            // the check below.
            result.FRequestTimeout = value.trimmed().toInt(&ok, 10);
            if (!ok || result.FRequestTimeout < 1 || result.FRequestTimeout > 3600)
                throw TUsageError(QStringLiteral(
                    "the option --request-timeout needs a whole number from 1 to 3600"));
            continue;
        }
        if (result.FValues.contains(name))
            throw TUsageError(QStringLiteral("the option --%1 is given twice").arg(name));
        // Command option values are stored untrimmed; trimming and range checks happen when a
        // command reads them.
        result.FValues.insert(name, value);
    }

    // --help or --version alone is a complete command line; for example, --version parses with an
    // empty command.
    if (result.FCommand.isEmpty() && !result.FHelp && !result.FVersion)
        throw TUsageError(QStringLiteral("no command given"));
    return result;
}

QString TCliArguments::Required(const QString &AName) const
{
    // A missing option and a blank value give different messages. The value returned is trimmed.
    if (!FValues.contains(AName))
        throw TUsageError(QStringLiteral("the command \"%1\" needs --%2").arg(FCommand, AName));
    const QString value = FValues.value(AName).trimmed();
    if (value.isEmpty())
        throw TUsageError(QStringLiteral("the option --%1 needs a non-empty value").arg(AName));
    return value;
}

void TCliArguments::RequireOneOf(const QString &AFirst, const QString &ASecond) const
{
    const bool first = Has(AFirst);
    const bool second = Has(ASecond);
    // Exactly one of the two options must be present, as with --prototype and --new-prototype for
    // publish.
    if (first && second)
        throw TUsageError(
            QStringLiteral("give either --%1 or --%2, not both").arg(AFirst, ASecond));
    if (!first && !second)
        throw TUsageError(
            QStringLiteral("the command \"%1\" needs --%2 or --%3").arg(FCommand, AFirst, ASecond));
}

QString TCliArguments::EnvironmentName(const QString &AName)
{
    // Only project and prototype have an environment fallback; every other name yields an empty
    // string.
    if (AName == QLatin1String("project"))
        return QStringLiteral("BREVIN_PROJECT");
    if (AName == QLatin1String("prototype"))
        return QStringLiteral("BREVIN_PROTOTYPE");
    return QString();
}

QString TCliArguments::ValueOrEnvironment(const QString &AName) const
{
    // A given option always wins, and a blank given value is an error rather than a reason to fall
    // back to the environment.
    if (Has(AName))
        return Required(AName);
    const QString variable = EnvironmentName(AName);
    // An unset variable yields an empty string, which RequiredOrEnvironment turns into an error.
    return variable.isEmpty() ? QString() : qEnvironmentVariable(qPrintable(variable)).trimmed();
}

QString TCliArguments::RequiredOrEnvironment(const QString &AName) const
{
    const QString value = ValueOrEnvironment(AName);
    // For example, publish with neither --project nor BREVIN_PROJECT fails with "needs --project
    // (or BREVIN_PROJECT)".
    if (value.isEmpty())
        throw TUsageError(QStringLiteral("the command \"%1\" needs --%2 (or %3)")
                              .arg(FCommand, AName, EnvironmentName(AName)));
    return value;
}

int TCliArguments::IntValue(const QString &AName, int AMin, int AMax) const
{
    bool ok = false;
    // An absent option reads as an empty string, and toInt fails on it. An optional number with a
    // default must therefore be checked for presence before calling this.
    const int value = FValues.value(AName).trimmed().toInt(&ok, 10);
    // With a range of 1 to 10, "11", "0" and "abc" all throw, naming the option and both bounds.
    if (!ok || value < AMin || value > AMax)
        throw TUsageError(QStringLiteral("the option --%1 needs a whole number from %2 to %3")
                              .arg(AName)
                              .arg(AMin)
                              .arg(AMax));
    return value;
}

QString CliUsageText()
{
    // The commands and option names in this text are the ones that Commands and CommandOptions
    // accept.
    return QStringLiteral(
        "Usage: brevin-publish [--service URL] [--request-timeout SECONDS] [--ca-file PATH]\n"
        "                      [--json] <command> [options]\n"
        "\n"
        "Publishes Axure RP previews to Brevin from scripts and build servers. It shares the\n"
        "window's sign-in profile, options, prototype cache and log.\n"
        "\n"
        "Commands:\n"
        "  login --email E [--password P]\n"
        "        sign in and remember the account; without --password (or with \"-\") the\n"
        "        password is read from standard input\n"
        "  logout\n"
        "        forget the remembered account's password and token\n"
        "  teams\n"
        "        list the teams of the signed-in account\n"
        "  projects --team ID\n"
        "        list the projects and project folders of a team\n"
        "  prototypes --project ID\n"
        "        list the Axure prototypes of a project\n"
        "  detect [--first-port N] [--count N]\n"
        "        list the running previews (ports 32767 to 32776 unless told otherwise)\n"
        "  fingerprint (--preview URL | --dir PATH)\n"
        "        print the page client hash of a preview and one line per page (name, digest)\n"
        "  package (--preview URL | --dir PATH) --out FILE [--prototype ID]\n"
        "        build the full package of a preview only, without any service call; --prototype\n"
        "        names the prototype in its manifest\n"
        "  publish (--preview URL | --port N | --dir PATH) --project ID\n"
        "          (--prototype ID | --new-prototype NAME)\n"
        "          [--dry-run] [--timeout SECONDS] [--preview-timeout SECONDS]\n"
        "        publish a preview into a prototype. --port N is the preview on\n"
        "        http://127.0.0.1:N; --new-prototype creates the prototype first; --dry-run asks\n"
        "        the service for the upload mode and shows what would go up, without uploading;\n"
        "        --timeout bounds the wait while the service processes the upload (no bound\n"
        "        without it); --preview-timeout fails a download from the preview that stays\n"
        "        silent this long, twice in a row (60 seconds unless told otherwise)\n"
        "  watch (--preview URL | --port N | --dir PATH) --project ID --prototype ID\n"
        "        [--interval SECONDS] [--quiet-period SECONDS] [--preview-timeout SECONDS]\n"
        "        publish the preview whenever it was saved, until Ctrl-C or SIGTERM: every\n"
        "        interval (5 seconds unless told otherwise) the preview's fingerprint is read\n"
        "        (the page client hash of \"fingerprint\"); once it has changed and then stayed\n"
        "        the same for the quiet period (10 seconds unless told otherwise), the preview\n"
        "        is published as \"publish\" does (patch or full). The first fingerprint is\n"
        "        published at once (nothing goes up when the service has it already). One\n"
        "        line per publish: time, mode, changed and deleted pages, address (with\n"
        "        --json one JSON object per line). A failed publish is reported on standard\n"
        "        error and tried again at the next change or after a back-off (30 seconds,\n"
        "        doubling up to 10 minutes); the watch goes on through failures of the\n"
        "        service or the preview. Ctrl-C or SIGTERM cancel a publish under way\n"
        "        (every stored file stays whole) and end the watch with exit code 0\n"
        "\n"
        "  --dir PATH publishes the HTML that Axure generated into PATH without Axure: the\n"
        "  folder (with start.html and data/document.js) is served read-only on a private\n"
        "  loopback port for the length of the command and crawled like a running preview.\n"
        "\n"
        "Common options:\n"
        "  --service URL   work against a private deployment of the service at URL\n"
        "  --request-timeout SECONDS\n"
        "                  fail a service request that stays silent this long (otherwise 3\n"
        "                  minutes, 10 minutes for an upload)\n"
        "  --ca-file PATH  trust the certificate authorities in PATH (PEM or DER) besides the\n"
        "                  system's, for a private deployment with an authority of its own;\n"
        "                  certificates are always verified\n"
        "  --json          print exactly one JSON object on standard output, nothing else;\n"
        "                  a failure is {\"ok\": false, \"error\": {\"kind\", \"message\"}} with "
        "the\n"
        "                  kind usage, network, tls, auth, service (with the service's \"code\"),\n"
        "                  preview or local (watch: one object per publish, each on a line)\n"
        "  --help          this text\n"
        "  --version       the version of brevin-publish and the service deployment it is\n"
        "                  built for (\"local stand-in\" when none)\n"
        "\n"
        "Environment:\n"
        "  BREVIN_TOKEN    an access token, used by every command instead of the stored sign-in\n"
        "  BREVIN_PROJECT, BREVIN_PROTOTYPE\n"
        "                  the project and the prototype when --project / --prototype are not\n"
        "                  given (publish, watch)\n"
        "  BREVIN_CA_FILE  the same as --ca-file (the option wins)\n"
        "  LC_ALL, LC_MESSAGES, LANG\n"
        "                  the language of the service's messages: Chinese (zh_CN, zh_TW, ...),\n"
        "                  Japanese (ja) or English (anything else)\n"
        "  BREVIN_API, BREVIN_SIGN_SECRET, ...  the service configuration (see the README)\n"
        "\n"
        "Exit codes: 0 success, 1 failure, 2 wrong usage.\n");
}
