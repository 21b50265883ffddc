/*
 * Tests the option stores built on TAppOptionBase and TSecurityOptionBase. Each test subclass
 * supplies a file name and a default document and calls Open in its constructor. The tests then
 * read the file from disk to check what was stored: encrypted writes, values protected with
 * EncryptValue that survive a save and reopen, and the default document restored, written back and
 * logged when a file cannot be read. initTestCase points the configuration home at a temporary
 * folder so no real settings are touched, and cleanup deletes the shared file so each test starts
 * without it.
 */
#include "Corvane/AppPaths.h"
#include "Corvane/DesUtil.h"
#include "Corvane/SecurityOptionBase.h"
#include "support/TestPaths.h"

#include <QtTest>

// Both store kinds return this as their default, and tests compare AsJSON with it character for
// character, so it is kept in the same compact form AsJSON produces.
static const char *const kDefault = "{\"lastUser\":\"\"}";

// An encrypted store like the user profile; the file key may be replaced to play a file
// written by another program.
class TSecureStore : public TSecurityOptionBase
{
public:
    // Both fields are set in the initializer list, before Open runs in the body, so the overrides
    // below already return them while the store opens.
    explicit TSecureStore(const QString &AFileName, const QString &AFileKey = QString())
        : FFileName(AFileName), FFileKey(AFileKey)
    {
        Open();
    }
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return QString::fromLatin1(kDefault); }
    QString GetFileKey() const override
    {
        // An empty FFileKey keeps the base key; a non-empty one replaces it for this store only.
        return FFileKey.isEmpty() ? TSecurityOptionBase::GetFileKey() : FFileKey;
    }
    // Gives the base key even when FFileKey replaces it, so tests can encrypt or decrypt files
    // without going through a store.
    QString OwnFileKey() const { return TSecurityOptionBase::GetFileKey(); }
    // Exposes the protected GetValueKey so keys() can check its length.
    QString ValueKey() const { return GetValueKey(); }

private:
    QString FFileName;
    QString FFileKey;
};

// Unencrypted store with the same default, used by plainStore to check the JSON text on disk.
class TPlainStore : public TAppOptionBase
{
public:
    explicit TPlainStore(const QString &AFileName) : FFileName(AFileName) { Open(); }
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return QString::fromLatin1(kDefault); }

private:
    QString FFileName;
};

