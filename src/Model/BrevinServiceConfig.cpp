/*
 * Maps each configuration key to a member of TBrevinServiceConfig through a table of member
 * pointers, so reading, setting, the property file and the environment all go through one lookup.
 * Load starts from Defaults (the loopback origin, then the build's deployment values and secret
 * table), applies the file and then the environment, each through SetValue, which trims, strips
 * trailing slashes from origin keys and ignores empty results. A signing secret of the wrong
 * length is cleared only after all sources are applied, so the check covers every source.
 */
#include "Model/BrevinServiceConfig.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/Properties.h"
#include "Model/BrevinDeployment.h"

#include <QFileInfo>

namespace
{

// Each entry sets either Plain, or both Origin and Service, and FieldOf chooses between them by
// whether Plain is null.
struct TKeyField {
    const char *Key;
    QString TBrevinServiceConfig::*Plain;                   // a member of the config
    QString TBrevinServiceConfig::TServiceOrigins::*Origin; // or one of a service's
    TBrevinServiceConfig::TServiceOrigins TBrevinServiceConfig::*Service;
    bool IsOrigin; // trailing "/" dropped
};

using C = TBrevinServiceConfig;
using O = TBrevinServiceConfig::TServiceOrigins;

// The order here is the order Keys returns and both Apply overloads walk; every key is distinct,
// so FindKey's first match is the only one.
const TKeyField KeyFields[] = {
    {"api", &C::PrivateApi, nullptr, nullptr, true},
    {"sign.secret", &C::SignSecret, nullptr, nullptr, false},
    {"cn.api", nullptr, &O::Api, &C::Chinese, true},
    {"cn.web", nullptr, &O::Web, &C::Chinese, true},
    {"cn.site", nullptr, &O::Site, &C::Chinese, true},
    {"cn.account", nullptr, &O::Account, &C::Chinese, true},
    {"cn.help", nullptr, &O::Help, &C::Chinese, true},
    {"cn.mail", nullptr, &O::Mail, &C::Chinese, false},
    {"intl.api", nullptr, &O::Api, &C::International, true},
    {"intl.web", nullptr, &O::Web, &C::International, true},
    {"intl.site", nullptr, &O::Site, &C::International, true},
    {"intl.account", nullptr, &O::Account, &C::International, true},
    {"intl.help", nullptr, &O::Help, &C::International, true},
    {"intl.mail", nullptr, &O::Mail, &C::International, false},
    {"lark.origin", &C::LarkOrigin, nullptr, nullptr, true},
    {"lark.appid", &C::LarkAppID, nullptr, nullptr, false},
};

// Exact, case-sensitive linear search; "CN.API" is not found and yields null, which Value and
// SetValue treat as an unknown key.
const TKeyField *FindKey(const QString &AKey)
{
    for (const TKeyField &field : KeyFields)
        if (AKey == QLatin1String(field.Key))
            return &field;
    return nullptr;
}

// Returns a reference into AConfig, so callers can assign through it; for "cn.web" it resolves to
// AConfig.Chinese.Web.
QString &FieldOf(TBrevinServiceConfig &AConfig, const TKeyField &AField)
{
    if (AField.Plain)
        return AConfig.*AField.Plain;
    return (AConfig.*AField.Service).*AField.Origin;
}

QString CleanValue(const QString &AValue, bool AIsOrigin)
{
    QString value = AValue.trimmed();
    if (AIsOrigin)
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
    return value;
}

} // namespace

QString TBrevinServiceConfig::DefaultOrigin()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(DefaultPort);
}

TBrevinServiceConfig TBrevinServiceConfig::Defaults()
{
    // One stand-in plays both public services; the paths the program derives from the
    // origins ("/v1/", "/app", "/signup", "/p/234", ...) do not collide there.
    const QString origin = DefaultOrigin();
    TBrevinServiceConfig config;
    // Braced initialisation follows the member order of TServiceOrigins: Api, Web, Site, Account,
    // Help, then Mail.
    config.Chinese = {origin, origin, origin,
                      origin, origin, QStringLiteral("service@brevin.example")};
    config.International = {origin, origin, origin,
                            origin, origin, QStringLiteral("support@brevin.example")};
    config.LarkOrigin = origin;
    config.LarkAppID = QStringLiteral("cli_brevin_standin");
    // The deployment a release was built with replaces them, key by key.
    for (const auto &[key, value] : TBrevinDeployment::Values())
        config.SetValue(key, value);
    // Without a secret table SignSecret keeps its empty default; the length of a built secret is
    // checked in Load, not here.
    if (const TSignatureSecretTable *secret = TBrevinDeployment::SecretTable())
        config.SignSecret = BuildSignatureSecret(*secret);
    return config;
}

