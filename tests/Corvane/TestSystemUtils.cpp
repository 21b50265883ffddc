/*
 * Tests the free helpers of the utility headers: digests, random text and GUIDs, path and URL text
 * conversions, application folder paths, directory creation and file deletion, delayed calls,
 * error types, the decimal separator, platform data, resource lookup and opening URLs. Most tests
 * call a helper and compare its result with fixed text. Several change process-wide state: the
 * environment, the default locale and the https URL handler. paths reads the configuration home
 * from the environment variable that TestPaths names.
 */
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/PlatformUtils.h"
#include "Corvane/SystemUtils.h"
#include "support/TestPaths.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Slot target for QDesktopServices::setUrlHandler; it collects each URL handed to it instead of
// opening it.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void handle(const QUrl &url) { Urls.append(url); }
};

class TestSystemUtils : public QObject
{
    Q_OBJECT
private slots:
    void digests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("md5");
        // Expected digests are upper-case hex of the UTF-8 bytes, so the string, byte and stream
        // forms must all agree.
        QTest::newRow("empty") << QString() << QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
        QTest::newRow("abc") << QStringLiteral("abc")
                             << QStringLiteral("900150983CD24FB0D6963F7D28E17F72");
        // UTF-8 bytes E4 B8 AD E6 96 87
        QTest::newRow("utf-8") << QStringLiteral("中文")
                               << QStringLiteral("A7BAC2239FCDCB3A067903D8077C4A07");
    }
    void digests()
    {
        QFETCH(QString, text);
        QFETCH(QString, md5);
        QCOMPARE(StringMD5(text), md5);
        QCOMPARE(BytesMD5(text.toUtf8()), md5);
        QByteArray bytes = text.toUtf8();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.seek(bytes.size()); // the whole stream counts, wherever it stands
        // StreamMD5 must hash from the start, even though the buffer stands at its end.
        QCOMPARE(StreamMD5(&buffer), md5);
    }

    void randomTexts()
    {
        // A length of 0 gives an empty string.
        QCOMPARE(RandomString(0), QString());
        const QString a = RandomString(64), b = RandomString(64);
        QCOMPARE(a.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(a).hasMatch());
        QVERIFY(a != b); // reseeding at every call must not repeat within a tick
        // GUID text is upper-case hex in 8-4-4-4-12 groups, without braces.
        const QString guid = NewGuidString();
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(guid)
                .hasMatch(),
            qPrintable(guid));
        QVERIFY(guid != NewGuidString());
    }

    void texts()
    {
        QCOMPARE(ToWindowsPath(QStringLiteral("a/b/c.exe")), QStringLiteral("a\\b\\c.exe"));
        // Only an argument containing a blank is quoted; arguments are joined by one space.
        QCOMPARE(ShellParamLine({QStringLiteral("a b"), QStringLiteral("c")}),
                 QStringLiteral("\"a b\" c"));
        QCOMPARE(ShellParamLine({QStringLiteral("/SILENT")}), QStringLiteral("/SILENT"));
        QCOMPARE(URLDecodeSafe(QStringLiteral("%2ffiles+x")),
                 QStringLiteral("/files x")); // lower-case hex
    }

    void urlEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("path") << QStringLiteral("/files/page_1/data.js")
                              << QStringLiteral("%2Ffiles%2Fpage_1%2Fdata.js");
        // Letters, digits and !$'()*-.@_ pass through, but ~ is percent-encoded.
        QTest::newRow("kept marks")
            << QStringLiteral("a!$'()*-.@_~") << QStringLiteral("a!$'()*-.@_%7E");
        // A blank becomes +, and each UTF-8 byte of other text becomes upper-case %XX.
        QTest::newRow("blank and UTF-8")
            << QStringLiteral("个人 中心.html")
            << QStringLiteral("%E4%B8%AA%E4%BA%BA+%E4%B8%AD%E5%BF%83.html");
        // +, = and % are encoded so that decoding can tell them from a blank or an escape.
        QTest::newRow("plus and percent")
            << QStringLiteral("1+1=2 100%") << QStringLiteral("1%2B1%3D2+100%25");
        QTest::newRow("outside the BMP")
            << QStringLiteral("\U0001F600") << QStringLiteral("%F0%9F%98%80");
    }
    void urlEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(URLEncodeSafe(text), encoded);
        // Every row must decode back to its input.
        QCOMPARE(URLDecodeSafe(encoded), text);
    }

    void urlCodingFailuresKeepTheText_data()
    {
        QTest::addColumn<QString>("text");
        // A byte run that is not UTF-8, a cut-off escape and non-hex digits all make decoding
        // return the input unchanged.
        QTest::newRow("not UTF-8") << QStringLiteral("bad %FF%FE");
        QTest::newRow("cut escape") << QStringLiteral("50%");
        QTest::newRow("not hex") << QStringLiteral("%G1");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    }
    void urlCodingFailuresKeepTheText()
    {
        QFETCH(QString, text);
        QCOMPARE(URLDecodeSafe(text), text);
        // Only the lone surrogate row has length 1; it has no UTF-8 form, so encoding must return
        // it unchanged as well.
        if (text.size() == 1)
            QCOMPARE(URLEncodeSafe(text), text);
    }

    void paths()
    {
        // The system's separators: "\\" on Windows.
        const QString home = QDir::toNativeSeparators(
            QDir::cleanPath(qEnvironmentVariable(qPrintable(TestPaths::configHomeVariable()))));
        const QString temp = QDir::toNativeSeparators(QDir::tempPath());
        const QString d = PathDelim();
        // The roaming folder is the configuration home, cleaned and with native separators; the
        // application folders sit one level below it.
        QCOMPARE(GetRoamingAppDataDir(), home);
        QCOMPARE(GetAppDataDir(), home + d + QStringLiteral("BrevinForHW"));
        QCOMPARE(GetConfigDir(), GetAppDataDir() + d + QStringLiteral("config"));
        QCOMPARE(GetLanguageDir(), GetAppDataDir() + d + QStringLiteral("language"));
        QCOMPARE(GetUpdateDir(), GetAppDataDir() + d + QStringLiteral("update"));
        QCOMPARE(GetPrototypeXmlFile(), GetAppDataDir() + d + QStringLiteral("prototype.xml"));
#ifdef Q_OS_WIN
        QCOMPARE(GetLogDir(), home + d + QStringLiteral("Logs"));
#else
        // Logs are state: $XDG_STATE_HOME, by default ~/.local/state.
        const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(GetLogDir(), QDir::homePath() + QStringLiteral("/.local/state/BrevinForHW/Logs"));
        qputenv("XDG_STATE_HOME", "/var/state-of-x");
        QCOMPARE(GetLogDir(), QStringLiteral("/var/state-of-x/BrevinForHW/Logs"));
        qputenv("XDG_STATE_HOME", stateBefore);
        if (stateBefore.isEmpty())
            qunsetenv("XDG_STATE_HOME");
#endif
        // Zip names are the given prefix plus _upload.zip or _patch.zip, placed in the system temp
        // folder.
        QCOMPARE(GetUploadZipFile(QStringLiteral("P7")),
                 temp + d + QStringLiteral("P7_upload.zip"));
        QCOMPARE(GetPatchZipFile(QStringLiteral("P7")), temp + d + QStringLiteral("P7_patch.zip"));
    }

    void ensureDirectory()
    {
        QTemporaryDir tmp;
        const QString cwd = QDir::currentPath();
        // On an existing folder nothing is created, and the current directory stays the same.
        EnsureDirectory(tmp.path()); // exists: nothing changes
        QCOMPARE(QDir::currentPath(), cwd);

        const QString nested = tmp.path() + QStringLiteral("/a/b/c");
        EnsureDirectory(nested);
        QVERIFY(QFileInfo(nested).isDir());

        // A relative path is resolved against the documents folder, not the current directory.
        EnsureDirectory(QStringLiteral("relative/one"));
        QVERIFY(QFileInfo(GetDocumentsDir() + QStringLiteral("/relative/one")).isDir());

        QString deep = tmp.path();
        // 101 extra levels must raise EDirPathError before even the first level is created.
        for (int i = 0; i < 101; ++i)
            deep += QStringLiteral("/d");
        QVERIFY_THROWS_EXCEPTION(EDirPathError, EnsureDirectory(deep));
        QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/d")));

        QFile plain(tmp.path() + QStringLiteral("/file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A path that runs through a plain file cannot become a folder, so EInOutError is raised.
        QVERIFY_THROWS_EXCEPTION(EInOutError,
                                 EnsureDirectory(plain.fileName() + QStringLiteral("/sub")));
    }

    void deleteFileIfExists()
    {
        QTemporaryDir tmp;
        DeleteFileIfExists(tmp.path() + QStringLiteral("/missing"), true); // no error

        const QString ro = tmp.path() + QStringLiteral("/readonly.zip");
        QFile f(ro);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // With only owner-read permission set, the file must still be deleted.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
        DeleteFileIfExists(ro, true);
        QVERIFY(!QFile::exists(ro));

        // A non-empty folder cannot be deleted as a file.
        const QString busy = tmp.path() + QStringLiteral("/busy");
        QVERIFY(QDir().mkpath(busy + QStringLiteral("/x")));
        // With false a failed delete passes silently; with true it raises EInOutError.
        DeleteFileIfExists(busy, false);
        QVERIFY_THROWS_EXCEPTION(EInOutError, DeleteFileIfExists(busy, true));
    }

    void callByTimeOut()
    {
        int ran = 0;
        // A delay of 0 runs the call at once, with no owner.
        CallByTimeOut(
            0, [&] { ++ran; }, nullptr);
        QCOMPARE(ran, 1); // synchronously

        QObject owner;
        CallByTimeOut(
            100, [&] { ++ran; }, &owner);
        QCOMPARE(ran, 1); // not before the caller returns to the event loop
        // QTRY_COMPARE_WITH_TIMEOUT processes events for up to 30 seconds until the timer has
        // fired.
        QTRY_COMPARE_WITH_TIMEOUT(ran, 2, 30000);

        auto *doomed = new QObject;
        bool dropped = true;
        CallByTimeOut(
            50, [&] { dropped = false; }, doomed);
        // Deleting the owner before its 50 ms delay ends must cancel the call; the 200 ms wait
        // leaves time for it to have run otherwise.
        delete doomed;
        QTest::qWait(200);
        QVERIFY(dropped);
    }

    void errors()
    {
        try {
            // RaiseUnknownError throws an EException carrying a fixed message.
            RaiseUnknownError();
        } catch (const EException &e) {
            QCOMPARE(e.Message(), QStringLiteral("UnKnown Error."));
        }
        try {
            RaiseCorvaneError(QStringLiteral("语言包加载失败"));
        } catch (const std::exception &e) {
            // The error can be caught as std::exception and is still an ECorvaneError, and
            // ExceptionMessage returns its text through the base.
            QVERIFY(dynamic_cast<const ECorvaneError *>(&e));
            QCOMPARE(ExceptionMessage(e), QStringLiteral("语言包加载失败"));
        }
        ENetworkServerError server(QStringLiteral("status 502"));
        // ENetworkServerError is an ECorvaneError and keeps the message it was given.
        QCOMPARE(static_cast<ECorvaneError &>(server).Message(), QStringLiteral("status 502"));
        AssertTrue(true);
        // AssertTrue throws EAssertionFailed only when its condition is false.
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, AssertTrue(false, QStringLiteral("null event")));
    }

    void decimalSeparator()
    {
        // German uses a decimal comma, which the next line confirms before InitDecimalSeparator
        // makes the default locale use a point with no group separators.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));
        InitDecimalSeparator();
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1.5"));
        QCOMPARE(QLocale().toString(1234567.25, 'f', 2), QStringLiteral("1234567.25"));
        char buf[32];
        // C library formatting must also use a point after the switch.
        std::snprintf(buf, sizeof buf, "%.2f", 2.5);
        QCOMPARE(QByteArray(buf), QByteArray("2.50"));
        QCOMPARE(FloatToText(0.1), QStringLiteral("0.1"));
        bool ok = false;
        QCOMPARE(TextToFloat(QStringLiteral("3.25"), &ok), 3.25);
        QVERIFY(ok);
    }

    void platform()
    {
#ifdef Q_OS_WIN
        QCOMPARE(GetPlatformName(), QStringLiteral("windows"));
#else
        QCOMPARE(GetPlatformName(), QStringLiteral("linux"));
#endif
        // GetOSInfo separates lines with CRLF, and its closing CRLF yields the tenth, empty part.
        const QStringList lines = GetOSInfo().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 10); // description + 8 lines + empty rest
        QVERIFY(lines[1].startsWith(QStringLiteral("Architecture: ")));
        QVERIFY(lines[2].startsWith(QStringLiteral("Platform: ")));
        QVERIFY(lines[8].startsWith(QStringLiteral("Service Pack - Minor: ")));
        // A resource path that does not exist raises EResNotFound.
        QVERIFY_THROWS_EXCEPTION(EResNotFound,
                                 GetResourceStream(QStringLiteral("no/such/resource")));
    }

    void shellOpenHandsTheUrlToTheDesktop()
    {
        UrlCatcher catcher;
        // The handler catches the https URL instead of the desktop opening it, and it is removed
        // before the checks so that a failing check cannot leave it installed.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "handle");
        ShellOpen(QStringLiteral("https://example.org/p?id=1"), true);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.Urls.size(), 1);
        // The URL must arrive unchanged, query included.
        QCOMPARE(catcher.Urls[0].toString(), QStringLiteral("https://example.org/p?id=1"));
    }
};

QTEST_MAIN(TestSystemUtils)
#include "TestSystemUtils.moc"
