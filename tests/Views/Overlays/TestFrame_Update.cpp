// The update view against brevin-standin: the forced and the normal flow, the download with
// its progress into the update folder, an installer already on disk, cancelling, and the
// installer start that follows (the Windows flow, taken here on every platform); and the flow
// of every other platform, where the offer opens the download address in the browser and
// nothing downloaded is ever started.

#include "Views/ViewTestSupport.h"
#include "support/TestFiles.h"
#include "support/UrlCatcher.h"

#include "Corvane/AppPaths.h"
#include "Corvane/SystemUtils.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Overlays/Frame_Update.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

// What a view reported through its three callbacks.
struct TReports {
    int Cancels = 0;
    int Closes = 0;
    QStringList Completed;
};

// The start of a Windows program: the DOS header's "MZ", at 60 the offset of the "PE"
// signature (64), and the signature.
QByteArray PeHeader()
{
    QByteArray header(64, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    header[60] = 64;
    return header + QByteArray("PE\0\0", 4);
}

} // namespace

class TestFrame_Update : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    QByteArray FInstaller;
    std::unique_ptr<StandinServer> FStandin;
    std::unique_ptr<TForm_Main> FForm;

    // Asks the service for the update of mode AMode, as the main view does.
    QPair<TPluginUpdateType, QString> CheckUpdate(const char *AMode)
    {
        FStandin->setSettings({{"update", AMode}});
        QPair<TPluginUpdateType, QString> result{utError, QString()};
        bool done = false;
        GetBrevinModel()->CheckPluginUpdate(
            [&](TPluginUpdateType AType, const QString &AText) {
                result = {AType, AText};
                done = true;
            },
            [&](const QString &) { done = true; });
        [&] { QTRY_VERIFY(done); }();
        return result;
    }

    TFrame_Update *Open(TPluginUpdateType AType, const QString &AURL, TReports &AReports)
    {
        auto *view = new TFrame_Update(FForm->Rect_Background);
        GetViewManager()->PlaceOverlay(view);
        view->SetURL(AURL);
        view->SetUpdateType(AType);
        view->SetOnCancel([&AReports] { ++AReports.Cancels; });
        view->SetOnClose([&AReports] { ++AReports.Closes; });
        view->SetOnDownloadComplete(
            [&AReports](const QString &APath) { AReports.Completed << APath; });
        return view;
    }

    // Holds the next download back for AMs milliseconds.
    void DelayDownload(int AMs)
    {
        QVERIFY(FStandin->addFault({{"path", "/download/"}, {"delayMs", AMs}, {"count", 1}}));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void forcedFlow();
    void normalFlow();
    void installerAlreadyOnDisk();
    void damagedLeftoverIsDownloadedAgain();
    void installerImage_data();
    void installerImage();
    void renamedOnSave();
    void closingTheViewStopsTheDownload();
    void emptyAddress();
    void installerStart();
    void browserFlow_data();
    void browserFlow();
};

void TestFrame_Update::initTestCase()
{
    QVERIFY(FTemp.isValid());
    QVERIFY(ViewTest::LoadTexts());
    TFrame_Update::SetInstallsDownloads(true); // the Windows flow unless a test says otherwise
    // An installer of a few megabytes, so that the download reports progress on its way.
    FInstaller.resize(6 * 1024 * 1024);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(FInstaller.data()),
                                  FInstaller.size() / 4);
    FInstaller.replace(0, 68, PeHeader());
    const QString installer = FTemp.filePath(QStringLiteral("setup.exe"));
    QFile file(installer);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(FInstaller);
    file.close();
    FStandin =
        std::make_unique<StandinServer>(QStringList{QStringLiteral("--installer"), installer});
    QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
    ViewTest::UseStandin(*FStandin);
    // The program has made its data folder long before an update is offered.
    EnsureDirectory(GetAppDataDir());

    FForm = std::make_unique<TForm_Main>();
    GetViewManager()->SetAlertParent(FForm->Rect_Background);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void TestFrame_Update::init()
{
    FStandin->clearFaults();
    QDir(GetUpdateDir()).removeRecursively();
}

void TestFrame_Update::cleanup()
{
    for (TFrame_Update *view : FForm->Rect_Background->findChildren<TFrame_Update *>())
        delete view;
}

