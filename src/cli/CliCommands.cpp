/*
 * Runs the brevin-publish commands. RunCli parses the arguments, answers --help and --version,
 * trusts an extra certificate file, loads the language catalogue and the service model, and lets
 * TCliCommands::Run pick one method by the command word. Commands that talk to the service call
 * SignIn first, take a FailureMark before each awaited call, and turn the model's newer failure
 * record into a classified error through ServiceError or ServiceFailure. Preview commands get
 * their root address from PreviewRoot, which may start a folder server that must outlive the
 * crawl. Every TUsageError, TCliFailure or other exception becomes an exit code through
 * TCliOutput, and then the shared objects are freed in a fixed order.
 */
#include "cli/CliCommands.h"

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Detect/PreviewManager.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Model/BrevinDeployment.h"
#include "Model/BrevinModel.h"
#include "Model/PrototypeLink.h"
#include "cli/CliFolderServer.h"
#include "cli/CliPublish.h"
#include "cli/CliStop.h"
#include "cli/CliWait.h"
#include "cli/CliWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

using Json = TCliOutput::Json;

namespace
{

// Strings go into the JSON result as std::string; QString::toStdString gives them as UTF-8.
std::string Utf8(const QString &AText)
{
    return AText.toStdString();
}

// Frees the service client, which cancels the requests it still has in flight (a status
// request abandoned at --timeout), and lets them end: a transfer left running when the
// application object tears the network layer down leaves that layer's own objects behind.
void FreeServiceClient()
{
    // The model goes first, so that its cancelled requests can leave the group that the loop below
    // waits on.
    FreeBrevinModel();
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop below while nothing else happens
    tick.start(10);
    // Stops when the group is empty or after 2000 ms. Without the 10 ms timer, WaitForMoreEvents
    // could block with no network event to wake it, and the time limit would never be checked.
    while (NetworkServiceGroup()->Count() > 0 && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Finished requests, their transports and replies free themselves with deleteLater, one
    // after the other, and no event loop runs any more to do it.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A page client hash and the page list of the current capture of ACache.
struct TFingerprint {
    // Comes from ComputePageClientHash. Pages and Names list the same pages in the same order:
    // Pages as name, url and digest objects for JSON, and Names as plain text.
    QString PageClientHash;
    Json Pages = Json::array();
    QStringList Names;
};

// Crawls the preview at ARoot into the temporary project of ACache, tagged with APrototypeID,
// which is empty when none is given. Progress goes to AOut. A fetch failure becomes a Preview
// failure and any other std::exception a Local one. The page list is read from the capture after
// the crawl.
TFingerprint TakeFingerprint(const QString &ARoot, TAxureCacheManager *ACache, TCliOutput &AOut,
                             const QString &APrototypeID = QString())
{
    TAxureResolver resolver(ARoot);
    TAxureProject *capture = ACache->TempProject();
    // Cleared first, so the page list read below holds only what this crawl put there.
    capture->Clear();
    capture->SetProjectID(APrototypeID);
    TAxureCrawler crawler(&resolver, ACache);
    crawler.SetOnProgressEvent(
        [&AOut](const QString &AStage, int APercent, const QString &AMessage) {
            AOut.Progress(AStage, APercent, AMessage);
        });
    TFingerprint result;
    // EPreviewFetchError is caught before std::exception, so a fetch problem is reported as a
    // preview error rather than a local one.
    try {
        result.PageClientHash = crawler.ComputePageClientHash();
    } catch (const EPreviewFetchError &e) {
        throw TCliFailure(
            TCliErrorKind::Preview,
            QStringLiteral("cannot read the preview at %1: %2").arg(ARoot, ExceptionMessage(e)));
    } catch (const std::exception &e) {
        throw TCliFailure(
            TCliErrorKind::Local,
            QStringLiteral("cannot read the preview at %1: %2").arg(ARoot, ExceptionMessage(e)));
    }
    // Reached only after a successful crawl; on a throw, the progress display is not ended here.
    AOut.EndProgress();
    for (const TAxurePage *page : capture->PageList()) {
        result.Names.append(page->Name());
        result.Pages.push_back({{"name", Utf8(page->Name())},
                                {"url", Utf8(page->FileURL())},
                                {"digest", Utf8(page->DataMD5())}});
    }
    return result;
}

// Writes one text line and one JSON object per project and skips null entries. Each level is
// indented by two spaces. A folder (IsAppSet) recurses into its AppSets, and its JSON item holds
// them under "children". For example, a folder at depth 0 holding one project prints the folder
// line, then the project line indented by 2 spaces.
void WriteProjects(const TBrevinMpProjectList &AList, int ADepth, TCliOutput &AOut, Json &AJson)
{
    for (const TBrevinMpProjectPtr &project : AList) {
        if (!project)
            continue;
        Json item = {{"id", Utf8(project->ID)},
                     {"name", Utf8(project->Name)},
                     {"folder", project->IsAppSet}};
        // The text form is the indent, then ID, a tab and Name, followed by a tab and "(folder)"
        // for folders.
        AOut.Line(QString(ADepth * 2, QLatin1Char(' ')) + project->ID + QLatin1Char('\t') +
                  project->Name + (project->IsAppSet ? QStringLiteral("\t(folder)") : QString()));
        if (project->IsAppSet) {
            Json children = Json::array();
            WriteProjects(project->AppSets, ADepth + 1, AOut, children);
            item["children"] = children;
        }
        AJson.push_back(item);
    }
}

// The catalogue of the user's locale (LC_ALL, LC_MESSAGES, LANG) over the window's: the
// service client's own failure texts then speak the user's language, while the public
// service it chooses stays the window's, so that both programs use the same service and
// the same sign-in.
void LoadLanguage()
{
    // The error handlers are set before any catalogue is loaded, so problems from the loads below
    // already go to the log.
    TLanguageManager *languages = GetLanguageManager();
    // No window here: a catalogue problem goes to the log, not between the command's output.
    const auto logText = [](const QString &AText) {
        TLogger::GetInstance()->Error(QStringLiteral("brevin-publish language: ") + AText);
    };
    languages->SetStringErrorWindow(logText);
    languages->SetMessageBox(logText);
    // The stored choice is the window's; this program only reads its locale.
    languages->SetRememberLanguage(false);
    // If the default catalogue fails to load, nothing is overlaid and the program goes on with
    // whatever texts the manager has.
    if (!languages->LoadDefaultLanguage()) {
        TLogger::GetInstance()->Error(
            QStringLiteral("brevin-publish load default language error."));
        return;
    }
    // Nothing is overlaid when the locale's key already matches the current catalogue.
    const QString wanted = LanguageKeyFromEnvironment();
    if (wanted == languages->CurrentLanguageID().LangKey)
        return;
    // The Japanese catalogue lacks texts: English stands in for them rather than Chinese.
    if (wanted == QLatin1String("ja-JP"))
        languages->OverlayLanguage(QStringLiteral("en-US"));
    languages->OverlayLanguage(wanted);
}

} // namespace

// The serial of the model's latest failure record. It is taken before an operation, so that
// ServiceError can tell whether that operation added a record of its own.
quint64 FailureMark(const TBrevinModel *AModel)
{
    return AModel->LastFailure().Serial;
}

// Starts as a Service error with the trimmed AText. Only when the model has a failure record newer
// than AMark does it take that record's kind, code, HTTP status and cause. For example, AText
// "cannot list" with cause "timeout" and kind bfTimeout gives a Network error "cannot list
// (timeout)". A cause already contained in the text is not repeated.
TCliError ServiceError(const TBrevinModel *AModel, quint64 AMark, const QString &AText)
{
    TCliError error;
    error.Kind = TCliErrorKind::Service;
    error.Message = AText.trimmed();
    const TBrevinFailure failure = AModel->LastFailure();
    // An early return keeps the message as given, even when it is empty.
    if (failure.Serial <= AMark) // the operation failed without a record of its own
        return error;
    switch (failure.Kind) {
    case TBrevinFailure::bfNetwork:
    case TBrevinFailure::bfTimeout:
        error.Kind = TCliErrorKind::Network;
        break;
    case TBrevinFailure::bfTls:
        error.Kind = TCliErrorKind::Tls;
        break;
    case TBrevinFailure::bfAuth:
        error.Kind = TCliErrorKind::Auth;
        break;
    case TBrevinFailure::bfLocal:
        error.Kind = TCliErrorKind::Local;
        break;
    case TBrevinFailure::bfNone:
    case TBrevinFailure::bfService:
        break;
    }
    error.Code = failure.Code;
    error.HttpStatus = failure.HttpStatus;
    const QString cause = failure.Cause.trimmed();
    if (error.Message.isEmpty())
        error.Message = cause;
    else if (!cause.isEmpty() && !error.Message.contains(cause))
        error.Message += QStringLiteral(" (") + cause + QLatin1Char(')');
    // Reached only with a newer record whose text and cause are both empty.
    if (error.Message.isEmpty())
        error.Message = QStringLiteral("no answer");
    return error;
}

// The prefix is added after the cause has been merged, so it plays no part in the check whether
// the text already holds the cause.
TCliFailure ServiceFailure(const TBrevinModel *AModel, quint64 AMark, const QString &APrefix,
                           const QString &AText, const TCliOutput::Json &AExtra)
{
    TCliError error = ServiceError(AModel, AMark, AText);
    error.Message.prepend(APrefix);
    return TCliFailure(error, AExtra);
}

// Keeps the parsed arguments, the output and the model that every command method uses.
TCliCommands::TCliCommands(const TCliArguments &AArguments, TCliOutput &AOutput,
                           TBrevinModel *AModel)
    : FArgs(AArguments), FOut(AOutput), FModel(AModel)
{
}

// Accepts only an http or https address with a host, and no query, fragment or user info. A path
// ending in ".html" is refused as a single page. Failures raise TUsageError quoting the untrimmed
// text. The result is the URL with every trailing slash removed.
QString TCliCommands::CheckAddress(const QString &AOption, const QString &AText)
{
    const QString text = AText.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        throw TUsageError(
            QStringLiteral("--%1 needs an address such as http://127.0.0.1:32767, not \"%2\"")
                .arg(AOption, AText));
    if (url.path().endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        throw TUsageError(QStringLiteral("--%1 needs the address of the whole site, such as "
                                         "http://127.0.0.1:32767, not of one page")
                              .arg(AOption));
    QString root = url.toString();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

// Exactly one source is allowed: --preview, --dir, or --port when APortAllowed is true. When
// APortAllowed is false, --port is not counted. --dir starts a TCliFolderServer held in AServer,
// and the returned root is served only while the caller keeps that object.
QString TCliCommands::PreviewRoot(const TCliArguments &AArguments, bool APortAllowed,
                                  std::unique_ptr<TCliFolderServer> &AServer)
{
    const QString preview = QStringLiteral("preview");
    const QString port = QStringLiteral("port");
    const QString dir = QStringLiteral("dir");
    // For example, --preview and --dir together count 2, which gives "give one of --preview or
    // --dir, not more".
    const int given = int(AArguments.Has(preview)) + int(AArguments.Has(dir)) +
                      int(APortAllowed && AArguments.Has(port));
    if (given != 1) {
        const QString choices = APortAllowed ? QStringLiteral("--preview, --port or --dir")
                                             : QStringLiteral("--preview or --dir");
        throw TUsageError(
            given == 0
                ? QStringLiteral("the command \"%1\" needs %2").arg(AArguments.Command(), choices)
                : QStringLiteral("give one of %1, not more").arg(choices));
    }
    if (AArguments.Has(preview))
        return CheckAddress(preview, AArguments.Required(preview));
    if (AArguments.Has(port))
        return QStringLiteral("http://127.0.0.1:%1").arg(AArguments.IntValue(port, 1, 65535));

    const QString folder = AArguments.Required(dir);
    const QString problem = TCliFolderServer::CheckPreviewFolder(folder);
    if (!problem.isEmpty())
        throw TUsageError(problem);
    // AServer owns the server before Start runs, so a failed start is destroyed with the caller's
    // pointer as the exception unwinds.
    AServer = std::make_unique<TCliFolderServer>(folder);
    QString error;
    if (!AServer->Start(error))
        throw TCliFailure(TCliErrorKind::Local,
                          QStringLiteral("cannot serve %1: %2").arg(folder, error));
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish serves %1 at %2")
                                     .arg(QFileInfo(folder).absoluteFilePath(), AServer->Root()));
    return AServer->Root();
}

// Each command method returns the exit code from FOut.Succeed. Failures leave as exceptions, which
// RunCli turns into codes.
int TCliCommands::Run()
{
    const QString command = FArgs.Command();
    if (command == QLatin1String("login"))
        return Login();
    if (command == QLatin1String("logout"))
        return Logout();
    if (command == QLatin1String("teams"))
        return Teams();
    if (command == QLatin1String("projects"))
        return Projects();
    if (command == QLatin1String("prototypes"))
        return Prototypes();
    if (command == QLatin1String("detect"))
        return Detect();
    if (command == QLatin1String("fingerprint"))
        return Fingerprint();
    if (command == QLatin1String("package"))
        return Package();
    if (command == QLatin1String("publish"))
        return Publish();
    if (command == QLatin1String("watch"))
        return Watch();
    throw TUsageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

// ---- Signing in ----------------------------------------------------------------------------

bool TCliCommands::HasSignIn() const
{
    // Checks the same conditions as SignIn without contacting the service: a non-blank
    // BREVIN_TOKEN, or a stored user with an email and either a token or a password.
    if (!qEnvironmentVariable("BREVIN_TOKEN").trimmed().isEmpty())
        return true;
    const TUserInfo *user = GetUserManager()->CurrentUser();
    return user && !user->Email().isEmpty() &&
           (!user->Token().isEmpty() || !user->Password().isEmpty());
}

// BREVIN_TOKEN wins and is handed to the model with no online check. Otherwise the stored sign-in
// is renewed through CheckOnlineLogin, and the command waits for it to finish. A failure tells the
// user to run login again and keeps the kind that ServiceError derives.
void TCliCommands::SignIn()
{
    const QString token = qEnvironmentVariable("BREVIN_TOKEN").trimmed();
    if (!token.isEmpty()) {
        FModel->SetToken(token);
        return;
    }
    TUserManager *users = GetUserManager();
    const TUserInfo *user = users->CurrentUser();
    if (!user || user->Email().isEmpty() || (user->Token().isEmpty() && user->Password().isEmpty()))
        throw TCliFailure(
            TCliErrorKind::Auth,
            QStringLiteral("not signed in: run \"brevin-publish login --email ADDRESS\" first, "
                           "or set BREVIN_TOKEN"));
    const QString email = user->Email();
    // The mark is taken just before the renewal, so an older failure record cannot decide the kind
    // of this error.
    const quint64 mark = FailureMark(FModel);
    const auto failure =
        AwaitDone([&](auto AOk, auto AFail) { users->CheckOnlineLogin(AOk, AFail); });
    if (failure) {
        TCliError error = ServiceError(FModel, mark, *failure);
        error.Message = QStringLiteral("the sign-in of %1 could not be renewed (%2); run "
                                       "\"brevin-publish login\" again")
                            .arg(email, error.Message);
        throw TCliFailure(error);
    }
}

// On a terminal it prints a prompt on standard error, away from the command's output, and turns
// echo off while the line is typed. From a pipe or file it reads one line as it is. Trailing CR
// and LF characters are removed.
QString TCliCommands::ReadPassword()
{
#ifdef Q_OS_WIN
    // On a console, the input mode without echo; a pipe or file is read as it is.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool terminal = ::GetConsoleMode(input, &saved) != 0;
    bool echoOff = false;
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        echoOff = ::SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
        // The console hands out UTF-16; its byte stream would be in the console's code page.
        QString typed;
        wchar_t unit = 0;
        DWORD read = 0;
        // Reads one UTF-16 unit at a time. It stops at a newline, a failed read, or a read that
        // returns nothing, such as the end of input.
        while (::ReadConsoleW(input, &unit, 1, &read, nullptr) && read == 1 && unit != L'\n')
            typed.append(QChar(unit));
        if (echoOff)
            ::SetConsoleMode(input, saved);
        std::fputs("\n", stderr);
        if (typed.endsWith(QLatin1Char('\r')))
            typed.chop(1);
        return typed;
    }
#else
    const bool terminal = isatty(fileno(stdin)) != 0;
    termios saved{};
    bool echoOff = false;
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        if (tcgetattr(fileno(stdin), &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards input typed before the switch, so the password line starts
            // after the prompt.
            echoOff = tcsetattr(fileno(stdin), TCSAFLUSH, &quiet) == 0;
        }
    }
#endif
    std::string line;
    std::getline(std::cin, line);
    if (echoOff) {
#ifndef Q_OS_WIN
        tcsetattr(fileno(stdin), TCSAFLUSH, &saved);
#endif
        // Enter was not echoed, so a newline is printed to end the prompt line.
        std::fputs("\n", stderr);
    }
    // getline has already dropped the '\n'. This mainly removes the '\r' that CRLF input leaves.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return QString::fromStdString(line);
}

// --password "-", like a missing --password, means the password is read from standard input. An
// empty password is a usage error and never reaches the service. A refusal with no text is
// reported as "the service refused it".
int TCliCommands::Login()
{
    const QString email = FArgs.Required(QStringLiteral("email"));
    QString password;
    if (FArgs.Has(QStringLiteral("password")) &&
        FArgs.Value(QStringLiteral("password")) != QLatin1String("-"))
        password = FArgs.Value(QStringLiteral("password"));
    else
        password = ReadPassword();
    if (password.isEmpty())
        throw TUsageError(
            QStringLiteral("no password given (--password, or one line on standard input)"));

    const quint64 mark = FailureMark(FModel);
    const auto failure = AwaitDone(
        [&](auto AOk, auto AFail) { GetUserManager()->Login(email, password, AOk, AFail); });
    if (failure)
        throw ServiceFailure(FModel, mark, QStringLiteral("sign-in failed: "),
                             failure->isEmpty() ? QStringLiteral("the service refused it")
                                                : *failure);
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish signed in ") + email);
    FOut.Line(QStringLiteral("Signed in as %1.").arg(email));
    return FOut.Succeed({{"email", Utf8(email)}});
}

int TCliCommands::Logout()
{
    TUserManager *users = GetUserManager();
    // Read before Logout, so the message and the JSON result can name who was signed out. The JSON
    // value is null when nobody was signed in.
    const QString email = users->CurrentUser() ? users->CurrentUser()->Email() : QString();
    users->Logout();
    if (email.isEmpty())
        FOut.Line(QStringLiteral("Nobody was signed in."));
    else
        FOut.Line(QStringLiteral("Signed out %1.").arg(email));
    return FOut.Succeed({{"email", email.isEmpty() ? Json(nullptr) : Json(Utf8(email))}});
}

// ---- Lists ---------------------------------------------------------------------------------

int TCliCommands::Teams()
{
    // Signs in before the list request, which needs the sign-in.
    SignIn();
    QList<TTeam> teams;
    const quint64 mark = FailureMark(FModel);
    if (const auto failure =
            AwaitAnswer(teams, [&](auto AOk, auto AFail) { FModel->LoadTeams(AOk, AFail); }))
        throw ServiceFailure(FModel, mark, QStringLiteral("cannot list the teams: "), *failure);
    Json list = Json::array();
    for (const TTeam &team : teams) {
        FOut.Line(team.ID + QLatin1Char('\t') + team.Name);
        list.push_back({{"id", Utf8(team.ID)}, {"name", Utf8(team.Name)}});
    }
    if (teams.isEmpty())
        FOut.Note(QStringLiteral("The account belongs to no team."));
    return FOut.Succeed({{"teams", list}});
}

int TCliCommands::Projects()
{
    // The required option is checked before SignIn, so a missing --team fails without any network
    // traffic.
    const QString teamID = FArgs.Required(QStringLiteral("team"));
    SignIn();
    TBrevinMpProjectList projects;
    const quint64 mark = FailureMark(FModel);
    if (const auto failure = AwaitAnswer(
            projects, [&](auto AOk, auto AFail) { FModel->LoadProjects(teamID, AOk, AFail); }))
        throw ServiceFailure(FModel, mark,
                             QStringLiteral("cannot list the projects of team %1: ").arg(teamID),
                             *failure);
    Json list = Json::array();
    WriteProjects(projects, 0, FOut, list);
    if (projects.isEmpty())
        FOut.Note(QStringLiteral("The team has no projects."));
    return FOut.Succeed({{"team", Utf8(teamID)}, {"projects", list}});
}

int TCliCommands::Prototypes()
{
    // --project or BREVIN_PROJECT is read before signing in, for the same reason.
    const QString projectID = FArgs.RequiredOrEnvironment(QStringLiteral("project"));
    SignIn();
    TBrevinPrototypeList prototypes;
    const quint64 mark = FailureMark(FModel);
    if (const auto failure = AwaitAnswer(prototypes, [&](auto AOk, auto AFail) {
            FModel->LoadPrototypes(projectID, AOk, AFail);
        }))
        throw ServiceFailure(
            FModel, mark,
            QStringLiteral("cannot list the prototypes of project %1: ").arg(projectID), *failure);
    Json list = Json::array();
    for (const TBrevinPrototypePtr &prototype : prototypes) {
        if (!prototype)
            continue;
        // The address is built from the model's web site and the two IDs, and it is printed and
        // returned for each prototype.
        const QString address = PrototypeAddress(FModel->WebSite(), projectID, prototype->ID);
        FOut.Line(prototype->ID + QLatin1Char('\t') + prototype->Name + QLatin1Char('\t') +
                  address);
        list.push_back({{"id", Utf8(prototype->ID)},
                        {"name", Utf8(prototype->Name)},
                        {"address", Utf8(address)}});
    }
    if (prototypes.isEmpty())
        FOut.Note(QStringLiteral("The project has no Axure prototypes."));
    return FOut.Succeed({{"project", Utf8(projectID)}, {"prototypes", list}});
}

// ---- Previews ------------------------------------------------------------------------------

int TCliCommands::Detect()
{
    // Without options, the manager's default range is used. --count is limited to 1 to 100.
    const int first = FArgs.Has(QStringLiteral("first-port"))
                          ? FArgs.IntValue(QStringLiteral("first-port"), 1, 65535)
                          : TPreviewManager::DefaultFirstPort;
    const int count = FArgs.Has(QStringLiteral("count"))
                          ? FArgs.IntValue(QStringLiteral("count"), 1, 100)
                          : TPreviewManager::DefaultPortCount;
    // For example, --first-port 65500 with --count 100 would end at 65599 and is refused.
    if (first + count - 1 > 65535)
        throw TUsageError(QStringLiteral("the ports end beyond 65535"));

    TPreviewManager manager;
    manager.SetPorts(first, count);
    TCliWaiter waiter;
    // The wait ends when the check reports success; the flag it passes is not used.
    manager.SetOnCheckSucceed([&waiter](bool) { waiter.Done(); });
    manager.Check(false);
    waiter.Wait();

    QList<TPreviewInfo> previews = manager.PreviewList();
    // Sorted by port, so the output does not depend on the order in which previews were found.
    std::sort(previews.begin(), previews.end(),
              [](const TPreviewInfo &A, const TPreviewInfo &B) { return A.Port < B.Port; });
    Json list = Json::array();
    for (const TPreviewInfo &preview : previews) {
        // The preview root, as the window builds it for the publish.
        const QString root = QStringLiteral("http://127.0.0.1:%1").arg(preview.Port);
        FOut.Line(root + QLatin1Char('\t') + preview.FileName);
        list.push_back({{"url", Utf8(root)},
                        {"port", preview.Port},
                        {"name", Utf8(preview.FileName)},
                        {"pid", Utf8(preview.PID)},
                        {"isDefaultName", preview.IsDefaultName}});
    }
    if (previews.isEmpty())
        FOut.Note(QStringLiteral("No running preview on the ports %1 to %2.")
                      .arg(first)
                      .arg(first + count - 1));
    return FOut.Succeed({{"previews", list}});
}

int TCliCommands::Fingerprint()
{
    std::unique_ptr<TCliFolderServer> folder;
    // --port is not accepted here, only --preview or --dir.
    const QString root = PreviewRoot(FArgs, false, folder);
    // A cache of its own: looking at a preview leaves the prototype cache alone.
    QTemporaryDir work;
    if (!work.isValid())
        throw TCliFailure(
            TCliErrorKind::Local,
            QStringLiteral("cannot make a temporary folder: %1").arg(work.errorString()));
    TAxureCacheManager cache(work.filePath(QStringLiteral("prototype.xml")));
    const TFingerprint fingerprint = TakeFingerprint(root, &cache, FOut);

    FOut.Line(fingerprint.PageClientHash);
    for (const auto &page : fingerprint.Pages)
        FOut.Line(QString::fromStdString(page["name"].get<std::string>()) + QLatin1Char('\t') +
                  QString::fromStdString(page["digest"].get<std::string>()));
    Json result = {{"preview", Utf8(root)},
                   {"pageClientHash", Utf8(fingerprint.PageClientHash)},
                   {"pages", fingerprint.Pages}};
    if (folder) // the address above lived only as long as the command
        result["dir"] = Utf8(QFileInfo(FArgs.Value(QStringLiteral("dir"))).absoluteFilePath());
    return FOut.Succeed(result);
}

int TCliCommands::Package()
{
    // Made absolute before the preview is resolved, so the messages and the result name the full
    // path.
    const QString target = QFileInfo(FArgs.Required(QStringLiteral("out"))).absoluteFilePath();
    std::unique_ptr<TCliFolderServer> folder;
    const QString root = PreviewRoot(FArgs, false, folder);
    // Optional: the option or BREVIN_PROTOTYPE tags the capture, and may be empty.
    const QString prototypeID = FArgs.ValueOrEnvironment(QStringLiteral("prototype"));
    // Both checks run before the crawl, so a wrong --out fails before any preview is fetched.
    if (!QFileInfo(target).absoluteDir().exists())
        throw TCliFailure(TCliErrorKind::Local,
                          QStringLiteral("the folder of %1 does not exist").arg(target));
    if (QFileInfo(target).isDir())
        throw TCliFailure(TCliErrorKind::Local, QStringLiteral("%1 is a folder").arg(target));

    QTemporaryDir work;
    if (!work.isValid())
        throw TCliFailure(
            TCliErrorKind::Local,
            QStringLiteral("cannot make a temporary folder: %1").arg(work.errorString()));
    TAxureCacheManager cache(work.filePath(QStringLiteral("prototype.xml")));
    const TFingerprint fingerprint = TakeFingerprint(root, &cache, FOut, prototypeID);

    // The package is built under a name of its own in the temporary folder, so that the
    // full package of a real prototype (the base of its next patch) is never replaced.
    TAxureResolver resolver(root);
    TAxureCrawler crawler(&resolver, &cache);
    // A random ID, so the build cannot reuse or overwrite the stored package of an existing
    // prototype.
    const QString buildID = QStringLiteral("brevin-publish-") + RandomString(16);
    crawler.SetPrototypeID(buildID);
    crawler.SetOnProgressEvent(
        [this](const QString &AStage, int APercent, const QString &AMessage) {
            FOut.Progress(AStage, APercent, AMessage);
        });
    QString digest;
    // The base hash arrives through this event during the build and is reported as the package
    // digest.
    crawler.SetOnBaseHashEvent([&digest](const QString &AHash) { digest = AHash; });
    QString built;
    try {
        built = crawler.BuildFullPackage();
    } catch (const EPreviewFetchError &e) {
        throw TCliFailure(TCliErrorKind::Preview,
                          QStringLiteral("cannot build the package: %1").arg(ExceptionMessage(e)));
    } catch (const std::exception &e) {
        throw TCliFailure(TCliErrorKind::Local,
                          QStringLiteral("cannot build the package: %1").arg(ExceptionMessage(e)));
    }
    // No prototype takes this package: it is the base of no patch.
    QFile::remove(GetBaseManifestFile(buildID));
    FOut.EndProgress();

    // Any old target is removed first. If the rename fails, the package is copied and the built
    // file is removed either way, and only a failed copy is an error.
    QFile::remove(target);
    if (!QFile::rename(built, target)) {
        const bool copied = QFile::copy(built, target);
        QFile::remove(built);
        if (!copied)
            throw TCliFailure(TCliErrorKind::Local, QStringLiteral("cannot write %1").arg(target));
    }
    const qint64 size = QFileInfo(target).size();

    Json missing = Json::array();
    // URLs that could not be fetched do not fail the command. They are listed under "missing", and
    // each one prints a warning.
    for (const QString &url : crawler.FailedURLs()) {
        missing.push_back(Utf8(url));
        FOut.Note(QStringLiteral("warning: left out, could not be fetched: %1").arg(url));
    }
    Json pages = Json::array();
    for (const QString &name : fingerprint.Names)
        pages.push_back(Utf8(name));

    FOut.Line(QStringLiteral("package: %1 (%2 bytes)").arg(target).arg(size));
    FOut.Line(QStringLiteral("pages: %1").arg(fingerprint.Names.size()));
    FOut.Line(QStringLiteral("page client hash: %1").arg(fingerprint.PageClientHash));
    FOut.Line(QStringLiteral("package digest: %1").arg(digest));
    return FOut.Succeed(
        {{"package", {{"path", Utf8(target)}, {"size", size}, {"md5", Utf8(digest)}}},
         {"pageClientHash", Utf8(fingerprint.PageClientHash)},
         {"pages", pages},
         {"missing", missing}});
}

int TCliCommands::Publish()
{
    // The publish gets SignIn as a callback, so signing in happens inside its own run.
    TCliPublish publish(FArgs, FOut, FModel, [this] { SignIn(); });
    TCliStop stop;
    // stop is declared after publish, so it is destroyed first and its callback never refers to a
    // destroyed publish.
    stop.SetOnStop([&publish] { publish.Cancel(); });
    return publish.Run();
}

int TCliCommands::Watch()
{
    // The watch gets both SignIn and HasSignIn, so it can check for a sign-in without contacting
    // the service.
    TCliWatch watch(
        FArgs, FOut, FModel, [this] { SignIn(); }, [this] { return HasSignIn(); });
    return watch.Run();
}

// ---- The program ---------------------------------------------------------------------------

int RunCli(const QStringList &AArguments)
{
    // Parsing comes first. A usage error here has no parsed --json, so the raw arguments decide
    // whether the output is JSON.
    TCliArguments arguments;
    try {
        arguments = TCliArguments::Parse(AArguments);
    } catch (const TUsageError &e) {
        TCliOutput output(AArguments.contains(QStringLiteral("--json")));
        return output.UsageError(e.Message());
    }
    // Help is written straight to standard output, without an output object, and exits with
    // success.
    if (arguments.Help()) {
        std::fputs(CliUsageText().toUtf8().constData(), stdout);
        return TCliOutput::ecSuccess;
    }
    if (arguments.Version()) {
        // Version needs no service, sign-in or language setup, so it returns before any of it.
        TCliOutput output(arguments.Json());
        // The second line names the service deployment the build carries.
        output.Line(QStringLiteral("brevin-publish ") + QLatin1String(BrevinClient::PluginVersion));
        output.Line(QStringLiteral("deployment: ") + TBrevinDeployment::Name());
        return output.Succeed({{"version", std::string(BrevinClient::PluginVersion)},
                               {"deployment", TBrevinDeployment::Name().toStdString()}});
    }

    TCliOutput output(arguments.Json());
    // A private authority: before the first connection.
    QString caFile = arguments.CaFile();
    QString caSource = QStringLiteral("--ca-file");
    if (caFile.isEmpty()) {
        caFile = qEnvironmentVariable("BREVIN_CA_FILE").trimmed();
        caSource = QStringLiteral("BREVIN_CA_FILE");
    }
    if (!caFile.isEmpty()) {
        QString error;
        if (!AddTrustedCertificates(caFile, error))
            return output.UsageError(
                QStringLiteral("%1: cannot use %2: %3").arg(caSource, caFile, error));
    }
    InitDecimalSeparator();
    InitLanguageModule();
    TLogger::GetInstance()->Info(QStringLiteral("brevin-publish start: ") + arguments.Command());
    // What a killed run left in the temporary folder.
    if (const int removed = TZipPackage::RemoveLeftoverSpools(GetTempDir()))
        TLogger::GetInstance()->Info(
            QStringLiteral("brevin-publish removed %1 spool folders left behind").arg(removed));

    // Stays ecFailure only if a handler below does not set the code.
    int code = TCliOutput::ecFailure;
    try {
        LoadLanguage();
        TBrevinModel *model = GetBrevinModel(); // after the catalogue: it picks the service by it
        // A bad --service raises TUsageError, which is caught below like any other usage error.
        if (!arguments.Service().isEmpty())
            model->SetPrivateDeploymentApi(
                TCliCommands::CheckAddress(QStringLiteral("service"), arguments.Service()));
        // Seconds become milliseconds: --request-timeout 30 caps reads at 30000.
        if (arguments.RequestTimeout() > 0)
            model->SetReadTimeoutCap(arguments.RequestTimeout() * 1000);
        TCliCommands commands(arguments, output, model);
        code = commands.Run();
    } catch (const TUsageError &e) {
        code = output.UsageError(e.Message());
    } catch (const TCliFailure &e) {
        TLogger::GetInstance()->Error(QStringLiteral("brevin-publish ") + arguments.Command() +
                                      QStringLiteral(" ") + e.Message());
        code = output.Fail(e.Error(), e.Extra());
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        TLogger::GetInstance()->Error(QStringLiteral("brevin-publish ") + arguments.Command() +
                                      QStringLiteral(" ") + message);
        code = output.Fail({TCliErrorKind::Local, message, std::nullopt, 0});
    }

    // The service client goes first, so its requests end while the caches, the user manager and
    // the network manager still exist.
    FreeServiceClient();
    // The page cache writes the prototype cache, the user manager the profile.
    FreeAxureCacheManager();
    FreeUserManager();
    FreeAppOptions();
    FinalizeLanguageModule();
    // Last: nothing sends a request any more, and the application object is still there.
    FreeSharedNetworkAccessManager();
    return code;
}
