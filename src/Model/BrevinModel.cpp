/*
 * Runs every exchange with the service and keeps the signed-in user's state. InitServiceURLs
 * derives all endpoint and web addresses either from the public origins of the configuration or
 * from one private address. Each operation shapes a request with NewRequest, then Route reads the
 * answer envelope, records refusals, malformed answers and transport failures in the mutex-guarded
 * last failure, and hands the envelope to the operation's own callbacks. Loading teams, projects
 * or prototypes replaces the cached list and reselects the current item from the remembered
 * options. A single process-wide model is created lazily by GetBrevinModel and destroyed by
 * FreeBrevinModel.
 */
#include "Model/BrevinModel.h"

#include "App/AppOptions.h"
#include "Corvane/Http/Downloader.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Logger.h"
#include "Corvane/PlatformUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinAnswers.h"

#include <QSet>

using BrevinAnswers::TEnvelope;

// ---- Fixed values ---------------------------------------------------------------------------

QString BrevinClient::AppHeaderValue()
{
    // The header value joins the plug-in name, its version and the platform with "|".
    return QLatin1String(PluginName) + QLatin1Char('|') + QLatin1String(PluginVersion) +
           QLatin1Char('|') + QLatin1String(AppHeaderPlatform);
}

void TBrevinEndpoints::Build(const QString &AApiBase)
{
    // Each endpoint is the base followed by a fixed path, so the base has to end where a path can
    // follow; for the public services InitServiceURLs passes an address ending in "/v1/".
    ApiBase = AApiBase;
    LoginURL = AApiBase + QStringLiteral("user/signin");
    GetUserInfoURL = AApiBase + QStringLiteral("user/info");
    // Uses the same path as GetUserInfoURL; the two operations differ only in headers and body
    // shape.
    CheckSSOTokenURL = AApiBase + QStringLiteral("user/info");
    GetQRCodeURL = AApiBase + QStringLiteral("user/getQRCode");
    CheckWeChatLoginURL = AApiBase + QStringLiteral("user/wx");
    CheckLarkLoginURL = AApiBase + QStringLiteral("user/checkPluginInLarkLogin");
    CheckSSOLoginURL = AApiBase + QStringLiteral("user/checkPlugLogin");
    LoadTeamsURL = AApiBase + QStringLiteral("team");
    // The "%1" and "%2" placeholders are filled per call through Format with team, project or
    // prototype IDs.
    LoadProjectsURL = AApiBase + QStringLiteral("app/allAppAndAppSet/%1");
    LoadPrototypeURL = AApiBase + QStringLiteral("app/prototype/all/%1");
    CreateProjectURL = AApiBase + QStringLiteral("app/");
    CreatePrototypeURL = AApiBase + QStringLiteral("app/prototype/new-empty-axure/%1");
    CheckShouldUpdateURL = AApiBase + QStringLiteral("app/prototype/shouldUpdate/%1/%2");
    CheckPageHashURL = AApiBase + QStringLiteral("app/prototype/check-axure/%1/%2");
    UploadZipURL = AApiBase + QStringLiteral("app/async/prototype/update-axure/%1/%2");
    CheckUploadZipTaskURL = AApiBase + QStringLiteral("app/async/prototype/get-axure/%1");
    UploadProjectURL = AApiBase + QStringLiteral("app/prototype/update-axure/%1/%2");
    CheckPluginUpdate = AApiBase + QStringLiteral("software/checkUpdateForBrevinPlugin");
    FeedbackErrorURL = AApiBase + QStringLiteral("plugin/addLog");
}

