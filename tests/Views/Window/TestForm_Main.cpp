// The main window running the program against brevin-standin and the preview stand-in, the
// way a user goes through it: no remembered user, sign in, pick team, project and prototype,
// publish and watch the progress, open the published prototype, publish again, switch
// account; a remembered sign-in, a refused one; preview detection finding one or several
// previews; a forced update; exceptions that reach the event loop shown and sent as
// feedback; the window position and the orderly shutdown.
//
// The test runs in the program's own application object, so exceptions escaping event
// handlers reach the window as they do in the program. Mouse events go through the window
// (QTEST_QPA_MOUSE_HANDLING): a click lands on whatever is on top at that point.
#define QTEST_QPA_MOUSE_HANDLING

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Detect/AxurePreviewListener.h"
#include "Axure/Detect/PreviewManager.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Login/Frame_Login.h"
#include "Views/Main/Frame_Main.h"
#include "Views/Overlays/Frame_Feedback.h"
#include "Views/Overlays/Frame_Update.h"
#include "Views/Overlays/Frame_UploadSuccess.h"
#include "Views/Pickers/Frame_CheckList.h"
#include "Views/Pickers/Frame_Document.h"
#include "Views/Pickers/Frame_Project.h"
#include "Views/Pickers/Frame_SelectTeam.h"
#include "Views/PublishingSupport.h"
#include "Views/ViewTestHelpers.h"
#include "Views/WidgetClicks.h"
#include "Views/Window/BrevinApplication.h"
#include "Views/Window/Form_Main.h"
#include "support/StandinServer.h"
#include "support/UrlCatcher.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define BREVIN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVIN_LEAK_CHECK 1
#endif
#endif
#ifdef BREVIN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

using Json = nlohmann::ordered_json;
using namespace PublishingSupport;

using namespace WidgetClicks;

namespace
{

const QString AliceEmail = QStringLiteral("alice@example.com");
const QString AlicePassword = QStringLiteral("alice1234");

// The row of a list box whose widget satisfies APredicate, or -1.
template <typename TRow, typename TPredicate> int FindRow(TLSListBox *AList, TPredicate APredicate)
{
    for (int i = 0; i < AList->Count(); ++i)
        if (auto *row = qobject_cast<TRow *>(AList->ItemWidget(i)))
            if (APredicate(row))
                return i;
    return -1;
}

QByteArray Fetch(const QString &AURL, int *AStatus)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(AURL)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    *AStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// While it exists, the leak checker ignores what this thread allocates. An exception that a
// handler throws during a mouse event unwinds through Qt's delivery of the event, which Qt
// builds without exception cleanups: the copy of the event made there is never freed. That
// is Qt's memory, lost by design of the catch in TBrevinApplication::notify.
struct TLeaksIgnored {
#ifdef BREVIN_LEAK_CHECK
    TLeaksIgnored()
    {
        __lsan_disable();
    }
    ~TLeaksIgnored()
    {
        __lsan_enable();
    }
#else
    TLeaksIgnored() {}
#endif
};

// An exception thrown from a timer callback, as from any handler of the program.
void ThrowLater(std::function<void()> AThrow)
{
    QTimer::singleShot(0, qApp, std::move(AThrow));
}

} // namespace

