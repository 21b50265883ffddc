/*
 * Holds the current message table and decides how each language is built from catalogues, with
 * complete Simplified Chinese as the base. Other built-in languages are laid over that base with
 * OverlayBuiltIn, while a file catalogue takes its missing texts from a built-in fallback inside
 * the message loader. The loader reports missing keys through CallbackLoadErrorInfo. That call
 * either throws (built-in catalogue) or stores the report in FLastErrorInfo for the caller to show
 * after the load, and FOverlaying silences it during overlays. One manager lives in a
 * function-local unique_ptr, created by InitLanguageModule or lazily by GetLanguageManager. The
 * free functions at the end map POSIX locales and UI language tags to a built-in key.
 */
#include "Language/LanguageManager.h"

#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageErrorMessageID.h"
#include "Language/LanguageFactory.h"

namespace
{

// The base key: the only built-in catalogue that must load without gaps, used by
// LoadDefaultLanguage and under every other built-in language.
const QString ZhCN = QStringLiteral("zh-CN");

// Maps a locale group to its built-in keys; "zh-TW" shares the Chinese group. An unlisted enum
// value gives an empty list.
QStringList LocaleGroup(TVarnLanguageLocale ALocale)
{
    switch (ALocale) {
    case vslEnglish:
        return {QStringLiteral("en-US")};
    case vslChinese:
        return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW")};
    case vslJapanese:
        return {QStringLiteral("ja-JP")};
    }
    return {};
}

// Search order for IsDefaultLanguage and GetLanguageLocale. Each key belongs to only one group, so
// the order does not change the results.
constexpr TVarnLanguageLocale AllLocales[] = {vslEnglish, vslChinese, vslJapanese};

// A function-local static, so the slot exists on first use whatever the order of static
// initialisation.
std::unique_ptr<TLanguageManager> &ManagerInstance()
{
    static std::unique_ptr<TLanguageManager> instance;
    return instance;
}

} // namespace

TLanguageManager::TLanguageManager(std::shared_ptr<ILanguageFactory> AFactory)
    : FFactory(std::move(AFactory))
{
    Q_ASSERT(FFactory);
    FConfig = FFactory->CreateConfig();
    // The list loader and the message loader both get this manager as their locale lookup; the
    // message loader also gets it as its error callback.
    FLanguageListLoader = FFactory->CreateListLoader(this);
    FMessageLoader = FFactory->CreateMessageLoader(this, this);
    // Resets the module-wide error texts each time a manager is created.
    LanguageErrorMessages = LanguageErrorMessagesChinese();
}

TLanguageManager::~TLanguageManager() = default;

bool TLanguageManager::LoadDefaultLanguage()
{
    try {
        const TVarnLanguageList languages = FLanguageListLoader->GetApplyLanguages();
        if (languages.isEmpty())
            throw ECorvaneError(LanguageErrorMessages[lemLoadLanguageType]);
        // Only zh-CN is looked for; if the list lacks it, the state counts as impossible.
        const auto found =
            std::find_if(languages.cbegin(), languages.cend(),
                         [](const TVarnLanguageID &item) { return item.LangKey == ZhCN; });
        if (found == languages.cend())
            RaiseUnknownError();
        // If zh-CN has gaps, the loader's callback throws TLanguageResError. That lands in the
        // first catch and opens the missing-strings window.
        ApplyLanguage(*found);
        if (!FLastErrorInfo.isEmpty())
            ShowLanguageStringError(FLastErrorInfo);
        return true;
    } catch (const std::exception &e) {
        HandleLanguageError(e);
    } catch (...) {
        HandleLanguageError(EException(LanguageErrorMessages[lemLoadDefaultLanguage]));
    }
    // Reached only after a handled error. MessageStrings then keeps its previous texts, because
    // ApplyLanguage assigns it last.
    return false;
}

bool TLanguageManager::SwitchLanguage(const QString &ALangKey)
{
    // An unknown key returns false without a log line or any window.
    if (!FLanguageListLoader->CheckLanguageExist(ALangKey))
        return false;
    return SwitchLanguage(FLanguageListLoader->GetLanguageID(ALangKey));
}