namespace
{

// The options remembered between runs (team, project, prototype, private address).
TAppOptions *Options()
{
    return GetAppOptions();
}

QString Bearer(const QString &AToken)
{
    return QStringLiteral("Bearer ") + AToken;
}

// Fills "%1" (and "%2") of an endpoint in one pass, so a "%" in an argument stays as it is.
QString Format(const QString &AEndpoint, const QString &AArg1)
{
    return AEndpoint.arg(AArg1);
}

QString Format(const QString &AEndpoint, const QString &AArg1, const QString &AArg2)
{
    return AEndpoint.arg(AArg1, AArg2);
}

QString LocalisedText(TVarnMessageID AID)
{
    return MessageStrings[AID];
}

void CallText(const TBrevinTextProc &AProc, const QString &AText)
{
    if (AProc)
        AProc(AText);
}

void Call(const TBrevinProc &AProc)
{
    if (AProc)
        AProc();
}

// Every project of the tree, app sets and their children included.
void CollectTree(const TBrevinMpProjectList &AList, QSet<const TBrevinMpProject *> &AResult)
{
    // The contains check skips null entries and projects already seen, so a project listed twice
    // is added once and a cycle of app sets ends instead of recursing forever.
    for (const TBrevinMpProjectPtr &project : AList) {
        if (!project || AResult.contains(project.get()))
            continue;
        AResult.insert(project.get());
        CollectTree(project->AppSets, AResult);
    }
}

TBrevinMpProjectPtr FindInTree(const TBrevinMpProjectList &AList, const QString &AID, int ADepth)
{
    // Recursion stops more than MaxFolderDepth + 1 levels below the top list, so a tree that is
    // too deep or cyclic gives nullptr instead of exhausting the stack.
    if (ADepth > TBrevinMpProject::MaxFolderDepth + 1)
        return nullptr;
    for (const TBrevinMpProjectPtr &project : AList) {
        if (!project)
            continue;
        // Only plain projects match by ID: an app set is searched into but never returned, even
        // when its own ID equals AID, and the first match in depth-first order wins.
        if (!project->IsAppSet) {
            if (project->ID == AID)
                return project;
        } else if (TBrevinMpProjectPtr found = FindInTree(project->AppSets, AID, ADepth + 1)) {
            return found;
        }
    }
    return nullptr;
}

void CollectAppSets(const TBrevinMpProjectList &AList, const QString &AAppSetID, int ADepth,
                    QList<TBrevinMpProjectPtr> &AResult)
{
    // The same depth bound as FindInTree, for the same reason.
    if (ADepth > TBrevinMpProject::MaxFolderDepth + 1)
        return;
    for (const TBrevinMpProjectPtr &project : AList) {
        if (!project || !project->IsAppSet)
            continue;
        // A matching app set is both collected and searched further, so nested app sets that share
        // the ID are all collected.
        if (project->ID == AAppSetID)
            AResult.append(project);
        CollectAppSets(project->AppSets, AAppSetID, ADepth + 1, AResult);
    }
}

// How one operation reads its answer: the envelope goes to OnEnvelope; a transport failure
// or a malformed answer (not a JSON object, or a "code" that is no integer) goes to
// OnFailure (which the operation has bound to its caller's failure callback and message).
struct TAnswerRoute {
    // The operation name only labels the log line of a malformed answer.
    const char *Operation;
    std::function<void(const TEnvelope &)> OnEnvelope;
    std::function<void()> OnFailure;
};

// Which envelope codes of an operation are refusals, for the model's failure record (the
// operation itself decides what its callers hear).
enum TRefusalRule {
    rrOrdinary,    // every code but 0
    rrCredentials, // every code but 0, and it refuses the credentials or the token
    rrTaskState,   // every code but 0 (running) and 2 (finished)
    rrUpdateCheck, // every code but 0 (no update) and 1 (an update)
    rrNever        // the answer is read as a yes or a no
};

// Examples: under rrTaskState code 2 is no refusal but 3 is; under rrUpdateCheck code 1 is no
// refusal; rrCredentials treats codes like rrOrdinary and differs only in the failure kind chosen
// by RefusalFailure.
bool IsRefusal(TRefusalRule ARule, int ACode)
{
    switch (ARule) {
    case rrTaskState:
        return ACode != 0 && ACode != 2;
    case rrUpdateCheck:
        return ACode != 0 && ACode != 1;
    case rrNever:
        return false;
    case rrOrdinary:
    case rrCredentials:
        break;
    }
    return ACode != 0;
}

TBrevinFailure TransportFailure(const THttpFailure &AFailure)
{
    TBrevinFailure failure;
    // The transport's own message is kept as the cause.
    failure.Cause = AFailure.Message;
    switch (AFailure.Kind) {
    case hfTimeout:
        failure.Kind = TBrevinFailure::bfTimeout;
        break;
    case hfTls:
        failure.Kind = TBrevinFailure::bfTls;
        break;
    case hfStatus:
        failure.HttpStatus = AFailure.StatusCode;
        // HTTP status 401 is the only status read as an authentication failure; any other status
        // is a service failure.
        failure.Kind =
            AFailure.StatusCode == 401 ? TBrevinFailure::bfAuth : TBrevinFailure::bfService;
        break;
    case hfAnswer:
        failure.Kind = TBrevinFailure::bfService;
        break;
    case hfLocal:
        failure.Kind = TBrevinFailure::bfLocal;
        break;
    case hfNone:
    case hfNetwork:
    // No failure kind and a cancelled request both count as network failures.
    case hfCanceled:
        failure.Kind = TBrevinFailure::bfNetwork;
        break;
    }
    return failure;
}

TBrevinFailure RefusalFailure(TRefusalRule ARule, const TEnvelope &AEnvelope)
{
    TBrevinFailure failure;
    // Example: under rrCredentials a code of 7 is recorded as bfAuth; under any other rule only
    // code 401 is.
    failure.Kind = ARule == rrCredentials || AEnvelope.Code == 401 ? TBrevinFailure::bfAuth
                                                                   : TBrevinFailure::bfService;
    failure.Cause = AEnvelope.Message;
    failure.Code = AEnvelope.Code;
    return failure;
}

TBrevinFailure MalformedAnswerFailure()
{
    TBrevinFailure failure;
    failure.Kind = TBrevinFailure::bfService;
    // Neither a code nor the answer text is recorded for a malformed answer.
    failure.Cause = QStringLiteral("the answer is not a JSON object");
    return failure;
}

void LogMalformedAnswer(const char *AOperation, const QString &AText)
{
    // The answer itself is not logged: it may carry a token.
    TLogger::GetInstance()->Error(
        QStringLiteral(
            "TBrevinModel.%1 the answer is not a JSON object with an integer code (%2 characters).")
            .arg(QLatin1String(AOperation))
            .arg(AText.size()));
}

void Route(TBrevinModel *AModel, THttpRequest *ARequest, TAnswerRoute ARoute,
           TRefusalRule ARule = rrOrdinary)
{
    // The route is moved into one shared object so that the success and failure lambdas both use
    // it, and it outlives Route's return for as long as the request keeps its callbacks.
    auto route = std::make_shared<TAnswerRoute>(std::move(ARoute));
    ARequest->SetSuccessProc([AModel, route, ARule](const QString &AText) {
        // A malformed answer is logged and recorded, then only OnFailure runs; OnEnvelope never
        // sees it.
        std::optional<TEnvelope> envelope = BrevinAnswers::ReadEnvelope(AText);
        if (!envelope) {
            LogMalformedAnswer(route->Operation, AText);
            AModel->RecordFailure(MalformedAnswerFailure());
            route->OnFailure();
            return;
        }
        // A refusal is recorded but still handed to OnEnvelope, so each operation reads the
        // refusal from Code and decides what its caller hears.
        if (IsRefusal(ARule, envelope->Code))
            AModel->RecordFailure(RefusalFailure(ARule, *envelope));
        route->OnEnvelope(*envelope);
    });
    // The request lives until its failure callback has returned.
    ARequest->SetFailProc([AModel, route, ARequest](THttpError) {
        // The failure kind comes from the request's own failure record; the THttpError argument is
        // not read.
        AModel->RecordFailure(TransportFailure(ARequest->Failure()));
        route->OnFailure();
    });
}

} // namespace

