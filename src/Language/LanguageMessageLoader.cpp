/*
 * Reads language settings, the language list and message catalogues for TLanguageManager.
 * TLanguageConfig keeps the chosen key in "language.property" in the configuration folder,
 * migrating an older "language.ini" once when constructed. TLanguageListLoader starts from
 * DefaultLanguageList(), adds entries from "language.xml" and caches the result after a successful
 * read. TLanguageMessageLoader turns one catalogue, embedded or a "<key>.property" file, into a
 * TMessageTable indexed by message id. It fills a file catalogue's gaps from a fallback and passes
 * the list of missing keys to the error callback.
 */
#include "Language/LanguageMessageLoader.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/Properties.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageErrorMessageID.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <mutex>

// The embedded catalogues live in a static library: register them before the first use.
static void InitLanguageResources()
{
    // call_once registers the resources only once, even when loaders are created from several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(Language); });
}

namespace
{

// A catalogue value equal to this marker, after trimming control characters, means an
// intentionally empty text. It is not reported as missing.
const QString IgnoreDataValue = QStringLiteral("__IgnoreDataValue__");
// Catalogues write a line break as the four characters backslash, r, backslash, n; LoadLanguage
// replaces them with CR LF.
const QString EscapedLineBreak = QStringLiteral("\\r\\n");
const QString LineBreak = QStringLiteral("\r\n");

// Removes every character up to U+0020 (blanks and control characters) from both ends.
QString TrimControls(const QString &AText)
{
    // Example: "\t ab \r\n" gives "ab". A text of only blanks and controls becomes empty, which
    // LoadLanguage treats as missing.
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && AText.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && AText.at(end - 1).unicode() <= 0x20)
        --end;
    return AText.mid(start, end - start);
}

QString JoinPath(const QString &ADir, const QString &AName)
{
    // Avoids a doubled separator: ":/" with "LANGUAGE_ZH_CN" gives ":/LANGUAGE_ZH_CN".
    if (ADir.endsWith(QLatin1Char('/')) || ADir.endsWith(PathDelim()))
        return ADir + AName;
    return ADir + PathDelim() + AName;
}