class TestForm_Main : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    TPreviewSite FSite;
    TUrlCatcher FUrls;
    std::unique_ptr<TForm_Main> FForm;
    QStringList FBoxes;

    // A new program window whose detection probes only the preview stand-in's port.
    void OpenWindow(int AFirstPort = 0, int APortCount = 1)
    {
        FForm = std::make_unique<TForm_Main>(TForm_Main::fmApplication);
        FForm->PreviewManager()->SetPorts(AFirstPort ? AFirstPort : FSite.Port(), APortCount);
        FForm->PreviewListener()->SetInterval(200);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void CloseWindow()
    {
        if (FForm) {
            FForm->close();
            FForm.reset();
        }
    }

    // A program window with a signed-in user: the remembered one, or Alice signing in.
    void OpenSignedIn()
    {
        OpenWindow();
        QTRY_VERIFY_WITH_TIMEOUT(FForm->LoginView() || FForm->MainView(), 15000);
        if (FForm->LoginView())
            SignIn(AliceEmail, AlicePassword);
    }

    // Types the account and password into the login view and signs in.
    void SignIn(const QString &AEmail, const QString &APassword)
    {
        QPointer<TFrame_Login> login = FForm->LoginView();
        QVERIFY(login);
        QVERIFY(login->isVisible());
        login->Edt_Account->clear();
        login->Edt_Password->clear();
        QTest::keyClicks(login->Edt_Account, AEmail);
        QTest::keyClicks(login->Edt_Password, APassword);
        ClickThrough(login->Btn_Login);
        QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView(), 15000);
        QTRY_VERIFY(!login);
    }

    // Waits until detection and the listener have settled on the preview stand-in.
    void WaitForPreview()
    {
        TFrame_Main *view = FForm->MainView();
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->Port(), QString::number(FSite.Port()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->Lay_Upload->isHidden(), 15000);
        // Detection and the view's own loading share the indicator: the first to end hides it.
        QTRY_VERIFY_WITH_TIMEOUT(!GetBrevinModel()->TeamList().isEmpty(), 15000);
        QVERIFY(WaitSettled());
    }

    // Runs one publish from the Start button to its final event.
    void Publish(QStringList *AHints = nullptr)
    {
        TFrame_Main *view = FForm->MainView();
        TAxurePreviewListener *listener = FForm->PreviewListener();
        // The window's own upload events, watched on their way.
        int starts = 0;
        int ends = 0;
        bool pausedDuringUpload = false;
        const TFrame_Main::TNotifyEvent windowStart = view->OnStartUploadEvent();
        const TFrame_Main::TNotifyEvent windowEnd = view->OnEndUploadEvent();
        view->SetOnStartUploadEvent([&, windowStart](QObject *ASender) {
            ++starts;
            windowStart(ASender);
            pausedDuringUpload = !listener->Enable();
        });
        view->SetOnEndUploadEvent([&, windowEnd](QObject *ASender) {
            ++ends;
            windowEnd(ASender);
        });
        QStringList hints;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (!view->Rect_Upload->isHidden() &&
                (hints.isEmpty() || hints.last() != view->Lab_UploadHint->text())) {
                hints << view->Lab_UploadHint->text();
                if (!view->Pgb_Upload->isHidden() && view->Pgb_Upload->value() >= 70 &&
                    !QFile::exists(ViewHelpers::ReviewDir() +
                                   QStringLiteral("/window_publishing.png")))
                    ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_publishing"));
            }
        });
        sampler.start(5);
        ClickThrough(view->Btn_Start);
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 60000);
        sampler.stop();
        view->SetOnStartUploadEvent(windowStart);
        view->SetOnEndUploadEvent(windowEnd);
        QCOMPARE(starts, 1);
        // The listener pauses while the upload runs, and goes on afterwards.
        QVERIFY(pausedDuringUpload);
        QVERIFY(listener->Enable());
        QVERIFY(!view->IsUploading());
        if (AHints)
            *AHints = hints;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void wholeFlow();
    void rememberedUserGoesStraightToMain();
    void refusedRememberedSignInShowsLogin();
    void severalPreviews();
    void noPreview();
    void forcedUpdateWithoutInstallerCloses();
    void forcedUpdateStartsTheInstaller();
    void exceptionsBecomeFeedback();
    void windowPositionAndShutdown();
    void closingWhilePublishing();
    void publishOnSave();
};

void TestForm_Main::initTestCase()
{
    QVERIFY(qobject_cast<TBrevinApplication *>(qApp));
    // The installer's flow (Windows); the browser flow is the update view test's.
    TFrame_Update::SetInstallsDownloads(true);
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    ViewHelpers::PointServiceAt(FStandin.baseUrl());
    QVERIFY(ViewHelpers::LoadCatalogue());
    QVERIFY2(FSite.Start(4, 11, {QStringLiteral("--file-name"), QStringLiteral("Shop.rp")}),
             qPrintable(FSite.ErrorString()));
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &FUrls, "Open");
    TFrame_Feedback::SetMessageBoxProc([this](const QString &AText) { FBoxes << AText; });
}

void TestForm_Main::init()
{
    QVERIFY(FStandin.clearFaults());
    QVERIFY(FStandin.setSettings({{"update", "none"}, {"polls", 1}}));
    FUrls.Urls.clear();
    FBoxes.clear();
}

