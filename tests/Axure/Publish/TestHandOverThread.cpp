// Hand-over threads end cleanly after work that leaves thread_local objects behind.
//
// The preview checkers match regular expressions on hand-over threads; QtCore keeps a
// thread_local object for every thread that matched one. Built with MinGW-w64, such a thread
// used to read freed memory as it ended (the object's destructor ran after its storage was
// gone) and the program crashed when the main view started detection. Here many threads
// match and end while others allocate, which turns that fault into a crash every time.
#include "Axure/Publish/HandOverThread.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <atomic>

class TestHandOverThread : public QObject
{
    Q_OBJECT

private slots:
    void threadsThatMatchedExpressionsEndCleanly()
    {
        static const QRegularExpression listening(QStringLiteral("LISTENING +\\d+"),
                                                  QRegularExpression::CaseInsensitiveOption);
        std::atomic<int> matched{0};
        int handedOver = 0;
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 10; ++i) {
                THandOverThread::Start([&matched, &handedOver, i] {
                    const QString line =
                        QStringLiteral("  TCP    127.0.0.1:%1   0.0.0.0:0   LISTENING   %2")
                            .arg(32767 + i)
                            .arg(4000 + i);
                    if (listening.match(line).hasMatch())
                        ++matched;
                    QStringList churn;
                    for (int k = 0; k < 2000; ++k)
                        churn << QStringLiteral("127.0.0.%1").arg(k);
                    THandOverThread::HandOver([&handedOver] { ++handedOver; });
                });
            }
            QTRY_COMPARE_WITH_TIMEOUT(THandOverThread::Count(), 0, 30000);
        }
        QCOMPARE(matched.load(), 200);
        QCOMPARE(handedOver, 200);
    }
};

QTEST_MAIN(TestHandOverThread)
#include "TestHandOverThread.moc"