// ---- The model ------------------------------------------------------------------------------

TBrevinModel::TBrevinModel(QObject *AOwner) : QObject(AOwner), FConfig(TBrevinServiceConfig::Load())
{
    // The default constructor loads the configuration itself and takes the language from the
    // language manager.
    Init(std::nullopt);
}

TBrevinModel::TBrevinModel(const TBrevinServiceConfig &AConfig, std::optional<bool> AChinese,
                           QObject *AOwner)
    : QObject(AOwner), FConfig(AConfig)
{
    Init(AChinese);
}

TBrevinModel::~TBrevinModel() = default;

TBrevinFailure TBrevinModel::LastFailure() const
{
    // The copy is made under the same mutex that RecordFailure takes, and a copy is returned, so
    // the caller never holds a reference into the guarded record.
    QMutexLocker lock(&FFailureLock);
    return FLastFailure;
}

void TBrevinModel::RecordFailure(TBrevinFailure AFailure)
{
    QMutexLocker lock(&FFailureLock);
    // Each record's serial is one above the previous one, so a caller that compares serials can
    // tell a new failure apart even when its kind and cause repeat.
    AFailure.Serial = FLastFailure.Serial + 1;
    FLastFailure = std::move(AFailure);
}

void TBrevinModel::Init(std::optional<bool> AChinese)
{
    // An explicit AChinese wins; otherwise the model is Chinese exactly when the current locale is
    // vslChinese.
    FChinese = AChinese ? *AChinese : GetLanguageManager()->CurrentLocale() == vslChinese;
    // An empty secret leaves the shared request setting as it was.
    if (!FConfig.SignSecret.isEmpty())
        HttpRequestSetting()->SetSignatureSecret(FConfig.SignSecret);
    FToken.clear();
    FCurrentProject = TBrevinMpProject::Create();
    FCurrentPrototype = TBrevinPrototype::Create();
    // The public origins are applied first and unconditionally, so FLarkURL, which only the public
    // branch sets, exists even under a private deployment; a configured private address then
    // overwrites the rest.
    InitServiceURLs(QString());
    if (!FConfig.PrivateApi.isEmpty())
        InitServiceURLs(FConfig.PrivateApi);
}

void TBrevinModel::InitServiceURLs(const QString &AAddress)
{
    QString address = AAddress.trimmed();
    // Trailing slashes are stripped one by one, so "host//" becomes "host" and every path appended
    // below starts with a single "/".
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);

    if (address.isEmpty()) {
        const TBrevinServiceConfig::TServiceOrigins &service =
            FChinese ? FConfig.Chinese : FConfig.International;
        // The base ends in "/v1/", so Build's paths join as ".../v1/user/signin" and similar.
        FEndpoints.Build(service.Api + QStringLiteral("/v1/"));
        FWebSite = service.Web;
        FHomepage = service.Site + QStringLiteral("/brevin?home=1");
        FSupportURL = FWebSite + QStringLiteral("/support");
        // The Chinese and international services differ only in the register link's query and the
        // tutorial page.
        if (FChinese) {
            FRegisterURL = service.Account + QStringLiteral("/signup?next=") + FWebSite +
                           QStringLiteral("/app?hmsr=brevin-axure");
            FTutorialURL = service.Help + QStringLiteral("/p/234");
        } else {
            FRegisterURL = service.Account + QStringLiteral("/signup?next=") + FWebSite +
                           QStringLiteral("/app");
            FTutorialURL = service.Help + QStringLiteral("/p/323");
        }
        FForgotPasswordURL = service.Account + QStringLiteral("/forgotpassword?next=") + FWebSite +
                             QStringLiteral("/app");
        FSupportEmail = service.Mail;
        // The browser sign-in page; the login view appends its plugin code to "state".
        FLarkURL = FConfig.LarkOrigin +
                   QStringLiteral("/connect/qrconnect/page/sso/?redirect_uri=") +
                   EncodeQueryValue(FConfig.Chinese.Account + QStringLiteral("/lark")) +
                   QStringLiteral("&app_id=") + EncodeQueryValue(FConfig.LarkAppID) +
                   QStringLiteral("&state=pluginCode_");
        // Returning here keeps the public branch from touching FSSOURL, which keeps any value set
        // earlier.
        return;
    }

    // A private deployment derives every address from the one given, and its support mail comes
    // from the Chinese configuration.
    FEndpoints.Build(address + QLatin1String(BrevinClient::PrivateApiPath));
    FWebSite = address;
    FHomepage = address;
    FSupportURL = address + QStringLiteral("/support");
    FRegisterURL = address + QStringLiteral("/signup?/next=/app");
    FForgotPasswordURL = address + QStringLiteral("/forgotpassword?/next=/app");
    FTutorialURL = address + QStringLiteral("/help/p/234");
    FSupportEmail = FConfig.Chinese.Mail;
    // The address ends in "plugCode=" so the plug-in code can be appended directly.
    FSSOURL = address + QStringLiteral("/signin?next=axure&plugCode=");
}

void TBrevinModel::SetPrivateDeploymentApi(const QString &AAddress)
{
    // The address is saved in the options before the URLs are rebuilt; an address that is empty
    // after trimming restores the public defaults.
    Options()->BrevinData()->SetPrivateAddress(AAddress);
    InitServiceURLs(AAddress);
}

