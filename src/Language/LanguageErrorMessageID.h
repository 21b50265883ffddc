#pragma once

#include <QString>

#include <array>

// The language manager's own texts, used by index.
enum TLanguageErrorMessageIndex : int {
    lemLoadDefaultLanguage = 0, // message box for an unexpected failure
    lemSwitchLanguage = 1,      // not shown
    lemLoadLanguageType = 2,    // the language list is empty
    lemFileNotFound = 3,        // a file catalogue is missing
    lemCaption = 4,             // caption of the missing-strings window
    lemHeading = 5,             // heading of the missing-strings window
    lemKeywordMissing = 6,      // "%s" is the key; one line per missing key
};

using TLanguageErrorTexts = std::array<QString, 7>;

const TLanguageErrorTexts &LanguageErrorMessagesChinese();
const TLanguageErrorTexts &LanguageErrorMessagesEnglish();

// The set in use (the manager selects the Chinese set when it is created).
extern TLanguageErrorTexts LanguageErrorMessages;

// Every "%s" of AText replaced by AArg.
QString FormatLanguageMessage(const QString &AText, const QString &AArg);
