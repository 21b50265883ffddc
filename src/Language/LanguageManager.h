#pragma once

#include "Language/LanguageTypes.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

// Loads a message catalogue into MessageStrings and reports what is missing.
//
// The manager has no user interface of its own: the program's views install the
// missing-strings window and the message box (SetStringErrorWindow, SetMessageBox). Without
// them a failure is only logged (and written to the debug output).
class TLanguageManager : public ILanguageDefaultLocale, public IMessageLoaderErrorCallback
{
public:
    using TTextHandler = std::function<void(const QString &AText)>;

    explicit TLanguageManager(std::shared_ptr<ILanguageFactory> AFactory);
    ~TLanguageManager() override;
    TLanguageManager(const TLanguageManager &) = delete;
    TLanguageManager &operator=(const TLanguageManager &) = delete;

    // Loads "zh-CN". False when it cannot be loaded (the program cannot start then).
    bool LoadDefaultLanguage();
    // Loads another language the same way; false when it is unknown or cannot be loaded.
    bool SwitchLanguage(const QString &ALangKey);
    bool SwitchLanguage(const TVarnLanguageID &ALanguageID);

    // Loads the built-in catalogue of ALangKey over the texts now in MessageStrings (load the
    // default language first): a text that catalogue lacks keeps its current value, so an
    // incomplete catalogue loads without a report. The language setting and the locale group
    // stay as they are, and with them the service the client chooses. For the headless
    // publisher, which follows the user's locale; false (and a log line) when ALangKey is no
    // built-in language or its catalogue cannot be read.
    bool OverlayLanguage(const QString &ALangKey);

    // ILanguageDefaultLocale
    bool IsDefaultLanguage(const QString &ALanguageKey) const override;
    TVarnLanguageLocale GetLanguageLocale(const QString &ALanguageKey) const override;
    QStringList GetDefaultLanguageListByLocale(TVarnLanguageLocale ALocale) const override;

    // IMessageLoaderErrorCallback: a built-in catalogue with missing keys raises
    // TLanguageResError; for a file catalogue the report is kept and shown after the load.
    void CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString &AErrorInfo) override;

    // Fallback group of the next load: English at creation, Chinese after a successful load.
    TVarnLanguageLocale CurrentLocale() const { return FCurrentLanguageLocale; }
    // The language whose texts are in MessageStrings (empty before the first load).
    TVarnLanguageID CurrentLanguageID() const { return FCurrentLanguage; }
    TVarnLangCode CurrentLanguageCode() const { return FCurrentLanguage.LangCode; }
    QString LastErrorInfo() const { return FLastErrorInfo; }

    // The missing-strings window, shown modally with the report (installed by the views).
    void SetStringErrorWindow(TTextHandler AShow) { FShowStringErrorWindow = std::move(AShow); }
    // The platform message box (installed by the views).
    void SetMessageBox(TTextHandler AShow) { FShowMessageBox = std::move(AShow); }

protected:
    // Logs the failure, then shows it: the missing-strings window for TLanguageResError, a
    // message box with the message for any other ECorvaneError, a message box with the
    // generic "could not load" text for anything else.
    virtual void HandleLanguageError(const std::exception &E);
    // Opens the missing-strings window with AText, waits until it is closed and clears
    // FLastErrorInfo.
    virtual void ShowLanguageStringError(const QString &AText);

private:
    void ApplyLanguage(const TVarnLanguageID &ALanguageID);
    void ShowMessageBox(const QString &AText);

    std::shared_ptr<ILanguageFactory> FFactory;
    std::shared_ptr<ILanguageConfig> FConfig;
    std::shared_ptr<ILanguageMessageLoader> FMessageLoader;
    std::shared_ptr<ILanguageListLoader> FLanguageListLoader;
    TVarnLanguageLocale FCurrentLanguageLocale = vslEnglish;
    TVarnLanguageID FCurrentLanguage;
    QString FLastErrorInfo;
    TTextHandler FShowStringErrorWindow;
    TTextHandler FShowMessageBox;
    bool FOverlaying = false; // missing keys are filled in, not reported
};

// The built-in language that a POSIX locale asks for: the first non-empty of ALcAll,
// ALcMessages and ALang (the order of LC_ALL, LC_MESSAGES and LANG), read as
// language[_territory][.codeset][@modifier] (a "-" counts as "_"). Chinese with the
// territory TW, HK or MO or the script Hant gives "zh-TW", other Chinese "zh-CN", Japanese
// "ja-JP"; everything else (English, C, POSIX, none) gives "en-US".
QString LanguageKeyForLocale(const QString &ALcAll, const QString &ALcMessages,
                             const QString &ALang);
// The same for this process's environment.
QString LanguageKeyFromEnvironment();

// The language module: the manager singleton.

// Creates the manager with AFactory (a new TLanguageFactory when null), replacing any
// existing one. Program start-up calls it once, before anything else uses the manager.
void InitLanguageModule(std::shared_ptr<ILanguageFactory> AFactory = nullptr);
// Frees the manager.
void FinalizeLanguageModule();
// The manager; created with a TLanguageFactory on first use when InitLanguageModule has not
// run (the command-line program).
TLanguageManager *GetLanguageManager();
