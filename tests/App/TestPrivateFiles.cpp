// The user's files (profile, options, prototype cache, log) and the application folder are
// the user's alone, whatever the umask, and a profile found readable by others is tightened
// when it is read.

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace
{

// The POSIX mode bits of a path (-1 when missing); unused where the cases are skipped.
[[maybe_unused]] int Mode(const QString &APath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(APath);
    return -1;
#else
    struct stat info {
    };
    if (::stat(QFile::encodeName(APath).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
#endif
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void writtenPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 0022;
        QTest::newRow("umask 000") << 0000;
        QTest::newRow("umask 002") << 0002;
    }

    void writtenPrivate()
    {
#ifdef Q_OS_WIN
        QSKIP("the roaming profile folder is private on Windows");
#else
        QFETCH(int, mask);
        QDir(GetAppDataDir()).removeRecursively();
        QDir(GetLogDir()).removeRecursively();
        const mode_t before = ::umask(mode_t(mask));
        {
            TUserProfile profile; // a missing profile is written at once
            TAppOptions options;
            QVERIFY(options.SaveToFile(TAppOptions::GetFileName()));
            TAxureCacheConfig cache;
            cache.AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("p1"), "H"));
            TLogger::GetInstance()->Info(QStringLiteral("a line"));
        }
        ::umask(before);

        const QString log = GetLogDir() + QStringLiteral("/") +
                            TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral(".log");
        const struct {
            QString Path;
            int Mode;
        } expected[] = {
            {GetAppDataDir(), 0700},
            {GetAppDataDir() + QStringLiteral("/BrevinForAxure.dat"), 0600},
            {TAppOptions::GetFileName(), 0600},
            {GetPrototypeXmlFile(), 0600},
            {GetLogDir(), 0700},
            {log, 0600},
        };
        for (const auto &item : expected)
            QVERIFY2(
                Mode(item.Path) == item.Mode,
                qPrintable(QStringLiteral("%1: %2").arg(item.Path).arg(Mode(item.Path), 0, 8)));
#endif
    }

    // A profile and folder written readable by others (an earlier version) are tightened
    // when the profile is read.
    void widerRightsTightenedOnRead()
    {
#ifdef Q_OS_WIN
        QSKIP("the roaming profile folder is private on Windows");
#else
        {
            TUserProfile written;
        }
        const QString file = GetAppDataDir() + QStringLiteral("/BrevinForAxure.dat");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(GetAppDataDir()).constData(), 0755) == 0);
        {
            TUserProfile read;
        }
        QCOMPARE(Mode(file), 0600);
        QCOMPARE(Mode(GetAppDataDir()), 0700);
#endif
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "TestPrivateFiles.moc"