void TestForm_Main::cleanup()
{
    CloseWindow();
    SetInstallerStarter({});
}

void TestForm_Main::cleanupTestCase()
{
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    TFrame_Feedback::SetMessageBoxProc({});
    FinalizeViewManager();
}

// ---- The whole flow -------------------------------------------------------------------------

void TestForm_Main::wholeFlow()
{
    // Nobody remembered: the login view comes at once, nothing else.
    // (as on a fresh installation: no profile, no options)
    FreeUserManager();
    FreeAppOptions();
    QFile::remove(GetAppDataDir() + PathDelim() + QStringLiteral("BrevinForAxure.dat"));
    QFile::remove(TAppOptions::GetFileName());
    OpenWindow();
    QVERIFY(FForm->IsInit());
    QVERIFY(FForm->LoginView());
    QVERIFY(!FForm->MainView());
    QVERIFY(!IndicatorShown());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_login")));

    // Sign in: the main view replaces the login view; detection finds the one preview.
    SignIn(StandinServer::demoEmail(), StandinServer::demoPassword());
    QPointer<TFrame_Main> view = FForm->MainView();
    WaitForPreview();
    QCOMPARE(view->FileName(), QStringLiteral("Shop.rp"));
    // (a preview coming up starts another detection pass, which forgets the choice meanwhile)
    QTRY_COMPARE(GetBrevinModel()->CurrentPreview().Port, FSite.Port());
    QVERIFY(view->Lab_PreviewFileName->text().contains(QStringLiteral("Shop.rp")));
    QCOMPARE(FForm->PreviewListener()->URL(),
             QStringLiteral("http://127.0.0.1:%1/data/document.js").arg(FSite.Port()));
    QVERIFY(!view->CheckList());
    QCOMPARE(FForm->findChildren<TFrame_Main *>().size(), 1);

    // Pick the team through the settings menu.
    ClickThrough(view->Img_Setting);
    QTRY_VERIFY(view->Pop_Setting->isVisible());
    ClickThrough(view->Rect_ChangeTeam);
    QTRY_VERIFY(view->TeamPicker());
    TFrame_SelectTeam *teams = view->TeamPicker();
    const int demoTeam = FindRow<TTeamListItem>(teams->Lst_Team, [](TTeamListItem *ARow) {
        return ARow->TeamInfo().ID == QLatin1String("team-demo");
    });
    ClickRowThrough(teams->Lst_Team, demoTeam);
    QTRY_VERIFY(!view->TeamPicker());
    QVERIFY(WaitSettled());
    QCOMPARE(GetBrevinModel()->CurrentTeam().ID, QStringLiteral("team-demo"));

    // Pick the project.
    ClickThrough(view->Rect_Project);
    QTRY_VERIFY(view->ProjectPicker());
    TFrame_Project *projects = view->ProjectPicker();
    const int demoProject = FindRow<TProjectItem>(projects->Lst_Project, [](TProjectItem *ARow) {
        return !ARow->IsBackToParent() && ARow->Project()->ID == QLatin1String("proj-demo");
    });
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_project_picker")));
    ClickRowThrough(projects->Lst_Project, demoProject);
    QTRY_VERIFY(!view->ProjectPicker());
    QVERIFY(WaitSettled());
    QCOMPARE(view->Lab_CurrentProject->text(), QStringLiteral("Demo project"));

    // Pick the prototype.
    ClickThrough(view->Rect_Doc);
    QTRY_VERIFY(view->DocumentPicker());
    TFrame_Document *documents = view->DocumentPicker();
    const int demoPrototype =
        FindRow<TPrototypeItem>(documents->Lst_Document, [](TPrototypeItem *ARow) {
            return ARow->Prototype()->ID == QLatin1String("proto-demo");
        });
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_prototype_picker")));
    ClickRowThrough(documents->Lst_Document, demoPrototype);
    QTRY_VERIFY(!view->DocumentPicker());
    QCOMPARE(view->Lab_CurrentDoc->text(), QStringLiteral("Demo prototype"));
    QVERIFY(view->Btn_Start->isEnabled());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_main_ready")));

    // Publish: the progress runs through the stages to the success panel.
    QStringList hints;
    Publish(&hints);
    const QString all = hints.join(QLatin1Char('|'));
    QVERIFY2(all.contains(MessageStrings[msgUploading]) &&
                 all.contains(MessageStrings[msgPollingHint]),
             qPrintable(all));
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QPointer<TFrame_UploadSuccess> panel = view->UploadSuccess();
    QVERIFY(panel);
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_upload_success")));

    // Open the published prototype: the browser gets its address, and the service serves it.
    ClickThrough(panel->Lab_ViewProject);
    QTRY_VERIFY(!panel);
    const QString address =
        GetBrevinModel()->WebSite() + QStringLiteral("/app/proj-demo/prototype/proto-demo");
    QCOMPARE(FUrls.Urls, QList<QUrl>{QUrl(address)});
    int status = 0;
    const QByteArray page = Fetch(address, &status);
    QCOMPARE(status, 200);
    QVERIFY2(!page.contains("Nothing has been published"), page.left(300).constData());

    // Publish again: nothing changed, so nothing is uploaded.
    QVERIFY(FStandin.clearRequests());
    Publish();
    QVERIFY(!view->UploadSuccess());
    QVERIFY(ShownError().isEmpty());
    QCOMPARE(view->Lab_NoUploadHint->text(), MessageStrings[msgNoNeedUpload]);
    QVERIFY(!view->Rect_NoUpload->isHidden());
    for (const Json &request : FStandin.requests())
        QVERIFY(request.value("path", std::string()).find("update-axure") == std::string::npos);

    // Switch account: the login view comes back, and a new main view after the sign-in.
    ClickThrough(view->Img_Setting);
    QTRY_VERIFY(view->Pop_Setting->isVisible());
    ClickThrough(view->Rect_Logout);
    QTRY_VERIFY(!view);
    QVERIFY(FForm->LoginView());
    QVERIFY(!FForm->MainView());
    QVERIFY(!FForm->PreviewListener()->Enable());
    // A preview report now finds no main view and is dropped.
    FForm->PreviewListener()->OnAxurePreviewState()(true);
    QVERIFY(!FForm->MainView());
    SignIn(AliceEmail, AlicePassword);
    QCOMPARE(FForm->findChildren<TFrame_Main *>().size(), 1);
    WaitForPreview();
    QCOMPARE(GetUserManager()->CurrentUser()->Email(), AliceEmail);
}

