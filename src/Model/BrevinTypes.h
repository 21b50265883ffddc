#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

// Records of the service client: users, teams, projects and project folders (app sets),
// prototypes, the chosen preview, and the results of the upload and update checks.

// ---- Users ----------------------------------------------------------------------------------

// One user: e-mail address, password as typed, access token. Also the record of a
// remembered user in the profile.
class TUserInfo
{
public:
    TUserInfo() = default;
    TUserInfo(const QString &AEmail, const QString &APassword, const QString &AToken)
        : FToken(AToken), FEmail(AEmail), FPassword(APassword)
    {
    }

    QString Token() const { return FToken; }
    void SetToken(const QString &Value) { FToken = Value; }
    QString Email() const { return FEmail; }
    void SetEmail(const QString &Value) { FEmail = Value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString &Value) { FPassword = Value; }

    // Copies e-mail address, password and token.
    void Assign(const TUserInfo &UserInfo);
    // Empties all three.
    void Clear();
    // Empties password and token, keeps the e-mail address.
    void ClearKeepEmail();

    bool operator==(const TUserInfo &) const = default;

private:
    QString FToken;
    QString FEmail;
    QString FPassword;
};

// The result of an account sign-in or of a token check.
struct TBrevinUserInfo {
    qint32 ID = 0;
    QString Token;
    QString DefaultBrevinTeamID;
};

// ---- Teams, projects, prototypes ------------------------------------------------------------

struct TTeam {
    QString Name;
    QString ID;

    void Clear()
    {
        Name.clear();
        ID.clear();
    }
    bool operator==(const TTeam &) const = default;
};

class TBrevinMpProject;
using TBrevinMpProjectPtr = std::shared_ptr<TBrevinMpProject>;
using TBrevinMpProjectList = QList<TBrevinMpProjectPtr>;

// A project, or an app set (a folder of projects). The children of an app set belong to it.
class TBrevinMpProject : public std::enable_shared_from_this<TBrevinMpProject>
{
public:
    QString Name;                           // "name"
    QString ID;                             // "_id"
    bool IsAppSet = false;                  // "isAppSet"
    TBrevinMpProjectList AppSets;           // children of an app set, in the order given
    bool Collapse = true;                   // a folder shown collapsed (view setting)
    std::weak_ptr<TBrevinMpProject> Parent; // the app set holding this project, if any

    static TBrevinMpProjectPtr Create() { return std::make_shared<TBrevinMpProject>(); }

    // Reads "name", "_id", "isAppSet"; for an app set whose "children" is an array the
    // children are replaced by the parsed elements, each with this project as Parent
    // (Parent stays empty when this object is not held by a shared pointer).
    void ParseFromJson(const nlohmann::ordered_json &AJson);

    // Deepest nesting of folders that ParseFromJson reads.
    static constexpr int MaxFolderDepth = 64;

private:
    void ParseFromJson(const nlohmann::ordered_json &AJson, int ADepth);
};

// The order of project lists: app sets before plain projects; entries of the same kind
// compare equal. True when ALeft must come before ARight.
bool AppSetsFirst(const TBrevinMpProjectPtr &ALeft, const TBrevinMpProjectPtr &ARight);
// Sorts a project list into app-sets-first order (stable: each kind keeps its order).
void SortAppSetsFirst(TBrevinMpProjectList &AList);

class TBrevinPrototype;
using TBrevinPrototypePtr = std::shared_ptr<TBrevinPrototype>;
using TBrevinPrototypeList = QList<TBrevinPrototypePtr>;

class TBrevinPrototype
{
public:
    QString Name;          // "name"
    QString ID;            // "_id"
    qint32 State = 0;      // "state"
    QString PrototypeType; // "type"
    QString BaseHash;      // hash of the last full package (page cache)
    QString TaskKey;       // key of the pending upload task
    bool IsPartialUpdate = false;

    static TBrevinPrototypePtr Create() { return std::make_shared<TBrevinPrototype>(); }

    // Reads Name, ID, State and PrototypeType only.
    void ParseFromJson(const nlohmann::ordered_json &AJson);
};

// ---- Previews -------------------------------------------------------------------------------

// One running Axure preview.
struct TPreviewInfo {
    QString FileName; // name of the previewed prototype file
    QString URL;      // root address of the preview server
    qint32 Port = 0;
    QString PID; // process identifier of the Axure instance
    bool IsDefaultName = false;

    void Clear();
    bool operator==(const TPreviewInfo &) const = default;
};

// ---- Upload and update checks ---------------------------------------------------------------

enum TCheckPageHashType { umNone, umFull, umPatch };
enum TCheckUploadZipTaskType { tsRunning, tsFinished };
enum TPluginUpdateType { utNone, utNormal, utImportant, utForce, utError };