void TestFrame_Update::forcedFlow()
{
    const auto [type, url] = CheckUpdate("forced");
    QCOMPARE(type, utForce);
    QVERIFY(url.startsWith(FStandin->baseUrl()));
    TReports reports;
    TFrame_Update *view = Open(type, url, reports);

    // The offer: picture, text and update button; the view hides the whole window.
    QVERIFY(view->Lay_Force->isVisible());
    QVERIFY(!view->Lay_Download->isVisible());
    QCOMPARE(view->geometry(), FForm->Rect_Background->rect());
    QCOMPARE(view->Txt_Update->text(), QStringLiteral("请安装最新版本插件后\r\n再继续使用"));
    QCOMPARE(view->Btn_Update->text(), QStringLiteral("立即更新"));
    QCOMPARE(view->Img_Close->geometry().right(), view->width() - 11);
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("update_forced")));

    // Update, then Cancel while the download is held back: back to the offer, nothing else.
    DelayDownload(3000);
    ViewTest::Click(view->Btn_Update);
    QVERIFY(view->Lay_Download->isVisible());
    QVERIFY(!view->Lay_Force->isVisible());
    QVERIFY(view->IsDownloading());
    QCOMPARE(view->Txt_Progress->text(), QStringLiteral("0%"));
    QCOMPARE(view->Txt_Download->text(), QStringLiteral("正在下载\r\n完成后将自动安装"));
    QCOMPARE(view->Btn_Cancel->text(), QStringLiteral("取消"));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("update_downloading")));
    ViewTest::Click(view->Btn_Cancel);
    QVERIFY(view->Lay_Force->isVisible());
    QVERIFY(!view->Lay_Download->isVisible());
    QVERIFY(!view->IsDownloading());
    QCOMPARE(view->Pb_Download->value(), 0);
    QCOMPARE(reports.Cancels, 0);
    QTest::qWait(3500);
    QVERIFY(reports.Completed.isEmpty());
    QVERIFY(!QFileInfo::exists(view->SavePath()));

    // Update again: the whole installer arrives in the update folder.
    ViewTest::Click(view->Btn_Update);
    QTRY_COMPARE_WITH_TIMEOUT(reports.Completed.size(), 1, 20000);
    const QString expected = GetUpdateDir() + PathDelim() + QUrl(url).fileName();
    QCOMPARE(reports.Completed.first(), expected);
    QCOMPARE(ReadFile(expected), FInstaller);
    QCOMPARE(view->Pb_Download->value(), 100);
    QCOMPARE(view->Txt_Progress->text(), QStringLiteral("100%"));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("update_downloaded")));

    // The close image of a forced update closes the program; it never cancels.
    ViewTest::Click(view->Img_Close);
    QCOMPARE(reports.Closes, 1);
    QCOMPARE(reports.Cancels, 0);
}

void TestFrame_Update::normalFlow()
{
    const auto [type, url] = CheckUpdate("normal");
    QCOMPARE(type, utNormal);
    TReports reports;
    TFrame_Update *view = Open(type, url, reports);
    QVERIFY(view->Lay_Download->isVisible());
    QVERIFY(!view->Lay_Force->isVisible());

    // Every progress report moves the bar and the percentage together.
    QList<int> values;
    QStringList texts;
    connect(view->Pb_Download, &QProgressBar::valueChanged, this, [&](int AValue) {
        values << AValue;
        texts << view->Txt_Progress->text();
    });
    view->StartDownload();
    QTRY_COMPARE_WITH_TIMEOUT(reports.Completed.size(), 1, 20000);
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.last(), 100);
    for (int i = 0; i < values.size(); ++i) {
        QVERIFY(values.at(i) >= 0 && values.at(i) <= 100);
        if (i > 0)
            QVERIFY(values.at(i) >= values.at(i - 1));
        QCOMPARE(texts.at(i), QString::number(values.at(i)) + QLatin1Char('%'));
    }
    QCOMPARE(ReadFile(reports.Completed.first()), FInstaller);
    view->DownloadProgress(50);
    QCOMPARE(view->Pb_Download->value(), 50);
    QCOMPARE(view->Txt_Progress->text(), QStringLiteral("50%"));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("update_progress")));
    delete view;

    // Cancel gives up the update and stops the download; so does the close image.
    QFile::remove(reports.Completed.first());
    reports = {};
    view = Open(type, url, reports);
    DelayDownload(2000);
    view->StartDownload();
    QVERIFY(view->IsDownloading());
    ViewTest::Click(view->Btn_Cancel);
    QCOMPARE(reports.Cancels, 1);
    QVERIFY(!view->IsDownloading());
    QTest::qWait(2500);
    QVERIFY(reports.Completed.isEmpty());
    QVERIFY(!QFileInfo::exists(view->SavePath()));
    ViewTest::Click(view->Img_Close);
    QCOMPARE(reports.Cancels, 2);
    QCOMPARE(reports.Closes, 0);
}