// A remembered user whose sign-in the service accepts goes straight to the main view.
void TestForm_Main::rememberedUserGoesStraightToMain()
{
    OpenWindow();
    if (FForm->LoginView()) // no one remembered yet when run alone
        SignIn(AliceEmail, AlicePassword);
    CloseWindow();

    OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView(), 15000);
    QVERIFY(!FForm->LoginView());
    WaitForPreview();
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_main_preview")));
}

// A remembered user whom the service refuses: the indicator hides and the login view opens.
void TestForm_Main::refusedRememberedSignInShowsLogin()
{
    OpenSignedIn();
    CloseWindow();

    QVERIFY(FStandin.addFault({{"path", "user"}, {"code", 401}, {"message", "Sign in again"}}));
    OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(FForm->LoginView(), 15000);
    QVERIFY(!FForm->MainView());
    QVERIFY(!IndicatorShown());
    QVERIFY(ShownError().isEmpty());
}

// Detection finding several previews shows the list when asked to; choosing one points the
// listener at it and names the pending prototype.
void TestForm_Main::severalPreviews()
{
    OpenSignedIn();
    CloseWindow();

    const int first = 41000;
    OpenWindow(first, 3);
    FForm->PreviewManager()->SetFetchProc([first](const QString &AURL) -> QString {
        const int port = QUrl(AURL).port();
        if (port == first + 1)
            throw ECorvaneError(QStringLiteral("connection refused"));
        return QStringLiteral("<html>{ fileName : 'File %1.rp'}</html>").arg(port - first + 1);
    });
    // The window started a pass before the fetch was replaced: detect again.
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView(), 15000);
    TFrame_Main *view = FForm->MainView();
    QVERIFY(WaitSettled());
    delete view->CheckList();
    view->Img_ChangePreviewClick();
    QTRY_VERIFY_WITH_TIMEOUT(view->CheckList(), 15000);
    QPointer<TFrame_CheckList> list = view->CheckList();
    QCOMPARE(list->Lst_Check->Count(), 2);
    QVERIFY(WaitSettled());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_preview_list")));
    const int third = FindRow<TCheckListItem>(list->Lst_Check, [first](TCheckListItem *ARow) {
        return ARow->PreviewInfo().Port == first + 2;
    });
    ClickRowThrough(list->Lst_Check, third);
    QTRY_VERIFY(!list);
    QCOMPARE(view->Port(), QString::number(first + 2));
    QCOMPARE(view->FileName(), QStringLiteral("File 3.rp"));
    QCOMPARE(FForm->PreviewListener()->URL(),
             QStringLiteral("http://127.0.0.1:%1/data/document.js").arg(first + 2));
    QVERIFY(view->Lab_PreviewFileName->text().contains(QStringLiteral("File 3.rp")));

    // A pass started without the list (a preview came up) leaves the list closed.
    FForm->PreviewManager()->Check(false);
    QTest::qWait(500);
    QVERIFY(!view->CheckList());
}

