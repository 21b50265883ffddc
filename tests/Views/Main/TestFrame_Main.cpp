// The main publishing view against brevin-standin and the preview stand-in: the boxes as
// the choices change, the Start flow (refusals, creating the prototype first, a whole
// publish), the progress mapping, the three results, the settings menu, "My project", the
// update entry and the three overlays of the view. The view lies in a bare main window
// frame, as the program places it.

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Detect/AxurePreviewListener.h"
#include "Axure/Publish/AxureWorker.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/HintManager.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Main/Frame_Main.h"
#include "Views/Main/LanguageMenu.h"
#include "Views/Overlays/Frame_PreviewHelp.h"
#include "Views/Overlays/Frame_Update.h"
#include "Views/Overlays/Frame_UploadSuccess.h"
#include "Views/Pickers/Frame_CheckList.h"
#include "Views/Pickers/Frame_Document.h"
#include "Views/Pickers/Frame_Project.h"
#include "Views/Pickers/Frame_SelectTeam.h"
#include "Views/PublishingSupport.h"
#include "Views/ViewTestHelpers.h"
#include "Views/Window/Form_Main.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "support/UrlCatcher.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;
using namespace PublishingSupport;

namespace
{

QColor TextColor(const QWidget *AWidget)
{
    return AWidget->palette().color(QPalette::WindowText);
}

const QColor Black = QColor::fromRgba(0xFF000000);
const QColor Prompt = QColor::fromRgba(0xFFAAAAAA);

// A preview as detection reports it.
TPreviewInfo Preview(int APort, const QString &AName, bool ADefaultName = false)
{
    TPreviewInfo info;
    info.Port = APort;
    info.FileName = AName;
    info.URL = QStringLiteral("http://127.0.0.1:%1").arg(APort);
    info.IsDefaultName = ADefaultName;
    return info;
}

int CountRequests(StandinServer &AStandin, const QString &APathPart)
{
    int count = 0;
    for (const Json &request : AStandin.requests())
        if (QString::fromStdString(request.value("path", std::string())).contains(APathPart))
            ++count;
    return count;
}

bool WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

} // namespace

class TestFrame_Main : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    TUrlCatcher FUrls;
    std::unique_ptr<TForm_Main> FForm;
    QPointer<TFrame_Main> FView;
    int FStarts = 0;
    int FEnds = 0;
    int FSelects = 0;
    int FChecks = 0;
    QList<QPair<TPluginUpdateType, QString>> FUpdateCloses;

    TBrevinModel *Model() { return GetBrevinModel(); }

    // A new main view in the frame, signed in as AEmail, with teams and projects loaded.
    void NewView(const QString &AEmail = StandinServer::demoEmail())
    {
        delete FView.data();
        Model()->SetToken(FStandin.issueToken(AEmail));
        FView = new TFrame_Main(FForm.get());
        FForm->PlaceView(FView);
        FView->SetOnStartUploadEvent([this](QObject *) { ++FStarts; });
        FView->SetOnEndUploadEvent([this](QObject *) { ++FEnds; });
        FView->SetOnSelectPreview([this] { ++FSelects; });
        FView->SetOnCheckPreview([this] { ++FChecks; });
        FView->SetOnUpdateClose([this](TPluginUpdateType AType, const QString &APath) {
            FUpdateCloses.append({AType, APath});
        });
        QVERIFY(WaitIdle());
    }

    // The preview of ASite, the demo project and its prototype chosen in the main view.
    void SelectForPublish(TPreviewSite &ASite)
    {
        FView->PreviewStateChange(true);
        FView->SetPort(QString::number(ASite.Port()));
        ChooseProject(QStringLiteral("proj-demo"));
        FView->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    }

    // Presses Start (after closing a success panel) and waits until AEnds publishes ended.
    bool PublishUntilEnds(int AEnds)
    {
        delete FView->UploadSuccess();
        Click(FView->Btn_Start);
        return QTest::qWaitFor([&] { return FEnds == AEnds; }, 120000);
    }

    // Chooses a project and waits for its prototypes.
    void ChooseProject(const QString &AID)
    {
        TBrevinMpProjectPtr project = Model()->FindProject(AID);
        QVERIFY2(project, qPrintable(AID));
        FView->ChangeProject(project);
        QVERIFY(WaitIdle());
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void creation();
    void boxesFollowTheChoices();
    void failedPrototypeLoad_data();
    void failedPrototypeLoad();
    void startRefusals_data();
    void startRefusals();
    void progressMapping_data();
    void progressMapping();
    void pollingDots();
    void unknownStageRaises();
    void endResults_data();
    void endResults();
    void publishCreatesThePrototypeFirst();
    void publishFailureReturnsToReady_data();
    void publishFailureReturnsToReady();
    void publishKeepsThePreviewWhole_data();
    void publishKeepsThePreviewWhole();
    void settingsMenu();
    void publishOnSave();
    void publishOnSaveWaitsWhileAnythingIsOpen();
    void switchTeam();
    void clearCache();
    void myProjectLink();
    void updateBadges_data();
    void updateBadges();
    void versionClickChecksAgain();
    void forcedUpdateOpensTheOffer();
    void previewList_data();
    void previewList();
    void previewHelp();
    void uploadSuccessPanel();
    void pickersFromTheBoxes();
};

void TestFrame_Main::initTestCase()
{
    // The update flows here are the installer's (Windows); the browser flow of the other
    // platforms is the update view test's.
    TFrame_Update::SetInstallsDownloads(true);
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    ViewHelpers::PointServiceAt(FStandin.baseUrl());
    QVERIFY(ViewHelpers::LoadCatalogue());
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &FUrls, "Open");
    FForm = std::make_unique<TForm_Main>();
    GetViewManager()->SetAlertParent(FForm->Rect_Background);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void TestFrame_Main::init()
{
    QVERIFY(FStandin.clearFaults());
    QVERIFY(FStandin.setSettings({{"update", "none"}, {"polls", 1}}));
    TAppOptions *options = GetAppOptions();
    options->Team()->TeamID.clear();
    options->Project()->ProjectID.clear();
    options->Project()->PrototypeID.clear();
    options->Context()->PublishOnSave = false;
    Model()->SetCurrentProject(nullptr);
    Model()->SetCurrentPrototype(nullptr);
    FUrls.Urls.clear();
    FStarts = FEnds = FSelects = FChecks = 0;
    FUpdateCloses.clear();
    NewView();
}

void TestFrame_Main::cleanup()
{
    delete FView.data();
    GetViewManager()->HideIndicator();
    delete GetViewManager()->ErrorView();
}

void TestFrame_Main::cleanupTestCase()
{
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    FForm.reset();
    FinalizeViewManager();
}

// ---- The view as created --------------------------------------------------------------------

