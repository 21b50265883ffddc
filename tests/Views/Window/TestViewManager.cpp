// The view manager's overlays (busy indicator, error view) on the main window's alert surface,
// and the common presenter's service sequences against brevin-standin.
//
// Mouse events go through the window (QTEST_QPA_MOUSE_HANDLING), so a click lands on whatever
// widget is on top at that point, as it would for a user.
#define QTEST_QPA_MOUSE_HANDLING

#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/CommonPresenter.h"
#include "Views/Controls/ActivityIndicator.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Overlays/Frame_Error.h"
#include "Views/Overlays/Frame_Indicator.h"
#include "Views/ViewTestHelpers.h"
#include "Views/WidgetClicks.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/ViewManager.h"
#include "support/StandinServer.h"

#include <QLabel>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

using namespace WidgetClicks;

class TestViewManager : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    std::unique_ptr<TForm_Main> FForm;

    TViewManager *Views() const { return GetViewManager(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
        ViewHelpers::PointServiceAt(FStandin.baseUrl());
        QVERIFY(ViewHelpers::LoadCatalogue());
        GetBrevinModel()->SetToken(FStandin.issueToken());
    }

    void init()
    {
        FForm = std::make_unique<TForm_Main>();
        Views()->SetAlertParent(FForm->Rect_Background);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void cleanup()
    {
        Views()->HideIndicator();
        FForm.reset();
        QVERIFY(FStandin.clearFaults());
        FStandin.setSettings({{"update", "none"}});
    }

    void cleanupTestCase() { FinalizeViewManager(); }

    // Two ShowIndicator calls make one indicator over the whole card, title row included;
    // while it is up the window's close image cannot be clicked; one HideIndicator removes it.
    void indicator()
    {
        Views()->ShowIndicator();
        TFrame_Indicator *indicator = Views()->Indicator();
        QVERIFY(indicator);
        Views()->ShowIndicator();
        QCOMPARE(Views()->Indicator(), indicator);
        QCOMPARE(FForm->Rect_Background->findChildren<TFrame_Indicator *>().size(), 1);

        QCOMPARE(indicator->parentWidget(), FForm->Rect_Background);
        QCOMPARE(indicator->geometry(), FForm->Rect_Background->rect());
        QCOMPARE(indicator->Rect_Progress->Fill(), QColor::fromRgba(0x01E0E0E0));
        QCOMPARE(indicator->Rect_Progress->geometry(), indicator->rect());
        QCOMPARE(indicator->AI_Progress->size(), QSize(30, 30));
        QCOMPARE(indicator->AI_Progress->geometry().center(), indicator->rect().center());
        QVERIFY(indicator->AI_Progress->IsRunning());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("indicator")));

        // The overlay stays on top of a view placed later and follows the card's size.
        auto *view = new QLabel(QStringLiteral("view"));
        FForm->PlaceView(view);
        Views()->ShowIndicator();
        QCOMPARE(FForm->childAt(InWindow(FForm->Img_Close).center()), indicator->Rect_Progress);

        ClickThrough(FForm->Img_Close);
        QVERIFY(FForm->isVisible());

        Views()->HideIndicator();
        QVERIFY(!Views()->Indicator());
        QVERIFY(FForm->Rect_Background->findChildren<TFrame_Indicator *>().isEmpty());
        Views()->HideIndicator(); // nothing to hide: nothing happens

        ClickThrough(FForm->Img_Close);
        QVERIFY(!FForm->isVisible());
    }

    // A second error replaces the first; OK closes the single error view 10 ms later, and
    // until then it keeps catching clicks. The close image closes it too.
    void errorView()
    {
        Views()->ShowError(QStringLiteral("第一个错误"));
        TFrame_Error *first = Views()->ErrorView();
        QVERIFY(first);
        QPointer<TFrame_Error> firstGuard(first);
        Views()->ShowError(QStringLiteral("网络连接失败，请检查网络设置后重试"));
        QVERIFY(!firstGuard);
        TFrame_Error *error = Views()->ErrorView();
        QVERIFY(error);
        QCOMPARE(FForm->Rect_Background->findChildren<TFrame_Error *>().size(), 1);

        QCOMPARE(error->ErrorMessage(), QStringLiteral("网络连接失败，请检查网络设置后重试"));
        QCOMPARE(error->Lab_ErrorHint->text(), error->ErrorMessage());
        QCOMPARE(error->geometry(), FForm->Rect_Background->rect());
        QCOMPARE(error->Rect_Progress->Fill(), QColor::fromRgba(0x01E0E0E0));
        QCOMPARE(error->Rect_Error->size(), QSize(250, 132));
        QCOMPARE(error->Rect_Error->Radius(), 4.0);
        QCOMPARE(InWindow(error->Rect_Error).center(), InWindow(FForm->Rect_Background).center());
        QCOMPARE(error->Lab_ErrorOK->text(), MessageStrings[msgOK]);
        QVERIFY(error->Lab_ErrorOK->IsLink());
        QCOMPARE(error->Img_ErrorClose->size(), QSize(10, 10));
        const QRect card = InWindow(error->Rect_Error);
        const QRect close = InWindow(error->Img_ErrorClose);
        QVERIFY(close.right() > card.center().x() && close.top() < card.top() + 20);
        QVERIFY(error->Lab_ErrorOK->y() > error->Lab_ErrorHint->y());
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), QStringLiteral("error")));

        QPointer<TFrame_Error> guard(error);
        ClickThrough(error->Lab_ErrorOK);
        QVERIFY(guard);
        ClickThrough(FForm->Img_Close);
        QVERIFY(FForm->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 30000);
        QVERIFY(!Views()->ErrorView());

        Views()->ShowError(QStringLiteral("again"));
        guard = Views()->ErrorView();
        ClickThrough(guard->Img_ErrorClose);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 30000);
        QVERIFY(!Views()->ErrorView());

        // ShowError leaves the indicator to its caller.
        Views()->ShowIndicator();
        Views()->ShowError(QStringLiteral("busy"));
        QVERIFY(Views()->Indicator());
        QVERIFY(Views()->ErrorView());
    }

    // Without an alert surface nothing is shown (and nothing breaks).
    void noAlertSurface()
    {
        Views()->SetAlertParent(nullptr);
        Views()->ShowIndicator();
        Views()->ShowError(QStringLiteral("lost"));
        QVERIFY(!Views()->Indicator());
        QVERIFY(!Views()->ErrorView());
        Views()->SetAlertParent(FForm->Rect_Background);
    }

    void loadTeamProject_data()
    {
        QTest::addColumn<QString>("faultRule");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("error");

        const Json emptyTeams = {{"code", 0}, {"message", ""}, {"payload", Json::array()}};
        const auto rule = [](const Json &ARule) { return QString::fromStdString(ARule.dump()); };
        QTest::newRow("teams and projects") << QString() << true << QString();
        QTest::newRow("no team") << rule({{"path", "/v1/team"},
                                          {"count", 1},
                                          {"body", emptyTeams.dump()}})
                                 << false << QString();
        QTest::newRow("teams refused")
            << rule({{"path", "/v1/team"}, {"count", 1}, {"code", 401}, {"message", "登录已过期"}})
            << false << QStringLiteral("登录已过期");
        QTest::newRow("projects refused")
            << rule({{"path", "allAppAndAppSet"}, {"code", 500}, {"message", "项目加载失败"}})
            << false << QStringLiteral("项目加载失败");
    }

    // Teams, then the current team's projects, behind the indicator; a failure's message in
    // the error view; no success call for a user without teams.
    void loadTeamProject()
    {
        QFETCH(QString, faultRule);
        QFETCH(bool, succeeds);
        QFETCH(QString, error);
        if (!faultRule.isEmpty())
            QVERIFY(FStandin.addFault(Json::parse(faultRule.toStdString())));
        QVERIFY(FStandin.clearRequests());

        int successes = 0;
        TCommonPresenter::LoadTeamProject([&] { ++successes; });
        QVERIFY(Views()->Indicator());
        QTRY_VERIFY_WITH_TIMEOUT(!Views()->Indicator(), 10000);
        QTest::qWait(50);

        QCOMPARE(successes, succeeds ? 1 : 0);
        TBrevinModel *model = GetBrevinModel();
        if (succeeds) {
            QCOMPARE(model->CurrentTeam().ID, QStringLiteral("team-demo"));
            QVERIFY(!model->ProjectList().isEmpty());
        }
        if (QByteArray(QTest::currentDataTag()) == "no team") {
            QVERIFY(model->TeamList().isEmpty());
            QCOMPARE(FStandin.requests().size(), size_t(1)); // no project request
        }
        TFrame_Error *shown = Views()->ErrorView();
        QCOMPARE(shown ? shown->ErrorMessage() : QString(), error);
        delete shown;
    }

    void checkPluginUpdate_data()
    {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("faultRule");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasText");

        QTest::newRow("none") << "none" << QString() << int(utNone) << false;
        QTest::newRow("normal") << "normal" << QString() << int(utNormal) << true;
        QTest::newRow("forced") << "forced" << QString() << int(utForce) << true;
        QTest::newRow("service down")
            << "none"
            << QStringLiteral("{\"path\": \"checkUpdateForBrevinPlugin\", \"status\": 503}")
            << int(utError) << true;
    }

    // The update type and text go straight to the caller; a failure arrives as utError with
    // its text; no indicator is shown.
    void checkPluginUpdate()
    {
        QFETCH(QString, update);
        QFETCH(QString, faultRule);
        QFETCH(int, type);
        QFETCH(bool, hasText);
        QVERIFY(FStandin.setSettings({{"update", update.toStdString()}}));
        if (!faultRule.isEmpty())
            QVERIFY(FStandin.addFault(Json::parse(faultRule.toStdString())));

        int calls = 0;
        int gotType = -1;
        QString gotText;
        TCommonPresenter::CheckPluginUpdate([&](TPluginUpdateType AType, const QString &AText) {
            ++calls;
            gotType = AType;
            gotText = AText;
        });
        QVERIFY(!Views()->Indicator());
        QTRY_VERIFY_WITH_TIMEOUT(calls > 0, 10000);
        QCOMPARE(gotType, type);
        if (hasText)
            QVERIFY(!gotText.isEmpty());
        if (type == utNormal || type == utForce)
            QVERIFY2(gotText.startsWith(FStandin.baseUrl()), qPrintable(gotText));
        QVERIFY(!Views()->ErrorView());
    }
};

QTEST_MAIN(TestViewManager)
#include "TestViewManager.moc"
