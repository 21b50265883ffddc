/*
 * Tests TLogger, its file appenders and its levels against a fresh temporary folder in each test,
 * replacing the clock through TClock where a fixed time is needed. Loggers are looked up by name.
 * Each writes lines of the form "date time Level: message" ending in CR LF to a file named after
 * the logger and the day, inside GetLogDir(). The tests read those files back to check the line
 * format, file names, behaviour across midnight, level filtering, appender handling, whole lines
 * from several threads, and recovery once an unwritable path is cleared.
 */
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Error.h"
#include "Corvane/FileAppender.h"
#include "Corvane/Logger.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

// Every test points the roaming folder at a fresh temporary folder and uses a logger of its
// own name, so each one starts without a log folder.
class TestLogger : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FHome;

    // A missing or unreadable file reads as an empty array.
    static QByteArray ReadAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Uses the real date, so it matches file names only while the clock is not replaced, which
    // init ensures.
    static QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }
    // For example, "First" on 2021-01-25 gives <log folder>/First-2021-01-25.log.
    QString LogFile(const QString &name) const
    {
        return GetLogDir() + QStringLiteral("/") + name + QLatin1Char('-') + Today() +
               QStringLiteral(".log");
    }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous test's folder.
        FHome = std::make_unique<QTemporaryDir>();
        qputenv(qPrintable(TestPaths::configHomeVariable()), FHome->path().toUtf8());
        qputenv("XDG_STATE_HOME", FHome->path().toUtf8()); // the log folder on Linux
        // Drops any clock set by an earlier test.
        TClock::Set(nullptr);
    }

    void firstLineCreatesFolderAndFile()
    {
        // The log folder must not exist before the first line is written.
        QVERIFY(!QDir(GetLogDir()).exists());
        TLogger::GetInstance(QStringLiteral("First"))->Info(QStringLiteral("application start."));
        const QByteArray text = ReadAll(LogFile(QStringLiteral("First")));
        // The file must hold exactly one line, ending in CR LF.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Info: application start\\.\r\n$"))
                .match(QString::fromUtf8(text))
                .hasMatch(),
            text.constData());
    }

    void lineShapes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QByteArray>("tail");
        // An empty message still gets "Info: " with its trailing space.
        QTest::newRow("empty message") << QString() << false << QByteArray(" Info: \r\n");
        QTest::newRow("error level") << QStringLiteral("TUserProfile.Save disk full") << true
                                     << QByteArray(" Error: TUserProfile.Save disk full\r\n");
        // Line breaks inside a message are written unchanged.
        QTest::newRow("line break kept")
            << QStringLiteral("one\r\ntwo") << false << QByteArray(" Info: one\r\ntwo\r\n");
        // Non-ASCII text is written in the local 8-bit encoding.
        QTest::newRow("non-ASCII")
            << QStringLiteral("上传失败") << false
            << (QByteArray(" Info: ") + QStringLiteral("上传失败").toLocal8Bit() + "\r\n");
    }
    void lineShapes()
    {
        QFETCH(QString, message);
        QFETCH(bool, error);
        QFETCH(QByteArray, tail);
        // The fixed time gives the zero-padded "09:14:03" and the file date 2021-01-25.
        TClock::Set([] { return QDateTime(QDate(2021, 1, 25), QTime(9, 14, 3)); });
        // Spaces are removed from the data tag, so "error level" becomes "Shapeerrorlevel" and
        // each row gets its own file.
        const QString name = QStringLiteral("Shape") +
                             QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
        TLogger *logger = TLogger::GetInstance(name);
        error ? logger->Error(message) : logger->Info(message);
        const QString file =
            GetLogDir() + QStringLiteral("/") + name + QStringLiteral("-2021-01-25.log");
        QCOMPARE(ReadAll(file), QByteArray("2021-01-25 09:14:03") + tail);
    }

    void registryAndFileNames()
    {
        TClock::Set([] { return QDateTime(QDate(2021, 1, 25), QTime(12, 0)); });
        TLogger *foo = TLogger::GetInstance(QStringLiteral("TFoo"));
        // The name lookup ignores case.
        QCOMPARE(TLogger::GetInstance(QStringLiteral("tfoo")), foo);
        // Appender names compare without regard to case.
        QVERIFY(foo->GetAppender(QStringLiteral("TFOO-2021-01-25.LOG")));
        auto appender = std::dynamic_pointer_cast<TFileAppender>(
            foo->GetAppender(QStringLiteral("TFoo-2021-01-25.log")));
        QVERIFY(appender);
        QCOMPARE(appender->FileName(),
                 GetLogDir() + PathDelim() + QStringLiteral("TFoo-2021-01-25.log"));
        // The root logger's appender is named by the date alone.
        QCOMPARE(TLogger::GetInstance()->GetAppender(QStringLiteral("2021-01-25.log"))->GetName(),
                 QStringLiteral("2021-01-25.log"));
        // "root" and the unnamed lookup give the same logger.
        QCOMPARE(TLogger::GetInstance(QStringLiteral("root")), TLogger::GetInstance());
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, TLogger::GetInstance(QString()));
    }

    void runPastMidnightKeepsStartDay()
    {
        QDateTime now(QDate(2021, 1, 25), QTime(23, 59, 59));
        // The lambda captures now by reference, so changing now below moves the clock for the
        // logger.
        TClock::Set([&] { return now; });
        TLogger *logger = TLogger::GetInstance(QStringLiteral("Midnight"));
        logger->Info(QStringLiteral("before"));
        now = now.addSecs(2);
        // The file keeps the day its appender started, 25 January, while the line shows 26
        // January.
        logger->Info(QStringLiteral("after"));
        // A second run the same day (a fresh appender on the same file) appends.
        TLoggingEvent again(TLevel::Info(), QStringLiteral("second run"));
        // A new appender on an existing file appends instead of truncating.
        auto secondRun = std::make_shared<TFileAppender>(
            GetLogDir() + QStringLiteral("/Midnight-2021-01-25.log"));
        secondRun->SetFormat(std::make_shared<TNormalFileFormat>());
        secondRun->Append(&again);

        QCOMPARE(ReadAll(GetLogDir() + QStringLiteral("/Midnight-2021-01-25.log")),
                 QByteArray("2021-01-25 23:59:59 Info: before\r\n"
                            "2021-01-26 00:00:01 Info: after\r\n"
                            "2021-01-26 00:00:01 Info: second run\r\n"));
        QVERIFY(!QFile::exists(GetLogDir() + QStringLiteral("/Midnight-2021-01-26.log")));
    }

    void levelThresholdAndAppenders()
    {
        TLogger *logger = TLogger::GetInstance(QStringLiteral("Levels"));
        // With the threshold at Error, Info is dropped and Error and Fatal are kept.
        logger->SetLevel(TLevel::Error());
        logger->Info(QStringLiteral("dropped"));
        logger->Error(QStringLiteral("kept"));
        logger->Fatal(QStringLiteral("kept too"));
        const QList<QByteArray> lines = ReadAll(LogFile(QStringLiteral("Levels"))).split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the empty rest
        QVERIFY(lines[0].endsWith("Error: kept\r"));
        QVERIFY(lines[1].endsWith("Fatal: kept too\r"));

        TAppendersCollection &all = logger->GetAllAppenders();
        const IAppenderPtr first = all.GetAppender(0);
        // Adding an appender already in the collection does not add it twice.
        all.Add(first);
        QCOMPARE(all.Count(), 1);
        // Removal by an upper-cased name shows removal ignores case.
        logger->RemoveAppender(first->GetName().toUpper());
        QCOMPARE(all.Count(), 0);
        logger->Error(QStringLiteral("nowhere")); // no appender: nothing happens
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, logger->Log(nullptr));
    }

    void levels()
    {
        // Off is the largest int32 and All the smallest; -2147483647 - 1 is the usual way to write
        // the minimum.
        QCOMPARE(TLevel::Off()->IntValue(), 2147483647);
        QCOMPARE(TLevel::All()->IntValue(), int32_t(-2147483647 - 1));
        QCOMPARE(TLevel::Warn()->ToString(), QStringLiteral("Warn"));
        QVERIFY(TLevel::Fatal()->IsGreaterOrEqual(TLevel::Error()));
        QVERIFY(!TLevel::Trace()->IsGreaterOrEqual(TLevel::Debug()));
        QVERIFY(TLevel::Info()->Equal(TLevel::Info()));
        // Comparing with null is false, not an error.
        QVERIFY(!TLevel::Info()->Equal(nullptr));
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, TLevel(1, QString()));
    }

    void threadsWriteWholeLines()
    {
        TLogger *logger = TLogger::GetInstance(QStringLiteral("Threads"));
        // 4 threads × 300 lines = 1200 lines expected.
        const int threads = 4, perThread = 300;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([=] {
                // Each thread repeats its own letter, from a to d, 200 times, so a line mixed from
                // two threads fails the \3{199} back-reference.
                const QString body = QString(200, QChar(u'a' + t));
                for (int i = 0; i < perThread; ++i)
                    logger->Info(QStringLiteral("T%1 #%2 %3").arg(t).arg(i).arg(body));
            });
        for (auto &th : pool)
            th.join();

        const QByteArray text = ReadAll(LogFile(QStringLiteral("Threads")));
        QVERIFY(text.endsWith("\r\n"));
        QList<QByteArray> lines = text.split('\n');
        // Splitting at '\n' leaves an empty last piece after the final CR LF.
        lines.removeLast(); // after the final CR LF
        QCOMPARE(lines.size(), threads * perThread);
        const QRegularExpression whole(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Info: T(\\d) #(\\d+) ([a-z])\\3{199}\r$"));
        QList<int> next(threads, 0);
        for (const QByteArray &line : lines) {
            const auto m = whole.match(QString::fromLatin1(line));
            QVERIFY2(m.hasMatch(), line.constData());
            const int t = m.captured(1).toInt();
            QCOMPARE(m.captured(3).at(0), QChar(u'a' + t));
            // Each thread's counter must rise by one per line, so its lines keep their order.
            QCOMPARE(m.captured(2).toInt(), next[t]++); // each thread's lines in its order
        }
    }

    void unwritableFileLosesLinesThenResumes_data()
    {
        QTest::addColumn<bool>("blockFolder"); // else the file itself is blocked
        QTest::newRow("Logs is a file") << true;
        QTest::newRow("log file is a folder") << false;
    }
    void unwritableFileLosesLinesThenResumes()
    {
        QFETCH(bool, blockFolder);
        const QString name =
            blockFolder ? QStringLiteral("BlockedFolder") : QStringLiteral("BlockedFile");
        TLogger *logger = TLogger::GetInstance(name);
        const QString logs = GetLogDir();
        const QString file = LogFile(name);
        // Works for root as well: no permission bits involved.
        if (blockFolder) {
            // Makes the parent folder, then creates a file at the log folder's path.
            QVERIFY(QDir().mkpath(QFileInfo(logs).absolutePath()));
            QFile blocker(logs);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // Makes a folder at the log file's own path.
            QVERIFY(QDir().mkpath(file));
        }
        logger->Info(QStringLiteral("lost"));
        logger->Error(QStringLiteral("lost too"));

        if (blockFolder)
            QVERIFY(QFile::remove(logs));
        else
            QVERIFY(QDir().rmdir(file));
        // Once the blocker is removed, the next line must be written; the appender does not stay
        // failed.
        logger->Info(QStringLiteral("back"));
        const QByteArray text = ReadAll(file);
        QVERIFY2(!text.contains("lost"), text.constData());
        QVERIFY(text.endsWith(" Info: back\r\n"));
        // Exactly one line, the one written after recovery.
        QCOMPARE(text.count('\n'), 1);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLogger)
#include "TestLogger.moc"
