// Reads arbitrary bytes as a message catalogue, three ways: as the file catalogue of a
// language that is not built in (completed with the Simplified Chinese texts), as a built-in
// catalogue, and as an older "language.ini" that the language setting migrates.
// Beyond not crashing:
// - the missing-key report names exactly the keys whose value is blank, in identifier order;
//   a built-in catalogue with such keys fails with TLanguageResError, a file catalogue takes
//   the fallback texts for them;
// - every other text is the stored value with each "\r\n" escape turned into CR LF, or empty
//   for "__IgnoreDataValue__";
// - a loaded table written back as a catalogue (CR LF as the escape, empty texts as the
//   marker) is complete and loads again to the same table;
// - the migrated setting holds "langKey" and then "langDisplay".
#include "FuzzSupport.h"

#include "Corvane/Properties.h"
#include "Language/LanguageErrorMessageID.h"
#include "Language/LanguageFactory.h"
#include "Language/LanguageManager.h"
#include "Language/LanguageMessageLoader.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <optional>

using FuzzSupport::Check;

namespace
{

const QString IgnoreDataValue = QStringLiteral("__IgnoreDataValue__");
const QString Escape = QStringLiteral("\\r\\n");
const QString CRLF = QStringLiteral("\r\n");

// The missing-key report of the last load.
class TReport : public IMessageLoaderErrorCallback
{
public:
    void CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString &AErrorInfo) override
    {
        // As the manager does: a built-in catalogue with missing keys cannot be used.
        if (IsDefaultLanguage)
            throw TLanguageResError(AErrorInfo);
        Text = AErrorInfo;
    }
    QString Text;
};

bool Blank(const QString &AText)
{
    for (const QChar c : AText)
        if (c.unicode() > 0x20)
            return false;
    return true;
}

QString Trimmed(const QString &AText)
{
    qsizetype start = 0, end = AText.size();
    while (start < end && AText.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && AText.at(end - 1).unicode() <= 0x20)
        --end;
    return AText.mid(start, end - start);
}

// What the catalogue says for each identifier, read with the property reader alone.
std::array<QString, MessageIDCount> StoredValues(const QByteArray &ABytes)
{
    TProperties properties;
    properties.SetDefaultEncoding(QStringConverter::Utf8);
    properties.LoadFromBytes(ABytes);
    std::array<QString, MessageIDCount> values;
    for (int i = 0; i < MessageIDCount; ++i)
        values[size_t(i)] = properties.GetProperty(MessageKey(TVarnMessageID(i)));
    return values;
}

QString ExpectedReport(const std::array<QString, MessageIDCount> &AValues)
{
    QString report;
    for (int i = 0; i < MessageIDCount; ++i)
        if (Blank(AValues[size_t(i)]))
            report += FormatLanguageMessage(LanguageErrorMessages[lemKeywordMissing],
                                            MessageKey(TVarnMessageID(i))) +
                      CRLF;
    return report;
}

QString Processed(const QString &AValue)
{
    if (Trimmed(AValue) == IgnoreDataValue)
        return QString();
    QString text = AValue;
    return text.replace(Escape, CRLF);
}

