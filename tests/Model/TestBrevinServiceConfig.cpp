// The service configuration: compiled defaults on the loopback address, the file in the
// "config" folder, and the environment, each overriding the one before.

#include "Corvane/AppPaths.h"
#include "Model/BrevinServiceConfig.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Each test runs with no service file and none of the configuration's environment variables, so a
// result depends only on what that test itself writes or sets.
class TestBrevinServiceConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsPointAtTheLoopbackStandin();
    void environmentNames_data();
    void environmentNames();
    void fileThenEnvironment();
    void signSecretMustHaveFortyCharacters();
    void unreadableFileKeepsDefaults();

private:
    void WriteFile(const QByteArray &AContent);
    void ClearEnvironment();
};

// Creates the config folder first, since opening the file for writing fails if its folder is
// missing; Truncate drops any earlier content so a test sees only its own lines.
void TestBrevinServiceConfig::WriteFile(const QByteArray &AContent)
{
    QDir().mkpath(GetConfigDir());
    QFile file(TBrevinServiceConfig::FileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AContent);
}

// Unsets the variable for every known key, so a value left in the shell that runs the tests cannot
// override the defaults or the file.
void TestBrevinServiceConfig::ClearEnvironment()
{
    for (const QString &key : TBrevinServiceConfig::Keys())
        qunsetenv(TBrevinServiceConfig::EnvironmentName(key).toLatin1().constData());
}

// Removing a file that does not exist is harmless, so this reset works whether or not the previous
// test wrote one.
void TestBrevinServiceConfig::init()
{
    ClearEnvironment();
    QFile::remove(TBrevinServiceConfig::FileName());
}

// Repeating the reset after each test stops a file or variable from a failing test from reaching
// the next one.
void TestBrevinServiceConfig::cleanup()
{
    init();
}

void TestBrevinServiceConfig::defaultsPointAtTheLoopbackStandin()
{
    // With no file and no variables, every value here comes from the compiled defaults.
    const TBrevinServiceConfig config = TBrevinServiceConfig::Load();
    const QString origin =
        QStringLiteral("http://127.0.0.1:%1").arg(TBrevinServiceConfig::DefaultPort);
    QCOMPARE(TBrevinServiceConfig::DefaultOrigin(), origin);
    // Only keys with one of these suffixes, plus lark.origin, are expected to hold the default
    // origin; mail, app id and secret are checked separately below.
    for (const QString &key : TBrevinServiceConfig::Keys()) {
        if (key.endsWith(QLatin1String(".api")) || key.endsWith(QLatin1String(".web")) ||
            key.endsWith(QLatin1String(".site")) || key.endsWith(QLatin1String(".account")) ||
            key.endsWith(QLatin1String(".help")) || key == QLatin1String("lark.origin"))
            QCOMPARE(config.Value(key), origin);
    }
    QVERIFY(config.PrivateApi.isEmpty());
    QVERIFY(config.SignSecret.isEmpty()); // the HTTP layer's built-in secret
    QVERIFY(config.Chinese.Mail.contains(QLatin1Char('@')));
    QVERIFY(config.International.Mail.contains(QLatin1Char('@')));
    QVERIFY(!config.LarkAppID.isEmpty());
    // Converting to forward slashes first lets the suffix match when the path uses native
    // separators.
    QVERIFY(QDir::fromNativeSeparators(TBrevinServiceConfig::FileName())
                .endsWith(QStringLiteral("/BrevinForHW/config/service.property")));
}

void TestBrevinServiceConfig::environmentNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    // In every row the name is BREVIN_ plus the key in capitals with dots turned into underscores,
    // e.g. cn.api gives BREVIN_CN_API.
    QTest::newRow("private deployment") << "api"
                                        << "BREVIN_API";
    QTest::newRow("secret") << "sign.secret"
                            << "BREVIN_SIGN_SECRET";
    QTest::newRow("chinese api") << "cn.api"
                                 << "BREVIN_CN_API";
    QTest::newRow("international mail") << "intl.mail"
                                        << "BREVIN_INTL_MAIL";
    QTest::newRow("lark app") << "lark.appid"
                              << "BREVIN_LARK_APPID";
}

void TestBrevinServiceConfig::environmentNames()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    // Checking membership first makes a missing key fail on its own, separately from a wrong name.
    QVERIFY(TBrevinServiceConfig::Keys().contains(key));
    QCOMPARE(TBrevinServiceConfig::EnvironmentName(key), name);
}

void TestBrevinServiceConfig::fileThenEnvironment()
{
    // Lines end in CRLF and one has spaces around '='; unknown.key is not a known key, and
    // intl.help is given with an empty value.
    WriteFile("cn.api=https://api.file.example/\r\n"
              "intl.web = https://web.file.example\r\n"
              "cn.mail=file@example.org\r\n"
              "unknown.key=ignored\r\n"
              "intl.help=\r\n");
    qputenv("BREVIN_CN_API", "https://api.env.example//");
    qputenv("BREVIN_INTL_HELP", ""); // empty: not given
    qputenv("BREVIN_API", "https://private.example:8443/");

    const TBrevinServiceConfig config = TBrevinServiceConfig::Load();
    QCOMPARE(config.Chinese.Api, QStringLiteral("https://api.env.example")); // environment wins
    QCOMPARE(config.International.Web, QStringLiteral("https://web.file.example")); // file, trimmed
    QCOMPARE(config.Chinese.Mail, QStringLiteral("file@example.org"));
    QCOMPARE(config.International.Help, TBrevinServiceConfig::DefaultOrigin()); // empty in both
    // PrivateApi has no file entry here; its only source is BREVIN_API, whose trailing slash is
    // also dropped.
    QCOMPARE(config.PrivateApi, QStringLiteral("https://private.example:8443"));
    // A key outside Keys() is not stored even when the file has it, so Value returns an empty
    // string.
    QCOMPARE(config.Value(QStringLiteral("unknown.key")), QString());
}

void TestBrevinServiceConfig::signSecretMustHaveFortyCharacters()
{
    const QByteArray secret = "0123456789abcdefghij0123456789ABCDEFGHIJ";
    // The secret is exactly 40 characters, the accepted length.
    QCOMPARE(secret.size(), TBrevinServiceConfig::SignSecretLength);
    qputenv("BREVIN_SIGN_SECRET", secret);
    QCOMPARE(TBrevinServiceConfig::Load().SignSecret, QString::fromLatin1(secret));

    // A secret of another length would make every signed call fail: the built-in one stays.
    qputenv("BREVIN_SIGN_SECRET", secret.left(39));
    // With 39 characters Load discards the variable and leaves SignSecret empty.
    QVERIFY(TBrevinServiceConfig::Load().SignSecret.isEmpty());
}

void TestBrevinServiceConfig::unreadableFileKeepsDefaults()
{
    // A directory at the file's path cannot be read as a file, so Load must still fall back to the
    // defaults without failing.
    QDir().mkpath(TBrevinServiceConfig::FileName()); // a folder where the file should be
    const TBrevinServiceConfig config = TBrevinServiceConfig::Load();
    QCOMPARE(config.Chinese.Api, TBrevinServiceConfig::DefaultOrigin());
    // Removing the directory is needed because QFile::remove in the next reset does not delete a
    // folder.
    QDir().rmdir(TBrevinServiceConfig::FileName());
}

QTEST_GUILESS_MAIN(TestBrevinServiceConfig)
#include "TestBrevinServiceConfig.moc"