// No preview: the listener watches the default port and the view says there is none.
void TestForm_Main::noPreview()
{
    OpenSignedIn();
    CloseWindow();

    OpenWindow(41100, 2);
    FForm->PreviewManager()->SetFetchProc([](const QString &) -> QString {
        throw ECorvaneError(QStringLiteral("connection refused"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView(), 15000);
    TFrame_Main *view = FForm->MainView();
    view->Img_ChangePreviewClick();
    QVERIFY(WaitSettled());
    QCOMPARE(FForm->PreviewListener()->URL(),
             QStringLiteral("http://127.0.0.1:32767/data/document.js"));
    QVERIFY(!view->Rect_NoPreview->isHidden());
    QVERIFY(view->Lay_Upload->isHidden());
    QVERIFY(!view->CheckList());
}

// ---- Forced update --------------------------------------------------------------------------

void TestForm_Main::forcedUpdateWithoutInstallerCloses()
{
    OpenSignedIn();
    CloseWindow();

    QVERIFY(FStandin.setSettings({{"update", "forced"}}));
    OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView() && FForm->MainView()->UpdateView(), 15000);
    TFrame_Update *update = FForm->MainView()->UpdateView();
    QTRY_VERIFY(update->isVisible());
    QVERIFY(!update->Lay_Force->isHidden());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_forced_update")));
    // Closing the offer ends the program: no installer is on disk.
    ClickThrough(update->Img_Close);
    QTRY_VERIFY(!FForm->isVisible());
}

void TestForm_Main::forcedUpdateStartsTheInstaller()
{
    OpenSignedIn();
    CloseWindow();

    QList<QPair<QString, QStringList>> started;
    SetInstallerStarter([&](const QString &AProgram, const QStringList &AArguments) {
        started.append({AProgram, AArguments});
        return true;
    });
    QVERIFY(FStandin.setSettings({{"update", "forced"}}));
    OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView() && FForm->MainView()->UpdateView(), 15000);
    TFrame_Update *update = FForm->MainView()->UpdateView();
    QTRY_VERIFY(update->isVisible());
    ClickThrough(update->Btn_Update);
    // The download and the close take seconds; under Wine on a loaded machine, many more (a
    // passing wait returns at once).
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->isVisible(), 90000);
    QCOMPARE(started.size(), 1);
    QVERIFY(QFileInfo(started.first().first).isFile());
    QCOMPARE(started.first().second, QStringList{QStringLiteral("/SILENT")});
}

// ---- Exceptions reaching the event loop -----------------------------------------------------