void TBrevinModel::SetCurrentProject(const TBrevinMpProjectPtr &Value)
{
    // A null value is replaced by a fresh empty project, so FCurrentProject is never null;
    // SetCurrentPrototype keeps the same rule.
    FCurrentProject = Value ? Value : TBrevinMpProject::Create();
}

void TBrevinModel::SetCurrentPrototype(const TBrevinPrototypePtr &Value)
{
    FCurrentPrototype = Value ? Value : TBrevinPrototype::Create();
}

void TBrevinModel::AddAppSetProject(const TBrevinMpProjectPtr &AProject, const QString &AAppSetID)
{
    if (!AProject)
        return;
    // Find every matching app set first, so that inserting cannot disturb the walk.
    QList<TBrevinMpProjectPtr> appSets;
    // Every app set with the ID, at any depth, gets the project at the front of its children; when
    // none match, nothing changes.
    CollectAppSets(FProjectList, AAppSetID, 0, appSets);
    for (const TBrevinMpProjectPtr &appSet : appSets)
        appSet->AppSets.prepend(AProject);
}

TBrevinMpProjectPtr TBrevinModel::FindProject(const QString &AID) const
{
    return FindInTree(FProjectList, AID, 0);
}

TBrevinPrototypePtr TBrevinModel::FindPrototype(const QString &AID) const
{
    TBrevinPrototypePtr result;
    // The loop does not stop at the first hit, so the last matching prototype wins, and the result
    // is nullptr when none matches.
    for (const TBrevinPrototypePtr &prototype : FPrototypeList)
        if (prototype && prototype->ID == AID)
            result = prototype;
    return result;
}

// ---- Request building -----------------------------------------------------------------------

namespace
{

struct TRequestShape {
    THttpMethod Method = HmGET;
    TSignatureMode Signature = smNone;
    TBodyType Body = btFormUrlencoded;
    TRequestMode Mode = dmAsynchronous;
    std::optional<QString> Token; // "Authorization: Bearer <token>" when given
    bool AppHeaderFirst = false;  // the application header before "Authorization"
    int ReadTimeout = 0;          // 0: the request's default
};

} // namespace

// A read timeout bounded by the model's cap.
static int CappedReadTimeout(const TBrevinModel *AModel, int AMSec)
{
    // Example with a cap of 30000: 0 or 60000 becomes 30000 and 10000 stays 10000; with a cap of 0
    // the value passes unchanged.
    const int cap = AModel->ReadTimeoutCap();
    return cap > 0 && (AMSec <= 0 || AMSec > cap) ? cap : AMSec;
}

static THttpRequest *NewRequest(TBrevinModel *AOwner, const QString &AURL,
                                const TRequestShape &AShape,
                                const QList<QPair<QString, QString>> &AParameters,
                                const QList<QPair<QString, QString>> &AFormFields)
{
    auto *request = new THttpRequest(AURL);
    const QString appHeader = QLatin1String(BrevinClient::AppHeaderName);
    // With AppHeaderFirst the application header goes before Authorization, otherwise after it;
    // without a token only the application header is added.
    if (AShape.AppHeaderFirst)
        request->AddHeader(appHeader, BrevinClient::AppHeaderValue());
    if (AShape.Token)
        request->AddHeader(QStringLiteral("Authorization"), Bearer(*AShape.Token));
    if (!AShape.AppHeaderFirst)
        request->AddHeader(appHeader, BrevinClient::AppHeaderValue());
    for (const auto &parameter : AParameters)
        request->AddParameter(parameter.first, parameter.second);
    for (const auto &field : AFormFields)
        request->AddFormHeader(field.first, field.second, FhText);
    request->SetMethod(AShape.Method);
    request->SetSignatureMode(AShape.Signature);
    request->SetBodyType(AShape.Body);
    request->SetRequestMode(AShape.Mode);
    // The shape's timeout is used when positive, otherwise the request's default, and either is
    // then capped.
    request->SetReadTimeout(CappedReadTimeout(
        AOwner, AShape.ReadTimeout > 0 ? AShape.ReadTimeout : request->ReadTimeout()));
    request->AddFreeNotifySelf(AOwner);
    return request;
}

// ---- Account operations ---------------------------------------------------------------------

void TBrevinModel::SignIn(const QString &AEmail, const QString &APassword,
                          TBrevinUserInfoProc ASuccess, TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Method = HmPOST;
    THttpRequest *request =
        NewRequest(this, FEndpoints.LoginURL, shape, {},
                   {{QStringLiteral("email"), AEmail}, {QStringLiteral("password"), APassword}});
    Route(this, request,
          {"SignIn",
           [this, ASuccess, AFail](const TEnvelope &AEnvelope) {
               // A refusal passes the service's message to AFail; a transport failure or malformed
               // answer passes the localised sign-in error instead.
               if (AEnvelope.Code != 0)
                   return CallText(AFail, AEnvelope.Message);
               const BrevinAnswers::TSignInAnswer answer = BrevinAnswers::ReadSignIn(AEnvelope);
               // The token comes from the answer, and the user info carries FToken as it stands
               // after SetToken.
               SetToken(answer.Token);
               if (ASuccess)
                   ASuccess(TBrevinUserInfo{answer.UserID, FToken, answer.DefaultBrevinTeamID});
           },
           [AFail] { CallText(AFail, LocalisedText(msgLoginError)); }},
          rrCredentials);
    request->Start();
}