class TestAppOptionBase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FHome;
    QString FFile;

    // A file that cannot be opened reads as an empty array, the same as an empty file.
    static QByteArray ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // On failure the QtTest macros return only from this helper; the failure is recorded, but the
    // calling test keeps running.
    static void WriteFile(const QString &AFileName, const QByteArray &AContent)
    {
        QFile file(AFileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(AContent), AContent.size());
    }
    // The document that the encrypted file holds, read with the program's file key.
    static nlohmann::ordered_json StoredDocument(const QString &AFileName)
    {
        // A store opened on a scratch file in the temp folder supplies the program's own file key;
        // constructing it also opens that file.
        bool ok = false;
        const QByteArray plain = TDesUtil::Decrypt(
            ReadFile(AFileName), TSecureStore(QDir::tempPath() + "/key.dat").OwnFileKey(), &ok);
        // A failed decrypt gives null, and bad JSON gives a discarded value instead of an
        // exception, so a broken file makes the comparison fail rather than abort the test.
        return ok ? nlohmann::ordered_json::parse(plain.toStdString(), nullptr, false)
                  : nlohmann::ordered_json();
    }
    static QString LogText()
    {
        QString text;
        // Joins every .log file in the log folder, so a check finds a line whichever logger's or
        // day's file holds it.
        for (const QFileInfo &info : QDir(GetLogDir()).entryInfoList({"*.log"}, QDir::Files))
            text += QString::fromLocal8Bit(ReadFile(info.filePath()));
        return text;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FHome.isValid());
        // Must run before any store opens, so every path built from the configuration home lands
        // in the temporary folder.
        qputenv(qPrintable(TestPaths::configHomeVariable()), FHome.filePath("config").toUtf8());
        // The two folders under config do not exist yet, so the first store to save must create
        // them.
        FFile = FHome.filePath("config/BrevinForHW/BrevinForAxure.dat");
    }

    // Runs after every test function and every data row.
    void cleanup() { QFile::remove(FFile); }

    void keys()
    {
        TSecureStore store(FFile);
        // 44 and 40 are the expected key lengths; the last comparison shows two stores on the same
        // file get the same file key.
        QCOMPARE(store.OwnFileKey().size(), 44);
        QCOMPARE(store.ValueKey().size(), 40);
        QCOMPARE(store.OwnFileKey(), TSecureStore(FFile).OwnFileKey());
    }

    // A missing file: the default document, written encrypted at once (folders created).
    void missingFile()
    {
        const QString fileName = FHome.filePath("fresh/deep/BrevinForAxure.dat");
        TSecureStore store(fileName);
        QCOMPARE(store.AsJSON(), QString::fromLatin1(kDefault));
        QVERIFY(QFileInfo::exists(fileName));
        // The field name is absent from the raw bytes, so the document was stored encrypted.
        QVERIFY(!ReadFile(fileName).contains("lastUser"));
        QCOMPARE(QString::fromStdString(StoredDocument(fileName).dump()),
                 QString::fromStdString(nlohmann::ordered_json::parse(kDefault).dump()));
        QCOMPARE(TSecureStore(fileName).AsJSON(), QString::fromLatin1(kDefault));
    }

    void saveAndReopen()
    {
        const QString password = QString::fromUtf8("p\u00e4ss \u5bc6\u7801\U0001F511");
        {
            TSecureStore store(FFile);
            // Clear empties the document, so the key order checked after reopening is exactly the
            // insertion order.
            store.Clear();
            store.Data()["version"] = "1.0";
            nlohmann::ordered_json user;
            user["email"] = store.EncryptValue("a@example.com").toStdString();
            user["password"] = store.EncryptValue(password).toStdString();
            // An empty value still gives one whole block of padding, 8 bytes written as 16 hex
            // digits, as checked below.
            user["token"] = store.EncryptValue(QString()).toStdString();
            store.Data()["users"] = nlohmann::ordered_json::array({user});
            store.Data()["lastUser"] = user["email"];
            store.Save();
        }
        const QByteArray firstSave = ReadFile(FFile);
        // The field name does not appear in the file, so the document is not stored as plain text.
        QVERIFY(!firstSave.contains("users"));

        TSecureStore store(FFile);
        QCOMPARE(ReadFile(FFile), firstSave); // opening a good file does not rewrite it
        const nlohmann::ordered_json &data = store.Data();
        QStringList names;
        for (auto it = data.begin(); it != data.end(); ++it)
            names << QString::fromStdString(it.key());
        // ordered_json keeps insertion order through save and reopen.
        QCOMPARE(names.join(','), QStringLiteral("version,users,lastUser"));
        const nlohmann::ordered_json &user = data["users"][0];
        QCOMPARE(store.DecryptValue(QString::fromStdString(user["email"])),
                 QStringLiteral("a@example.com"));
        QCOMPARE(store.DecryptValue(QString::fromStdString(user["password"])), password);
        // 16 characters is one 8-byte DES block as hexadecimal.
        QCOMPARE(QString::fromStdString(user["token"]).size(), 16);
        QCOMPARE(store.DecryptValue(QString::fromStdString(user["token"])), QString());

        // The value helpers never throw.
        QCOMPARE(store.EncryptValue(QString::fromLatin1("x\0", 2)), QString());
        // Text ending in U+0000 and text that is not hexadecimal both give an empty string instead
        // of an exception.
        QCOMPARE(store.DecryptValue("not hex!"), QString());
    }

    // Files that cannot be read: opening ends with the default document, written back.
    void unreadableFile_data()
    {
        // A non-default lastUser makes any file wrongly accepted show up in the AsJSON check.
        const QByteArray document("{\"lastUser\":\"0011\",\"users\":[]}");
        const QString key = TSecureStore(QDir::tempPath() + "/key.dat").OwnFileKey();
        const QByteArray good = TDesUtil::Encrypt(document, key);
        QByteArray tampered = good;
        // Flipping one bit in the middle byte must be detected, not decoded into changed data.
        tampered[good.size() / 2] = char(tampered[good.size() / 2] ^ 0x20);

        QTest::addColumn<QByteArray>("content");
        QTest::newRow("written under another key")
            << TDesUtil::Encrypt(document, "another program's key");
        QTest::newRow("truncated") << good.left(good.size() - 20);
        QTest::newRow("changed byte") << tampered;
        QTest::newRow("plain-text JSON") << document;
        QTest::newRow("empty file") << QByteArray();
        // 8 bytes repeated 20 times gives 160 bytes.
        QTest::newRow("random bytes") << QByteArray::fromHex("00ff10ab7f8081fe").repeated(20);
        QTest::newRow("encrypted text that is not JSON") << TDesUtil::Encrypt("lastUser=x", key);
        QTest::newRow("encrypted JSON that is not an object") << TDesUtil::Encrypt("[1,2]", key);
#ifndef Q_OS_WIN // text without a byte-order mark is read in the system's 8-bit encoding,
                 // which is UTF-8 here; on Windows it is the ANSI code page, where these
                 // bytes may well be two characters
        QTest::newRow("encrypted invalid UTF-8") << TDesUtil::Encrypt("{\"a\":\"\xC3\x28\"}", key);
#endif
    }

    void unreadableFile()
    {
        QFETCH(QByteArray, content);
        // FFile's folders do not exist after initTestCase, so they are made before the bad content
        // is written.
        QDir().mkpath(QFileInfo(FFile).absolutePath());
        WriteFile(FFile, content);

        TSecureStore store(FFile);
        QCOMPARE(store.AsJSON(), QString::fromLatin1(kDefault));
        // Opening must replace the bad content, not just ignore it.
        QVERIFY(ReadFile(FFile) != content);
        QCOMPARE(QString::fromStdString(StoredDocument(FFile).dump()),
                 QString::fromStdString(nlohmann::ordered_json::parse(kDefault).dump()));
        // Each rejected file leaves a log line naming the method and the file.
        QVERIFY(LogText().contains("TSecurityOptionBase.Open " + FFile));
    }

    // A store whose folder cannot be made keeps working in memory; saving logs the failure.
    void saveFailure()
    {
        // A plain file stands where the store's folder should be, so the folder cannot be made and
        // the store cannot be saved.
        const QString blocker = FHome.filePath("blocker");
        WriteFile(blocker, "plain file");
        const QString fileName = blocker + "/BrevinForAxure.dat";
        TSecureStore store(fileName);
        QCOMPARE(store.AsJSON(), QString::fromLatin1(kDefault));
        store.Data()["lastUser"] = store.EncryptValue("secret-password").toStdString();
        store.Save();
        // The blocking file is left as it was.
        QCOMPARE(ReadFile(blocker), QByteArray("plain file"));
        const QString log = LogText();
        // The log line gives the method and file name, followed by two spaces.
        QVERIFY(log.contains("TSecurityOptionBase.Save " + fileName + "  "));
        // Only the encrypted value is in the document, so the plain password never reaches the
        // log.
        QVERIFY(!log.contains("secret-password"));
    }

    void plainStore()
    {
        const QString fileName = FHome.filePath("plain/options.json");
        {
            TPlainStore store(fileName);
            QCOMPARE(store.AsJSON(), QString::fromLatin1(kDefault));
            // The plain store writes JSON indented by two spaces, with no final newline.
            QCOMPARE(ReadFile(fileName), QByteArray("{\n  \"lastUser\": \"\"\n}"));
            store.Data()["name"] = QString::fromUtf8("Z\u00fcrich").toStdString();
            store.Save();
            QVERIFY(ReadFile(fileName).contains("\"Z\\u00fcrich\""));
            QCOMPARE(store.AsJSON(true),
                     QString::fromUtf8("{\n  \"lastUser\": \"\",\n  \"name\": \"Z\u00fcrich\"\n}"));
            QCOMPARE(QString::fromStdString(store.AsJSONObject()["name"].get<std::string>()),
                     QString::fromUtf8("Z\u00fcrich"));
            store.Clear();
            // Clear leaves an empty object, not the default document.
            QCOMPARE(store.AsJSON(), QStringLiteral("{}"));
        }
        // Clear was not saved, so reopening still finds "name".
        QCOMPARE(QString::fromStdString(TPlainStore(fileName).Data()["name"].get<std::string>()),
                 QString::fromUtf8("Z\u00fcrich"));

        // A byte-order mark decides the encoding.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
        // The file is written as UTF-16LE with a byte-order mark; reading it must decode by the
        // mark.
        WriteFile(fileName, utf16(QString::fromUtf8("{\"name\":\"\u00e9\"}")));
        QCOMPARE(QString::fromStdString(TPlainStore(fileName).Data()["name"].get<std::string>()),
                 QString::fromUtf8("\u00e9"));

        // Not JSON: the default, written back.
        WriteFile(fileName, "name=1");
        // Text that is not JSON gives the default, which is written back in the indented form.
        QCOMPARE(TPlainStore(fileName).AsJSON(), QString::fromLatin1(kDefault));
        QCOMPARE(ReadFile(fileName), QByteArray("{\n  \"lastUser\": \"\"\n}"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestAppOptionBase)
#include "TestAppOptionBase.moc"
