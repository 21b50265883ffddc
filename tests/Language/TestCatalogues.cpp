// The built-in catalogues as stored: encoding, line ends, keys.
#include "Language/LanguageMessageLoader.h"
#include "Language/MessageID.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace
{

// Collects the key of every message identifier from 0 up to MessageIDCount - 1, in identifier
// order. builtIn compares a catalogue's keys against this list in order, so the order here is part
// of what is checked.
QStringList AllKeys()
{
    QStringList keys;
    for (int i = 0; i < MessageIDCount; ++i)
        keys << MessageKey(static_cast<TVarnMessageID>(i));
    return keys;
}

// Keys the Traditional Chinese catalogue leaves out. The Japanese list below adds its own keys to
// these, so Japanese lacks all six as well.
const QStringList TraditionalMissing = {"Parsing",     "ClearCache",    "ClearCacheSucceed",
                                        "PollingHint", "BeforeGetHint", "DefaultPrototypeName"};

QStringList JapaneseMissing()
{
    // Only which keys are listed matters, not their order: builtIn removes each one from the
    // expected list by value.
    return QStringList{"AppCaption",
                       "Back",
                       "PDAddressHint",
                       "LoginLark",
                       "AppSet",
                       "ProjectName",
                       "ProjectPath",
                       "AppSetEmpty",
                       "SearchPlaceholder",
                       "SearchNoResult",
                       "Project",
                       "Document",
                       "NoDocument",
                       "NewDocumentPlacholder",
                       "SelectProject",
                       "SelectDocument",
                       "PreviewFileName",
                       "CheckListTitle",
                       "CheckPreview",
                       "PreviewPort"} +
           TraditionalMissing;
}

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT
private slots:
    // Registers the compiled resource named Language, so the ":/LANGUAGE_..." paths the later
    // tests open can be found.
    void initTestCase() { Q_INIT_RESOURCE(Language); }

    void identifiers()
    {
        // Pins the number of identifiers. Adding a message changes this count and also the
        // missing-key counts expected in TestLanguageManager.
        QCOMPARE(MessageIDCount, 93);
        QCOMPARE(MessageIDName(msgOK), QStringLiteral("msgOK"));
        // MessageKey is the identifier name without its "msg" prefix; for example msgOK becomes
        // "OK".
        QCOMPARE(MessageKey(msgOK), QStringLiteral("OK"));
        QCOMPARE(MessageKey(msgNoNeedUpload), QStringLiteral("NoNeedUpload"));
        QCOMPARE(MessageKey(msgPreviewURLRight), QStringLiteral("PreviewURLRight"));
        QCOMPARE(MessageKey(msgPublishOnSave), QStringLiteral("PublishOnSave"));
        QCOMPARE(MessageKey(msgLanguage), QStringLiteral("Language"));
        const QStringList keys = AllKeys();
        // A repeated key would collapse in the set, and the set would come out smaller than
        // MessageIDCount.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), MessageIDCount);
    }

    void resourceNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("resource");
        QTest::newRow("zh-CN") << "zh-CN"
                               << "LANGUAGE_ZH_CN";
        QTest::newRow("zh-TW") << "zh-TW"
                               << "LANGUAGE_ZH_TW";
        QTest::newRow("en-US") << "en-US"
                               << "LANGUAGE_EN_US";
        QTest::newRow("ja-JP") << "ja-JP"
                               << "LANGUAGE_JA_JP";
        // The lookup accepts a lower-case key and gives the same resource as "ja-JP".
        QTest::newRow("lower case") << "ja-jp"
                                    << "LANGUAGE_JA_JP";
    }
    void resourceNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, resource);
        QCOMPARE(TLanguageMessageLoader::BuiltInResourceName(key), resource);
    }

    // Each catalogue is UTF-8 with a byte-order mark and CR LF line ends, holds every key at
    // most once, in identifier order, with a non-empty value, and lacks exactly its listed keys.
    void builtIn_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("zh-CN") << "LANGUAGE_ZH_CN" << QStringList();
        QTest::newRow("zh-TW") << "LANGUAGE_ZH_TW" << TraditionalMissing;
        QTest::newRow("en-US") << "LANGUAGE_EN_US" << QStringList();
        QTest::newRow("ja-JP") << "LANGUAGE_JA_JP" << JapaneseMissing();
    }
    void builtIn()
    {
        QFETCH(QString, resource);
        QFETCH(QStringList, missing);

        // The ":/" prefix opens the catalogue from the Qt resource system, not from disk.
        QFile file(QStringLiteral(":/") + resource);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(resource));
        const QByteArray bytes = file.readAll();
        // These three bytes are the UTF-8 byte-order mark that the catalogue must start with.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Together with the checks on either side, every LF and every CR must belong to a CR LF
        // pair. For example, "a\r\nb\n" has 2 LFs but only 1 CR LF pair and fails here.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));

        // Skips the 3-byte mark. Bytes that are not valid UTF-8 decode to U+FFFD, which the next
        // check catches.
        const QString text = QString::fromUtf8(bytes.mid(3));
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        QStringList keys;
        // Because the file ends in CR LF, the split leaves a final empty string; it is skipped
        // along with any blank line.
        for (const QString &line : text.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty())
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // indexOf gives -1 when there is no '=' and 0 when the key is empty, so both kinds of
            // line fail. The key ends at the first '=', so a value may itself contain '='.
            QVERIFY2(eq > 0, qPrintable(line));
            // A value made only of blanks counts as empty.
            QVERIFY2(!line.mid(eq + 1).trimmed().isEmpty(), qPrintable(line));
            keys << line.left(eq);
        }
        QStringList expected = AllKeys();
        for (const QString &key : missing)
            expected.removeOne(key);
        // The lists are compared in order. A repeated key, a key out of order, or any difference
        // from the listed missing keys makes this fail.
        QCOMPARE(keys, expected);
    }

    // The English catalogue speaks English only: an English window shows no Chinese text.
    void englishCatalogueIsEnglish()
    {
        QFile file(QStringLiteral(":/LANGUAGE_EN_US"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Covers the Hiragana and Katakana blocks (3040–30FF) and the CJK Unified Ideographs
        // (4E00–9FFF). Full-width punctuation is outside these ranges and is not caught.
        const QRegularExpression cjk(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"));
        for (const QString &line : QString::fromUtf8(file.readAll().mid(3)).split("\r\n"))
            QVERIFY2(!cjk.match(line).hasMatch(), qPrintable(line));
    }

    // Each catalogue names the language menu entry in its language.
    void languageEntry_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh-CN") << "LANGUAGE_ZH_CN"
                               << "Language=语言";
        QTest::newRow("zh-TW") << "LANGUAGE_ZH_TW"
                               << "Language=語言";
        QTest::newRow("en-US") << "LANGUAGE_EN_US"
                               << "Language=Language";
        QTest::newRow("ja-JP") << "LANGUAGE_JA_JP"
                               << "Language=言語";
    }
    void languageEntry()
    {
        QFETCH(QString, resource);
        QFETCH(QString, line);
        QFile file(QStringLiteral(":/") + resource);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole line must match, so both the key and its exact value are checked.
        QVERIFY(QString::fromUtf8(file.readAll().mid(3)).split("\r\n").contains(line));
    }

    // The texts that the system shows come from the Simplified Chinese catalogue.
    void chineseTexts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("OK") << "OK=确定";
        QTest::newRow("caption") << "AppCaption=Brevin";
        QTest::newRow("format") << "PreviewPort=端口号（%d）";
        // In the file, backslash-r backslash-n is four plain characters, not a line break.
        QTest::newRow("escape") << "NoDocument=暂无原型，你可以在\\r\\n此项目中新建多个Axure原型";
        QTest::newRow("quotes") << "NoAxurePreview=请打开Axure，并点击\"预览\"";
        QTest::newRow("last") << "PreviewURLRight=/start.html...";
    }
    void chineseTexts()
    {
        QFETCH(QString, line);
        QFile file(QStringLiteral(":/LANGUAGE_ZH_CN"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split("\r\n");
        QVERIFY2(lines.contains(line), qPrintable(line));
    }
};

// Builds main with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestCatalogues)
#include "TestCatalogues.moc"
