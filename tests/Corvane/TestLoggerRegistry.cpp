#include "Corvane/Clock.h"
#include "Corvane/Logger.h"

#include <QTest>

// Runs in a process of its own: here "root" is asked for before the root logger exists.
class TestLoggerRegistry : public QObject
{
    Q_OBJECT
private slots:
    void lowerCaseRootAskedFirst()
    {
        TClock::Set([] { return QDateTime(QDate(2021, 1, 25), QTime(8, 0)); });
        TLogger *root = TLogger::GetInstance(QStringLiteral("root"));
        QCOMPARE(root->GetName(), QStringLiteral("root"));
        // The file-name rule compares with "ROOT" exactly; the registry ignores case.
        QVERIFY(root->GetAppender(QStringLiteral("root-2021-01-25.log")));
        QCOMPARE(TLogger::GetInstance(), root);
    }
};

QTEST_GUILESS_MAIN(TestLoggerRegistry)
#include "TestLoggerRegistry.moc"
