#pragma once

// The user's last choices, kept between runs in "options.vta" in the application-data
// folder: the team, project and prototype chosen for publishing, the address of a private
// deployment of the service and where the main window was last dragged to.
//
// The file is the JSON serializer's text of the TAppOptions graph (compact ASCII JSON):
//   {"Team":{"TeamID":""},"Project":{"ProjectID":"","PrototypeID":""},
//    "BrevinData":{"LastSelectProjectID":[{"Key":"","Value":""}...],"PrivateAddress":""},
//    "Context":{"HasUsed":"False","WindowX":0,"WindowY":0,"PublishOnSave":"False"}}
// A file written before a member existed loads with that member's default.
//
// Usage (user-interface thread only):
//   GetAppOptions()->Team()->TeamID = id;   // assigning does not save
//   GetAppOptions()->Save();                // the main window, when it closes
//   FreeAppOptions();                       // the main window, when it is destroyed

#include "Corvane/ObjectList.h"
#include "Corvane/Serial/RttiUtils.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TMapBean
{
public:
    QString Key;
    QString Value;

    static void DescribeClass(TClassBuilder<TMapBean> &B);
};

// An owning list of key/value pairs.
class TMapEntity : public TObjectList<TMapBean>
{
public:
    // The Value of the first pair whose Key equals AKey exactly; empty when none does.
    QString Get(const QString &AKey) const;
    // Sets the Value of every pair whose Key equals AKey; appends a pair when none does.
    void Push(const QString &AKey, const QString &AValue);
};

class TTeamData
{
public:
    QString TeamID;

    static void DescribeClass(TClassBuilder<TTeamData> &B);
};

class TProjectData
{
public:
    QString ProjectID;
    QString PrototypeID;

    static void DescribeClass(TClassBuilder<TProjectData> &B);
};

class TBrevinData
{
public:
    TBrevinData();
    ~TBrevinData();

    TMapEntity *LastSelectProjectID() const { return FLastSelectProjectID.get(); }
    QString PrivateAddress() const { return FPrivateAddress; }
    void SetPrivateAddress(const QString &AValue) { FPrivateAddress = AValue; }

    // The project last chosen in a team.
    QString GetLastSelectProjectID(const QString &ATeamID) const;
    void SetLastSelectProjectID(const QString &ATeamID, const QString &AProjectID);

    static void DescribeClass(TClassBuilder<TBrevinData> &B);

private:
    std::unique_ptr<TMapEntity> FLastSelectProjectID;
    QString FPrivateAddress;
};

class TContextData
{
public:
    bool HasUsed = false;
    qint32 WindowX = 0;
    qint32 WindowY = 0;
    // The main view's "Publish on save": off unless the user turned it on.
    bool PublishOnSave = false;

    static void DescribeClass(TClassBuilder<TContextData> &B);
};

class TAppOptions
{
public:
    TAppOptions();
    ~TAppOptions();
    TAppOptions(const TAppOptions &) = delete;
    TAppOptions &operator=(const TAppOptions &) = delete;

    TTeamData *Team() const { return FTeam.get(); }
    TProjectData *Project() const { return FProject.get(); }
    TBrevinData *BrevinData() const { return FBrevinData.get(); }
    TContextData *Context() const { return FContext.get(); }

    // Writes the options file, replacing the previous one only once the new one is
    // complete. Failures are logged and otherwise ignored.
    void Save();
    // Does nothing.
    void Clear();

    // The options file: application-data folder + "options.vta".
    static QString GetFileName();

    // The JSON text of the options (the file's content).
    QByteArray ToJSON() const;
    // Options read from AFileName; fresh options when the file is missing, unreadable,
    // not JSON or holds a value that does not fit its member. Never throws.
    static std::unique_ptr<TAppOptions> LoadFromFile(const QString &AFileName);
    // Writes the options to AFileName (creating its folder); false on failure, which is
    // logged. An existing file is kept when the write fails.
    bool SaveToFile(const QString &AFileName) const;

    static void DescribeClass(TClassBuilder<TAppOptions> &B);

private:
    std::unique_ptr<TTeamData> FTeam;
    std::unique_ptr<TProjectData> FProject;
    std::unique_ptr<TBrevinData> FBrevinData;
    std::unique_ptr<TContextData> FContext;
};

// The process-wide options, loaded from the options file at the first call.
TAppOptions *GetAppOptions();
// Frees the options (without saving); the next GetAppOptions loads them again.
void FreeAppOptions();
