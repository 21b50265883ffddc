#pragma once

#include "Model/BrevinServiceConfig.h"
#include "Model/BrevinTypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace BrevinAnswers
{
struct TEnvelope;
}

// The client of the Brevin service (unit Model.Brevin). It knows every endpoint, holds the
// access token of the signed-in user and the lists and selections the views work with, and
// offers one operation per service call. An operation builds one request, starts it and
// returns; the answer arrives later through the callbacks passed in, on the user-interface
// thread (CheckShouldUpdate and CheckPageHash run synchronously on the calling thread).
//
// Requests are owned by the model: destroying it cancels every request in flight and none
// of their callbacks runs. Failure callbacks are optional; an absent one drops the failure.
// A malformed answer (not a JSON object, or one whose "code" is no integer) is logged and
// reported through the failure callback (with the operation's localised message where the
// callback takes a text); it never counts as a success.

// ---- Callback types -------------------------------------------------------------------------

using TBrevinProc = std::function<void()>;
using TBrevinTextProc = std::function<void(const QString &AText)>;
using TBrevinUserInfoProc = std::function<void(const TBrevinUserInfo &AUserInfo)>;
using TQRCodeProc = std::function<void(const QString &ATicket, const QString &AQRCodeURL)>;
using TQRCodePictureProc = std::function<void(const QByteArray &APicture)>;
// The record is the model's and lives only while the callback runs: copy what you keep.
using TUserInfoProc = std::function<void(const TUserInfo &AUserInfo)>;
using TTeamListProc = std::function<void(const QList<TTeam> &ATeams)>;
using TProjectListProc = std::function<void(const TBrevinMpProjectList &AProjects)>;
using TPrototypeListProc = std::function<void(const TBrevinPrototypeList &APrototypes)>;
using TCheckPageHashProc = std::function<void(TCheckPageHashType AMode)>;
using TCheckUploadZipTaskProc = std::function<void(TCheckUploadZipTaskType AState)>;
using TPluginUpdateProc = std::function<void(TPluginUpdateType AType, const QString &AText)>;
using TBooleanProc = std::function<void(bool AValue)>;
using TDownloadProgress = std::function<void(int APercent)>;

// Why the last failed operation of the model failed, beside the text its failure callback
// receives: the kind, the cause in plain words and the service's code. The failure callbacks
// keep their texts (localised for a transport failure); a caller that tells the user more,
// such as the headless publisher, reads this in or right after the callback.
struct TBrevinFailure {
    enum TKind {
        bfNone,
        bfNetwork, // no connection or a broken one (refused, name not found, reset)
        bfTimeout, // the service stayed silent longer than the request waits
        bfTls,     // the TLS handshake failed (a certificate that is not trusted, ...)
        bfAuth,    // the service refused the credentials or the token
        bfService, // the service answered with another refusal, an error status or garbage
        bfLocal    // the request could not be made here (a file to send cannot be read)
    };
    TKind Kind = bfNone;
    QString Cause;           // the transport's reason, or the service's message
    std::optional<int> Code; // the service's code of a refusal
    int HttpStatus = 0;      // the HTTP status of an error status
    quint64 Serial = 0;      // grows with every failure recorded by the model
};

// ---- Fixed values of the client -------------------------------------------------------------

namespace BrevinClient
{
inline constexpr const char *AppHeaderName = "X-VARNETTO-APP";
inline constexpr const char *PluginName = "brevin-for-axure";
// The program's version ("1.3.0"): the CMake project's, or BREVIN_VERSION at configure time
// (defined in the generated BrevinVersion.cpp).
extern const char PluginVersion[];
// The platform the application header names. The service knows this client by the one
// value "brevin-for-axure|<version>|windows" and refuses another platform, so every build
// sends it; the update check names the real platform instead (GetPlatformName).
inline constexpr const char *AppHeaderPlatform = "windows";
// "brevin-for-axure|1.3.0|windows", on every platform
QString AppHeaderValue();
// Read timeout of the two synchronous checks and of the uploads, in milliseconds.
inline constexpr int CheckReadTimeout = 180000;
inline constexpr int UploadReadTimeout = 600000;
// Path of the private-deployment API below the deployment's address.
inline constexpr const char *PrivateApiPath = "/apiforapp/v1/";
} // namespace BrevinClient