void TestFrame_Main::creation()
{
    TFrame_Main *view = FView;
    QCOMPARE(view->Port(), QStringLiteral("32767"));
    QCOMPARE(view->FileName(), QString());
    QCOMPARE(view->UpdateType(), utNone);
    QCOMPARE(view->CurrentPollingTime(), 0);
    QCOMPARE(view->Btn_Start->text(), MessageStrings[msgStartUpload]);
    QCOMPARE(view->Txt_ProjectTitle->text(), MessageStrings[msgProject]);
    QCOMPARE(view->Txt_DocTitle->text(), MessageStrings[msgDocument]);
    QCOMPARE(view->Lab_Hint->text(), MessageStrings[msgNoAxurePreview]);
    // "Brevin1.3.0" in a build of the project's version.
    QCOMPARE(view->Lab_Version->text(),
             QStringLiteral("Brevin") + QLatin1String(BrevinClient::PluginVersion));
    QCOMPARE(view->Lab_Project->text(), MessageStrings[msgMyProjectLabel]);
    QCOMPARE(view->Rect_Project->size(), QSize(220, 32));
    QCOMPARE(view->Rect_Project->Fill(), QColor::fromRgba(0xFFF2F2F2));
    QVERIFY(view->Lab_Version->IsLink() && view->Lab_Project->IsLink());
    QCOMPARE(view->Pgb_Upload->minimum(), 0);
    QCOMPARE(view->Pgb_Upload->maximum(), 100);
    QVERIFY(view->Img_UpdateNormal->isHidden() && view->Img_UpdateImportant->isHidden());
    QVERIFY(view->Lay_Upload_Front->isHidden() && view->Rect_NoUpload->isHidden());
    // The hover hints of the three images.
    THintManager *hints = GetHintManager();
    QVERIFY(hints->HasHint(view->Img_Refresh) && hints->HasHint(view->Img_Setting) &&
            hints->HasHint(view->Img_ChangePreview));
    QCOMPARE(view->Img_Refresh->property("Hint").toString(), MessageStrings[msgRefresh]);
    QCOMPARE(view->Img_Setting->property("Hint").toString(), MessageStrings[msgSettings]);
    QCOMPARE(view->Img_ChangePreview->property("Hint").toString(), MessageStrings[msgCheckPreview]);
    // Every named control is found by its name.
    for (const char *name :
         {"Img_Refresh",       "Img_Setting",        "Rect_NoPreview",     "Img_Preview",
          "Lab_Hint",          "Img_PreviewHelp",    "Lay_Upload",         "Txt_ProjectTitle",
          "Rect_Project",      "Lab_CurrentProject", "Img_CurrentProject", "Txt_DocTitle",
          "Rect_Doc",          "Lab_CurrentDoc",     "Img_CurrentDoc",     "Btn_Start",
          "Rect_Upload",       "Pgb_Upload",         "Lab_UploadHint",     "Lab_PreviewFileName",
          "Img_ChangePreview", "Lab_Version",        "Img_UpdateNormal",   "Img_UpdateImportant",
          "Lab_Project",       "Pop_Setting",        "Rect_Menu",          "Rect_ChangeTeam",
          "Lab_ChangeTeam",    "Rect_Logout",        "Lab_Logout",         "Rect_Tutorial",
          "Lab_Tutorial",      "Rect_Homepage",      "Lab_Homepage",       "Rect_Clear",
          "Lab_Clear",         "Rect_NoUpload",      "Lab_NoUploadHint",   "Lay_Upload_Front"})
        QVERIFY2(view->findChild<QWidget *>(QLatin1String(name)), name);

    // No preview until the listener says otherwise; then the boxes.
    QVERIFY(!view->Rect_NoPreview->isHidden() && view->Lay_Upload->isHidden());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_no_preview")));
    view->PreviewStateChange(true);
    QVERIFY(view->Rect_NoPreview->isHidden() && !view->Lay_Upload->isHidden());
    view->PreviewStateChange(false);
    QVERIFY(!view->Rect_NoPreview->isHidden() && view->Lay_Upload->isHidden());

    // The line naming the previewed file.
    Model()->SetCurrentPreview(Preview(32767, QStringLiteral("Shop.rp")));
    view->SetPreviewFileName();
    QCOMPARE(view->Lab_PreviewFileName->text(), QStringLiteral("准备上传：Shop.rp"));

    // The change image raises the re-detection event.
    view->PreviewStateChange(true);
    Click(view->Img_ChangePreview);
    QCOMPARE(FChecks, 1);
}

// Project box, prototype box and Start follow the client's choices and the pending name.
void TestFrame_Main::boxesFollowTheChoices()
{
    TFrame_Main *view = FView;
    view->PreviewStateChange(true);
    // No project chosen: prompts in grey, no images, Start disabled, prototype box inert.
    QCOMPARE(view->Lab_CurrentProject->text(), MessageStrings[msgSelectProject]);
    QCOMPARE(TextColor(view->Lab_CurrentProject), Prompt);
    QCOMPARE(view->Lab_CurrentDoc->text(), MessageStrings[msgSelectDocument]);
    QCOMPARE(TextColor(view->Lab_CurrentDoc), Prompt);
    QVERIFY(view->Img_CurrentProject->isHidden() && view->Img_CurrentDoc->isHidden());
    QVERIFY(!view->Btn_Start->isEnabled());
    QVERIFY(!view->IsDocBoxClickable());
    Click(view->Rect_Doc);
    QTest::qWait(150);
    QVERIFY(!view->DocumentPicker());
    QVERIFY(ShownError().isEmpty());
    // A pending name alone does not enable Start without a project.
    view->SetFileName(QStringLiteral("原型1"));
    QCOMPARE(view->Lab_CurrentDoc->text(), QStringLiteral("原型1"));
    QVERIFY(!view->Btn_Start->isEnabled());

    // A project: its name in black, its prototypes loaded; no prototype remembered.
    ChooseProject(QStringLiteral("proj-demo"));
    QCOMPARE(GetAppOptions()->Project()->ProjectID, QStringLiteral("proj-demo"));
    QCOMPARE(view->Lab_CurrentProject->text(), QStringLiteral("Demo project"));
    QCOMPARE(TextColor(view->Lab_CurrentProject), Black);
    QVERIFY(!view->Img_CurrentProject->isHidden());
    QVERIFY(view->IsDocBoxClickable());
    QVERIFY(!Model()->PrototypeList().isEmpty());
    // The pending name stands in for the prototype, in grey, and Start is possible.
    QCOMPARE(view->Lab_CurrentDoc->text(), QStringLiteral("原型1"));
    QCOMPARE(TextColor(view->Lab_CurrentDoc), Prompt);
    QVERIFY(view->Img_CurrentDoc->isHidden());
    QVERIFY(view->Btn_Start->isEnabled());
    view->SetFileName(QString());
    QCOMPARE(view->Lab_CurrentDoc->text(), MessageStrings[msgSelectDocument]);
    QVERIFY(!view->Btn_Start->isEnabled());

    // A prototype: its name in black.
    view->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    QCOMPARE(GetAppOptions()->Project()->PrototypeID, QStringLiteral("proto-demo"));
    QCOMPARE(view->Lab_CurrentDoc->text(), Model()->CurrentPrototype()->Name);
    QCOMPARE(TextColor(view->Lab_CurrentDoc), Black);
    QVERIFY(!view->Img_CurrentDoc->isHidden());
    QVERIFY(view->Btn_Start->isEnabled());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_ready")));

    // Another project clears the prototype; the remembered one is chosen on a reload.
    ChooseProject(QStringLiteral("proj-empty"));
    QCOMPARE(Model()->CurrentPrototype()->ID, QString());
    QCOMPARE(view->Lab_CurrentDoc->text(), MessageStrings[msgSelectDocument]);
    QVERIFY(!view->Btn_Start->isEnabled());
    GetAppOptions()->Project()->ProjectID = QStringLiteral("proj-demo");
    GetAppOptions()->Project()->PrototypeID = QStringLiteral("proto-demo");
    Click(view->Img_Refresh);
    QVERIFY(WaitIdle());
    QCOMPARE(view->Lab_CurrentProject->text(), QStringLiteral("Demo project"));
    const QString demoName = Model()->FindPrototype(QStringLiteral("proto-demo"))->Name;
    QCOMPARE(view->Lab_CurrentDoc->text(), demoName);
}

void TestFrame_Main::failedPrototypeLoad_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("shown"); // empty: the localised text of a failed load
    QTest::newRow("refused") << QByteArray(R"({"code": 500, "message": "Prototype list down"})")
                             << QStringLiteral("Prototype list down");
    QTest::newRow("dropped") << QByteArray(R"({"drop": true})") << QString();
    QTest::newRow("malformed") << QByteArray(R"({"malformed": true})") << QString();
}

