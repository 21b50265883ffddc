// The language manager: loading, fallbacks, missing keys, the language list and setting.
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Logger.h"
#include "Language/LanguageErrorMessageID.h"
#include "Language/LanguageFactory.h"
#include "Language/LanguageManager.h"
#include "Language/LanguageMessageLoader.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace
{

// One line of the missing-key report, including the two spaces and the closing CR LF. The tests
// compare the window and message-box texts against this exactly.
QString MissingLine(const QString &key)
{
    return QStringLiteral("关键字:  %1 缺失\r\n").arg(key);
}

// Creates the parent folders first. If the open fails, QVERIFY2 records the failure and returns
// from this helper only; the calling test carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

QString LogText()
{
    // The log file is named after today's date as TClock gives it, in yyyy-MM-dd.log form.
    const QString name = TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
    return QString::fromLocal8Bit(ReadFile(GetLogDir() + "/" + name)); // the log's encoding
}

// Writes each UTF-16 code unit low byte first; for example, U+0041 becomes 0x41 0x00. The caller
// adds the FF FE mark itself.
QByteArray Utf16LE(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString PropertyFile()
{
    return GetConfigDir() + "/language.property";
}

// The Simplified Chinese catalogue as stored in the source tree, without the byte-order mark.
QString ChineseCatalogue()
{
    // Reads the source-tree copy rather than the resource, and drops its first 3 bytes, the
    // byte-order mark.
    return QString::fromUtf8(
        ReadFile(TestPaths::sourceDir() + "/src/Language/catalogues/zh-CN.property").mid(3));
}

// The catalogue without the line of AKey.
QString WithoutKey(const QString &catalogue, const QString &AKey)
{
    QStringList lines = catalogue.split("\r\n");
    // Removes every line that starts with the key followed by "=". So "Login" does not remove
    // "LoginLark=...", but it does remove every repeat of "Login=".
    lines.removeIf([&](const QString &line) { return line.startsWith(AKey + "="); });
    return lines.join("\r\n");
}

} // namespace

class TestLanguageManager : public QObject
{
    Q_OBJECT

    QStringList FWindows;   // texts shown in the missing-strings window
    QStringList FBoxes;     // texts shown in message boxes
    // Lives as long as the test object. Files written into it stay between tests, and
    // BuiltInRootWithChinese overwrites LANGUAGE_ZH_CN each time.
    QTemporaryDir FBuiltIn; // replacement built-in catalogues

    // Installs a factory whose built-in catalogues come from builtInRoot (":/" means the compiled
    // resources), then routes the error window and message box into the lists above. No UI
    // appears.
    TLanguageManager *NewManager(const QString &builtInRoot = QStringLiteral(":/"))
    {
        InitLanguageModule(std::make_shared<TLanguageFactory>(builtInRoot));
        TLanguageManager *manager = GetLanguageManager();
        manager->SetStringErrorWindow([this](const QString &text) { FWindows << text; });
        manager->SetMessageBox([this](const QString &text) { FBoxes << text; });
        return manager;
    }

    // A built-in zh-CN catalogue with the given text (byte-order mark and all).
    QString BuiltInRootWithChinese(const QString &catalogue)
    {
        // Adds the byte-order mark like the stored catalogues and uses the resource's file name,
        // so the folder can stand in as the built-in root.
        WriteFile(FBuiltIn.path() + "/LANGUAGE_ZH_CN", "\xEF\xBB\xBF" + catalogue.toUtf8());
        return FBuiltIn.path();
    }

private slots:
    // Runs before each test. It ends the previous module, deletes the app data and log folders,
    // and empties MessageStrings, so a failed load leaves every text empty (missingValue relies on
    // this).
    void init()
    {
        FinalizeLanguageModule();
        QDir(GetAppDataDir()).removeRecursively();
        QDir(GetLogDir()).removeRecursively();
        MessageStrings = TMessageTable();
        FWindows.clear();
        FBoxes.clear();
    }
    void cleanupTestCase() { FinalizeLanguageModule(); }

    // A switch of the window's language replaces the texts while a publishing or detection
    // thread reads one (the service client's failure texts): each read gives a whole text of
    // one catalogue or the other. Data races here show under the thread sanitizer.
    void textsReadWhileTheLanguageSwitches()
    {
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());
        // The Simplified Chinese text, read after the default load.
        const QString chinese = MessageStrings[msgUploadFailed];
        QVERIFY(manager->OverlayLanguage(QStringLiteral("en-US")));
        const QString english = MessageStrings[msgUploadFailed];
        // If both catalogues gave the same text, a torn read could not be told apart and the test
        // would prove nothing.
        QVERIFY(chinese != english);
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        // Spins until done is set. Any read that is neither whole text, such as an empty or mixed
        // one, counts as wrong.
        std::thread reader([&] {
            while (!done.load()) {
                const QString text = MessageStrings[msgUploadFailed];
                if (text != chinese && text != english)
                    ++wrong;
            }
        });
        // Alternates the catalogues 200 times: even i loads zh-CN and odd i loads en-US, so the
        // last call (i = 199) leaves English.
        for (int i = 0; i < 200; ++i)
            QVERIFY(manager->OverlayLanguage(i % 2 ? QStringLiteral("en-US")
                                                   : QStringLiteral("zh-CN")));
        done.store(true);
        // Joins before reading wrong so that every increment from the reader is counted.
        reader.join();
        QCOMPARE(wrong.load(), 0);
    }

    void loadDefaultLanguage()
    {
        TLanguageManager *manager = NewManager();
        // Before any load, the locale reports English.
        QCOMPARE(manager->CurrentLocale(), vslEnglish);
        QVERIFY(manager->LoadDefaultLanguage());

        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        QCOMPARE(MessageStrings[msgAppCaption], QStringLiteral("Brevin"));
        // Format markers such as %d stay in the text for later formatting.
        QCOMPARE(MessageStrings[msgDefaultPrototypeName], QStringLiteral("原型%d"));
        // The catalogue's backslash escape has become a real CR LF.
        QCOMPARE(MessageStrings[msgNoDocument],
                 QStringLiteral("暂无原型，你可以在\r\n此项目中新建多个Axure原型"));
        QCOMPARE(MessageStrings[msgPreviewURLRight], QStringLiteral("/start.html..."));
        for (const QString &text : MessageStrings.Snapshot())
            QVERIFY(!text.isEmpty());

        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("zh-CN"));
        QCOMPARE(manager->CurrentLanguageCode(), TVarnLangCode::zh_CN);
        QCOMPARE(manager->CurrentLocale(), vslChinese);
        QVERIFY(FWindows.isEmpty());
        QVERIFY(FBoxes.isEmpty());
        // The default load stores the choice as two CR LF lines: the key and its display name.
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n"));
    }

    // The built-in catalogues other than Simplified Chinese lack keys by design: they load
    // over the Simplified Chinese texts (Japanese over the English ones as well), with no
    // report, and the choice is stored.
    void builtInMissingKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<int>("own");
        QTest::addColumn<QString>("ownText");
        QTest::addColumn<QByteArray>("setting");
        // English lacks no keys. In this row the "missing" column is just a key English has
        // itself, so the expected text is its own.
        QTest::newRow("en-US, complete")
            << "en-US" << int(msgDefaultPrototypeName) << "Prototype %d" << int(msgLoginError)
            << "Login failed" << QByteArray("langKey=en-US\r\nlangDisplay=English\r\n");
        // Traditional Chinese lacks Parsing, so the Simplified Chinese base text shows.
        QTest::newRow("zh-TW") << "zh-TW" << int(msgParsing) << "正在获取资源" << int(msgOK)
                               << "確定" << QByteArray("langKey=zh-TW\r\nlangDisplay=繁體中文\r\n");
        // Japanese lacks SelectProject, and the English text shows rather than the Chinese one:
        // Japanese loads over English, which loads over Simplified Chinese.
        QTest::newRow("ja-JP, English first")
            << "ja-JP" << int(msgSelectProject) << "Select or create a project" << int(msgCancel)
            << "キャンセル" << QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n");
        // DefaultPrototypeName is absent from Japanese but present in English, so the English text
        // wins over the Chinese base.
        QTest::newRow("ja-JP, lacking in both")
            << "ja-JP" << int(msgDefaultPrototypeName) << "Prototype %d" << int(msgLogin)
            << "ログイン" << QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n");
    }
    void builtInMissingKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, missing);
        QFETCH(QString, fallback);
        QFETCH(int, own);
        QFETCH(QString, ownText);
        QFETCH(QByteArray, setting);
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());

        QVERIFY(manager->SwitchLanguage(key));
        QVERIFY(FWindows.isEmpty());
        QVERIFY(FBoxes.isEmpty());
        QCOMPARE(MessageStrings[missing], fallback);
        QCOMPARE(MessageStrings[own], ownText);
        for (const QString &text : MessageStrings.Snapshot())
            QVERIFY(!text.isEmpty());
        QCOMPARE(manager->CurrentLanguageID().LangKey, key);
        // Switching the window language leaves the locale where the default load set it.
        QCOMPARE(manager->CurrentLocale(), vslChinese); // the service choice stays
        QCOMPARE(ReadFile(PropertyFile()), setting);

        // And back to Simplified Chinese.
        QVERIFY(manager->SwitchLanguage(QStringLiteral("zh-CN")));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        QCOMPARE(MessageStrings[msgLanguage], QStringLiteral("语言"));
    }

    // The base of the other built-in languages is the Simplified Chinese catalogue: when it
    // lacks a key, no other language loads either, and the window lists the key.
    void brokenBaseCatalogue()
    {
        // Uses a writable copy of the complete catalogue, so the default load succeeds and the
        // copy can then be broken on disk.
        TLanguageManager *manager = NewManager(BuiltInRootWithChinese(ChineseCatalogue()));
        QVERIFY(manager->LoadDefaultLanguage());
        WriteFile(FBuiltIn.path() + "/LANGUAGE_ZH_CN",
                  "\xEF\xBB\xBF" + WithoutKey(ChineseCatalogue(), "Login").toUtf8());
        // The switch reloads the broken base. Because Login is gone, it fails before English is
        // applied.
        QVERIFY(!manager->SwitchLanguage(QStringLiteral("en-US")));
        QCOMPARE(FWindows, QStringList{MissingLine("Login")});
        // After the failure, the earlier language, its texts and the stored setting are unchanged.
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("zh-CN"));
        QCOMPARE(MessageStrings[msgLogin], QStringLiteral("登录"));
        QVERIFY(ReadFile(PropertyFile()).startsWith("langKey=zh-CN\r\n"));
    }

    // How a catalogue value becomes a text. The rows replace keys of the built-in zh-CN.
    void valueProcessing_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");
        // The marker gives an empty text. Unlike an empty value, it does not count as missing, so
        // no window is shown.
        QTest::newRow("ignore value") << "OK=__IgnoreDataValue__" << int(msgOK) << "";
        QTest::newRow("escape") << "NoNeedUpload=Project not modified. \\r\\nNo need to upload"
                                << int(msgNoNeedUpload)
                                << "Project not modified. \r\nNo need to upload";
        QTest::newRow("two escapes") << "OK=a\\r\\nb\\r\\nc" << int(msgOK) << "a\r\nb\r\nc";
        // Only the four-character sequence backslash-r backslash-n is turned into a line break;
        // lone \n, lone \r, // and format markers stay as written.
        QTest::newRow("formats and slashes kept")
            << "OK=%s // %d \\n \\r" << int(msgOK) << "%s // %d \\n \\r";
        // With a repeated key, the later line wins.
        QTest::newRow("later value wins") << "OK=first\r\nOK=second" << int(msgOK) << "second";
        // Blanks around the value are trimmed.
        QTest::newRow("blanks trimmed") << "OK=  padded  " << int(msgOK) << "padded";
    }
    void valueProcessing()
    {
        QFETCH(QString, lines);
        QFETCH(int, id);
        QFETCH(QString, expected);
        QString catalogue = ChineseCatalogue();
        for (const QString &line : lines.split("\r\n"))
            catalogue = WithoutKey(catalogue, line.section('=', 0, 0));
        catalogue += lines + "\r\n";

        TLanguageManager *manager = NewManager(BuiltInRootWithChinese(catalogue));
        QVERIFY(manager->LoadDefaultLanguage());
        QVERIFY(FWindows.isEmpty());
        QCOMPARE(MessageStrings[id], expected);
    }

    // Values that count as missing: the built-in catalogue then fails to load.
    void missingValue_data()
    {
        QTest::addColumn<QString>("line");
        // Appends only an empty line, so Login is simply absent.
        QTest::newRow("absent") << "";
        QTest::newRow("empty") << "Login=";
        QTest::newRow("blanks only") << "Login=   \t";
    }
    void missingValue()
    {
        QFETCH(QString, line);
        const QString catalogue = WithoutKey(ChineseCatalogue(), "Login") + line + "\r\n";
        TLanguageManager *manager = NewManager(BuiltInRootWithChinese(catalogue));
        // The load fails, the report names Login, the texts stay as emptied in init, and no
        // setting is written.
        QVERIFY(!manager->LoadDefaultLanguage());
        QCOMPARE(FWindows, QStringList{MissingLine("Login")});
        QVERIFY(MessageStrings[msgOK].isEmpty());
        QVERIFY(!QFile::exists(PropertyFile()));
    }

    // A file catalogue loads with the fallback language's texts where it lacks keys, and the
    // missing keys are shown afterwards.
    void fileCatalogueFallback()
    {
        // The spaces around both attribute values are trimmed, as the stored setting below shows.
        WriteFile(GetLanguageDir() + "/language.xml",
                  "<languages><language langKey=\" fr-FR \" langDisplay=\" Français \"/>"
                  "</languages>");
        // File catalogues accept LF line ends. Yes uses the ignore marker and becomes empty; No
        // holds only blanks, so it counts as missing and falls back to the Simplified Chinese
        // text.
        WriteFile(GetLanguageDir() + "/fr-FR.property",
                  "OK=D'accord\nCancel=Annuler\\r\\nmaintenant\nYes=__IgnoreDataValue__\nNo=  \n");
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());

        QVERIFY(manager->SwitchLanguage(QStringLiteral("fr-FR")));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("D'accord"));
        QCOMPARE(MessageStrings[msgCancel], QStringLiteral("Annuler\r\nmaintenant"));
        QCOMPARE(MessageStrings[msgYes], QString());
        QCOMPARE(MessageStrings[msgNo], QStringLiteral("否"));
        QCOMPARE(MessageStrings[msgNoDocument],
                 QStringLiteral("暂无原型，你可以在\r\n此项目中新建多个Axure原型"));
        QCOMPARE(FWindows.size(), 1);
        const QString report = FWindows.first();
        // All keys except OK, Cancel and Yes are reported, one line each: 93 - 3 = 90 lines. No is
        // counted as missing.
        QCOMPARE(report.count("\r\n"), MessageIDCount - 3);
        // The report lists keys in identifier order, which puts No and then Good first.
        QVERIFY(report.startsWith(MissingLine("No") + MissingLine("Good")));
        QVERIFY(!report.contains(MissingLine("OK")));
        // Missing keys in a file catalogue are reported but do not count as an error.
        QVERIFY(manager->LastErrorInfo().isEmpty());
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("fr-FR"));
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=fr-FR\r\nlangDisplay=Français\r\n"));

        // Loading the same language again does nothing.
        FWindows.clear();
        // Asking for the language already loaded returns true without reloading or reporting
        // again.
        QVERIFY(manager->SwitchLanguage(QStringLiteral("fr-FR")));
        QVERIFY(FWindows.isEmpty());
    }

    // Before the first load the fallback is English.
    void fileCatalogueBeforeFirstLoad()
    {
        WriteFile(GetLanguageDir() + "/language.xml",
                  "<languages><language langKey=\"fr-FR\" langDisplay=\"Français\"/></languages>");
        WriteFile(GetLanguageDir() + "/fr-FR.property", "OK=D'accord\r\n");
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->SwitchLanguage(QStringLiteral("fr-FR")));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("D'accord"));
        // Before the first load, Cancel falls back to English, not Chinese.
        QCOMPARE(MessageStrings[msgCancel], QStringLiteral("Cancel"));
        QCOMPARE(FWindows.size(), 1);
        // Only OK is present, so 93 - 1 = 92 keys are reported.
        QCOMPARE(FWindows.first().count(QStringLiteral("\r\n")), MessageIDCount - 1);
    }

    void failuresShownInMessageBox()
    {
        WriteFile(GetLanguageDir() + "/language.xml",
                  "<languages><language langKey=\"de-DE\" langDisplay=\"Deutsch\"/></languages>");
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());

        // de-DE is listed but has no catalogue file, so the switch fails and a message box shows
        // the file-not-found text.
        QVERIFY(!manager->SwitchLanguage(QStringLiteral("de-DE")));
        QCOMPARE(FBoxes, QStringList{QStringLiteral("语言文件未找到")});

        FBoxes.clear();
        // A key that is not listed fails without any message box.
        QVERIFY(!manager->SwitchLanguage(QStringLiteral("xx-XX")));
        QVERIFY(FBoxes.isEmpty());
        // Given a whole identifier with an unknown key, the manager shows the missing-key text in
        // a message box, without the trailing CR LF.
        QVERIFY(!manager->SwitchLanguage(TVarnLanguageID{TVarnLangCode::zh_CN, "xx-XX", "?"}));
        QCOMPARE(FBoxes, QStringList{QStringLiteral("关键字:  xx-XX 缺失")});
        QVERIFY(FWindows.isEmpty());
        // None of the failures above changed the loaded texts.
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
    }

    void languageList_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("logged");
        const QStringList builtIn{"zh-CN", "zh-TW", "en-US", "ja-JP"};
        // Without the file, the list is the four built-in languages in this fixed order.
        QTest::newRow("no file") << QByteArray() << builtIn << false;
        // A file entry repeating a built-in key adds nothing.
        QTest::newRow("built-in key again")
            << QByteArray("<languages><language langKey=\"en-US\" langDisplay=\"X\"/></languages>")
            << builtIn << false;
        // Any element carrying langKey is considered, whatever its tag. The nested element with
        // only a langKey is not listed, and the second fr-FR entry is dropped; new keys follow the
        // built-ins in file order.
        QTest::newRow("new keys appended once")
            << QByteArray(
                   "<?xml version=\"1.0\"?><list><!-- extra -->text"
                   "<a langKey=\"fr-FR\" langDisplay=\"Français\"><b langKey=\"nested\"/></a>"
                   "<c langKey=\"ko-KR\" langDisplay=\"한국어\"/>"
                   "<d langKey=\"fr-FR\" langDisplay=\"again\"/></list>")
            << builtIn + QStringList{"fr-FR", "ko-KR"} << false;
        // A file that is not well-formed leaves only the built-ins and logs an error.
        QTest::newRow("not well-formed")
            << QByteArray("<languages><language langKey=\"fr-FR\"></languages>") << builtIn << true;
    }
    void languageList()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, keys);
        QFETCH(bool, logged);
        if (!xml.isEmpty())
            WriteFile(GetLanguageDir() + "/language.xml", xml);
        TLanguageManager *manager = NewManager();
        TLanguageListLoader loader(manager, GetLanguageDir());

        QStringList found;
        for (const TVarnLanguageID &language : loader.GetApplyLanguages())
            found << language.LangKey;
        QCOMPARE(found, keys);
        QCOMPARE(LogText().contains(" Error: TLanguageIDLoader.GetLanguages "), logged);
        QCOMPARE(loader.GetLanguageID("zh-TW").LangDisplay, QStringLiteral("繁體中文"));
        QVERIFY(loader.CheckLanguageExist("ja-JP"));
        // Unlike BuiltInResourceName, this check is case-sensitive.
        QVERIFY(!loader.CheckLanguageExist("ja-jp"));
        // Looking up an unknown key throws EException.
        QVERIFY_THROWS_EXCEPTION(EException, loader.GetLanguageID("xx"));

        // The start still loads Simplified Chinese.
        QVERIFY(manager->LoadDefaultLanguage());
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
    }

    // A file that could not be read is read again by the next call.
    void languageListRetriedAfterFailure()
    {
        WriteFile(GetLanguageDir() + "/language.xml", "<languages><oops></languages>");
        TLanguageManager *manager = NewManager();
        TLanguageListLoader loader(manager, GetLanguageDir());
        // The file does not parse, so only the 4 built-ins come back; the failure is not kept.
        QCOMPARE(loader.GetApplyLanguages().size(), 4);
        WriteFile(GetLanguageDir() + "/language.xml",
                  "<languages><language langKey=\"fr-FR\" langDisplay=\"Français\"/></languages>");
        QCOMPARE(loader.GetApplyLanguages().size(), 5);
        // Loaded now: the file is not read again.
        QFile::remove(GetLanguageDir() + "/language.xml");
        // Once a read has succeeded, the result is kept, and removing the file changes nothing.
        QCOMPARE(loader.GetApplyLanguages().size(), 5);
    }

    void migrateIniSetting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("property");
        // Older names map to tags: ChineseTraditional to zh-TW, Chinese to zh-CN, English to
        // en-US. The output always uses CR LF lines.
        QTest::newRow("ChineseTraditional")
            << QByteArray("[Default]\r\nlangKey=ChineseTraditional\r\nlangDisplay=繁體中文\r\n")
            << QByteArray("langKey=zh-TW\r\nlangDisplay=繁體中文\r\n");
        // Only the Default section counts, matched regardless of case. Key names are matched
        // regardless of case and trimmed, and LF line ends are accepted.
        QTest::newRow("Chinese, other section first")
            << QByteArray("[Other]\nlangKey=English\n[default]\nLANGKEY = Chinese "
                          "\nlangDisplay=简体中文\n")
            << QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n");
        // A last line without a line end is still read.
        QTest::newRow("English") << QByteArray(
                                        "[Default]\r\nlangKey=English\r\nlangDisplay=English")
                                 << QByteArray("langKey=en-US\r\nlangDisplay=English\r\n");
        // Keys without an older name are kept as they are, and quotes around the display name are
        // removed.
        QTest::newRow("other key kept")
            << QByteArray("[Default]\r\nlangKey=fr-FR\r\nlangDisplay=\"Français\"\r\n")
            << QByteArray("langKey=fr-FR\r\nlangDisplay=Français\r\n");
        // A file starting with FF FE is read as UTF-16 little-endian.
        QTest::newRow("UTF-16 with byte-order mark")
            << QByteArray("\xFF\xFE") +
                   Utf16LE("[Default]\r\nlangKey=Chinese\r\nlangDisplay=简体中文\r\n")
            << QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n");
    }
    void migrateIniSetting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, property);
        WriteFile(GetConfigDir() + "/language.ini", ini);
        TLanguageManager *manager = NewManager();
        // The migration happens while the module is set up, before any load.
        QCOMPARE(ReadFile(PropertyFile()), property);

        // The first start writes the language it loaded.
        QVERIFY(manager->LoadDefaultLanguage());
        // The load then overwrites the migrated setting with what it loaded.
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n"));
    }

    void migrationLeavesExistingSetting()
    {
        WriteFile(GetConfigDir() + "/language.ini", "[Default]\r\nlangKey=English\r\n");
        WriteFile(PropertyFile(), "langKey=ja-JP\r\n");
        NewManager();
        // An existing property file is left as it is; the older ini is not applied over it.
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=ja-JP\r\n"));
    }

    // A setting that cannot be written is logged and the load goes on.
    void settingWriteFailure()
    {
        // A file stands where the config folder should be, so writing the setting fails.
        WriteFile(GetConfigDir(), "a file where the folder should be");
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        // The failure shows up only in the log; the load itself still succeeds.
        QVERIFY(LogText().contains(" Error: TLanguageConfig.SaveDefaultLanguage"));
    }

    // The headless publisher's language: the catalogue of the user's locale over the default
    // one. Its texts win, the ones it lacks stay, nothing is reported, and neither the setting
    // file nor the locale group (the service choice) changes.
    void overlayLanguage()
    {
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadDefaultLanguage());
        // Kept so the test can check that the overlay writes nothing.
        const QByteArray setting = ReadFile(PropertyFile());

        QVERIFY(manager->OverlayLanguage(QStringLiteral("en-US")));
        QCOMPARE(MessageStrings[msgLoginError], QStringLiteral("Login failed"));
        QCOMPARE(MessageStrings[msgDefaultPrototypeName], QStringLiteral("Prototype %d"));
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("en-US"));
        // The overlay changes the current language but not the locale.
        QCOMPARE(manager->CurrentLocale(), vslChinese);
        QVERIFY(FWindows.isEmpty());
        QVERIFY(FBoxes.isEmpty());
        QCOMPARE(ReadFile(PropertyFile()), setting);

        // Another incomplete catalogue over it, then one that is not built in.
        const QString caption = MessageStrings[msgAppCaption]; // not in the Japanese catalogue
        QVERIFY(manager->OverlayLanguage(QStringLiteral("ja-JP")));
        QCOMPARE(MessageStrings[msgAppCaption], caption);
        // Japanese has LoginError, so it replaces the English text, while AppCaption keeps the
        // earlier value.
        QVERIFY(MessageStrings[msgLoginError] != QStringLiteral("Login failed"));
        // fr-FR is not built in, so the overlay fails and ja-JP stays current.
        QVERIFY(!manager->OverlayLanguage(QStringLiteral("fr-FR")));
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("ja-JP"));
        QVERIFY(FWindows.isEmpty());
    }

    // The platform's UI languages, in the user's order, onto the four catalogues: the first
    // language with a catalogue decides.
    void languageForUiLanguages_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << QStringList() << "en-US";
        QTest::newRow("English") << QStringList{"en-US", "en"} << "en-US";
        // Any English variant maps to en-US.
        QTest::newRow("British English") << QStringList{"en-GB"} << "en-US";
        QTest::newRow("German only") << QStringList{"de-DE", "de"} << "en-US";
        // Languages without a catalogue are skipped, and the next one in the list decides.
        QTest::newRow("German, then Japanese") << QStringList{"de-DE", "ja-JP"} << "ja-JP";
        // When nothing matches, the result is en-US.
        QTest::newRow("C") << QStringList{"C"} << "en-US";
        QTest::newRow("Simplified") << QStringList{"zh-Hans-CN", "zh-CN", "zh"} << "zh-CN";
        QTest::newRow("bare zh") << QStringList{"zh"} << "zh-CN";
        // Singapore maps to Simplified, while Hong Kong, Macau and the Hant script map to
        // Traditional.
        QTest::newRow("Singapore") << QStringList{"zh-SG"} << "zh-CN";
        QTest::newRow("Taiwan") << QStringList{"zh-TW"} << "zh-TW";
        QTest::newRow("Hong Kong") << QStringList{"zh-Hant-HK", "zh-HK"} << "zh-TW";
        QTest::newRow("Macau") << QStringList{"zh-MO"} << "zh-TW";
        QTest::newRow("Hant") << QStringList{"zh-Hant"} << "zh-TW";
        // The Hans script outweighs the Hong Kong region.
        QTest::newRow("Hans in Hong Kong") << QStringList{"zh-Hans-HK"} << "zh-CN";
        QTest::newRow("Japanese") << QStringList{"ja-JP", "ja"} << "ja-JP";
        QTest::newRow("Japanese before English") << QStringList{"ja", "en-US"} << "ja-JP";
        QTest::newRow("English before Chinese") << QStringList{"en-US", "zh-CN"} << "en-US";
        QTest::newRow("French, then Taiwan") << QStringList{"fr-FR", "zh-TW"} << "zh-TW";
    }
    void languageForUiLanguages()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, key);
        QCOMPARE(LanguageKeyForUiLanguages(languages), key);
    }

    // The window's language at start: a stored choice wins over the system's languages; only
    // without one do they decide, and the result is stored.
    void startLanguage_data()
    {
        QTest::addColumn<QByteArray>("stored"); // "language.property"; null: absent
        QTest::addColumn<QByteArray>("ini");    // an older "language.ini"; null: absent
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("setting");
        // A null array marks a file as absent. startLanguage tests isNull, so an empty value still
        // counts as present.
        const QByteArray none;
        const QByteArray chinese("langKey=zh-CN\r\nlangDisplay=简体中文\r\n");
        const QByteArray english("langKey=en-US\r\nlangDisplay=English\r\n");
        const QByteArray japanese("langKey=ja-JP\r\nlangDisplay=日本語\r\n");
        const QByteArray traditional("langKey=zh-TW\r\nlangDisplay=繁體中文\r\n");
        QTest::newRow("first start, German and Japanese")
            << none << none << QStringList{"de-DE", "ja-JP"} << "ja-JP" << japanese;
        QTest::newRow("first start, German")
            << none << none << QStringList{"de-DE"} << "en-US" << english;
        QTest::newRow("first start, Hong Kong")
            << none << none << QStringList{"zh-Hant-HK"} << "zh-TW" << traditional;
        QTest::newRow("first start, Chinese")
            << none << none << QStringList{"zh-CN"} << "zh-CN" << chinese;
        // A stored zh-CN choice wins over an English system.
        QTest::newRow("earlier version's setting stays Chinese")
            << chinese << none << QStringList{"en-US"} << "zh-CN" << chinese;
        QTest::newRow("stored English over a Japanese system")
            << english << none << QStringList{"ja-JP"} << "en-US" << english;
        // The stored key is trimmed, and the display name is filled in when the choice is written
        // back.
        QTest::newRow("stored Japanese over an English system")
            << QByteArray("langKey= ja-JP \r\n") << none << QStringList{"en-US"} << "ja-JP"
            << japanese;
        // Without a property file, the older ini decides.
        QTest::newRow("older ini: Traditional")
            << none << QByteArray("[Default]\r\nlangKey=ChineseTraditional\r\n")
            << QStringList{"en-US"} << "zh-TW" << traditional;
        // A stored key that matches no language is ignored, and the system languages decide.
        QTest::newRow("stored key unknown: the system decides")
            << QByteArray("langKey=xx-XX\r\n") << none << QStringList{"ja-JP"} << "ja-JP"
            << japanese;
        // A property file without langKey also leaves the choice to the system languages.
        QTest::newRow("stored key empty: the system decides")
            << QByteArray("langDisplay=English\r\n") << none << QStringList{"en-GB"} << "en-US"
            << english;
    }
    void startLanguage()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, system);
        QFETCH(QString, key);
        QFETCH(QByteArray, setting);
        if (!stored.isNull())
            WriteFile(PropertyFile(), stored);
        if (!ini.isNull())
            WriteFile(GetConfigDir() + "/language.ini", ini);
        TLanguageManager *manager = NewManager();
        // Takes the system's UI languages as a list, in the same form as
        // LanguageKeyForUiLanguages.
        QVERIFY(manager->LoadStartLanguage(system));
        QCOMPARE(manager->CurrentLanguageID().LangKey, key);
        QCOMPARE(ReadFile(PropertyFile()), setting);
        QVERIFY(FWindows.isEmpty());
        QVERIFY(FBoxes.isEmpty());
        for (const QString &text : MessageStrings.Snapshot())
            QVERIFY(!text.isEmpty());
    }

    // A stored language of "language.xml": loaded over Simplified Chinese, its missing keys
    // shown once. When its catalogue is gone, the window starts in Simplified Chinese after
    // a message box, and that is stored.
    void startLanguageFromFileCatalogue()
    {
        WriteFile(GetLanguageDir() + "/language.xml",
                  "<languages><language langKey=\"fr-FR\" langDisplay=\"Français\"/></languages>");
        WriteFile(GetLanguageDir() + "/fr-FR.property", "OK=D'accord\r\n");
        WriteFile(PropertyFile(), "langKey=fr-FR\r\nlangDisplay=Français\r\n");
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->LoadStartLanguage({QStringLiteral("ja-JP")}));
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("fr-FR"));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("D'accord"));
        // Keys fr-FR lacks show the Simplified Chinese base text, not the Japanese system
        // language.
        QCOMPARE(MessageStrings[msgCancel], QStringLiteral("取消"));
        QCOMPARE(FWindows.size(), 1);
        QVERIFY(FWindows.first().startsWith(MissingLine("Cancel")));
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=fr-FR\r\nlangDisplay=Français\r\n"));

        QFile::remove(GetLanguageDir() + "/fr-FR.property");
        FWindows.clear();
        // Sets up the module again, as a new start would.
        manager = NewManager();
        QVERIFY(manager->LoadStartLanguage({QStringLiteral("ja-JP")}));
        // With its catalogue gone, fr-FR fails. A message box shows the file-not-found text and
        // the start goes on in zh-CN, which is then stored.
        QCOMPARE(FBoxes, QStringList{QStringLiteral("语言文件未找到")});
        QCOMPARE(manager->CurrentLanguageID().LangKey, QStringLiteral("zh-CN"));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n"));
    }

    // The start fails only when Simplified Chinese cannot be loaded; nothing is stored then.
    void startLanguageWithoutBase()
    {
        TLanguageManager *manager =
            NewManager(BuiltInRootWithChinese(WithoutKey(ChineseCatalogue(), "Login")));
        // Only a failure of the Simplified Chinese base makes the start return false.
        QVERIFY(!manager->LoadStartLanguage({QStringLiteral("en-US")}));
        QCOMPARE(FWindows, QStringList{MissingLine("Login")});
        QVERIFY(!QFile::exists(PropertyFile()));
    }

    // The headless publisher loads languages without touching the window's stored choice.
    void loadWithoutRemembering()
    {
        WriteFile(PropertyFile(), "langKey=ja-JP\r\nlangDisplay=日本語\r\n");
        TLanguageManager *manager = NewManager();
        // Turns off writing the choice. Loading, switching and overlaying below all leave the
        // property file as it was.
        manager->SetRememberLanguage(false);
        QVERIFY(manager->LoadDefaultLanguage());
        QVERIFY(manager->SwitchLanguage(QStringLiteral("en-US")));
        QVERIFY(manager->OverlayLanguage(QStringLiteral("ja-JP")));
        QCOMPARE(ReadFile(PropertyFile()), QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n"));
    }

    // LC_ALL, LC_MESSAGES and LANG onto the four catalogues.
    void languageForLocale_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << ""
                                     << "en-US";
        // C and POSIX, with or without a codeset, map to en-US.
        QTest::newRow("C") << ""
                           << ""
                           << "C"
                           << "en-US";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << ""
                                 << ""
                                 << "en-US";
        QTest::newRow("POSIX") << ""
                               << "POSIX"
                               << ""
                               << "en-US";
        QTest::newRow("English") << ""
                                 << ""
                                 << "en_US.UTF-8"
                                 << "en-US";
        QTest::newRow("German") << ""
                                << ""
                                << "de_DE.UTF-8"
                                << "en-US";
        QTest::newRow("Simplified") << ""
                                    << ""
                                    << "zh_CN.UTF-8"
                                    << "zh-CN";
        QTest::newRow("Chinese, no territory") << ""
                                               << ""
                                               << "zh"
                                               << "zh-CN";
        // The codeset after '.' and the modifier after '@' are ignored; Singapore maps to
        // Simplified Chinese.
        QTest::newRow("Singapore") << ""
                                   << ""
                                   << "zh_SG.GB2312"
                                   << "zh-CN";
        QTest::newRow("Taiwan") << ""
                                << ""
                                << "zh_TW.UTF-8"
                                << "zh-TW";
        QTest::newRow("Hong Kong, modifier") << ""
                                             << ""
                                             << "zh_HK.UTF-8@stroke"
                                             << "zh-TW";
        QTest::newRow("Hant tag") << ""
                                  << ""
                                  << "zh-Hant"
                                  << "zh-TW";
        // The Hans script outweighs the Taiwan region.
        QTest::newRow("Hans in Taiwan") << ""
                                        << ""
                                        << "zh_Hans_TW"
                                        << "zh-CN";
        QTest::newRow("Japanese") << ""
                                  << ""
                                  << "ja_JP.eucJP"
                                  << "ja-JP";
        QTest::newRow("Japanese, bare") << ""
                                        << ""
                                        << "ja"
                                        << "ja-JP";
        // The language part must be exactly "ja", so "jam" falls back to en-US.
        QTest::newRow("not Japanese") << ""
                                      << ""
                                      << "jam"
                                      << "en-US";
        // The first non-blank variable decides, in the order LC_ALL, LC_MESSAGES, LANG.
        QTest::newRow("LC_ALL wins") << "en_US.UTF-8"
                                     << "zh_CN.UTF-8"
                                     << "ja_JP.UTF-8"
                                     << "en-US";
        QTest::newRow("LC_MESSAGES before LANG") << ""
                                                 << "zh_TW.UTF-8"
                                                 << "en_US.UTF-8"
                                                 << "zh-TW";
        // A value made only of blanks counts as unset.
        QTest::newRow("blank LC_ALL skipped") << " "
                                              << ""
                                              << "ja_JP.UTF-8"
                                              << "ja-JP";
    }
    void languageForLocale()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QCOMPARE(LanguageKeyForLocale(lcAll, lcMessages, lang), key);
    }

    void locales()
    {
        TLanguageManager *manager = NewManager();
        QVERIFY(manager->IsDefaultLanguage("zh-TW"));
        // The key match is case-sensitive.
        QVERIFY(!manager->IsDefaultLanguage("ZH-TW"));
        QVERIFY(!manager->IsDefaultLanguage("fr-FR"));
        // An empty key throws EException instead of returning false.
        QVERIFY_THROWS_EXCEPTION(EException, manager->IsDefaultLanguage(QString()));
        QCOMPARE(manager->GetLanguageLocale("zh-TW"), vslChinese);
        QCOMPARE(manager->GetLanguageLocale("en-US"), vslEnglish);
        QCOMPARE(manager->GetLanguageLocale("ja-JP"), vslJapanese);
        try {
            manager->GetLanguageLocale("fr-FR");
            QFAIL("no exception");
        } catch (const EException &e) {
            // An unknown key throws with this exact message.
            QCOMPARE(e.Message(), QStringLiteral("UnKnown Error."));
        }
        // Both Chinese built-ins share the Chinese locale, in this order.
        QCOMPARE(manager->GetDefaultLanguageListByLocale(vslChinese),
                 (QStringList{"zh-CN", "zh-TW"}));
    }
};

QTEST_GUILESS_MAIN(TestLanguageManager)
#include "TestLanguageManager.moc"
