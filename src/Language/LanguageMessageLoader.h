#pragma once

#include "Language/LanguageTypes.h"

#include <QString>

// The language setting: "language.property" in the config folder. Creating it migrates an
// older "language.ini" found beside it.
class TLanguageConfig : public ILanguageConfig
{
public:
    // AConfigDir: the folder of the setting files (GetConfigDir() in the program).
    explicit TLanguageConfig(const QString &AConfigDir);

    // Writes langKey and langDisplay (UTF-8, no byte-order mark), creating the folder first.
    // A failure is logged and otherwise ignored.
    void SaveDefaultLanguage(const TVarnLanguageID &ALanguageID) override;
    // "langKey" of "language.property"; empty when the file is absent or unreadable.
    QString LoadDefaultLanguageKey() const override;

    QString PropertyFileName() const;
    QString IniFileName() const;

private:
    void MigrateIniSetting();

    QString FConfigDir;
};

// The built-in languages plus the extra ones of "language.xml" in the language folder.
class TLanguageListLoader : public ILanguageListLoader
{
public:
    TLanguageListLoader(ILanguageDefaultLocale *ADefaultLocale, const QString &ALanguageDir);

    // Reads "language.xml" at most once per run; a file that cannot be read is logged and
    // the built-in list is used (the next call tries the file again).
    TVarnLanguageList GetApplyLanguages() override;
    bool CheckLanguageExist(const QString &ALanguageKey) override;
    TVarnLanguageID GetLanguageID(const QString &ALanguageKey) override;

private:
    const TVarnLanguageList &CurrentList();

    bool FIsLoaded = false;
    TVarnLanguageList FLanguageList;
    ILanguageDefaultLocale *FDefaultLocale;
    QString FLanguageDir;
};

// Reads a catalogue: built-in languages from the embedded resources, others from
// "<key>.property" in the language folder, completed with the fallback language's texts.
class TLanguageMessageLoader : public ILanguageMessageLoader
{
public:
    // ABuiltInRoot: where the built-in catalogues "LANGUAGE_ZH_CN", ... are found
    // (":/" for the embedded resources; a folder with files of those names for tests).
    TLanguageMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                           IMessageLoaderErrorCallback *AErrorCallback, const QString &ALanguageDir,
                           const QString &ABuiltInRoot);

    TMessageTable LoadLanguage(const TVarnLanguageID &ADefaultLanguageID,
                               const TVarnLanguageID &ALanguageID) override;

    // The resource name of a built-in language: "LANGUAGE_" + the key with "-" replaced by
    // "_", in upper case ("zh-CN" gives "LANGUAGE_ZH_CN").
    static QString BuiltInResourceName(const QString &ALanguageKey);

private:
    ILanguageDefaultLocale *FDefaultLocale;
    IMessageLoaderErrorCallback *FLoaderErrorCallback;
    QString FLanguageDir;
    QString FBuiltInRoot;
};