void TestFrame_Main::failedPrototypeLoad()
{
    // A prototype of one project is chosen and a preview is pending; the prototypes of the
    // next project cannot be loaded. The error is shown, the project box shows the new
    // project, and the prototype box holds nothing of the previous one: its hint, no
    // current prototype, Start disabled (also with the pending name).
    QFETCH(QByteArray, fault);
    QFETCH(QString, shown);
    TFrame_Main *view = FView;
    view->PreviewStateChange(true);
    view->SetFileName(QStringLiteral("Pending"));
    ChooseProject(QStringLiteral("proj-demo"));
    view->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    QVERIFY(view->Btn_Start->isEnabled());

    Json rule = Json::parse(fault.constData());
    rule["path"] = "app/prototype/all";
    QVERIFY(FStandin.addFault(rule));
    // Wine never reports the reset to the socket: there the load ends through its read
    // time-out, which would be 3 minutes.
    const int readTimeoutCapBefore = GetBrevinModel()->ReadTimeoutCap();
    if (TTestHost::UnderWine() && fault.contains("\"drop\""))
        GetBrevinModel()->SetReadTimeoutCap(3000);
    ChooseProject(QStringLiteral("proj-nested"));
    GetBrevinModel()->SetReadTimeoutCap(readTimeoutCapBefore);
    QCOMPARE(ShownError(),
             shown.isEmpty() ? MessageStrings[msgTeamGetProjectInfoFailedHint] : shown);
    QCOMPARE(view->Lab_CurrentProject->text(), QStringLiteral("Nested project"));
    QCOMPARE(view->Lab_CurrentDoc->text(), MessageStrings[msgSelectDocument]);
    QCOMPARE(TextColor(view->Lab_CurrentDoc), Prompt);
    QVERIFY(view->Img_CurrentDoc->isHidden());
    QVERIFY(Model()->CurrentPrototype()->ID.isEmpty());
    QVERIFY(!view->Btn_Start->isEnabled());
}

// Start refuses a missing target with the matching text and sends nothing.
void TestFrame_Main::startRefusals_data()
{
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("projects");
    QTest::addColumn<int>("message");
    QTest::newRow("no team") << false << true << int(msgNoSelectedTeam);
    QTest::newRow("no project in the team") << true << false << int(msgNoProject);
    QTest::newRow("no project chosen") << true << true << int(msgNoSelectedProject);
}

void TestFrame_Main::startRefusals()
{
    QFETCH(bool, team);
    QFETCH(bool, projects);
    QFETCH(int, message);
    if (!team)
        Model()->SetCurrentTeam(TTeam());
    if (!projects)
        Model()->ProjectList().clear();
    Model()->SetCurrentProject(nullptr);
    FView->SetFileName(QStringLiteral("原型1"));
    QVERIFY(FStandin.clearRequests());
    FView->Btn_StartClick();
    QCOMPARE(ShownError(), MessageStrings[message]);
    QVERIFY(!IndicatorShown());
    QCOMPARE(FStandin.requests().size(), size_t(0));
    QCOMPARE(FStarts, 0);
}

// ---- Progress -------------------------------------------------------------------------------

void TestFrame_Main::progressMapping_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<QStringList>("hints");
    const QString uploading = MessageStrings[msgUploading];
    const QString checking = MessageStrings[msgCheckingNeedUpdate];
    QTest::newRow("upload 10 40 35: a lower value changes nothing")
        << "stage_upload" << QList<int>{10, 40, 35} << QString() << QList<int>{72, 81, 81}
        << QStringList{uploading + "\r\n72%", uploading + "\r\n81%", uploading + "\r\n81%"};
    QTest::newRow("upload 100") << "stage_upload" << QList<int>{100} << QString() << QList<int>{99}
                                << QStringList{uploading + "\r\n99%"};
    QTest::newRow("checking names the page")
        << "stage_checking" << QList<int>{50} << QStringLiteral("page3.html") << QList<int>{15}
        << QStringList{"page3.html\r\n15%"};
    QTest::newRow("checking without a text")
        << "stage_checking" << QList<int>{0, 99} << QString() << QList<int>{0, 29}
        << QStringList{checking + "\r\n0%", checking + "\r\n29%"};
    QTest::newRow("resource: text only, bar hidden")
        << "stage_resource" << QList<int>{50} << QString() << QList<int>{-1}
        << QStringList{MessageStrings[msgGettingFiles]};
}

void TestFrame_Main::progressMapping()
{
    QFETCH(QString, stage);
    QFETCH(QList<int>, values);
    QFETCH(QString, text);
    QFETCH(QList<int>, bars);
    QFETCH(QStringList, hints);
    FView->PreviewStateChange(true);
    FView->AxureWorkerStart();
    for (int i = 0; i < values.size(); ++i) {
        FView->AxureWorkerProgress(stage, values[i], text);
        if (bars[i] < 0) {
            QVERIFY(FView->Pgb_Upload->isHidden());
        } else {
            QVERIFY(!FView->Pgb_Upload->isHidden());
            QCOMPARE(FView->Pgb_Upload->value(), bars[i]);
        }
        QCOMPARE(FView->Lab_UploadHint->text(), hints[i]);
    }
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_progress_") + stage));
}

// Polling shows one to three dots in turn; a new Start begins again with one.
void TestFrame_Main::pollingDots()
{
    FView->AxureWorkerStart();
    const QString hint = MessageStrings[msgPollingHint];
    for (const char *dots : {".", "..", "...", "."}) {
        FView->AxureWorkerProgress(QStringLiteral("stage_polling"), 0, QString());
        QCOMPARE(FView->Lab_UploadHint->text(), hint + dots + "\r\n99%");
    }
    QCOMPARE(FView->CurrentPollingTime(), 4);
    Model()->SetCurrentTeam(TTeam()); // Start stops at once, after the reset
    FView->Btn_StartClick();
    QCOMPARE(FView->CurrentPollingTime(), 0);
    FView->AxureWorkerProgress(QStringLiteral("stage_polling"), 0, QString());
    QCOMPARE(FView->Lab_UploadHint->text(), hint + ".\r\n99%");
}

void TestFrame_Main::unknownStageRaises()
{
    try {
        FView->AxureWorkerProgress(QStringLiteral("stage_unknown"), 10, QString());
        QFAIL("no exception");
    } catch (const EException &e) {
        QCOMPARE(e.Message(), QStringLiteral("UnKnown Error."));
    }
}

// ---- Results --------------------------------------------------------------------------------

void TestFrame_Main::endResults_data()
{
    QTest::addColumn<QString>("result");
    QTest::newRow("nothing to upload") << "key_none_update";
    QTest::newRow("uploaded") << "key_upload_success";
    QTest::newRow("an error text") << "上传失败：网络错误";
}

void TestFrame_Main::endResults()
{
    QFETCH(QString, result);
    TFrame_Main *view = FView;
    view->PreviewStateChange(true);
    view->AxureWorkerStart();
    QCOMPARE(FStarts, 1);
    QVERIFY(view->Btn_Start->isHidden() && !view->Rect_Upload->isHidden() &&
            !view->Lay_Upload_Front->isHidden());
    QVERIFY(view->IsUploading());
    view->AxureWorkerProgress(QStringLiteral("stage_upload"), 50, QString());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_uploading")));

    QElapsedTimer shown;
    shown.start();
    view->DoEndUploadEvent(result);
    // Back to ready in every case.
    QVERIFY(!view->Btn_Start->isHidden() && view->Rect_Upload->isHidden() &&
            view->Lay_Upload_Front->isHidden());
    QCOMPARE(view->Pgb_Upload->value(), 0);
    QVERIFY(!view->IsUploading());

    if (result == QLatin1String("key_none_update")) {
        QVERIFY(!view->Rect_NoUpload->isHidden());
        QCOMPARE(view->Lab_NoUploadHint->text(), MessageStrings[msgNoNeedUpload]);
        QCOMPARE(view->Rect_NoUpload->size(), QSize(180, 60));
        QCOMPARE(view->Rect_NoUpload->x(), (view->width() - 180) / 2);
        QCOMPARE(view->Rect_NoUpload->y(), view->Lay_Top->geometry().bottom() + 1 + 5);
        QVERIFY(!view->UploadSuccess());
        QVERIFY(ShownError().isEmpty());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_hint_no_upload")));
        // The bubble hides by itself, not before its time (a slow machine only makes it later).
        QTRY_VERIFY_WITH_TIMEOUT(view->Rect_NoUpload->isHidden(), 30000);
        QVERIFY(shown.elapsed() >= TFrame_Main::AlertHintTime * 9 / 10); // coarse timers
    } else if (result == QLatin1String("key_upload_success")) {
        QVERIFY(view->UploadSuccess());
        QVERIFY(view->UploadSuccess()->isVisible());
        QVERIFY(ShownError().isEmpty());
    } else {
        QCOMPARE(ShownError(), result);
        QVERIFY(!view->UploadSuccess());
    }
}