// Every endpoint: the API base followed by a fixed path; "%1", "%2" are filled by the
// operation with its arguments, in order.
struct TBrevinEndpoints {
    QString ApiBase;
    QString LoginURL;              // user/signin
    QString GetUserInfoURL;        // user/info
    QString CheckSSOTokenURL;      // user/info
    QString GetQRCodeURL;          // user/getQRCode
    QString CheckWeChatLoginURL;   // user/wx
    QString CheckLarkLoginURL;     // user/checkPluginInLarkLogin
    QString CheckSSOLoginURL;      // user/checkPlugLogin
    QString LoadTeamsURL;          // team
    QString LoadProjectsURL;       // app/allAppAndAppSet/%1
    QString LoadPrototypeURL;      // app/prototype/all/%1
    QString CreateProjectURL;      // app/
    QString CreatePrototypeURL;    // app/prototype/new-empty-axure/%1
    QString CheckShouldUpdateURL;  // app/prototype/shouldUpdate/%1/%2
    QString CheckPageHashURL;      // app/prototype/check-axure/%1/%2
    QString UploadZipURL;          // app/async/prototype/update-axure/%1/%2
    QString CheckUploadZipTaskURL; // app/async/prototype/get-axure/%1
    QString UploadProjectURL;      // app/prototype/update-axure/%1/%2
    QString CheckPluginUpdate;     // software/checkUpdateForBrevinPlugin
    QString FeedbackErrorURL;      // plugin/addLog

    // Every field set to AApiBase + its path.
    void Build(const QString &AApiBase);
};

class TBrevinModel : public QObject
{
    Q_OBJECT
public:
    // The service configuration is loaded (TBrevinServiceConfig::Load). With a private
    // deployment configured ("api", BREVIN_API) the model works against it, as after
    // SetPrivateDeploymentApi, without writing the options.
    explicit TBrevinModel(QObject *AOwner = nullptr);
    // The same with a given configuration and, when AChinese is given, the public service
    // chosen without asking the language manager (tests, tools).
    TBrevinModel(const TBrevinServiceConfig &AConfig, std::optional<bool> AChinese,
                 QObject *AOwner = nullptr);
    ~TBrevinModel() override;

    // ---- Addresses ----
    const TBrevinServiceConfig &Config() const { return FConfig; }
    const TBrevinEndpoints &Endpoints() const { return FEndpoints; }
    // Builds every address: an empty AAddress selects the public service chosen when the
    // model was created (Chinese or international); otherwise every address is derived
    // from the private deployment at AAddress (scheme, host and optional port).
    void InitServiceURLs(const QString &AAddress);
    // Stores AAddress as the options' private address and rebuilds the addresses from it.
    void SetPrivateDeploymentApi(const QString &AAddress);
    // True when the public addresses are the Chinese service's.
    bool IsChineseService() const { return FChinese; }

    QString WebSite() const { return FWebSite; }
    QString RegisterURL() const { return FRegisterURL; }
    QString ForgotPasswordURL() const { return FForgotPasswordURL; }
    QString TutorialURL() const { return FTutorialURL; }
    QString SSOURL() const { return FSSOURL; }
    QString LarkURL() const { return FLarkURL; }
    QString SupportURL() const { return FSupportURL; }
    QString SupportEmail() const { return FSupportEmail; }
    QString Homepage() const { return FHomepage; }
    QString FeedbackError() const { return FEndpoints.FeedbackErrorURL; }