void TestForm_Main::exceptionsBecomeFeedback()
{
    OpenSignedIn();
    QPointer<TFrame_Main> view = FForm->MainView();
    QVERIFY(view);
    QVERIFY(WaitSettled());

    ThrowLater([] { throw ECorvaneError(QStringLiteral("List index out of bounds (3)")); });
    QTRY_VERIFY(FForm->FeedBack() && FForm->FeedBack()->isVisible());
    QPointer<TFrame_Feedback> feedback = FForm->FeedBack();
    QVERIFY(feedback->Memo_Info->toPlainText().contains(
        QStringLiteral("List index out of bounds (3)")));
    QCOMPARE(feedback->parentWidget(), FForm->Lay_Content);
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("window_feedback")));
    // Nothing else changed underneath.
    QCOMPARE(FForm->MainView(), view.data());

    // A second exception (a standard one, from a click handler) reuses the feedback view.
    QMetaObject::Connection throwing = connect(view->Lab_Version, &TLslabel::Clicked, this, [] {
        throw std::runtime_error("Access violation at 0042");
    });
    feedback->hide();
    {
        const TLeaksIgnored unwoundThroughQt;
        ClickThrough(view->Lab_Version);
    }
    disconnect(throwing);
    QTRY_VERIFY(feedback->isVisible());
    QCOMPARE(FForm->FeedBack(), feedback.data());
    QCOMPARE(FForm->findChildren<TFrame_Feedback *>().size(), 1);
    QVERIFY(
        feedback->Memo_Info->toPlainText().contains(QStringLiteral("Access violation at 0042")));

    // Sent as feedback: the service keeps the report; the view hides after the thank-you box.
    const size_t before = FStandin.feedback().size();
    ClickThrough(feedback->Btn_Submit);
    QTRY_VERIFY_WITH_TIMEOUT(!FBoxes.isEmpty(), 15000);
    const Json reports = FStandin.feedback();
    QCOMPARE(reports.size(), before + 1);
    QVERIFY2(reports.back().dump().find("Access violation at 0042") != std::string::npos,
             reports.back().dump().c_str());
    QTRY_VERIFY(!feedback->isVisible());
    QVERIFY(view);
}

// ---- Window position and shutdown -----------------------------------------------------------

void TestForm_Main::windowPositionAndShutdown()
{
    OpenSignedIn();
    WaitForPreview();

    // Drag the window by its title area.
    QWidget *title = FForm->Lay_Title;
    const QPoint press = title->mapTo(FForm.get(), QPoint(40, 8));
    const auto send = [&](QEvent::Type AType, QPoint APos, Qt::MouseButton AButton,
                          Qt::MouseButtons AButtons) {
        QMouseEvent event(AType, QPointF(APos), FForm->mapToGlobal(QPointF(APos)), AButton,
                          AButtons, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &event);
    };
    const QPoint start = FForm->pos();
    send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, press + QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(FForm->pos(), start + QPoint(25, 15));
    QCOMPARE(GetAppOptions()->Context()->WindowX, FForm->pos().x());
    QCOMPARE(GetAppOptions()->Context()->WindowY, FForm->pos().y());
    const QPoint dragged = FForm->pos();

    // Closing saves the options and stops the listener; destroying frees the singletons in
    // order, the cache manager writing the prototype cache file.
    QFile::remove(GetPrototypeXmlFile());
    GetAxureCacheManager(); // as a publish would have used it
    FForm->close();
    QVERIFY(!FForm->PreviewListener()->TimerActive());
    QFile options(TAppOptions::GetFileName());
    QVERIFY(options.open(QIODevice::ReadOnly));
    const Json saved = Json::parse(options.readAll().toStdString());
    QCOMPARE(saved["Context"]["WindowX"].get<int>(), dragged.x());
    QCOMPARE(saved["Context"]["WindowY"].get<int>(), dragged.y());
    QPointer<TFrame_Main> view = FForm->MainView();
    FForm.reset();
    QVERIFY(!view);
    QVERIFY(QFile::exists(GetPrototypeXmlFile()));
    // The window still opens centred: nothing reads the position back.
    OpenWindow();
    QVERIFY(FForm->pos() != dragged || dragged == start);
}