// Start with a project but no prototype creates the prototype under the pending name, makes
// it current and publishes into it; the box then shows the name in black. A second Start
// finds nothing changed.
void TestFrame_Main::publishCreatesThePrototypeFirst()
{
    TPreviewSite site;
    QVERIFY2(site.Start(), qPrintable(site.ErrorString()));
    TFrame_Main *view = FView;
    view->PreviewStateChange(true);
    view->SetPort(QString::number(site.Port()));
    ChooseProject(QStringLiteral("proj-empty"));
    const int listed = int(Model()->PrototypeList().size());
    const QString name = QStringLiteral("原型%1").arg(listed + 1);
    view->SetFileName(name);
    QVERIFY(view->Btn_Start->isEnabled());

    // What the view shows while the worker runs.
    QStringList hints;
    QList<int> bars;
    bool frontShown = false;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (!view->Rect_Upload->isHidden()) {
            frontShown = frontShown || !view->Lay_Upload_Front->isHidden();
            if (hints.isEmpty() || hints.last() != view->Lab_UploadHint->text())
                hints << view->Lab_UploadHint->text();
            if (!view->Pgb_Upload->isHidden())
                bars << view->Pgb_Upload->value();
        }
    });
    sampler.start(5);

    Click(view->Btn_Start);
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 1, 60000);
    sampler.stop();
    QCOMPARE(FStarts, 1);
    QVERIFY(ShownError().isEmpty());
    const TBrevinPrototypePtr created = Model()->CurrentPrototype();
    QVERIFY(!created->ID.isEmpty());
    QCOMPARE(created->Name, name);
    QCOMPARE(created->PrototypeType, QStringLiteral("sub-axure-app"));
    QCOMPARE(created->State, 0);
    QVERIFY(Model()->PrototypeList().contains(created));
    QCOMPARE(GetAppOptions()->Project()->PrototypeID, created->ID);
    QCOMPARE(view->Lab_CurrentDoc->text(), name);
    QCOMPARE(TextColor(view->Lab_CurrentDoc), Black);
    QVERIFY(!view->Img_CurrentDoc->isHidden());
    QVERIFY(view->UploadSuccess());
    QVERIFY(!view->Worker());
    QVERIFY(frontShown);
    QVERIFY2(hints.join(QLatin1Char('|')).contains(MessageStrings[msgPollingHint]),
             qPrintable(hints.join('|')));
    for (int i = 1; i < bars.size(); ++i)
        QVERIFY(bars[i] >= bars[i - 1] || bars[i] == 0);
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("upload_success")));

    // The prototype exists on the service under that name.
    bool listedThere = false;
    const Json state = FStandin.state();
    for (const Json &p : state["prototypes"])
        listedThere = listedThere || (p.value("name", std::string()) == name.toStdString());
    QVERIFY2(listedThere, state["prototypes"].dump().c_str());

    // Publish again: nothing changed, no panel, the bubble.
    delete view->UploadSuccess();
    Click(view->Btn_Start);
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 2, 60000);
    QVERIFY(!view->UploadSuccess());
    QCOMPARE(view->Lab_NoUploadHint->text(), MessageStrings[msgNoNeedUpload]);
    QVERIFY(!view->Rect_NoUpload->isHidden());
}

// A pipeline failure shows the worker's text; the view is ready again.
// Where a fault of the window's publish is put.
enum TWindowFault {
    wfService,   // a stand-in fault rule
    wfPreview,   // the preview restarted with failure switches
    wfAppData,   // the application-data folder is a plain file
    wfTempFolder // the temporary folder is a plain file
};

void TestFrame_Main::publishFailureReturnsToReady_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fault"); // stand-in rule, or preview switches
    for (const char *path : {"check-axure", "update-axure", "get-axure"}) {
        const QString rule = QStringLiteral(R"({"path": "%1", %2})").arg(QLatin1String(path));
        QTest::addRow("%s, status 503", path) << int(wfService) << rule.arg(R"("status": 503)");
        QTest::addRow("%s, malformed", path) << int(wfService) << rule.arg(R"("malformed": true)");
        QTest::addRow("%s, dropped", path) << int(wfService) << rule.arg(R"("drop": true)");
    }
    QTest::newRow("preview stops mid-crawl")
        << int(wfPreview) << QStringLiteral("--fail-after 6 --fail-mode stop");
    QTest::newRow("preview answers 500 mid-crawl")
        << int(wfPreview) << QStringLiteral("--fail-after 6 --fail-mode status");
    QTest::newRow("application-data folder not writable") << int(wfAppData) << QString();
    QTest::newRow("temporary folder not writable") << int(wfTempFolder) << QString();
}

// A publish that fails for any of these faults shows one error, returns the view to ready,
// keeps the prototype cache file and the last full package as they were, and the next publish
// without the fault succeeds.
void TestFrame_Main::publishFailureReturnsToReady()
{
    QFETCH(int, kind);
    QFETCH(QString, fault);
    TPreviewSite site;
    QVERIFY2(site.Start(), qPrintable(site.ErrorString()));
    TFrame_Main *view = FView;
    SelectForPublish(site);
    const auto publish = [this](int AEnds) { return PublishUntilEnds(AEnds); };

    // One publish without a fault, then an edit so that the next one has something to send.
    QVERIFY(publish(1));
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QString error;
    QVERIFY2(GenerateSite(site.Folder(), 4, 7, {QStringLiteral("--edit"), QStringLiteral("1")},
                          nullptr, &error),
             qPrintable(error));
    const QString cacheFile = GetPrototypeXmlFile();
    const QString package = GetUploadZipFile(QStringLiteral("proto-demo"));
    const QByteArray cacheBefore = ReadFile(cacheFile);
    const QByteArray packageBefore = ReadFile(package);
    QVERIFY(!cacheBefore.isEmpty() && !packageBefore.isEmpty());

    const QString appData = GetAppDataDir();
    const QString aside = appData + QStringLiteral(".aside");
    QTemporaryDir plainHome;
#ifdef Q_OS_WIN
    const char *const tempVariable = "TMP"; // the first that GetTempPath reads
#else
    const char *const tempVariable = "TMPDIR";
#endif
    const QByteArray tempBefore = qgetenv(tempVariable);
    const int readTimeoutCapBefore = GetBrevinModel()->ReadTimeoutCap();
    const QString plainTemp = plainHome.filePath(QStringLiteral("tmpfile"));
    switch (kind) {
    case wfService:
        QVERIFY(FStandin.addFault(Json::parse(fault.toStdString())));
        // Under Wine a GET dropped on a fresh connection is never reported closed: the read
        // timeout ends it there (see Model_TestBrevinModel).
        if (TTestHost::UnderWine() && fault.contains(QLatin1String("\"drop\"")))
            GetBrevinModel()->SetReadTimeoutCap(3000);
        break;
    case wfPreview:
        site.Server().stop();
        QVERIFY(site.Server().start(site.Folder(), fault.split(QLatin1Char(' '))));
        view->SetPort(QString::number(site.Port()));
        break;
    case wfAppData:
        QVERIFY(QDir().rename(appData, aside));
        QVERIFY(WriteAll(appData, "not a folder"));
        break;
    case wfTempFolder:
        QVERIFY(WriteAll(plainTemp, "not a folder"));
        qputenv(tempVariable, plainTemp.toLocal8Bit());
        break;
    }

    const bool ended = publish(2);
    // Undo the fault before checking, so that a failed check leaves nothing behind.
    QVERIFY(FStandin.clearFaults());
    if (kind == wfAppData) {
        QCOMPARE(ReadFile(appData), QByteArray("not a folder"));
        QVERIFY(QFile::remove(appData));
        QVERIFY(QDir().rename(aside, appData));
    }
    GetBrevinModel()->SetReadTimeoutCap(readTimeoutCapBefore);
    if (kind == wfTempFolder)
        qputenv(tempVariable, tempBefore);
    if (kind == wfPreview) {
        site.Server().stop();
        QVERIFY(site.Server().start(site.Folder()));
        view->SetPort(QString::number(site.Port()));
    }
    QVERIFY(ended);
    qInfo().noquote() << "shown:" << ShownError();
    QVERIFY(!ShownError().isEmpty());
    QVERIFY(!view->UploadSuccess());
    QVERIFY(!view->Btn_Start->isHidden() && view->Btn_Start->isEnabled() &&
            view->Rect_Upload->isHidden() && view->Lay_Upload_Front->isHidden());
    QCOMPARE(view->Pgb_Upload->value(), 0);
    QVERIFY(!view->Worker());
    QCOMPARE(ReadFile(cacheFile), cacheBefore);
    QCOMPARE(ReadFile(package), packageBefore);

    // Without the fault the next publish goes through.
    delete GetViewManager()->ErrorView();
    QVERIFY(publish(3));
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QVERIFY(view->UploadSuccess());
}