void TestFrame_Update::installerAlreadyOnDisk()
{
    // Nothing listens at this address: any download attempt would fail.
    const QString url =
        QStringLiteral("http://127.0.0.1:9/download/BrevinForAxure-9.9.9-setup.exe");
    const QString path = TFrame_Update::InstallerPathOf(url);
    QCOMPARE(path, GetUpdateDir() + PathDelim() + QStringLiteral("BrevinForAxure-9.9.9-setup.exe"));
    EnsureDirectory(GetUpdateDir());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray left = PeHeader() + "left from an earlier run";
    file.write(left);
    file.close();

    TReports reports;
    TFrame_Update *view = Open(utImportant, url, reports);
    view->StartDownload();
    QCOMPARE(reports.Completed, QStringList{path});
    QVERIFY(!view->IsDownloading());
    QCOMPARE(ReadFile(path), left);
}

// A file under the installer's name that is no program (a download an earlier run lost) is
// not started: the installer is downloaded again.
void TestFrame_Update::damagedLeftoverIsDownloadedAgain()
{
    const auto [type, url] = CheckUpdate("normal");
    const QString path = TFrame_Update::InstallerPathOf(url);
    EnsureDirectory(GetUpdateDir());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("MZ cut short");
    file.close();
    TReports reports;
    TFrame_Update *view = Open(type, url, reports);
    view->StartDownload();
    QTRY_COMPARE_WITH_TIMEOUT(reports.Completed.size(), 1, 20000);
    QCOMPARE(reports.Completed.first(), path);
    QCOMPARE(ReadFile(path), FInstaller);
}

// Only a whole Windows program is ever started: an error page, a file cut before its
// signature or one that only begins like a program is refused.
void TestFrame_Update::installerImage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("image");
    QTest::newRow("a program") << PeHeader() + QByteArray(1000, 'x') << true;
    QTest::newRow("the headers only") << PeHeader() << true;
    QTest::newRow("an error page") << QByteArray("<html>Not found</html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut before the signature") << PeHeader().left(66) << false;
    QByteArray pointsOutside = PeHeader();
    pointsOutside[60] = char(0x7f);
    QTest::newRow("signature offset outside") << pointsOutside << false;
    QByteArray noSignature = PeHeader();
    noSignature[64] = 'N';
    QTest::newRow("no signature") << noSignature << false;
}