    // ---- Token ----
    QString Token() const { return FToken; }
    // The longest silence, in milliseconds, that any service request waits through before it
    // fails; 0 (the default) keeps each request's own read timeout (see BrevinClient).
    int ReadTimeoutCap() const { return FReadTimeoutCap; }
    void SetReadTimeoutCap(int AMSec) { FReadTimeoutCap = AMSec > 0 ? AMSec : 0; }
    void SetToken(const QString &Value) { FToken = Value; }

    // ---- Failures ----
    // The last failure recorded by an operation (any thread; see TBrevinFailure). Kind
    // bfNone and Serial 0 before the first.
    TBrevinFailure LastFailure() const;
    // Records a failure: what the operations do right before their failure callback.
    void RecordFailure(TBrevinFailure AFailure);

    // ---- Lists and selections (user-interface thread) ----
    const QList<TTeam> &TeamList() const { return FTeamList; }
    TBrevinMpProjectList &ProjectList() { return FProjectList; }
    const TBrevinMpProjectList &ProjectList() const { return FProjectList; }
    TBrevinPrototypeList &PrototypeList() { return FPrototypeList; }
    const TBrevinPrototypeList &PrototypeList() const { return FPrototypeList; }
    TTeam CurrentTeam() const { return FCurrentTeam; }
    void SetCurrentTeam(const TTeam &Value) { FCurrentTeam = Value; }
    // Never null: an empty project / prototype stands for "none".
    TBrevinMpProjectPtr CurrentProject() const { return FCurrentProject; }
    void SetCurrentProject(const TBrevinMpProjectPtr &Value);
    TBrevinPrototypePtr CurrentPrototype() const { return FCurrentPrototype; }
    void SetCurrentPrototype(const TBrevinPrototypePtr &Value);
    TPreviewInfo CurrentPreview() const { return FCurrentPreview; }
    void SetCurrentPreview(const TPreviewInfo &Value) { FCurrentPreview = Value; }

    // Inserts AProject as first child of every app set of the tree whose ID is AAppSetID.
    void AddAppSetProject(const TBrevinMpProjectPtr &AProject, const QString &AAppSetID);
    // The plain project with that ID anywhere in the project tree, or null.
    TBrevinMpProjectPtr FindProject(const QString &AID) const;
    // The last listed prototype with that ID, or null.
    TBrevinPrototypePtr FindPrototype(const QString &AID) const;

    // ---- Account operations ----
    void SignIn(const QString &AEmail, const QString &APassword, TBrevinUserInfoProc ASuccess,
                TBrevinTextProc AFail = {});
    void GetUserInfoByToken(const QString &AToken, TBrevinUserInfoProc ASucceed,
                            TBrevinTextProc AFail = {});
    void GetQRCode(TQRCodeProc ASuccess, TBrevinProc AFail = {});
    void DownloadQRCode(const QString &AURL, TQRCodePictureProc ASuccess, TBrevinProc AFail = {});
    // Calls nothing at all while the code is not yet scanned and confirmed.
    void CheckWeChatLogin(const QString &ATicket, TUserInfoProc ASuccess, TBrevinProc AFail = {});
    void CheckLarkLogin(const QString &ACode, TUserInfoProc ASuccess, TBrevinProc AFail = {});
    void CheckSSOURL(const QString &Address, TBrevinProc ASuccess, TBrevinProc AFailed = {});
    void CheckSSOLogin(const QString &ACode, TUserInfoProc ASuccess, TBrevinProc AFail = {});
    void CheckSSOToken(const QString &AToken, TBrevinProc ASuccess, TBrevinProc AFail = {});

