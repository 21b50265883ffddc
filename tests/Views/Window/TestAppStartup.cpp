// Program start-up: the single-instance lock, a failing default language, the language
// manager's window and message box.
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Logger.h"
#include "Language/LanguageFactory.h"
#include "Language/LanguageManager.h"
#include "Views/Window/AppStartup.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/FrmLanguageStringError.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QLabel>
#include <QLockFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <functional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace
{

QString LogText()
{
    const QString name = TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd")) + ".log";
    QFile file(GetLogDir() + "/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

#ifndef Q_OS_WIN
qint64 LockOwner()
{
    QLockFile lock(SingleInstanceLockFile());
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}
#endif

// Calls AHandle with the first modal window that opens (checked every 20 ms, for 10 s).
void OnModalWindow(std::function<void(QWidget *)> AHandle)
{
    auto *timer = new QTimer;
    auto *ticks = new int(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ++*ticks < 500)
            return;
        timer->stop();
        timer->deleteLater();
        delete ticks;
        if (modal)
            AHandle(modal);
    });
    timer->start(20);
}

} // namespace

class TestAppStartup : public QObject
{
    Q_OBJECT

    QProcessEnvironment FEnvironment;
    QTemporaryDir FRuntimeDir;

    void StartBrevin(QProcess &AProcess)
    {
        AProcess.setProcessEnvironment(FEnvironment);
        AProcess.start(TestPaths::program("brevin"), QStringList());
        QVERIFY2(AProcess.waitForStarted(10000), qPrintable(AProcess.errorString()));
    }

    // Waits until AProcess holds the single-instance lock.
    void WaitForLock(QProcess &AProcess)
    {
#ifdef Q_OS_WIN
        // The named mutex does not tell its owner; only one copy runs here at a time.
        QTRY_VERIFY_WITH_TIMEOUT(IsSingleInstanceLockTaken(), 15000);
        QCOMPARE(AProcess.state(), QProcess::Running);
#else
        QTRY_COMPARE_WITH_TIMEOUT(LockOwner(), AProcess.processId(), 15000);
#endif
    }

private slots:
    void initTestCase()
    {
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
        FEnvironment.insert("XDG_RUNTIME_DIR", FRuntimeDir.path());
        // The lock this process looks at is the copies' one.
        qputenv("XDG_RUNTIME_DIR", FRuntimeDir.path().toLocal8Bit());
        QVERIFY(QFile::exists(TestPaths::program("brevin")));
    }

    void init()
    {
        QDir(GetLogDir()).removeRecursively();
        QDir(GetAppDataDir()).removeRecursively();
        QFile::remove(SingleInstanceLockFile()); // left by a killed copy
    }

    // A second copy ends at once and silently; the first one runs on.
    void secondCopyEndsSilently()
    {
        QProcess first;
        StartBrevin(first);
        WaitForLock(first);

        QProcess second;
        StartBrevin(second);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());

        QCOMPARE(first.state(), QProcess::Running);
#ifdef Q_OS_WIN
        QVERIFY(IsSingleInstanceLockTaken());
#else
        QCOMPARE(LockOwner(), first.processId());
#endif
        const QString log = LogText();
        QCOMPARE(log.count(" Info: application start.\r\n"), 2);
        QVERIFY(!log.contains("load default language error."));
        QVERIFY(QFile::exists(GetConfigDir() + "/language.property"));

        // A copy that died without releasing the lock does not block the next start.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
#ifdef Q_OS_WIN
        QTRY_VERIFY_WITH_TIMEOUT(!IsSingleInstanceLockTaken(), 10000);
#endif
        QProcess third;
        StartBrevin(third);
        WaitForLock(third);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(10000));
    }

    // The lock is per user: a copy of another user (another runtime folder), or a lock left
    // in the shared temporary folder by one, does not stop this user's copy.
    void lockIsPerUser()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps the named mutex of the session");
#else
        QTemporaryDir otherUser;
        QProcess first;
        StartBrevin(first);
        WaitForLock(first);
        QProcess second;
        QProcessEnvironment other = FEnvironment;
        other.insert("XDG_RUNTIME_DIR", otherUser.path());
        second.setProcessEnvironment(other);
        second.start(TestPaths::program("brevin"), QStringList());
        QVERIFY(second.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(otherUser.filePath(
                                     QString::fromLatin1(SingleInstanceMutexName) + ".lock")),
                                 15000);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(first.state(), QProcess::Running);
        second.kill();
        first.kill();
        QVERIFY(second.waitForFinished(10000) && first.waitForFinished(10000));

        // Without a runtime folder the shared temporary folder holds one lock per user id.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString shared = SingleInstanceLockFile();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(shared, GetTempDir() + "/" + QString::fromLatin1(SingleInstanceMutexName) +
                             QStringLiteral("-%1.lock").arg(::getuid()));