void TBrevinModel::GetUserInfoByToken(const QString &AToken, TBrevinUserInfoProc ASucceed,
                                      TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Token = AToken;
    THttpRequest *request = NewRequest(this, FEndpoints.GetUserInfoURL, shape, {}, {});
    Route(this, request,
          {"GetUserInfoByToken",
           [this, AToken, ASucceed, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return CallText(AFail, AEnvelope.Message);
               const BrevinAnswers::TSignInAnswer answer = BrevinAnswers::ReadSignIn(AEnvelope);
               // The token that was checked is kept; any token in the answer is not used.
               SetToken(AToken);
               if (ASucceed)
                   ASucceed(TBrevinUserInfo{answer.UserID, AToken, answer.DefaultBrevinTeamID});
           },
           [AFail] { CallText(AFail, LocalisedText(msgLoginError)); }},
          rrCredentials);
    request->Start();
}

void TBrevinModel::GetQRCode(TQRCodeProc ASuccess, TBrevinProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    // shape.Token is always set here, so the Authorization header carries whatever FToken holds at
    // call time.
    shape.Token = FToken;
    THttpRequest *request = NewRequest(this, FEndpoints.GetQRCodeURL, shape, {}, {});
    Route(this, request,
          {"GetQRCode",
           [ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return Call(AFail);
               const BrevinAnswers::TQRCodeAnswer answer = BrevinAnswers::ReadQRCode(AEnvelope);
               if (ASuccess)
                   ASuccess(answer.Ticket, answer.QRCodeURL);
           },
           [AFail] { Call(AFail); }});
    request->Start();
}

void TBrevinModel::DownloadQRCode(const QString &AURL, TQRCodePictureProc ASuccess,
                                  TBrevinProc AFail)
{
    // The QR picture is fetched into memory with browser-like Accept and User-Agent headers plus
    // the application header.
    auto *download = new TMemoryDownload(AURL);
    download->AddHeader(
        QStringLiteral("Accept"),
        QStringLiteral(
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"));
    download->AddHeader(QStringLiteral("User-Agent"), DefaultUserAgent());
    download->AddHeader(QLatin1String(BrevinClient::AppHeaderName), BrevinClient::AppHeaderValue());
    // The raw bytes go to ASuccess as they are: no envelope is read, and neither success nor
    // failure of this download is recorded in the last failure.
    download->SetOnCompleteProc([download, ASuccess] {
        if (ASuccess)
            ASuccess(download->Data());
    });
    download->SetReadTimeout(CappedReadTimeout(this, download->ReadTimeout()));
    download->SetOnFailedProc([AFail] { Call(AFail); });
    download->AddFreeNotifySelf(this);
    download->Start();
}

void TBrevinModel::CheckWeChatLogin(const QString &ATicket, TUserInfoProc ASuccess,
                                    TBrevinProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    // No token is sent; the ticket from GetQRCode goes as a signed parameter.
    THttpRequest *request = NewRequest(this, FEndpoints.CheckWeChatLoginURL, shape,
                                       {{QStringLiteral("ticket"), ATicket}}, {});
    Route(this, request,
          {"CheckWeChatLogin",
           [this, ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return Call(AFail);
               const BrevinAnswers::TExternalLoginAnswer answer =
                   BrevinAnswers::ReadWeChatLogin(AEnvelope);
               if (!answer.Confirmed)
                   return; // not yet scanned and confirmed: the caller polls again
               SetToken(answer.Token);
               if (ASuccess)
                   ASuccess(TUserInfo(answer.Email, QString(), answer.Token));
           },
           [AFail] { Call(AFail); }});
    request->Start();
}

void TBrevinModel::CheckLarkLogin(const QString &ACode, TUserInfoProc ASuccess, TBrevinProc AFail)
{
    // The code is appended to the address as "pluginCode"; CheckSSOLogin uses "plugCode" with the
    // same shared handling.
    CheckCodeLogin("CheckLarkLogin",
                   FEndpoints.CheckLarkLoginURL + QStringLiteral("?pluginCode=") + ACode,
                   std::move(ASuccess), std::move(AFail));
}

void TBrevinModel::CheckCodeLogin(const char *AName, const QString &AURL, TUserInfoProc ASuccess,
                                  TBrevinProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    THttpRequest *request = NewRequest(this, AURL, shape, {}, {});
    Route(this, request,
          {AName,
           [this, ASuccess, AFail](const TEnvelope &AEnvelope) {
               // Unlike the WeChat check, a code of 0 always counts as a confirmed sign-in, and
               // the answer's token is stored.
               if (AEnvelope.Code != 0)
                   return Call(AFail);
               const BrevinAnswers::TExternalLoginAnswer answer =
                   BrevinAnswers::ReadCodeLogin(AEnvelope);
               SetToken(answer.Token);
               if (ASuccess)
                   ASuccess(TUserInfo(answer.Email, QString(), answer.Token));
           },
           [AFail] { Call(AFail); }});
    request->Start();
}

void TBrevinModel::CheckSSOURL(const QString &Address, TBrevinProc ASuccess, TBrevinProc AFailed)
{
    TRequestShape shape;
    shape.Body = btFormData; // no form fields: no body
    THttpRequest *request =
        NewRequest(this, Address + QStringLiteral("/apiforapp/v1/utils/foo"), shape, {}, {});
    Route(this, request,
          {"CheckSSOURL",
           [ASuccess, AFailed](const TEnvelope &AEnvelope) {
               // Under rrNever a non-zero code is not recorded as a failure; ReadSSOURL alone
               // decides between the two callbacks.
               if (BrevinAnswers::ReadSSOURL(AEnvelope))
                   Call(ASuccess);
               else
                   Call(AFailed);
           },
           [AFailed] { Call(AFailed); }},
          rrNever);
    request->Start();
}

void TBrevinModel::CheckSSOLogin(const QString &ACode, TUserInfoProc ASuccess, TBrevinProc AFail)
{
    CheckCodeLogin("CheckSSOLogin",
                   FEndpoints.CheckSSOLoginURL + QStringLiteral("?plugCode=") + ACode,
                   std::move(ASuccess), std::move(AFail));
}

void TBrevinModel::CheckSSOToken(const QString &AToken, TBrevinProc ASuccess, TBrevinProc AFail)
{
    TRequestShape shape;
    shape.Body = btFormData; // no form fields: no body
    shape.Token = AToken;
    // This request is the one that puts the application header before Authorization.
    shape.AppHeaderFirst = true;
    THttpRequest *request = NewRequest(this, FEndpoints.CheckSSOTokenURL, shape, {}, {});
    Route(this, request,
          {"CheckSSOToken",
           [this, AToken, ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return Call(AFail);
               // On success the checked token becomes the model's token.
               SetToken(AToken);
               Call(ASuccess);
           },
           [AFail] { Call(AFail); }},
          rrCredentials);
    request->Start();
}

// ---- Teams, projects, prototypes ------------------------------------------------------------

void TBrevinModel::ApplyLoadedTeams(const QList<TTeam> &ATeams)
{
    // An empty list also clears the current team, so no team from an earlier load survives.
    FTeamList = ATeams;
    if (FTeamList.isEmpty()) {
        FCurrentTeam.Clear();
        return;
    }
    FCurrentTeam = FTeamList.first();
    // The first team is the default; a remembered ID then picks the last team that matches it, and
    // a remembered team missing from the list leaves the first one.
    const QString remembered = Options()->Team()->TeamID;
    if (remembered.isEmpty())
        return;
    for (const TTeam &team : FTeamList)
        if (team.ID == remembered)
            FCurrentTeam = team;
}

void TBrevinModel::LoadTeams(TTeamListProc ASuccessd, TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request = NewRequest(this, FEndpoints.LoadTeamsURL, shape, {}, {});
    Route(this, request,
          {"LoadTeams",
           [this, ASuccessd, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0) {
                   ApplyLoadedTeams({}); // no list, so no current team either
                   return CallText(AFail, AEnvelope.Message);
               }
               ApplyLoadedTeams(BrevinAnswers::ReadTeams(AEnvelope));
               if (ASuccessd)
                   ASuccessd(FTeamList);
           },
           [AFail] { CallText(AFail, LocalisedText(msgTeamGetTeamInfoFailedHint)); }});
    request->Start();
}

void TBrevinModel::ApplyLoadedProjects(TBrevinMpProjectList AProjects)
{
    // Addresses of every project in the old tree, app sets' children included; they are only
    // compared below and never followed.
    QSet<const TBrevinMpProject *> freed;
    CollectTree(FProjectList, freed);
    FProjectList = std::move(AProjects);

    const QString remembered = Options()->Project()->ProjectID;
    // Without a remembered ID, FCurrentProject keeps its value and the next check decides; with
    // one, FindProject gives nullptr when the new tree lacks it.
    if (!remembered.isEmpty())
        FCurrentProject = FindProject(remembered);
    // Example: the remembered "p1" is missing from the new list, so FindProject gives nullptr and
    // a fresh empty project is set; a current project taken from the old tree is replaced
    // likewise, so the selection never points into a replaced list.
    if (!FCurrentProject || freed.contains(FCurrentProject.get()))
        FCurrentProject = TBrevinMpProject::Create();
}

void TBrevinModel::LoadProjects(const QString &ATeamID, TProjectListProc ASuccess,
                                TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request =
        NewRequest(this, Format(FEndpoints.LoadProjectsURL, ATeamID), shape,
                   {{QStringLiteral("needAppSet"), QStringLiteral("true")}}, {});
    Route(this, request,
          {"LoadProjects",
           [this, ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0) {
                   // A refusal leaves an empty list, so the current project also falls back to an
                   // empty one.
                   ApplyLoadedProjects({});
                   return CallText(AFail, AEnvelope.Message);
               }
               ApplyLoadedProjects(BrevinAnswers::ReadProjects(AEnvelope));
               if (ASuccess)
                   ASuccess(FProjectList);
           },
           [AFail] { CallText(AFail, LocalisedText(msgTeamGetProjectInfoFailedHint)); }});
    request->Start();
}

