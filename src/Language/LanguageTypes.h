#pragma once

#include "Corvane/Error.h"
#include "Language/MessageID.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Records, enumerations and component interfaces of the localisation subsystem.

enum class TVarnLangCode { zh_CN, zh_TW, en_US, ja_JP };

// One language: its code (zh_CN for languages that are not built in), its key such as
// "zh-CN", and its own name such as "简体中文".
struct TVarnLanguageID {
    TVarnLangCode LangCode = TVarnLangCode::zh_CN;
    QString LangKey;
    QString LangDisplay;
};

using TVarnLanguageList = QList<TVarnLanguageID>;

// The locale groups of the built-in languages, in this order.
enum TVarnLanguageLocale { vslEnglish, vslChinese, vslJapanese };

// Missing strings in a built-in catalogue; the message lists the missing keys.
class TLanguageResError : public ECorvaneError
{
public:
    explicit TLanguageResError(const QString &message) : ECorvaneError(message) {}
};

// Answers about the built-in languages (implemented by the manager).
class ILanguageDefaultLocale
{
public:
    virtual ~ILanguageDefaultLocale() = default;
    // True when the key belongs to one of the locale groups. Asserts a non-empty key.
    virtual bool IsDefaultLanguage(const QString &ALanguageKey) const = 0;
    // The locale group of a built-in key; "UnKnown Error." for any other key.
    virtual TVarnLanguageLocale GetLanguageLocale(const QString &ALanguageKey) const = 0;
    // The keys of a locale group, in the order of the built-in table.
    virtual QStringList GetDefaultLanguageListByLocale(TVarnLanguageLocale ALocale) const = 0;
};

// Receives the missing-key report of a catalogue load (implemented by the manager).
class IMessageLoaderErrorCallback
{
public:
    virtual ~IMessageLoaderErrorCallback() = default;
    virtual void CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString &AErrorInfo) = 0;
};

// The stored language setting ("language.property").
class ILanguageConfig
{
public:
    virtual ~ILanguageConfig() = default;
    virtual void SaveDefaultLanguage(const TVarnLanguageID &ALanguageID) = 0;
    // The key of the stored choice, trimmed; empty when there is none or it cannot be read.
    virtual QString LoadDefaultLanguageKey() const { return QString(); }
};

// The languages that can be loaded: the built-in four plus those of "language.xml".
class ILanguageListLoader
{
public:
    virtual ~ILanguageListLoader() = default;
    virtual TVarnLanguageList GetApplyLanguages() = 0;
    virtual bool CheckLanguageExist(const QString &ALanguageKey) = 0;
    // The first entry with that key; "UnKnown Error." when there is none.
    virtual TVarnLanguageID GetLanguageID(const QString &ALanguageKey) = 0;
};

// Reads one catalogue into a full message table.
class ILanguageMessageLoader
{
public:
    virtual ~ILanguageMessageLoader() = default;
    virtual TMessageTable LoadLanguage(const TVarnLanguageID &ADefaultLanguageID,
                                       const TVarnLanguageID &ALanguageID) = 0;
};

// Makes the manager's three components. The components keep plain pointers back to the
// manager, which outlives them.
class ILanguageFactory
{
public:
    virtual ~ILanguageFactory() = default;
    virtual std::shared_ptr<ILanguageConfig> CreateConfig() = 0;
    virtual std::shared_ptr<ILanguageListLoader>
    CreateListLoader(ILanguageDefaultLocale *ADefaultLocale) = 0;
    virtual std::shared_ptr<ILanguageMessageLoader>
    CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                        IMessageLoaderErrorCallback *AErrorCallback) = 0;
};

// The built-in languages in their fixed order: zh-CN, zh-TW, en-US, ja-JP.
const TVarnLanguageList &DefaultLanguageList();