bool TLanguageManager::SwitchLanguage(const TVarnLanguageID &ALanguageID)
{
    try {
        ApplyLanguage(ALanguageID);
        if (!FLastErrorInfo.isEmpty())
            ShowLanguageStringError(FLastErrorInfo);
        // Cleared even when nothing was shown, so a report never carries over to the next load.
        FLastErrorInfo.clear();
        return true;
    } catch (const std::exception &e) {
        HandleLanguageError(e);
    } catch (...) {
        HandleLanguageError(EException(LanguageErrorMessages[lemLoadDefaultLanguage]));
    }
    return false;
}

void TLanguageManager::ApplyLanguage(const TVarnLanguageID &ALanguageID)
{
    AssertTrue(FMessageLoader != nullptr);
    // For an unknown key, the "keyword missing" text is reused with the language key in place of
    // the keyword.
    if (!FLanguageListLoader->CheckLanguageExist(ALanguageID.LangKey))
        throw ECorvaneError(
            FormatLanguageMessage(LanguageErrorMessages[lemKeywordMissing], ALanguageID.LangKey));
    // Applying the current language again does nothing: no reload, no report and no save.
    if (ALanguageID.LangKey == FCurrentLanguage.LangKey)
        return;

    TMessageTable strings;
    // A built-in language other than zh-CN is layered. For example, "ja-JP" loads zh-CN, lays
    // en-US over it, then ja-JP, so each text comes from the most specific catalogue that has it.
    if (ALanguageID.LangKey != ZhCN && IsDefaultLanguage(ALanguageID.LangKey)) {
        // The other built-in catalogues are incomplete by design: they lie over the complete
        // Simplified Chinese one (and Japanese over English as well), which must load.
        const TVarnLanguageID base = FLanguageListLoader->GetLanguageID(ZhCN);
        // Loaded as its own fallback. FOverlaying is false here, so gaps in zh-CN make the
        // callback throw.
        strings = FMessageLoader->LoadLanguage(base, base);
        if (ALanguageID.LangKey == QLatin1String("ja-JP"))
            OverlayBuiltIn(QStringLiteral("en-US"), strings);
        OverlayBuiltIn(ALanguageID.LangKey, strings);
    } else {
        // For zh-CN itself or a file catalogue, the fallback follows FCurrentLanguageLocale, which
        // is English only before the first successful load. The first zh-CN load therefore passes
        // en-US, which LoadLanguage's built-in branch never reads.
        QString fallbackKey;
        switch (FCurrentLanguageLocale) {
        case vslEnglish:
            fallbackKey = QStringLiteral("en-US");
            break;
        case vslChinese:
            fallbackKey = ZhCN;
            break;
        case vslJapanese:
            fallbackKey = QStringLiteral("ja-JP");
            break;
        }
        // GetLanguageID throws for a key missing from the list.
        const TVarnLanguageID fallback = FLanguageListLoader->GetLanguageID(fallbackKey);
        strings = FMessageLoader->LoadLanguage(fallback, ALanguageID);
    }

    // Assigned only after every load above has succeeded, so a failure leaves the old texts and
    // the current language intact.
    MessageStrings = strings;
    FCurrentLanguage = ALanguageID;
    // Every successful load sets the Chinese group, so later file catalogues fall back to zh-CN.
    FCurrentLanguageLocale = vslChinese;
    // SaveDefaultLanguage logs its own errors, so a failed save does not fail the switch.
    if (FRememberLanguage)
        FConfig->SaveDefaultLanguage(ALanguageID);
}

void TLanguageManager::OverlayBuiltIn(const QString &ALangKey, TMessageTable &ATable)
{
    const TVarnLanguageID language = FLanguageListLoader->GetLanguageID(ALangKey);
    // Stops the callback from throwing or storing the gaps of an incomplete catalogue. The flag is
    // reset on both paths; otherwise a later load would swallow real reports.
    FOverlaying = true;
    TMessageTable strings;
    try {
        strings = FMessageLoader->LoadLanguage(language, language);
    } catch (...) {
        FOverlaying = false;
        throw;
    }
    FOverlaying = false;
    // Only non-empty texts are copied. LoadLanguage turns the ignore marker into an empty text, so
    // an overlay never blanks a text of the base.
    for (int index = 0; index < MessageIDCount; ++index) {
        if (!strings[index].isEmpty())
            ATable[index] = strings[index];
    }
}