void TestFrame_Update::installerImage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, image);
    const QString path = FTemp.filePath(QStringLiteral("image.exe"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QCOMPARE(TFrame_Update::IsInstallerImage(path), image);
    QVERIFY(!TFrame_Update::IsInstallerImage(FTemp.filePath(QStringLiteral("missing.exe"))));
}

void TestFrame_Update::renamedOnSave()
{
    const auto [type, url] = CheckUpdate("normal");
    TReports reports;
    TFrame_Update *view = Open(type, url, reports);
    DelayDownload(1500);
    view->StartDownload();
    // While the installer is on its way, its planned name is taken by something that cannot
    // be replaced: the downloader saves it under a numbered name, which the view passes on.
    QVERIFY(QDir().mkpath(view->SavePath()));
    QTRY_COMPARE_WITH_TIMEOUT(reports.Completed.size(), 1, 20000);
    const QString renamed = reports.Completed.first();
    QVERIFY(QFileInfo(renamed).isFile());
    QCOMPARE(ReadFile(renamed), FInstaller);
    QVERIFY(renamed.endsWith(QStringLiteral("(1).exe")));
}

void TestFrame_Update::closingTheViewStopsTheDownload()
{
    const auto [type, url] = CheckUpdate("important");
    QCOMPARE(type, utImportant);
    TReports reports;
    QPointer<TFrame_Update> view = Open(type, url, reports);
    DelayDownload(1500);
    view->StartDownload();
    const QString path = view->SavePath();
    delete view;
    QTest::qWait(2500);
    QVERIFY(reports.Completed.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

void TestFrame_Update::emptyAddress()
{
    TReports reports;
    TFrame_Update *view = Open(utForce, QString(), reports);
    view->StartDownload();
    QVERIFY(view->Lay_Force->isVisible());
    QVERIFY(!view->IsDownloading());
    QVERIFY(reports.Completed.isEmpty());
    // An address that names no file downloads nothing either.
    QCOMPARE(TFrame_Update::InstallerPathOf(QStringLiteral("http://127.0.0.1:9/download/")),
             QString());
    QCOMPARE(
        TFrame_Update::InstallerPathOf(QStringLiteral("http://127.0.0.1:9/d/setup.exe?token=1#x")),
        GetUpdateDir() + PathDelim() + QStringLiteral("setup.exe"));
}

void TestFrame_Update::installerStart()
{
    QStringList started;
    SetInstallerStarter([&](const QString &AProgram, const QStringList &AArguments) {
        started << AProgram + QLatin1Char(' ') + AArguments.join(QLatin1Char(' '));
        return true;
    });
    const QString installer = FTemp.filePath(QStringLiteral("setup.exe"));

    struct TCase {
        TPluginUpdateType Type;
        QString Path;
        bool Close;
        bool Start;
    };
    const QList<TCase> cases{
        {utForce, installer, true, true},
        {utNormal, installer, true, true},
        {utForce, QString(), true, false}, // closed without an installer
        {utForce, FTemp.filePath(QStringLiteral("missing.exe")), true, false},
        {utImportant, QString(), false, false},
        {utNormal, FTemp.filePath(QStringLiteral("missing.exe")), false, false},
    };
    for (const TCase &c : cases) {
        started.clear();
        QCOMPARE(HandleUpdateClose(c.Type, c.Path), c.Close);
        QCOMPARE(started,
                 c.Start ? QStringList{installer + QStringLiteral(" /SILENT")} : QStringList{});
    }
    SetInstallerStarter({});
}

void TestFrame_Update::browserFlow_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("staysOpen"); // after the button (a forced update keeps the lock)
    QTest::newRow("forced") << QByteArray("forced")
                            << QStringLiteral("Brevin 1.4.0\r\n请安装最新版本插件后\r\n再继续使用")
                            << true;
    QTest::newRow("normal") << QByteArray("normal")
                            << QStringLiteral("Brevin 1.4.0\r\n新版本可供下载") << false;
}

// Elsewhere than on Windows: the offer with the version; its button opens the download
// address in the browser; nothing is downloaded or started.
void TestFrame_Update::browserFlow()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, text);
    QFETCH(bool, staysOpen);
    TFrame_Update::SetInstallsDownloads(false);
    QStringList started;
    SetInstallerStarter([&](const QString &AProgram, const QStringList &) {
        started << AProgram;
        return true;
    });
    const auto [type, url] = CheckUpdate(mode.constData());
    TReports reports;
    TFrame_Update *view = Open(type, url, reports);
    view->SetVersion(GetBrevinModel()->OfferedVersion());
    QVERIFY(view->Lay_Force->isVisible());
    QVERIFY(!view->Lay_Download->isVisible());
    QCOMPARE(view->Txt_Update->text(), text);
    view->StartDownload(); // an automatic start waits for the click here
    QVERIFY(!view->IsDownloading());

    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    ViewTest::Click(view->Btn_Update);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.Urls, QList<QUrl>{QUrl(url)});
    QVERIFY(!view->IsDownloading());
    QVERIFY(reports.Completed.isEmpty());
    QCOMPARE(reports.Cancels, staysOpen ? 0 : 1);
    QCOMPARE(view->Lay_Force->isVisible(), true);
    QVERIFY(!QDir(GetUpdateDir()).exists() || QDir(GetUpdateDir()).isEmpty());

    // A path handed over by an older flow is never executed here.
    const QString installer = FTemp.filePath(QStringLiteral("setup.exe"));
    QCOMPARE(HandleUpdateClose(type, installer), type == utForce);
    QVERIFY(started.isEmpty());
    SetInstallerStarter({});
    TFrame_Update::SetInstallsDownloads(true);
}

QTEST_MAIN(TestFrame_Update)
#include "TestFrame_Update.moc"