void TestFrame_Main::publishKeepsThePreviewWhole_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("fails");
    // The full package is gone, so the service's patch becomes a full upload; then the
    // upload is refused, or the preview drops its connections or fails one request mid-crawl
    // (the check reads 11 resources of the 4-page site).
    QTest::newRow("full upload refused")
        << QStringLiteral(R"({"path": "async/prototype/update-axure", "status": 503})") << true;
    QTest::newRow("preview resets mid-crawl")
        << QStringLiteral("--fail-after 16 --fail-mode reset") << true;
    QTest::newRow("preview answers 500 once mid-crawl")
        << QStringLiteral("--fail-after 16 --fail-count 1 --fail-mode status") << false;
}

// A failed full publish never leaves the service with a part of the preview, nor the next
// publish with a base the service never took: after it, the service holds the edited page.
void TestFrame_Main::publishKeepsThePreviewWhole()
{
    QFETCH(QString, fault);
    QFETCH(bool, fails);
    TPreviewSite site;
    QVERIFY2(site.Start(), qPrintable(site.ErrorString()));
    TFrame_Main *view = FView;
    SelectForPublish(site);
    const auto publish = [this](int AEnds) { return PublishUntilEnds(AEnds); };
    const QString served =
        FStandin.baseUrl() + QStringLiteral("/app/proj-demo/prototype/proto-demo/");
    QVERIFY(publish(1));
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));

    QVERIFY(QFile::remove(GetUploadZipFile(QStringLiteral("proto-demo"))));
    QByteArray listing;
    QString error;
    QVERIFY2(GenerateSite(site.Folder(), 4, 7, {QStringLiteral("--edit"), QStringLiteral("1")},
                          &listing, &error),
             qPrintable(error));
    const QString edited =
        QString::fromStdString(Json::parse(listing.toStdString())["pages"][1].get<std::string>());
    const QString page = QStringLiteral("files/") + edited + QStringLiteral("/data.js");
    const bool previewFault = fault.startsWith(QLatin1String("--"));
    if (previewFault) {
        site.Server().stop();
        QVERIFY(site.Server().start(site.Folder(), fault.split(QLatin1Char(' '))));
        view->SetPort(QString::number(site.Port()));
    } else {
        QVERIFY(FStandin.addFault(Json::parse(fault.toStdString())));
    }
    QVERIFY(FStandin.clearRequests());
    QVERIFY(publish(2));
    qInfo().noquote() << "shown:" << ShownError();
    if (!fails) {
        // The failed request was asked once more, and the whole site went up.
        QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
        QVERIFY(view->UploadSuccess());
        QCOMPARE(FetchURL(served + page, false),
                 FetchURL(site.Server().root() + QLatin1Char('/') + page));
        return;
    }
    QVERIFY(!ShownError().isEmpty());
    if (previewFault) {
        QVERIFY2(ShownError().contains(QStringLiteral("cannot fetch ") +
                                       QStringLiteral("http://127.0.0.1:%1/").arg(site.Port())),
                 qPrintable(ShownError()));
        QVERIFY2(FStandin.requests().dump().find("update-axure") == std::string::npos,
                 "a part of the preview was uploaded");
        site.Server().stop();
        QVERIFY(site.Server().start(site.Folder()));
        view->SetPort(QString::number(site.Port()));
    }
    QVERIFY(FStandin.clearFaults());

    delete GetViewManager()->ErrorView();
    QVERIFY(publish(3));
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QCOMPARE(FetchURL(served + page, false),
             FetchURL(site.Server().root() + QLatin1Char('/') + page));
}

// ---- Settings menu --------------------------------------------------------------------------

