/*
 * Builds the program's folder and file paths from environment variables, Qt's standard locations
 * and fixed names, joined with the platform's separator. Each result is computed afresh at every
 * call, so a changed environment variable takes effect at once.
 */
#include "Corvane/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

QString PathDelim()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\");
#else
    return QStringLiteral("/");
#endif
}

static QString Native(const QString &APath)
{
    // cleanPath removes duplicate and trailing separators and "." parts before the separators are
    // made native.
    QString p = QDir::cleanPath(APath);
#ifdef Q_OS_WIN
    p = QDir::toNativeSeparators(p);
#endif
    return p;
}

QString GetRoamingAppDataDir()
{
#ifdef Q_OS_WIN
    return Native(qEnvironmentVariable("APPDATA"));
#else
    // The XDG config home, read at each call so that tests may point it elsewhere.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, and Qt's generic config location is used
    // instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return Native(xdg);
    return Native(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
#endif
}

QString GetAppDataDir()
{
    // Example on Linux with XDG_CONFIG_HOME=/cfg: "/cfg/BrevinForHW".
    return GetRoamingAppDataDir() + PathDelim() + QStringLiteral("BrevinForHW");
}
QString GetConfigDir()
{
    return GetAppDataDir() + PathDelim() + QStringLiteral("config");
}
QString GetLanguageDir()
{
    return GetAppDataDir() + PathDelim() + QStringLiteral("language");
}
QString GetUpdateDir()
{
    return GetAppDataDir() + PathDelim() + QStringLiteral("update");
}
QString GetPrototypeXmlFile()
{
    return GetAppDataDir() + PathDelim() + QStringLiteral("prototype.xml");
}
QString GetLogDir()
{
#ifdef Q_OS_WIN
    return GetRoamingAppDataDir() + PathDelim() + QStringLiteral("Logs");
#else
    // Logs are state, not configuration: $XDG_STATE_HOME (default ~/.local/state), in the
    // program's own folder there. Read at each call so that tests may point it elsewhere.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Same rule as for the config home: an empty or relative value falls back to ~/.local/state
    // under the home folder.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return Native(state) + PathDelim() + QStringLiteral("BrevinForHW") + PathDelim() +
           QStringLiteral("Logs");
#endif
}

QString GetTempDir()
{
    return Native(QDir::tempPath());
}

QString GetDocumentsDir()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when Qt reports no documents location.
    if (docs.isEmpty())
        docs = QDir::homePath();
    return Native(docs);
}

QString GetPatchZipFile(const QString &AName)
{
    // Example: AName "demo" gives "<temp>/demo_patch.zip". AName is used as given, so separators
    // in it lead into subfolders.
    return GetTempDir() + PathDelim() + AName + QStringLiteral("_patch.zip");
}
QString GetUploadZipFile(const QString &AName)
{
    return GetTempDir() + PathDelim() + AName + QStringLiteral("_upload.zip");
}
QString GetBaseManifestFile(const QString &AName)
{
    return GetTempDir() + PathDelim() + AName + QStringLiteral("_upload.info.xml");
}
