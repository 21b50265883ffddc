/*
 * Keeps the user's last choices between runs as a graph of four section objects owned by
 * TAppOptions, each listing its stored members to the JSON serializer through DescribeClass.
 * GetAppOptions loads the process-wide instance from GetFileName on first use. LoadFromFile falls
 * back to fresh defaults on any failure. SaveToFile serializes first, writes through QSaveFile,
 * then passes folder and file to KeepPrivate. TMapEntity adds lookup and insert-or-update to the
 * per-team map of last chosen projects.
 */
#include "App/AppOptions.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/Serial/SerialJson.h"
#include "Corvane/SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// ---- TMapBean / TMapEntity ------------------------------------------------------------------

void TMapBean::DescribeClass(TClassBuilder<TMapBean> &B)
{
    // Key and Value become the members of each object in the LastSelectProjectID array of the
    // file.
    B.Field(QStringLiteral("Key"), &TMapBean::Key).Field(QStringLiteral("Value"), &TMapBean::Value);
}

QString TMapEntity::Get(const QString &AKey) const
{
    // The scan runs front to back, so when a loaded file holds duplicate keys the earliest pair's
    // value is returned.
    for (const TMapBean *bean : *this)
        if (bean->Key == AKey)
            return bean->Value;
    return QString();
}

void TMapEntity::Push(const QString &AKey, const QString &AValue)
{
    bool found = false;
    // There is no break, so every pair with the key gets the new value.
    for (TMapBean *bean : *this) {
        if (bean->Key == AKey) {
            bean->Value = AValue;
            found = true;
        }
    }
    // A new pair goes at the end; e.g. Push("t1","p1") on an empty map adds one pair, and a second
    // Push("t1","p2") overwrites it, leaving one pair.
    if (!found) {
        auto bean = std::make_unique<TMapBean>();
        bean->Key = AKey;
        bean->Value = AValue;
        Add(std::move(bean));
    }
}

// ---- sections -------------------------------------------------------------------------------

void TTeamData::DescribeClass(TClassBuilder<TTeamData> &B)
{
    B.Field(QStringLiteral("TeamID"), &TTeamData::TeamID);
}

void TProjectData::DescribeClass(TClassBuilder<TProjectData> &B)
{
    B.Field(QStringLiteral("ProjectID"), &TProjectData::ProjectID)
        .Field(QStringLiteral("PrototypeID"), &TProjectData::PrototypeID);
}

// The map exists from construction, so the getter and the two accessors below never see null.
TBrevinData::TBrevinData() : FLastSelectProjectID(std::make_unique<TMapEntity>()) {}

TBrevinData::~TBrevinData() = default;

QString TBrevinData::GetLastSelectProjectID(const QString &ATeamID) const
{
    return FLastSelectProjectID->Get(ATeamID);
}

void TBrevinData::SetLastSelectProjectID(const QString &ATeamID, const QString &AProjectID)
{
    FLastSelectProjectID->Push(ATeamID, AProjectID);
}

void TBrevinData::DescribeClass(TClassBuilder<TBrevinData> &B)
{
    // LastSelectProjectID is given by its getter only, a pointer to the owned map; PrivateAddress
    // is read and written through its accessor pair.
    B.Property(QStringLiteral("LastSelectProjectID"), &TBrevinData::LastSelectProjectID)
        .Property(QStringLiteral("PrivateAddress"), &TBrevinData::PrivateAddress,
                  &TBrevinData::SetPrivateAddress);
}

void TContextData::DescribeClass(TClassBuilder<TContextData> &B)
{
    B.Field(QStringLiteral("HasUsed"), &TContextData::HasUsed)
        .Field(QStringLiteral("WindowX"), &TContextData::WindowX)
        .Field(QStringLiteral("WindowY"), &TContextData::WindowY)
        .Field(QStringLiteral("PublishOnSave"), &TContextData::PublishOnSave);
}

// ---- TAppOptions ----------------------------------------------------------------------------

TAppOptions::TAppOptions()
    : FTeam(std::make_unique<TTeamData>()), FProject(std::make_unique<TProjectData>()),
      FBrevinData(std::make_unique<TBrevinData>()), FContext(std::make_unique<TContextData>())
{
}

TAppOptions::~TAppOptions() = default;

void TAppOptions::DescribeClass(TClassBuilder<TAppOptions> &B)
{
    // These names are the file's top-level keys; changing one makes existing files lose that
    // section's stored values.
    B.Property(QStringLiteral("Team"), &TAppOptions::Team)
        .Property(QStringLiteral("Project"), &TAppOptions::Project)
        .Property(QStringLiteral("BrevinData"), &TAppOptions::BrevinData)
        .Property(QStringLiteral("Context"), &TAppOptions::Context);
}

QString TAppOptions::GetFileName()
{
    // The path is rebuilt from GetAppDataDir at every call.
    return GetAppDataDir() + PathDelim() + QStringLiteral("options.vta");
}

QByteArray TAppOptions::ToJSON() const
{
    return TJsonSerializer<TAppOptions>().Serialize(*this);
}

std::unique_ptr<TAppOptions> TAppOptions::LoadFromFile(const QString &AFileName)
{
    // A missing file goes straight to defaults without logging anything.
    if (QFileInfo::exists(AFileName)) {
        try {
            QFile file(AFileName);
            if (!file.open(QIODevice::ReadOnly))
                throw ECorvaneError(file.errorString());
            return TJsonSerializer<TAppOptions>().Deserialize(file.readAll());
        } catch (const std::exception &e) {
            // The broken file stays until the next save replaces it.
            TLogger::GetInstance()->Error(QStringLiteral("TAppOptions.Load ") + AFileName +
                                          QStringLiteral("  ") + ExceptionMessage(e));
        }
    }
    // Reached when the file is missing or reading or parsing threw.
    return std::make_unique<TAppOptions>();
}

bool TAppOptions::SaveToFile(const QString &AFileName) const
{
    try {
        // Serializing before touching the disk means a serializer failure leaves folder and file
        // as they were.
        const QByteArray text = ToJSON();
        EnsureDirectory(QFileInfo(AFileName).absolutePath());
        QSaveFile file(AFileName);
        // Without commit, QSaveFile discards its temporary file, so a short write or failed commit
        // throws and leaves the old file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw ECorvaneError(file.errorString());
        // A throw here returns false even though the new file has already been committed.
        KeepPrivate(QFileInfo(AFileName).absolutePath());
        KeepPrivate(AFileName);
        return true;
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAppOptions.Save ") + AFileName +
                                      QStringLiteral("  ") + ExceptionMessage(e));
        return false;
    }
}

void TAppOptions::Save()
{
    // The result is dropped; a failure shows only in the log.
    SaveToFile(GetFileName());
}

void TAppOptions::Clear() {}

// ---- singleton ------------------------------------------------------------------------------

namespace
{
// Owned here; lives until FreeAppOptions or static destruction.
std::unique_ptr<TAppOptions> GAppOptions;
}

TAppOptions *GetAppOptions()
{
    // There is no lock; the first call loads.
    if (!GAppOptions)
        GAppOptions = TAppOptions::LoadFromFile(TAppOptions::GetFileName());
    return GAppOptions.get();
}

void FreeAppOptions()
{
    // Pointers obtained earlier from GetAppOptions dangle after this.
    GAppOptions.reset();
}