void TBrevinModel::ApplyLoadedPrototypes(TBrevinPrototypeList APrototypes)
{
    QSet<const TBrevinPrototype *> freed;
    // Prototypes form a flat list, so only its top-level entries are collected.
    for (const TBrevinPrototypePtr &prototype : FPrototypeList)
        freed.insert(prototype.get());
    FPrototypeList = std::move(APrototypes);

    const QString remembered = Options()->Project()->PrototypeID;
    if (!remembered.isEmpty())
        FCurrentPrototype = FindPrototype(remembered);
    if (!FCurrentPrototype || freed.contains(FCurrentPrototype.get()))
        FCurrentPrototype = TBrevinPrototype::Create();
}

void TBrevinModel::LoadPrototypes(const QString &AProjectID, TPrototypeListProc ASuccess,
                                  TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request =
        NewRequest(this, Format(FEndpoints.LoadPrototypeURL, AProjectID), shape, {}, {});
    Route(this, request,
          {"LoadPrototypes",
           [this, ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0) {
                   ApplyLoadedPrototypes({});
                   return CallText(AFail, AEnvelope.Message);
               }
               ApplyLoadedPrototypes(BrevinAnswers::ReadPrototypes(AEnvelope));
               if (ASuccess)
                   ASuccess(FPrototypeList);
           },
           [AFail] { CallText(AFail, LocalisedText(msgTeamGetProjectInfoFailedHint)); }});
    request->Start();
}