void TestFrame_Main::settingsMenu()
{
    TFrame_Main *view = FView;
    Click(view->Img_Setting);
    QVERIFY(view->Pop_Setting->isVisible());
    // Right edges aligned (the card inside the popup's margin), 10 below the image.
    const QRect image(view->Img_Setting->mapToGlobal(QPoint(0, 0)), view->Img_Setting->size());
    const QRect menu(view->Rect_Menu->mapToGlobal(QPoint(0, 0)), view->Rect_Menu->size());
    QCOMPARE(menu.right(), image.right());
    QCOMPARE(menu.top(), image.bottom() + 1 + 10);
    QCOMPARE(view->Lab_ChangeTeam->text(), MessageStrings[msgSwitchTeam]);
    QCOMPARE(view->Lab_Logout->text(), MessageStrings[msgSwitchAccount]);
    QCOMPARE(view->Lab_Tutorial->text(), MessageStrings[msgLoginViewTutorial]);
    QCOMPARE(view->Lab_Homepage->text(), MessageStrings[msgHomepage]);
    QCOMPARE(view->Lab_Clear->text(), MessageStrings[msgClearCache]);
    for (TRectangle *entry : {view->Rect_ChangeTeam, view->Rect_Logout, view->Rect_Tutorial,
                              view->Rect_Homepage, view->Rect_Clear})
        QCOMPARE(entry->height(), 30);
    // An entry highlights under the mouse.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(view->Rect_Homepage, &enter);
    QCOMPARE(view->Rect_Homepage->Fill(), QColor::fromRgba(0xFFF2F2F2));
    QVERIFY(ViewHelpers::SaveReview(view->Pop_Setting, QStringLiteral("main_settings_menu")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->Rect_Homepage, &leave);
    QCOMPARE(view->Rect_Homepage->Fill(), QColor(Qt::white));

    // Each entry closes the menu first.
    Click(view->Rect_Tutorial);
    QVERIFY(!view->Pop_Setting->isVisible());
    Click(view->Img_Setting);
    Click(view->Rect_Homepage);
    QVERIFY(!view->Pop_Setting->isVisible());
    QCOMPARE(FUrls.Urls, (QList<QUrl>{QUrl(Model()->TutorialURL()), QUrl(Model()->Homepage())}));

    // Switch account: the user manager logs out 10 ms later.
    int logouts = 0;
    const auto previous = GetUserManager()->OnLogout();
    GetUserManager()->SetOnLogout([&] { ++logouts; });
    Click(view->Img_Setting);
    Click(view->Rect_Logout);
    QVERIFY(!view->Pop_Setting->isVisible());
    QCOMPARE(logouts, 0);
    QTRY_COMPARE(logouts, 1);
    GetUserManager()->SetOnLogout(previous);
}

// "Publish on save": off by default; the menu's check item turns it on and off, and the
// options remember it. While it is on, the first fingerprint the listener reports is the base
// and a change goes up once it has stayed the same for the quiet period (10 s of the view's
// clock, which the test sets), with the usual progress and success panel; nothing starts
// while an overlay is open, and a failed publish shows its error and is tried again after the
// back-off (30 s).
void TestFrame_Main::publishOnSave()
{
    TPreviewSite site;
    QVERIFY2(site.Start(), qPrintable(site.ErrorString()));
    TFrame_Main *view = FView;
    SelectForPublish(site);
    QVERIFY(FStandin.clearRequests());
    qint64 now = 0;
    view->SetPublishOnSaveClock([&now] { return now; });
    const auto fingerprint = [&site] {
        return TAxurePreviewListener::ReadFingerprint(site.Server().root(), 10000);
    };
    const auto edit = [&site](const QString &APages) {
        QString error;
        const bool ok =
            GenerateSite(site.Folder(), 4, 7, {QStringLiteral("--edit"), APages}, nullptr, &error);
        if (!ok)
            qWarning().noquote() << error;
        return ok;
    };
    const auto probe = [&](qint64 ATime, const QString &AFingerprint) {
        now = ATime;
        view->PreviewFingerprint(AFingerprint);
        return view->Worker() != nullptr;
    };
    const QString base = fingerprint();
    QVERIFY(!base.isEmpty());

    // Off: changes publish nothing.
    QVERIFY(!view->PublishOnSave());
    QVERIFY(!GetAppOptions()->Context()->PublishOnSave);
    QVERIFY(edit(QStringLiteral("1")));
    const QString once = fingerprint();
    QVERIFY(once != base);
    QVERIFY(!probe(0, base));
    QVERIFY(!probe(20000, once));
    QVERIFY(!probe(40000, once));

    // The check item turns it on.
    QList<bool> changes;
    view->SetOnPublishOnSaveChange([&changes](bool AOn) { changes << AOn; });
    Click(view->Img_Setting);
    QCOMPARE(view->Lab_PublishOnSave->text(), MessageStrings[msgPublishOnSave]);
    QCOMPARE(view->Rect_PublishOnSave->height(), 30);
    Click(view->Rect_PublishOnSave);
    QVERIFY(!view->Pop_Setting->isVisible());
    QVERIFY(view->PublishOnSave());
    QVERIFY(GetAppOptions()->Context()->PublishOnSave);
    QCOMPARE(changes, QList<bool>{true});
    QVERIFY(view->Rect_PublishOnSave->property("checked").toBool());

    // The first fingerprint is the base; a change waits for the quiet period.
    QVERIFY(!probe(50000, once));
    QVERIFY(edit(QStringLiteral("1,2")));
    const QString twice = fingerprint();
    QVERIFY(!probe(51000, twice));
    QVERIFY(!probe(60999, twice));
    QVERIFY(probe(61000, twice));
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 1, 60000);
    QCOMPARE(FStarts, 1);
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QVERIFY(view->UploadSuccess());

    // The success panel holds the next change back until it is closed.
    QVERIFY(edit(QStringLiteral("3")));
    const QString thrice = fingerprint();
    QVERIFY(!probe(70000, thrice));
    QVERIFY(!probe(90000, thrice));
    delete view->UploadSuccess();
    QVERIFY(probe(95000, thrice));
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 2, 60000);
    QVERIFY(view->UploadSuccess());
    delete view->UploadSuccess();
    // What went up is the new base.
    QVERIFY(!probe(120000, thrice));
    QCOMPARE(CountRequests(FStandin, QStringLiteral("update-axure")), 2);

    // A failed publish shows its error; the same state is tried again once the back-off has
    // passed.
    QVERIFY(FStandin.addFault({{"path", "check-axure"}, {"status", 503}, {"count", 1}}));
    QVERIFY(edit(QStringLiteral("0")));
    const QString fourth = fingerprint();
    QVERIFY(!probe(130000, fourth));
    QVERIFY(probe(140000, fourth));
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 3, 60000);
    QVERIFY(!ShownError().isEmpty());
    delete GetViewManager()->ErrorView();
    QVERIFY(!probe(169000, fourth)); // the back-off runs until 170 s
    QVERIFY(probe(171000, fourth));
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 4, 60000);
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
    QVERIFY(view->UploadSuccess());
    delete view->UploadSuccess();

    // Off again: nothing more goes up.
    Click(view->Img_Setting);
    Click(view->Rect_PublishOnSave);
    QVERIFY(!view->PublishOnSave());
    QVERIFY(!GetAppOptions()->Context()->PublishOnSave);
    QCOMPARE(changes, (QList<bool>{true, false}));
    QVERIFY(edit(QStringLiteral("2")));
    const QString fifth = fingerprint();
    QVERIFY(!probe(300000, fifth));
    QVERIFY(!probe(400000, fifth));
    QCOMPARE(FStarts, 4);
}

// A change that is due waits while anything the user has open is showing: either menu of the
// settings, a picker, a modal dialog, an overlay another part of the window placed, the busy
// indicator, the error view. Once everything is closed it goes up.
void TestFrame_Main::publishOnSaveWaitsWhileAnythingIsOpen()
{
    TPreviewSite site;
    QVERIFY2(site.Start(), qPrintable(site.ErrorString()));
    TFrame_Main *view = FView;
    SelectForPublish(site);
    qint64 now = 0;
    view->SetPublishOnSaveClock([&now] { return now; });
    view->SetPublishOnSave(true);
    const auto probe = [&](const QString &AFingerprint) {
        now += 1000;
        view->PreviewFingerprint(AFingerprint);
        return view->Worker() != nullptr;
    };
    // The rule only compares fingerprints: the change need not be the site's.
    QVERIFY(!probe(QStringLiteral("base")));
    QVERIFY(!probe(QStringLiteral("saved")));
    now += 20000; // past the quiet period: the change is due

    TViewManager *views = GetViewManager();
    QWidget otherOverlay;
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    struct TOpened {
        const char *Name;
        std::function<void()> Open;
        std::function<bool()> IsOpen;
        std::function<void()> Close;
    };
    const TOpened opened[] = {
        {"settings menu", [&] { Click(view->Img_Setting); },
         [&] { return view->Pop_Setting->isVisible(); }, [&] { view->Pop_Setting->hide(); }},
        {"language menu",
         [&] {
             Click(view->Img_Setting);
             Click(view->Rect_Language);
         },
         [&] { return view->Pop_Language->isVisible(); }, [&] { view->Pop_Language->hide(); }},
        {"prototype picker", [&] { Click(view->Rect_Doc); },
         [&] { return view->DocumentPicker() != nullptr; },
         [&] { view->DocumentPicker()->OnClose()(); }},
        {"modal dialog", [&] { dialog.show(); }, [&] { return dialog.isVisible(); },
         [&] { dialog.hide(); }},
        {"another view's overlay", [&] { views->PlaceOverlay(&otherOverlay); },
         [&] { return otherOverlay.isVisible(); }, [&] { otherOverlay.hide(); }},
        {"busy indicator", [&] { views->ShowIndicator(); },
         [&] { return views->Indicator() != nullptr; }, [&] { views->HideIndicator(); }},
        {"error view", [&] { views->ShowError(QStringLiteral("failed")); },
         [&] { return views->ErrorView() != nullptr; }, [&] { delete views->ErrorView(); }},
    };
    for (const TOpened &o : opened) {
        o.Open();
        QVERIFY2(o.IsOpen(), o.Name);
        QVERIFY2(!probe(QStringLiteral("saved")), o.Name);
        o.Close();
    }
    QCOMPARE(FStarts, 0);
    QVERIFY(probe(QStringLiteral("saved")));
    QTRY_VERIFY_WITH_TIMEOUT(FEnds == 1, 60000);
    QVERIFY2(ShownError().isEmpty(), qPrintable(ShownError()));
}