// Text of an INI file as the platform's profile functions would read it: a UTF-16 or UTF-8
// byte-order mark selects that encoding; otherwise UTF-8 when the bytes are valid UTF-8,
// else the local 8-bit code page.
QString DecodeIniText(const QByteArray &ABytes)
{
    // The byte-order mark itself is dropped before decoding.
    if (ABytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(ABytes.mid(2));
    if (ABytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(ABytes.mid(2));
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(ABytes.mid(3));
    // Stateless, so hasError covers the whole buffer, including a sequence cut off at the end. Any
    // invalid byte sends the text to the local code page instead.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(ABytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLocal8Bit(ABytes);
}

// The value of AKey in section ASection (both compared ignoring case); empty when absent.
QString ReadIniValue(const QString &AText, const QString &ASection, const QString &AKey)
{
    bool inSection = false;
    // Lines end at CR LF, CR or LF alike.
    const QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines and ";" comments are skipped everywhere, inside sections or not.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without "]" takes the rest of the line as its name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // Each header resets the state, so a repeated section is searched again.
            inSection = name.compare(ASection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=", or starting with it, is skipped; the first matching key wins.
        if (eq <= 0 || line.left(eq).trimmed().compare(AKey, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // One pair of matching outer quotes is removed: "Chinese" in double quotes gives Chinese,
        // while a lone quote stays.
        if (value.size() >= 2 &&
            ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
             (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return QString();
}

QString MigrateOldLanguageKey(const QString &AKey)
{
    // Maps the older name-style keys to language tags; any other key comes back as given,
    // untrimmed.
    const QString key = AKey.trimmed();
    if (key == QLatin1String("Chinese"))
        return QStringLiteral("zh-CN");
    if (key == QLatin1String("ChineseTraditional"))
        return QStringLiteral("zh-TW");
    if (key == QLatin1String("English"))
        return QStringLiteral("en-US");
    return AKey;
}

} // namespace

// ---- TLanguageConfig ------------------------------------------------------------------------

TLanguageConfig::TLanguageConfig(const QString &AConfigDir) : FConfigDir(AConfigDir)
{
    // Runs on construction, so a migrated setting is in place before the first
    // LoadDefaultLanguageKey.
    MigrateIniSetting();
}

QString TLanguageConfig::PropertyFileName() const
{
    return JoinPath(FConfigDir, QStringLiteral("language.property"));
}

QString TLanguageConfig::IniFileName() const
{
    return JoinPath(FConfigDir, QStringLiteral("language.ini"));
}

void TLanguageConfig::MigrateIniSetting()
{
    // Every failure here is ignored: the setting is rewritten at each start anyway.
    try {
        // Migrates once: an existing property file wins, and without an ini file there is nothing
        // to read.
        if (QFileInfo::exists(PropertyFileName()) || !QFileInfo::exists(IniFileName()))
            return;
        QFile ini(IniFileName());
        if (!ini.open(QIODevice::ReadOnly))
            return;
        const QString text = DecodeIniText(ini.readAll());
        const QString section = QStringLiteral("Default");
        // An absent key yields an empty text, which is written as is. LoadDefaultLanguageKey then
        // returns empty, and the start-up language comes from the UI languages.
        const QString key = ReadIniValue(text, section, QStringLiteral("langKey"));
        const QString display = ReadIniValue(text, section, QStringLiteral("langDisplay"));

        TProperties properties;
        properties.SetProperty(QStringLiteral("langKey"), MigrateOldLanguageKey(key));
        properties.SetProperty(QStringLiteral("langDisplay"), display);
        properties.SaveToFile(PropertyFileName());
    } catch (...) {
    }
}

void TLanguageConfig::SaveDefaultLanguage(const TVarnLanguageID &ALanguageID)
{
    const QString operation = QStringLiteral("TLanguageConfig.SaveDefaultLanguage");
    try {
        // Creates the folder and any missing parents first. Any failure is only logged, so a
        // language switch never fails over its setting.
        EnsureDirectory(FConfigDir);
        TProperties properties;
        properties.SetProperty(QStringLiteral("langKey"), ALanguageID.LangKey);
        properties.SetProperty(QStringLiteral("langDisplay"), ALanguageID.LangDisplay);
        properties.SaveToFile(PropertyFileName());
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(operation + ExceptionMessage(e));
    } catch (...) {
        TLogger::GetInstance()->Error(operation);
    }
}

QString TLanguageConfig::LoadDefaultLanguageKey() const
{
    try {
        if (!QFileInfo::exists(PropertyFileName()))
            return QString();
        TProperties properties;
        properties.SetDefaultEncoding(QStringConverter::Utf8);
        properties.LoadFromFile(PropertyFileName());
        // Trimmed, so a key written with surrounding blanks still matches the list.
        return properties.GetProperty(QStringLiteral("langKey")).trimmed();
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TLanguageConfig.LoadDefaultLanguageKey ") +
                                      ExceptionMessage(e));
    } catch (...) {
    }
    return QString();
}

// ---- TLanguageListLoader --------------------------------------------------------------------

TLanguageListLoader::TLanguageListLoader(ILanguageDefaultLocale *ADefaultLocale,
                                         const QString &ALanguageDir)
    : FDefaultLocale(ADefaultLocale), FLanguageDir(ALanguageDir)
{
}

TVarnLanguageList TLanguageListLoader::GetApplyLanguages()
{
    // Cached only after a successful read; after a failure, the next call reads the file again.
    if (FIsLoaded)
        return FLanguageList;
    const QString operation = QStringLiteral("TLanguageIDLoader.GetLanguages");
    try {
        // Built-in entries come first, and no entry of the file can replace them.
        TVarnLanguageList list = DefaultLanguageList();
        const QString fileName = JoinPath(FLanguageDir, QStringLiteral("language.xml"));
        if (QFileInfo::exists(fileName)) {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                                      .arg(fileName, file.errorString()));
            QXmlStreamReader xml(&file);
            // depth counts open elements: the root is 1 and its children 2. Deeper elements are
            // skipped.
            int depth = 0;
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (depth != 2)
                        continue;
                    // A child of the root element: one extra language.
                    const QXmlStreamAttributes attributes = xml.attributes();
                    TVarnLanguageID language;
                    language.LangKey =
                        attributes.value(QLatin1String("langKey")).toString().trimmed();
                    language.LangDisplay =
                        attributes.value(QLatin1String("langDisplay")).toString().trimmed();
                    // A duplicate key, or one already built in, is ignored, so the first
                    // occurrence wins.
                    const bool known =
                        std::any_of(list.cbegin(), list.cend(), [&](const TVarnLanguageID &item) {
                            return item.LangKey == language.LangKey;
                        });
                    // An entry without a key names no loadable catalogue.
                    if (!known && !language.LangKey.isEmpty())
                        list.append(language);
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            // A malformed file discards every entry read so far, because list is copied to
            // FLanguageList only on success.
            if (xml.hasError())
                throw ECorvaneError(QStringLiteral("%1 (line %2, column %3)")
                                        .arg(xml.errorString())
                                        .arg(xml.lineNumber())
                                        .arg(xml.columnNumber()));
        }
        FLanguageList = list;
        FIsLoaded = true;
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(operation + QLatin1Char(' ') + ExceptionMessage(e));
        // After a failure the default list is served, but FIsLoaded stays false.
        FLanguageList = DefaultLanguageList();
    } catch (...) {
        TLogger::GetInstance()->Error(operation + QStringLiteral(" error."));
        FLanguageList = DefaultLanguageList();
    }
    return FLanguageList;
}

const TVarnLanguageList &TLanguageListLoader::CurrentList()
{
    // After a failed read the built-in list stands in until the next GetApplyLanguages.
    if (FLanguageList.isEmpty())
        GetApplyLanguages();
    return FLanguageList;
}

bool TLanguageListLoader::CheckLanguageExist(const QString &ALanguageKey)
{
    // Every lookup goes through CurrentList, so the list is read on first use.
    const TVarnLanguageList &list = CurrentList();
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const TVarnLanguageID &item) { return item.LangKey == ALanguageKey; });
}

TVarnLanguageID TLanguageListLoader::GetLanguageID(const QString &ALanguageKey)
{
    for (const TVarnLanguageID &item : CurrentList()) {
        if (item.LangKey == ALanguageKey)
            return item;
    }
    // An unknown key throws, which is why SwitchLanguage checks CheckLanguageExist first.
    RaiseUnknownError();
}

// ---- TLanguageMessageLoader -----------------------------------------------------------------

TLanguageMessageLoader::TLanguageMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                                               IMessageLoaderErrorCallback *AErrorCallback,
                                               const QString &ALanguageDir,
                                               const QString &ABuiltInRoot)
    : FDefaultLocale(ADefaultLocale), FLoaderErrorCallback(AErrorCallback),
      FLanguageDir(ALanguageDir), FBuiltInRoot(ABuiltInRoot)
{
    // Registers the embedded catalogues before any LoadLanguage opens a ":/" path.
    InitLanguageResources();
}

QString TLanguageMessageLoader::BuiltInResourceName(const QString &ALanguageKey)
{
    QString key = ALanguageKey;
    // Example: "zh-CN" gives "LANGUAGE_ZH_CN". The key is copied because replace changes its own
    // object.
    return QStringLiteral("LANGUAGE_") + key.replace(QLatin1Char('-'), QLatin1Char('_')).toUpper();
}

TMessageTable TLanguageMessageLoader::LoadLanguage(const TVarnLanguageID &ADefaultLanguageID,
                                                   const TVarnLanguageID &ALanguageID)
{
    // Built-in is decided by the key alone, through the manager's locale groups, and not by which
    // files exist.
    const bool isBuiltIn = FDefaultLocale->IsDefaultLanguage(ALanguageID.LangKey);

    TProperties catalogue;
    catalogue.SetDefaultEncoding(QStringConverter::Utf8);
    TMessageTable fallback;
    if (isBuiltIn) {
        const QString name = BuiltInResourceName(ALanguageID.LangKey);
        QFile resource(JoinPath(FBuiltInRoot, name));
        // A built-in catalogue is never looked for in the language folder; a missing resource
        // throws EResNotFound.
        if (!resource.open(QIODevice::ReadOnly))
            throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
        catalogue.LoadFromStream(&resource);
    } else {
        const QString fileName = JoinPath(FLanguageDir, ALanguageID.LangKey + ".property");
        // A file catalogue must exist as "<key>.property" in FLanguageDir, or the load stops with
        // the "file not found" text.
        if (!QFileInfo::exists(fileName))
            throw ECorvaneError(LanguageErrorMessages[lemFileNotFound]);
        // The fallback language is always a built-in one; a loop is impossible, but guarded.
        if (ADefaultLanguageID.LangKey != ALanguageID.LangKey)
            fallback = LoadLanguage(ADefaultLanguageID, ADefaultLanguageID);
        catalogue.LoadFromFile(fileName);
    }

    TMessageTable strings;
    QString missing;
    // One pass over every message id. Each key missing from the catalogue adds a line "Keyword:
    // <key> is missing" to the report, in the error text set now in use.
    for (int index = 0; index < MessageIDCount; ++index) {
        const auto id = static_cast<TVarnMessageID>(index);
        const QString key = MessageKey(id);
        QString value = catalogue.GetProperty(key);
        if (TrimControls(value).isEmpty()) {
            missing +=
                FormatLanguageMessage(LanguageErrorMessages[lemKeywordMissing], key) + LineBreak;
            // A built-in catalogue keeps the empty text, so OverlayBuiltIn can tell the text is
            // absent. A file catalogue takes the fallback's text instead.
            if (!isBuiltIn)
                value = fallback[index];
        }
        // Checked after the missing test, so the marker itself is not a gap; it becomes an empty
        // text.
        if (TrimControls(value) == IgnoreDataValue)
            value.clear();
        value.replace(EscapedLineBreak, LineBreak);
        strings[index] = value;
    }

    // The report goes out only when something is missing, after the whole table is built. If the
    // callback throws, the table is not returned.
    if (!missing.isEmpty() && FLoaderErrorCallback)
        FLoaderErrorCallback->CallbackLoadErrorInfo(isBuiltIn, missing);
    return strings;
}
