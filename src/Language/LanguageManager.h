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
    // The window's language at start: the stored choice ("language.property") when there is
    // one that the list knows, else the first of AUiLanguages (the platform's UI languages,
    // QLocale::uiLanguages) with a built-in catalogue. Simplified Chinese is loaded first as
    // the base of every other language; a language that cannot be loaded leaves it in place.
    // The language loaded is stored. False only when Simplified Chinese cannot be loaded.
    bool LoadStartLanguage(const QStringList &AUiLanguages);
    // Loads another language the same way; false when it is unknown or cannot be loaded.
    // A built-in catalogue other than Simplified Chinese may lack texts: they come from
    // English (for Japanese) and then from Simplified Chinese, without a report. A file
    // catalogue's missing texts are reported in the missing-strings window.
    bool SwitchLanguage(const QString &ALangKey);
    bool SwitchLanguage(const TVarnLanguageID &ALanguageID);
    // The languages that can be chosen: the built-in four and those of "language.xml".
    TVarnLanguageList GetLanguages() const;
    // Whether loading a language writes it as the stored choice (on by default; the headless
    // publisher turns it off so that it never changes the window's language).
    void SetRememberLanguage(bool AValue) { FRememberLanguage = AValue; }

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
    // Lays the built-in catalogue of ALangKey over ATable: the texts it has replace those in
    // ATable, the others stay, nothing is reported. Raises when it cannot be read.
    void OverlayBuiltIn(const QString &ALangKey, TMessageTable &ATable);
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
    bool FRememberLanguage = true;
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
// The built-in language for the platform's UI languages (BCP 47 tags such as "de-DE",
// "zh-Hant-HK", in the user's order): the first tag whose language has a catalogue decides,
// read as LanguageKeyForLocale reads a locale; "en-US" when none has.
QString LanguageKeyForUiLanguages(const QStringList &AUiLanguages);

// The language module: the manager singleton.

// Creates the manager with AFactory (a new TLanguageFactory when null), replacing any
// existing one. Program start-up calls it once, before anything else uses the manager.
void InitLanguageModule(std::shared_ptr<ILanguageFactory> AFactory = nullptr);
// Frees the manager.
void FinalizeLanguageModule();
// The manager; created with a TLanguageFactory on first use when InitLanguageModule has not
// run (the command-line program).
TLanguageManager *GetLanguageManager();