#endif
    }

    // A built-in catalogue that lacks a key stops the start: the window lists the key, the
    // log has both lines, no lock is taken and no main window is made.
    void missingBuiltInKeyEndsStart()
    {
        QTemporaryDir root;
        QFile source(TestPaths::sourceDir() + "/src/Language/catalogues/zh-CN.property");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray catalogue = source.readAll();
        const qsizetype at = catalogue.indexOf("\r\nLogin=");
        QVERIFY(at > 0);
        catalogue.remove(at, catalogue.indexOf("\r\n", at + 2) - at);
        QFile broken(root.path() + "/LANGUAGE_ZH_CN");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(catalogue);
        broken.close();

        InitLanguageModule(std::make_shared<TLanguageFactory>(root.path()));
        QString caption, heading, memo;
        bool formSeen = false;
        OnModalWindow([&](QWidget *modal) {
            auto *window = qobject_cast<TFrmLanguageStringError *>(modal);
            // One copy of the list: each call returns a new one, and iterators of two
            // different temporaries must not be paired.
            const QWidgetList tops = QApplication::topLevelWidgets();
            formSeen = std::any_of(tops.cbegin(), tops.cend(),
                                   [](QWidget *w) { return qobject_cast<TForm_Main *>(w); });
            if (!window) {
                modal->close();
                return;
            }
            caption = window->windowTitle();
            heading = window->Lab_Message->text();
            memo = window->Memo_Error->toPlainText();
            window->Btn_OK->click();
        });

        QCOMPARE(RunApplication(), 1);
        QCOMPARE(caption, QStringLiteral("字符串资源缺失"));
        QCOMPARE(heading,
                 QStringLiteral("获取Varnetto所需要的字符串资源失败，以下字符串资源缺失："));
        QCOMPARE(memo, QStringLiteral("关键字:  Login 缺失\n"));
        QVERIFY(!formSeen);
#ifdef Q_OS_WIN
        QVERIFY(!IsSingleInstanceLockTaken());
#else
        QVERIFY(!QFile::exists(SingleInstanceLockFile()));
#endif

        const QString log = LogText();
        const qsizetype start = log.indexOf(" Info: application start.\r\n");
        const qsizetype failed = log.indexOf(" Error: load default language error.\r\n");
        QVERIFY(start >= 0);
        QVERIFY(failed > start);
        FinalizeAppModules();
    }

    void errorWindow()
    {
        TFrmLanguageStringError window;
        window.SetErrorText("关键字:  OK 缺失\r\n关键字:  No 缺失\r\n");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(500, 300));
        QCOMPARE(window.Lab_Message->pos(), QPoint(20, 30));
        QCOMPARE(window.Btn_OK->text(), QStringLiteral("确定"));
        QCOMPARE(window.Btn_OK->size(), QSize(80, 28));
        QVERIFY(window.Memo_Error->isReadOnly());
        QCOMPARE(window.Memo_Error->document()->blockCount(), 3);
        QCOMPARE(window.Memo_Error->document()->findBlockByNumber(1).text(),
                 QStringLiteral("关键字:  No 缺失"));
        QTest::mouseClick(window.Btn_OK, Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // Failures other than missing strings are shown in a message box.
    void messageBox()
    {
        QDir().mkpath(GetLanguageDir());
        QFile xml(GetLanguageDir() + "/language.xml");
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<languages><language langKey=\"de-DE\" langDisplay=\"Deutsch\"/></languages>");
        xml.close();
        InitLanguageModule();
        TLanguageManager *manager = GetLanguageManager();
        InstallLanguageViews(manager);
        QVERIFY(manager->LoadDefaultLanguage());

        QString text;
        OnModalWindow([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            modal->close();
        });
        QVERIFY(!manager->SwitchLanguage(QStringLiteral("de-DE")));
        QCOMPARE(text, QStringLiteral("语言文件未找到"));
        FinalizeLanguageModule();
    }
};

QTEST_MAIN(TestAppStartup)
#include "TestAppStartup.moc"