// Closing the window while the worker thread crawls: the view and the worker go, the service
// client and the cache manager stay for the thread, and nothing breaks.
void TestForm_Main::closingWhilePublishing()
{
    TPreviewSite slow;
    QVERIFY2(slow.Start(30, 5,
                        {QStringLiteral("--delay-ms"), QStringLiteral("100"),
                         QStringLiteral("--file-name"), QStringLiteral("Slow.rp")}),
             qPrintable(slow.ErrorString()));
    OpenWindow(slow.Port(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(FForm->LoginView() || FForm->MainView(), 15000);
    if (FForm->LoginView())
        SignIn(AliceEmail, AlicePassword);
    TFrame_Main *view = FForm->MainView();
    QTRY_VERIFY_WITH_TIMEOUT(!view->Lay_Upload->isHidden(), 15000);
    QVERIFY(WaitSettled());
    TBrevinModel *model = GetBrevinModel();
    view->ChangeTeam(TTeam{QStringLiteral("Demo team"), QStringLiteral("team-demo")});
    QVERIFY(WaitSettled());
    view->ChangeProject(model->FindProject(QStringLiteral("proj-demo")));
    QVERIFY(WaitSettled());
    view->ChangePrototype(model->FindPrototype(QStringLiteral("proto-demo")));
    QVERIFY(view->Btn_Start->isEnabled());

    ClickThrough(view->Btn_Start);
    QTRY_VERIFY_WITH_TIMEOUT(view->IsUploading(), 15000);
    QVERIFY(view->Worker());
    FForm->close();
    FForm.reset();
    // The kept client is still the process's one; the thread winds down by itself.
    QCOMPARE(GetBrevinModel(), model);
    QTest::qWait(1500);
    QString log;
    for (const QFileInfo &file :
         QDir(GetLogDir()).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly))
            log += QString::fromLocal8Bit(f.readAll());
    }
    QVERIFY(log.contains(QStringLiteral("closed while publishing")));

    // A new window works with the kept client.
    OpenWindow();
    QTRY_VERIFY_WITH_TIMEOUT(FForm->MainView(), 15000);
}

// Publish on save through the window: while the settings menu's check item is on, the
// listener reads the preview's fingerprint at each probe; the first is the base, and a save
// of the preview goes up without Start, with the success panel, the listener paused
// meanwhile and going on afterwards. Off again, the listener reads no more fingerprints.
void TestForm_Main::publishOnSave()
{
    OpenSignedIn();
    WaitForPreview();
    TFrame_Main *view = FForm->MainView();
    TAxurePreviewListener *listener = FForm->PreviewListener();
    QVERIFY(!listener->Fingerprinting());
    TBrevinModel *model = GetBrevinModel();
    TBrevinMpProjectPtr project = model->FindProject(QStringLiteral("proj-alice"));
    if (!project)
        project = model->FindProject(QStringLiteral("proj-demo"));
    QVERIFY(project);
    view->ChangeProject(project);
    QVERIFY(WaitSettled());
    QTRY_VERIFY(model->CurrentPrototype() && !model->CurrentPrototype()->ID.isEmpty());
    view->PublishOnSaveRule().SetQuietMSec(300);
    int starts = 0;
    bool pausedDuringUpload = false;
    const TFrame_Main::TNotifyEvent windowStart = view->OnStartUploadEvent();
    view->SetOnStartUploadEvent([&, windowStart](QObject *ASender) {
        ++starts;
        windowStart(ASender);
        pausedDuringUpload = !listener->Enable();
    });

    ClickThrough(view->Img_Setting);
    QTRY_VERIFY(view->Pop_Setting->isVisible());
    ClickThrough(view->Rect_PublishOnSave);
    QVERIFY(view->PublishOnSave());
    QVERIFY(listener->Fingerprinting());
    QTRY_VERIFY_WITH_TIMEOUT(!view->PublishOnSaveRule().Published().isEmpty(), 15000);
    QCOMPARE(starts, 0);

    QString error;
    QVERIFY2(GenerateSite(FSite.Folder(), 4, 11, {QStringLiteral("--edit"), QStringLiteral("2")},
                          nullptr, &error),
             qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(view->UploadSuccess(), 60000);
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QCOMPARE(starts, 1);
    QVERIFY(pausedDuringUpload);
    QVERIFY(listener->Enable());
    delete view->UploadSuccess();
    view->SetOnStartUploadEvent(windowStart);

    ClickThrough(view->Img_Setting);
    QTRY_VERIFY(view->Pop_Setting->isVisible());
    ClickThrough(view->Rect_PublishOnSave);
    QVERIFY(!view->PublishOnSave());
    QVERIFY(!listener->Fingerprinting());
    QVERIFY2(GenerateSite(FSite.Folder(), 4, 11, {}, nullptr, &error), qPrintable(error));
}

int main(int argc, char *argv[])
{
    TBrevinApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Windows close and open again here; the test decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    TestForm_Main test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestForm_Main.moc"