void TBrevinModel::CreateProject(const QString &AName, const QString &AType, const QString &ATeamID,
                                 const QString &AVisibility, const QString &AppSetID,
                                 TBrevinTextProc ASuccess, TBrevinTextProc AFail)
{
    // AType and AVisibility are not sent; the visibility field is always "private".
    Q_UNUSED(AType);
    Q_UNUSED(AVisibility);
    TRequestShape shape;
    shape.Method = HmPut;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request = NewRequest(this, FEndpoints.CreateProjectURL, shape, {},
                                       {{QStringLiteral("name"), AName},
                                        {QStringLiteral("teamID"), ATeamID},
                                        {QStringLiteral("appSetID"), AppSetID},
                                        {QStringLiteral("visibility"), QStringLiteral("private")}});
    Route(this, request,
          {"CreateProject",
           [ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return CallText(AFail, AEnvelope.Message);
               // ASuccess receives the created "_id", which is empty when the answer has none.
               CallText(ASuccess, BrevinAnswers::ReadCreatedID(AEnvelope));
           },
           [AFail] { CallText(AFail, LocalisedText(msgCreateProjectFailed)); }});
    request->Start();
}

void TBrevinModel::CreatePrototype(const QString &AName, const QString &AProjectID,
                                   TBrevinTextProc ASuccess, TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Method = HmPut;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request = NewRequest(this, Format(FEndpoints.CreatePrototypeURL, AProjectID),
                                       shape, {}, {{QStringLiteral("name"), AName}});
    Route(this, request,
          {"CreatePrototype",
           [ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return CallText(AFail, AEnvelope.Message);
               CallText(ASuccess, BrevinAnswers::ReadCreatedID(AEnvelope));
           },
           [AFail] { CallText(AFail, LocalisedText(msgCreateProjectFailed)); }});
    request->Start();
}

// ---- Upload, task polling, update -----------------------------------------------------------

void TBrevinModel::CheckPageHash(const QString &AProjectID, const QString &APrototypeID,
                                 const QString &ABaseHash, const QString &APageHash,
                                 TCheckPageHashProc ASucceed, TBrevinTextProc AFailed)
{
    TRequestShape shape;
    shape.Method = HmPut;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    // The check runs in the synchronous request mode with the check timeout, which the model's cap
    // can still lower.
    shape.Mode = dmSynchronize;
    shape.ReadTimeout = BrevinClient::CheckReadTimeout;
    THttpRequest *request =
        NewRequest(this, Format(FEndpoints.CheckPageHashURL, AProjectID, APrototypeID), shape, {},
                   {{QStringLiteral("basedClientHash"), ABaseHash},
                    {QStringLiteral("pageClientHash"), APageHash}});
    Route(this, request,
          {"CheckPageHash",
           [ASucceed, AFailed](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return CallText(AFailed, AEnvelope.Message);
               if (ASucceed)
                   ASucceed(BrevinAnswers::ReadUploadMode(AEnvelope));
           },
           [AFailed] { CallText(AFailed, LocalisedText(msgCheckUpdateFailed)); }});
    request->Start();
}

static void StartUpload(TBrevinModel *AOwner, const QString &AURL, const QString &AToken,
                        const QList<QPair<QString, QString>> &ATextFields, const QString &AFileName,
                        TBrevinTextProc ASucceed, TDownloadProgress AProgress, TBrevinProc AFailed)
{
    // The upload always carries a Bearer header and the application header, then the "file" part,
    // then the text fields in list order.
    auto *upload = new TFileUploader(AURL);
    upload->AddHeader(QStringLiteral("Authorization"), Bearer(AToken));
    upload->AddHeader(QLatin1String(BrevinClient::AppHeaderName), BrevinClient::AppHeaderValue());
    upload->AddFormHeader(QStringLiteral("file"), AFileName, FhFile);
    for (const auto &field : ATextFields)
        upload->AddFormHeader(field.first, field.second, FhText);
    // The upload timeout is capped like every other request's.
    upload->SetReadTimeout(CappedReadTimeout(AOwner, BrevinClient::UploadReadTimeout));
    if (AProgress)
        upload->SetOnProgressProc([AProgress](int APercent) { AProgress(APercent); });
    upload->SetOnCompleteProc([AOwner, upload, ASucceed] {
        // The caller reads the answer; the failure record needs to know whether it refused.
        const QString response = upload->Response();
        // For the record only, success means what ReadUploadAnswer accepts; a refusal is recorded
        // with the envelope's code and message, and an answer without an integer code as
        // malformed.
        if (const std::optional<TEnvelope> envelope = BrevinAnswers::ReadEnvelope(response)) {
            if (!BrevinAnswers::ReadUploadAnswer(response).Succeeded)
                AOwner->RecordFailure(RefusalFailure(rrOrdinary, *envelope));
        } else {
            AOwner->RecordFailure(MalformedAnswerFailure());
        }
        // ASucceed receives the raw text even for refusals and malformed answers, so the caller
        // has to read it with ReadUploadAnswer.
        CallText(ASucceed, response);
    });
    upload->SetOnFailedProc([AOwner, upload, AFailed] {
        // Transport failures are recorded, and AFailed is called without any text.
        AOwner->RecordFailure(TransportFailure(upload->Failure()));
        Call(AFailed);
    });
    upload->AddFreeNotifySelf(AOwner);
    upload->Start();
}