bool TLanguageManager::LoadStartLanguage(const QStringList &AUiLanguages)
{
    // A stored key that the list no longer knows is treated as absent.
    QString key = FConfig->LoadDefaultLanguageKey();
    if (key.isEmpty() || !FLanguageListLoader->CheckLanguageExist(key))
        key = LanguageKeyForUiLanguages(AUiLanguages);

    // The base is stored only when it stays the language.
    const bool remember = FRememberLanguage;
    // Turned off while zh-CN loads, so the base alone is not saved as the choice. It is restored
    // before the switch, so ApplyLanguage saves the language actually chosen.
    FRememberLanguage = false;
    const bool loaded = LoadDefaultLanguage();
    FRememberLanguage = remember;
    if (!loaded)
        return false;
    // With key zh-CN no switch runs (short-circuit) and the base is saved here. Otherwise the
    // switch saves on success; on failure zh-CN stays and is saved here. Example: stored key "fr"
    // not in the list with UI language "de-DE" gives "en-US".
    if ((key == ZhCN || !SwitchLanguage(key)) && remember)
        FConfig->SaveDefaultLanguage(FCurrentLanguage);
    return true;
}

TVarnLanguageList TLanguageManager::GetLanguages() const
{
    return FLanguageListLoader->GetApplyLanguages();
}

bool TLanguageManager::IsDefaultLanguage(const QString &ALanguageKey) const
{
    // An empty key fails the assertion, which throws EAssertionFailed.
    AssertTrue(!ALanguageKey.isEmpty());
    for (TVarnLanguageLocale locale : AllLocales) {
        if (LocaleGroup(locale).contains(ALanguageKey))
            return true;
    }
    return false;
}

TVarnLanguageLocale TLanguageManager::GetLanguageLocale(const QString &ALanguageKey) const
{
    for (TVarnLanguageLocale locale : AllLocales) {
        if (LocaleGroup(locale).contains(ALanguageKey))
            return locale;
    }
    // No group holds the key, so this throws as for any impossible state; RaiseUnknownError never
    // returns.
    RaiseUnknownError();
}

QStringList TLanguageManager::GetDefaultLanguageListByLocale(TVarnLanguageLocale ALocale) const
{
    return LocaleGroup(ALocale);
}

bool TLanguageManager::OverlayLanguage(const QString &ALangKey)
{
    const QString operation = QStringLiteral("TLanguageManager.OverlayLanguage ");
    // Only built-in keys that are also in the list qualify; file catalogues cannot be overlaid.
    if (!IsDefaultLanguage(ALangKey) || !FLanguageListLoader->CheckLanguageExist(ALangKey)) {
        TLogger::GetInstance()->Error(operation + ALangKey + QStringLiteral(" is not built in"));
        return false;
    }
    try {
        // Works on a separate TMessageTable, so MessageStrings stays untouched if the overlay
        // throws.
        TMessageTable strings = MessageStrings.Snapshot();
        OverlayBuiltIn(ALangKey, strings);
        MessageStrings = strings;
        // Only the current language changes: FCurrentLanguageLocale stays and nothing is saved.
        FCurrentLanguage = FLanguageListLoader->GetLanguageID(ALangKey);
        return true;
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(operation + ALangKey + QStringLiteral(": ") +
                                      ExceptionMessage(e));
    } catch (...) {
        TLogger::GetInstance()->Error(operation + ALangKey);
    }
    return false;
}

void TLanguageManager::CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString &AErrorInfo)
{
    // During OverlayBuiltIn, gaps are expected and dropped.
    if (FOverlaying)
        return;
    // The parameter shadows the method of the same name. True means a built-in catalogue, whose
    // gaps abort the load by exception.
    if (IsDefaultLanguage)
        throw TLanguageResError(AErrorInfo);
    // A file catalogue's report replaces any earlier one and is shown by the caller after the
    // load.
    FLastErrorInfo = AErrorInfo;
}