QString TBrevinServiceConfig::FileName()
{
    return GetConfigDir() + PathDelim() + QStringLiteral("service.property");
}

QStringList TBrevinServiceConfig::Keys()
{
    QStringList keys;
    for (const TKeyField &field : KeyFields)
        keys.append(QLatin1String(field.Key));
    return keys;
}

QString TBrevinServiceConfig::EnvironmentName(const QString &AKey)
{
    // Upper-casing first and then replacing dots turns "lark.appid" into "LARK_APPID", giving
    // "BREVIN_LARK_APPID".
    QString name = AKey.toUpper();
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("BREVIN_") + name;
}

QString TBrevinServiceConfig::Value(const QString &AKey) const
{
    const TKeyField *field = FindKey(AKey);
    if (!field)
        return QString();
    // The const_cast is needed only because FieldOf takes a non-const config; the member is
    // returned as a QString value and nothing is written.
    return FieldOf(const_cast<TBrevinServiceConfig &>(*this), *field);
}

void TBrevinServiceConfig::SetValue(const QString &AKey, const QString &AValue)
{
    const TKeyField *field = FindKey(AKey);
    if (!field)
        return;
    const QString value = CleanValue(AValue, field->IsOrigin);
    // Only a non-empty result is stored, so a blank line in the file or an empty variable cannot
    // erase a value set earlier.
    if (!value.isEmpty())
        FieldOf(*this, *field) = value;
}

void TBrevinServiceConfig::Apply(const TProperties &AProperties)
{
    // Walks the key table rather than the file, so keys in the file that are not in the table are
    // never read.
    for (const TKeyField &field : KeyFields) {
        const QString key = QLatin1String(field.Key);
        if (AProperties.HasProperty(key))
            SetValue(key, AProperties.GetProperty(key));
    }
}

void TBrevinServiceConfig::Apply(const QProcessEnvironment &AEnvironment)
{
    for (const TKeyField &field : KeyFields) {
        const QString key = QLatin1String(field.Key);
        const QString name = EnvironmentName(key);
        // A variable that is set but empty passes this check, and SetValue then leaves the current
        // value unchanged.
        if (AEnvironment.contains(name))
            SetValue(key, AEnvironment.value(name));
    }
}

TBrevinServiceConfig TBrevinServiceConfig::Load()
{
    TBrevinServiceConfig config = Defaults();
    const QString fileName = FileName();
    // A missing file is not an error; the defaults go straight to the environment step.
    if (QFileInfo::exists(fileName)) {
        // If loading throws, none of the file's values are applied, the failure is logged and the
        // environment is still applied afterwards.
        try {
            TProperties properties;
            properties.LoadFromFile(fileName);
            config.Apply(properties);
        } catch (const std::exception &e) {
            TLogger::GetInstance()->Error(QStringLiteral("TBrevinServiceConfig.Load ") + fileName +
                                          QStringLiteral("  ") + ExceptionMessage(e));
        }
    }
    // Applied last, so an environment variable overrides both the file and the defaults for the
    // same key.
    config.Apply(QProcessEnvironment::systemEnvironment());
    // For example, a 39-character secret is cleared, a 40-character one is kept, and an empty one
    // is left as it is.
    if (!config.SignSecret.isEmpty() && config.SignSecret.size() != SignSecretLength) {
        // Never log the value itself.
        TLogger::GetInstance()->Error(
            QStringLiteral("TBrevinServiceConfig.Load the signing secret must have %1 "
                           "characters; the built-in secret is used.")
                .arg(SignSecretLength));
        config.SignSecret.clear();
    }
    return config;
}