// The table as a catalogue: UTF-8 with a byte-order mark, CR LF line ends.
QByteArray AsCatalogue(const TMessageTable &ATable)
{
    QString text;
    for (int i = 0; i < MessageIDCount; ++i) {
        QString value = ATable[size_t(i)];
        value = value.isEmpty() ? IgnoreDataValue : value.replace(CRLF, Escape);
        text += MessageKey(TVarnMessageID(i)) + QLatin1Char('=') + value + CRLF;
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// Texts that UTF-8 cannot carry (lone surrogates, from a UTF-16 catalogue) do not survive a
// catalogue written in UTF-8.
bool Utf8Safe(const TMessageTable &ATable)
{
    for (const QString &text : ATable)
        if (QString::fromUtf8(text.toUtf8()) != text)
            return false;
    return true;
}

struct TFixture {
    QString LanguageDir;
    QString BuiltInDir;
    QString ConfigDir;
    TLanguageManager *Manager = nullptr;
    TVarnLanguageID Chinese;
    TVarnLanguageID English;
    TVarnLanguageID Extra;
    TMessageTable Fallback;
};

TFixture &Fixture()
{
    static TFixture fixture = [] {
        TFixture f;
        const QString home = FuzzSupport::UseTemporaryHome();
        f.LanguageDir = home + "/language";
        f.BuiltInDir = home + "/builtin";
        f.ConfigDir = home + "/config";
        for (const QString &dir : {f.LanguageDir, f.BuiltInDir, f.ConfigDir})
            QDir().mkpath(dir);
        InitLanguageModule(std::make_shared<TLanguageFactory>());
        f.Manager = GetLanguageManager();
        f.Chinese = {TVarnLangCode::zh_CN, QStringLiteral("zh-CN"), QStringLiteral("简体中文")};
        f.English = {TVarnLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")};
        f.Extra = {TVarnLangCode::zh_CN, QStringLiteral("xx-XX"), QStringLiteral("Extra")};
        TReport report;
        TLanguageMessageLoader embedded(f.Manager, &report, f.LanguageDir, QStringLiteral(":/"));
        f.Fallback = embedded.LoadLanguage(f.Chinese, f.Chinese);
        return f;
    }();
    return fixture;
}

// Loads ABytes as the file catalogue of "xx-XX"; such a load never fails on content.
TMessageTable LoadFileCatalogue(const QByteArray &ABytes, QString &AReport)
{
    TFixture &f = Fixture();
    FuzzSupport::WriteFile(f.LanguageDir + "/xx-XX.property", ABytes);
    TReport report;
    TLanguageMessageLoader loader(f.Manager, &report, f.LanguageDir, QStringLiteral(":/"));
    TMessageTable table;
    try {
        table = loader.LoadLanguage(f.Chinese, f.Extra);
    } catch (...) {
        FuzzSupport::Fail("a file catalogue failed to load");
    }
    AReport = report.Text;
    return table;
}

// Loads ABytes as the built-in catalogue of "en-US"; nullopt when keys are missing.
std::optional<TMessageTable> LoadBuiltInCatalogue(const QByteArray &ABytes, QString &AReport)
{
    TFixture &f = Fixture();
    FuzzSupport::WriteFile(f.BuiltInDir + "/" +
                               TLanguageMessageLoader::BuiltInResourceName(f.English.LangKey),
                           ABytes);
    TReport report;
    TLanguageMessageLoader loader(f.Manager, &report, f.LanguageDir, f.BuiltInDir);
    try {
        return loader.LoadLanguage(f.English, f.English);
    } catch (const TLanguageResError &e) {
        AReport = e.Message();
        return std::nullopt;
    }
}

void CheckFileCatalogue(const QByteArray &ABytes,
                        const std::array<QString, MessageIDCount> &AStored)
{
    const TFixture &f = Fixture();
    QString report;
    const TMessageTable table = LoadFileCatalogue(ABytes, report);
    Check(report == ExpectedReport(AStored), "file catalogue: the missing-key report is wrong");
    for (int i = 0; i < MessageIDCount; ++i) {
        const QString &stored = AStored[size_t(i)];
        const QString expected = Blank(stored) ? f.Fallback[size_t(i)] : Processed(stored);
        Check(table[size_t(i)] == expected,
              "file catalogue: a text is not what the catalogue says");
    }

    // Completed with the fallback texts, the table is a whole catalogue.
    if (!Utf8Safe(table))
        return;
    const std::optional<TMessageTable> again = LoadBuiltInCatalogue(AsCatalogue(table), report);
    Check(again && *again == table, "file catalogue: written back, it loads differently");
}

void CheckBuiltInCatalogue(const QByteArray &ABytes,
                           const std::array<QString, MessageIDCount> &AStored)
{
    QString report;
    const std::optional<TMessageTable> table = LoadBuiltInCatalogue(ABytes, report);
    const QString expected = ExpectedReport(AStored);
    Check(table.has_value() == expected.isEmpty(),
          "built-in catalogue: loaded with keys missing, or failed without");
    if (!table) {
        Check(report == expected, "built-in catalogue: the missing-key report is wrong");
        return;
    }
    for (int i = 0; i < MessageIDCount; ++i)
        Check((*table)[size_t(i)] == Processed(AStored[size_t(i)]),
              "built-in catalogue: a text is not what the catalogue says");

    if (!Utf8Safe(*table))
        return;
    const std::optional<TMessageTable> again = LoadBuiltInCatalogue(AsCatalogue(*table), report);
    Check(again && *again == *table, "built-in catalogue: written back, it loads differently");
}

void CheckIniMigration(const QByteArray &ABytes)
{
    const TFixture &f = Fixture();
    const QString property = f.ConfigDir + "/language.property";
    QFile::remove(property);
    FuzzSupport::WriteFile(f.ConfigDir + "/language.ini", ABytes);
    TLanguageConfig config(f.ConfigDir);
    TProperties setting;
    setting.LoadFromFile(property);
    Check(setting.GetCount() == 2 && setting.GetItem(0).Name == QLatin1String("langKey") &&
              setting.GetItem(1).Name == QLatin1String("langDisplay"),
          "the migrated language setting does not hold langKey and langDisplay");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::array<QString, MessageIDCount> stored = StoredValues(bytes);
    CheckFileCatalogue(bytes, stored);
    CheckBuiltInCatalogue(bytes, stored);
    CheckIniMigration(bytes);
    return 0;
}