    // ---- Teams, projects, prototypes ----
    void LoadTeams(TTeamListProc ASuccessd, TBrevinTextProc AFail = {});
    void LoadProjects(const QString &ATeamID, TProjectListProc ASuccess,
                      TBrevinTextProc AFail = {});
    void LoadPrototypes(const QString &AProjectID, TPrototypeListProc ASuccess,
                        TBrevinTextProc AFail = {});
    // AType and AVisibility are accepted and not sent: the visibility sent is "private".
    void CreateProject(const QString &AName, const QString &AType, const QString &ATeamID,
                       const QString &AVisibility, const QString &AppSetID,
                       TBrevinTextProc ASuccess, TBrevinTextProc AFail = {});
    void CreatePrototype(const QString &AName, const QString &AProjectID, TBrevinTextProc ASuccess,
                         TBrevinTextProc AFail = {});

    // ---- Upload, task polling, update ----
    // Synchronous: returns after its callback has run, on the calling thread.
    void CheckPageHash(const QString &AProjectID, const QString &APrototypeID,
                       const QString &ABaseHash, const QString &APageHash,
                       TCheckPageHashProc ASucceed, TBrevinTextProc AFailed = {});
    // The success callback receives the whole answer text (BrevinAnswers::ReadUploadAnswer).
    void UploadZip(const QString &AProjectID, const QString &APrototypeID, const QString &ABaseHash,
                   const QString &APageHash, const QString &AFileName, const QString &ADeletePages,
                   bool AIsPartialUpdate, TBrevinTextProc ASucceed,
                   TDownloadProgress AProgress = {}, TBrevinProc AFailed = {});
    void CheckUploadZipTask(const QString &AProjectID, const QString &taskKey,
                            TCheckUploadZipTaskProc ASucceed, TBrevinTextProc AFailed = {});
    void CheckPluginUpdate(TPluginUpdateProc ASuccessProc, TBrevinTextProc AFailProc = {});
    // The version the last update check offered ("" when it named none).
    QString OfferedVersion() const { return FOfferedVersion; }
    // Synchronous: returns after its callback has run, on the calling thread.
    void CheckShouldUpdate(const QString &AAppID, const QString &APrototypeID,
                           const QString &AClientHash, TBooleanProc ASuccess,
                           TBrevinTextProc AFail = {});
    void UploadProject(const QString &AAppID, const QString &APrototypeID, const QString &AFileName,
                       const QString &AClientHash, TBrevinTextProc ASuccess,
                       TDownloadProgress AProgress = {}, TBrevinProc AFail = {});

private:
    // The browser sign-in flows: a signed check of a plug-in code that answers with a token.
    void CheckCodeLogin(const char *AName, const QString &AURL, TUserInfoProc ASuccess,
                        TBrevinProc AFail);
    void Init(std::optional<bool> AChinese);
    void ApplyLoadedTeams(const QList<TTeam> &ATeams);
    void ApplyLoadedProjects(TBrevinMpProjectList AProjects);
    void ApplyLoadedPrototypes(TBrevinPrototypeList APrototypes);

    TBrevinServiceConfig FConfig;
    bool FChinese = false;
    mutable QMutex FFailureLock;
    TBrevinFailure FLastFailure;
    TBrevinEndpoints FEndpoints;

    QString FWebSite;
    QString FToken;
    QString FOfferedVersion;
    int FReadTimeoutCap = 0;
    QString FRegisterURL;
    QString FForgotPasswordURL;
    QString FTutorialURL;
    QString FSSOURL;
    QString FLarkURL;
    QString FSupportURL;
    QString FSupportEmail;
    QString FHomepage;

    QList<TTeam> FTeamList;
    TBrevinMpProjectList FProjectList;
    TBrevinPrototypeList FPrototypeList;
    TTeam FCurrentTeam;
    TBrevinMpProjectPtr FCurrentProject;
    TBrevinPrototypePtr FCurrentPrototype;
    TPreviewInfo FCurrentPreview;
};

// The one model of the process, created on first use (user-interface thread).
TBrevinModel *GetBrevinModel();
// Frees the model, cancelling every request in flight (the main window, when it is
// destroyed); the next GetBrevinModel creates a new one.
void FreeBrevinModel();