void TLanguageManager::HandleLanguageError(const std::exception &E)
{
    TLogger::GetInstance()->Error(ExceptionMessage(E));
    // TLanguageResError is tested first, so it gets the missing-strings window and not a plain
    // message box.
    if (const auto *resError = dynamic_cast<const TLanguageResError *>(&E))
        ShowLanguageStringError(resError->Message());
    else if (const auto *error = dynamic_cast<const ECorvaneError *>(&E))
        ShowMessageBox(error->Message());
    else
        ShowMessageBox(LanguageErrorMessages[lemLoadDefaultLanguage]);
}

void TLanguageManager::ShowLanguageStringError(const QString &AText)
{
    // Without an installed window, the heading and the report go to the debug output.
    if (FShowStringErrorWindow)
        FShowStringErrorWindow(AText);
    else
        DebugOutput(LanguageErrorMessages[lemHeading] + QLatin1Char('\n') + AText);
    // Cleared in both cases, so the same report is not shown twice.
    FLastErrorInfo.clear();
}

void TLanguageManager::ShowMessageBox(const QString &AText)
{
    if (FShowMessageBox)
        FShowMessageBox(AText);
    else
        DebugOutput(AText);
}

void InitLanguageModule(std::shared_ptr<ILanguageFactory> AFactory)
{
    if (!AFactory)
        AFactory = std::make_shared<TLanguageFactory>();
    // The old manager is destroyed before the new one is built, so the two never exist together.
    ManagerInstance().reset();
    ManagerInstance() = std::make_unique<TLanguageManager>(std::move(AFactory));
}

void FinalizeLanguageModule()
{
    ManagerInstance().reset();
}

TLanguageManager *GetLanguageManager()
{
    // Created lazily with the default factory when InitLanguageModule has not run.
    if (!ManagerInstance())
        InitLanguageModule();
    return ManagerInstance().get();
}

namespace
{

// The built-in language of one locale name or language tag; empty for a language without a
// catalogue.
QString LanguageKeyForTag(QString ALocale)
{
    // language[_territory][.codeset][@modifier]; "zh-Hant-TW" and "zh_Hant_TW" alike.
    ALocale =
        ALocale.trimmed().section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0).toLower();
    // At this point "zh_TW.UTF-8@euro" has become "zh_tw", and "zh-Hant-HK" becomes "zh_hant_hk",
    // so both separator forms split alike.
    ALocale.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = ALocale.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    const QString language = parts.value(0);
    // For Chinese, the script and territory parts decide. "hans" is checked before the traditional
    // markers, so "zh-Hans-HK" gives zh-CN.
    if (language == QLatin1String("zh")) {
        const QStringList rest = parts.mid(1);
        if (rest.contains(QLatin1String("hans")))
            return ZhCN;
        for (const char *traditional : {"hant", "tw", "hk", "mo"}) {
            if (rest.contains(QLatin1String(traditional)))
                return QStringLiteral("zh-TW");
        }
        // Plain "zh", or any other territory, gives Simplified Chinese.
        return ZhCN;
    }
    if (language == QLatin1String("ja"))
        return QStringLiteral("ja-JP");
    if (language == QLatin1String("en"))
        return QStringLiteral("en-US");
    // Any other language, including "c" from "C" and "posix", has no catalogue.
    return QString();
}

} // namespace

QString LanguageKeyForLocale(const QString &ALcAll, const QString &ALcMessages,
                             const QString &ALang)
{
    // Only the first non-empty variable counts. LC_ALL=C with LANG=ja_JP gives en-US, because "C"
    // decides and has no catalogue.
    for (const QString &value : {ALcAll, ALcMessages, ALang}) {
        if (!value.trimmed().isEmpty()) {
            const QString key = LanguageKeyForTag(value);
            return key.isEmpty() ? QStringLiteral("en-US") : key;
        }
    }
    return QStringLiteral("en-US");
}

QString LanguageKeyForUiLanguages(const QStringList &AUiLanguages)
{
    // Unlike the locale form, tags without a catalogue are skipped: ["de-DE", "ja-JP"] gives
    // "ja-JP".
    for (const QString &tag : AUiLanguages) {
        const QString key = LanguageKeyForTag(tag);
        if (!key.isEmpty())
            return key;
    }
    return QStringLiteral("en-US");
}

QString LanguageKeyFromEnvironment()
{
    // Unset variables read as empty, so the next one in order is tried.
    return LanguageKeyForLocale(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
                                qEnvironmentVariable("LANG"));
}