// Switch team: the picker, the chosen team remembered, its projects loaded.
void TestFrame_Main::switchTeam()
{
    NewView(QStringLiteral("alice@example.com"));
    TFrame_Main *view = FView;
    QVERIFY(Model()->TeamList().size() >= 2);
    Click(view->Img_Setting);
    Click(view->Rect_ChangeTeam);
    QPointer<TFrame_SelectTeam> picker = view->TeamPicker();
    QVERIFY(picker);
    QVERIFY(picker->isVisible());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_select_team")));
    int aliceRow = -1;
    for (int i = 0; i < picker->Lst_Team->Count(); ++i)
        if (picker->Row(i)->TeamInfo().ID == QLatin1String("team-alice"))
            aliceRow = i;
    QVERIFY(aliceRow >= 0);
    Click(picker->Row(aliceRow)->Background());
    QTRY_VERIFY(!picker);
    QVERIFY(WaitIdle());
    QCOMPARE(Model()->CurrentTeam().ID, QStringLiteral("team-alice"));
    QCOMPARE(GetAppOptions()->Team()->TeamID, QStringLiteral("team-alice"));
    QVERIFY(Model()->FindProject(QStringLiteral("proj-alice")));

    // A failing project load shows the service's text.
    Click(view->Img_Setting);
    Click(view->Rect_ChangeTeam);
    QVERIFY(view->TeamPicker());
    QVERIFY(FStandin.addFault(
        {{"path", "app/allAppAndAppSet"}, {"code", 403}, {"message", "No access"}}));
    view->ChangeTeam(Model()->TeamList().first());
    QVERIFY(!view->TeamPicker());
    QVERIFY(WaitIdle());
    QCOMPARE(ShownError(), QStringLiteral("No access"));
}

// Clear cache deletes the two packages of the chosen prototype, and only then.
void TestFrame_Main::clearCache()
{
    const QString full = GetUploadZipFile(QStringLiteral("proto-demo"));
    const QString patch = GetPatchZipFile(QStringLiteral("proto-demo"));
    const auto writeBoth = [&] {
        for (const QString &name : {full, patch}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("zip");
        }
    };
    writeBoth();
    ChooseProject(QStringLiteral("proj-demo"));
    Click(FView->Img_Setting);
    Click(FView->Rect_Clear);
    QVERIFY(QFile::exists(full) && QFile::exists(patch));
    QCOMPARE(FView->Lab_NoUploadHint->text(), MessageStrings[msgClearCacheSucceed]);
    QVERIFY(!FView->Rect_NoUpload->isHidden());

    FView->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    FView->Rect_ClearClick();
    QVERIFY(!QFile::exists(full) && !QFile::exists(patch));
    // Nothing left to delete is no failure either.
    FView->Rect_ClearClick();
    QCOMPARE(FView->Lab_NoUploadHint->text(), MessageStrings[msgClearCacheSucceed]);
    QVERIFY(ShownError().isEmpty());
}

void TestFrame_Main::myProjectLink()
{
    const QString site = Model()->WebSite();
    Click(FView->Lab_Project);
    ChooseProject(QStringLiteral("proj-demo"));
    Click(FView->Lab_Project);
    FView->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    Click(FView->Lab_Project);
    QCOMPARE(FUrls.Urls, (QList<QUrl>{QUrl(site + "/app/"), QUrl(site + "/app/"),
                                      QUrl(site + "/app/proj-demo/prototype/proto-demo")}));
}

// ---- Update entry ---------------------------------------------------------------------------

void TestFrame_Main::updateBadges_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("important");
    QTest::newRow("none") << "none" << int(utNone) << false << false;
    QTest::newRow("normal") << "normal" << int(utNormal) << true << false;
    QTest::newRow("important") << "important" << int(utImportant) << false << true;
    QTest::newRow("check fails") << "fail" << int(utError) << false << false;
}

void TestFrame_Main::updateBadges()
{
    QFETCH(QString, answer);
    QFETCH(int, type);
    QFETCH(bool, normal);
    QFETCH(bool, important);
    if (answer == QLatin1String("fail"))
        QVERIFY(FStandin.addFault({{"path", "checkUpdateForBrevinPlugin"}, {"status", 503}}));
    else
        QVERIFY(FStandin.setSettings({{"update", answer.toStdString()}}));
    FView->CheckUpdate();
    QTRY_COMPARE(int(FView->UpdateType()), type);
    QCOMPARE(!FView->Img_UpdateNormal->isHidden(), normal);
    QCOMPARE(!FView->Img_UpdateImportant->isHidden(), important);
    QVERIFY(!FView->UpdateView());
    QVERIFY(ShownError().isEmpty()); // a failed check is silent
    if (normal || important) {
        QVERIFY(FView->DownloadURL().startsWith(QLatin1String("http")));
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_update_") + answer));
        // A badge opens the update view and starts the download; its end reaches the window.
        Click(normal ? FView->Img_UpdateNormal : FView->Img_UpdateImportant);
        QVERIFY(FView->UpdateView());
        QTRY_COMPARE_WITH_TIMEOUT(FUpdateCloses.size(), 1, 20000);
        QCOMPARE(int(FUpdateCloses.first().first), type);
        QVERIFY(QFileInfo(FUpdateCloses.first().second).isFile());
    }
}

// The version label opens the update view only when an update is known; otherwise it asks
// the service again.
void TestFrame_Main::versionClickChecksAgain()
{
    FView->OnUpdateChecked(utError, QString()); // so that the answer shows
    FView->CheckUpdate();
    QTRY_COMPARE(int(FView->UpdateType()), int(utNone));
    QVERIFY(FStandin.clearRequests());
    Click(FView->Lab_Version);
    QTRY_COMPARE(CountRequests(FStandin, QStringLiteral("checkUpdateForBrevinPlugin")), 1);
    QVERIFY(!FView->UpdateView());

    FView->OnUpdateChecked(utNormal, FStandin.baseUrl() + QStringLiteral("/missing/Setup.exe"));
    Click(FView->Lab_Version);
    QVERIFY(FView->UpdateView());
    QVERIFY(FView->UpdateView()->isVisible());
    QCOMPARE(FView->UpdateView()->URL(), FStandin.baseUrl() + QStringLiteral("/missing/Setup.exe"));
    // Cancel closes it 10 ms later.
    FView->UpdateView()->OnCancel()();
    QVERIFY(FView->UpdateView());
    QTRY_VERIFY(!FView->UpdateView());
}

void TestFrame_Main::forcedUpdateOpensTheOffer()
{
    QVERIFY(FStandin.setSettings({{"update", "forced"}}));
    FView->Img_UpdateNormal->show();
    FView->CheckUpdate();
    QTRY_VERIFY(FView->UpdateView());
    QCOMPARE(FView->UpdateType(), utForce);
    QVERIFY(FView->Img_UpdateNormal->isHidden() && FView->Img_UpdateImportant->isHidden());
    QCOMPARE(FView->UpdateView()->UpdateType(), utForce);
    QVERIFY(!FView->UpdateView()->IsDownloading());
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("main_update_forced")));
    // Closing the offer hands the forced type and no installer to the window.
    FView->UpdateView()->OnClose()();
    QCOMPARE(FUpdateCloses.size(), 1);
    QCOMPARE(FUpdateCloses.first().first, utForce);
    QCOMPARE(FUpdateCloses.first().second, QString());
}