void TBrevinModel::UploadZip(const QString &AProjectID, const QString &APrototypeID,
                             const QString &ABaseHash, const QString &APageHash,
                             const QString &AFileName, const QString &ADeletePages,
                             bool AIsPartialUpdate, TBrevinTextProc ASucceed,
                             TDownloadProgress AProgress, TBrevinProc AFailed)
{
    QList<QPair<QString, QString>> fields;
    // basedClientHash and deleteFiles are sent only when non-empty, isPartialUpdate only when
    // true, and pageClientHash always, last.
    if (!ABaseHash.isEmpty())
        fields.append({QStringLiteral("basedClientHash"), ABaseHash});
    if (!ADeletePages.isEmpty())
        fields.append({QStringLiteral("deleteFiles"), ADeletePages});
    if (AIsPartialUpdate)
        fields.append({QStringLiteral("isPartialUpdate"), QStringLiteral("true")});
    fields.append({QStringLiteral("pageClientHash"), APageHash});
    StartUpload(this, Format(FEndpoints.UploadZipURL, AProjectID, APrototypeID), FToken, fields,
                AFileName, std::move(ASucceed), std::move(AProgress), std::move(AFailed));
}

void TBrevinModel::UploadProject(const QString &AAppID, const QString &APrototypeID,
                                 const QString &AFileName, const QString &AClientHash,
                                 TBrevinTextProc ASuccess, TDownloadProgress AProgress,
                                 TBrevinProc AFail)
{
    // This upload sends one text field, clientHash, besides the file.
    StartUpload(this, Format(FEndpoints.UploadProjectURL, AAppID, APrototypeID), FToken,
                {{QStringLiteral("clientHash"), AClientHash}}, AFileName, std::move(ASuccess),
                std::move(AProgress), std::move(AFail));
}

void TBrevinModel::CheckUploadZipTask(const QString &AProjectID, const QString &taskKey,
                                      TCheckUploadZipTaskProc ASucceed, TBrevinTextProc AFailed)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request = NewRequest(this, Format(FEndpoints.CheckUploadZipTaskURL, AProjectID),
                                       shape, {{QStringLiteral("taskKey"), taskKey}}, {});
    Route(this, request,
          {"CheckUploadZipTask",
           [ASucceed, AFailed](const TEnvelope &AEnvelope) {
               // Codes 0 and 2 become task states; any other code reaches AFailed with the
               // service's message, and rrTaskState keeps running and finished out of the failure
               // record.
               const std::optional<TCheckUploadZipTaskType> state =
                   BrevinAnswers::ReadTaskState(AEnvelope);
               if (!state)
                   return CallText(AFailed, AEnvelope.Message);
               if (ASucceed)
                   ASucceed(*state);
           },
           [AFailed] { CallText(AFailed, LocalisedText(msgCheckUpdateFailed)); }},
          rrTaskState);
    request->Start();
}

void TBrevinModel::CheckPluginUpdate(TPluginUpdateProc ASuccessProc, TBrevinTextProc AFailProc)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    THttpRequest *request =
        NewRequest(this, FEndpoints.CheckPluginUpdate, shape,
                   {{QStringLiteral("name"), QLatin1String(BrevinClient::PluginName)},
                    {QStringLiteral("version"), QLatin1String(BrevinClient::PluginVersion)},
                    {QStringLiteral("platform"), GetPlatformName()}},
                   {});
    Route(this, request,
          {"CheckPluginUpdate",
           [this, ASuccessProc, AFailProc](const TEnvelope &AEnvelope) {
               // Code 0 means no update and code 1 means an update; both count as answers, not
               // refusals.
               const std::optional<BrevinAnswers::TPluginUpdateAnswer> answer =
                   BrevinAnswers::ReadPluginUpdate(AEnvelope);
               if (!answer)
                   return CallText(AFailProc, AEnvelope.Message);
               // The offered version is stored before the callback runs, so it is already current
               // inside the callback.
               FOfferedVersion = answer->Version;
               if (ASuccessProc)
                   ASuccessProc(answer->UpdateType, answer->Text);
           },
           [AFailProc] { CallText(AFailProc, LocalisedText(msgCheckUpdateFailed)); }},
          rrUpdateCheck);
    request->Start();
}

void TBrevinModel::CheckShouldUpdate(const QString &AAppID, const QString &APrototypeID,
                                     const QString &AClientHash, TBooleanProc ASuccess,
                                     TBrevinTextProc AFail)
{
    TRequestShape shape;
    shape.Signature = smSignParameter;
    shape.Token = FToken;
    // The synchronous request mode with the default timeout, capped.
    shape.Mode = dmSynchronize;
    THttpRequest *request =
        NewRequest(this, Format(FEndpoints.CheckShouldUpdateURL, AAppID, APrototypeID), shape,
                   {{QStringLiteral("clientHash"), AClientHash},
                    {QStringLiteral("source"), QStringLiteral("axure")}},
                   {});
    Route(this, request,
          {"CheckShouldUpdate",
           [ASuccess, AFail](const TEnvelope &AEnvelope) {
               if (AEnvelope.Code != 0)
                   return CallText(AFail, AEnvelope.Message);
               // "shouldUpdate" is read leniently: true, a non-zero number, or the text "true" or
               // "1".
               if (ASuccess)
                   ASuccess(BrevinAnswers::ReadShouldUpdate(AEnvelope));
           },
           [AFail] { CallText(AFail, LocalisedText(msgCheckUpdateFailed)); }});
    request->Start();
}

// ---- The instance ---------------------------------------------------------------------------

namespace
{
TBrevinModel *&ModelInstance()
{
    // The pointer lives in a function-local static and stays null until the first GetBrevinModel
    // call.
    static TBrevinModel *instance = nullptr;
    return instance;
}
} // namespace

TBrevinModel *GetBrevinModel()
{
    TBrevinModel *&instance = ModelInstance();
    // The first call builds the model with the default constructor, which loads the configuration.
    if (!instance)
        instance = new TBrevinModel();
    return instance;
}

void FreeBrevinModel()
{
    TBrevinModel *&instance = ModelInstance();
    // The pointer is reset after deletion, so a later GetBrevinModel builds a new model, and a
    // second FreeBrevinModel only deletes nullptr, which does nothing.
    delete instance;
    instance = nullptr;
}