// ---- Overlays -------------------------------------------------------------------------------

void TestFrame_Main::previewList_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("margin");
    QTest::newRow("three") << 3 << 0;
    QTest::newRow("eight") << 8 << 0;
    QTest::newRow("nine") << 9 << 10;
}

void TestFrame_Main::previewList()
{
    QFETCH(int, count);
    QFETCH(int, margin);
    ChooseProject(QStringLiteral("proj-demo"));
    QList<TPreviewInfo> previews;
    for (int i = 0; i < count; ++i)
        previews << Preview(32767 + i, QStringLiteral("Shop %1.rp").arg(i + 1), i == 2);
    Model()->SetCurrentPreview(previews[1]);
    FView->ShowPreviewList(previews);
    QPointer<TFrame_CheckList> list = FView->CheckList();
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->parentWidget(), FForm->Rect_Background);
    QCOMPARE(list->Lab_Title->text(), MessageStrings[msgCheckListTitle]);
    QCOMPARE(list->Rect_Block->size(), QSize(248, 260));
    QCOMPARE(list->Rect_Block->geometry().center(), list->rect().center());
    QCOMPARE(list->Rect_Mask->Fill(), QColor::fromRgba(0x22000000));
    QCOMPARE(list->Lst_Check->Count(), count);
    for (int i = 0; i < count; ++i) {
        TCheckListItem *row = list->Row(i);
        QCOMPARE(row->Label()->text(), previews[i].FileName);
        QCOMPARE(row->IsSelected(), i == 1);
        QCOMPARE(row->Background()->Fill(), QColor::fromRgba(i == 1 ? 0xFFF2F2F2 : 0xFFFFFFFF));
        QCOMPARE(row->height(), 30);
        QCOMPARE(row->LeftMargin(), margin);
        QCOMPARE(row->objectName(), QStringLiteral("lixboxitemstyle"));
    }
    if (count == 3)
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("preview_list")));

    // The dimming layer is no way out.
    Click(list->Rect_Mask, QPoint(3, 3));
    QTest::qWait(50);
    QVERIFY(list);

    // Choosing the third row (a preview without a name of its own).
    Click(list->Row(2)->Background());
    QCOMPARE(Model()->CurrentPreview(), previews[2]);
    QVERIFY(list);
    QCOMPARE(FSelects, 0);
    QTRY_VERIFY(!list);
    QCOMPARE(FSelects, 1);
    QCOMPARE(FView->Port(), QString::number(previews[2].Port));
    QCOMPARE(FView->FileName(), QStringLiteral("原型%1").arg(Model()->PrototypeList().size() + 1));
}

void TestFrame_Main::previewHelp()
{
    Click(FView->Img_PreviewHelp);
    QPointer<TFrame_PreviewHelp> help = FView->PreviewHelp();
    QVERIFY(help);
    QCOMPARE(help->Rect_Help->size(), QSize(250, 260));
    QCOMPARE(help->Lab_Top->text(), MessageStrings[msgPreviewHelpTop]);
    QCOMPARE(help->Lab_Center->text(), MessageStrings[msgPreviewHelpCenter]);
    QCOMPARE(help->Txt_URLLeft->text(), MessageStrings[msgPreviewURLLeft]);
    QCOMPARE(help->Txt_Port->text(), QStringLiteral("32767"));
    QVERIFY(help->Txt_Port->font().pixelSize() > help->Txt_URLLeft->font().pixelSize());
    QCOMPARE(help->Txt_URLRight->text(), MessageStrings[msgPreviewURLRight]);
    QCOMPARE(help->Lab_OK->text(), MessageStrings[msgGood]);
    QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("preview_help")));
    // A click on the card keeps it; on the dimming layer closes it 10 ms later.
    Click(help->Rect_Help, QPoint(5, 5));
    QTest::qWait(50);
    QVERIFY(help);
    Click(help->Rect_Mask, QPoint(3, 3));
    QVERIFY(help);
    QTRY_VERIFY(!help);

    Click(FView->Img_PreviewHelp);
    help = FView->PreviewHelp();
    Click(help->Lab_OK);
    QTRY_VERIFY(!help);
}

void TestFrame_Main::uploadSuccessPanel()
{
    ChooseProject(QStringLiteral("proj-demo"));
    FView->ChangePrototype(Model()->FindPrototype(QStringLiteral("proto-demo")));
    FView->DoEndUploadEvent(QStringLiteral("key_upload_success"));
    QPointer<TFrame_UploadSuccess> panel = FView->UploadSuccess();
    QVERIFY(panel);
    QCOMPARE(panel->Rect_Success->size(), QSize(250, 132));
    QCOMPARE(panel->Lab_UploadSucceed->text(), MessageStrings[msgUploadSuccess]);
    QCOMPARE(panel->Lab_ViewProject->text(), MessageStrings[msgViewProject]);
    Click(panel->Lab_ViewProject);
    QVERIFY(panel);
    QTRY_VERIFY(!panel);
    QCOMPARE(FUrls.Urls,
             QList<QUrl>{QUrl(Model()->WebSite() + "/app/proj-demo/prototype/proto-demo")});

    FView->DoEndUploadEvent(QStringLiteral("key_upload_success"));
    panel = FView->UploadSuccess();
    Click(panel->Img_Close);
    QTRY_VERIFY(!panel);
    QCOMPARE(FUrls.Urls.size(), 1);

    // Overlays belong to the view: they are deleted with it.
    FView->DoEndUploadEvent(QStringLiteral("key_upload_success"));
    panel = FView->UploadSuccess();
    delete FView.data();
    QVERIFY(!panel);
}

// The boxes open the pickers; a choice lands in the boxes.
void TestFrame_Main::pickersFromTheBoxes()
{
    FView->PreviewStateChange(true);
    Click(FView->Rect_Project);
    QPointer<TFrame_Project> projects = FView->ProjectPicker();
    QVERIFY(projects);
    int emptyRow = -1;
    for (int i = 0; i < projects->Lst_Project->Count(); ++i)
        if (auto *row = qobject_cast<TProjectItem *>(projects->Lst_Project->ItemWidget(i)))
            if (!row->IsBackToParent() && row->Project()->ID == QLatin1String("proj-empty"))
                emptyRow = i;
    QVERIFY(emptyRow >= 0);
    ClickRow(projects->Lst_Project, emptyRow);
    QTRY_VERIFY(!projects);
    QVERIFY(WaitIdle());
    QCOMPARE(FView->Lab_CurrentProject->text(), QStringLiteral("Empty project"));

    // The prototype box with a project opens the prototype picker.
    Click(FView->Rect_Doc);
    QPointer<TFrame_Document> documents = FView->DocumentPicker();
    QVERIFY(documents);
    documents->OnClose()();
    QVERIFY(!FView->DocumentPicker());
    QVERIFY(!documents->isVisible());
    QTRY_VERIFY(!documents);

    ChooseProject(QStringLiteral("proj-demo"));
    Click(FView->Rect_Doc);
    documents = FView->DocumentPicker();
    QVERIFY(documents && documents->Lst_Document->Count() > 0);
    ClickRow(documents->Lst_Document, 0);
    QTRY_VERIFY(!documents);
    QCOMPARE(FView->Lab_CurrentDoc->text(), Model()->CurrentPrototype()->Name);
    QCOMPARE(GetAppOptions()->Project()->PrototypeID, Model()->CurrentPrototype()->ID);

    // A click on the prototype box after the project vanished from the client.
    Model()->SetCurrentProject(nullptr);
    FView->Rect_DocClick();
    QCOMPARE(ShownError(), QStringLiteral("请先选择一个项目。"));
}

QTEST_MAIN(TestFrame_Main)
#include "TestFrame_Main.moc"
