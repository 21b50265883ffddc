// The team, project and prototype pickers and the two creation dialogs, driven with the mouse
// and keyboard on the main window against brevin-standin.

#include "Views/ViewTestSupport.h"

#include "App/AppOptions.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Pickers/Frame_Document.h"
#include "Views/Pickers/Frame_NewProject.h"
#include "Views/Pickers/Frame_NewPrototype.h"
#include "Views/Pickers/Frame_Project.h"
#include "Views/Pickers/Frame_ProjectItem.h"
#include "Views/Pickers/Frame_SelectTeam.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using Json = nlohmann::ordered_json;

namespace
{

// Belongs to all nine seeded teams, so signing in with it lists Team 1 to Team 9; init signs in
// with it before every test.
const QString PickerEmail = QStringLiteral("picker@example.com");
// Added only while i <= 8 in Seed, so this account sees eight teams; teamPickerRowMargins pairs it
// with 8 rows and a left margin of 0.
const QString FewTeamsEmail = QStringLiteral("few@example.com");

// Nine teams; the first holds folders two deep, an empty folder and two projects.
Json Seed()
{
    // Builds teams t1 to t9, each named "Team N" with an empty project list; only t1 gets projects
    // below.
    Json teams = Json::array();
    // For i = 9 the second member is skipped, which is the only difference between the two
    // accounts' team lists.
    for (int i = 1; i <= 9; ++i) {
        Json members = Json::array({PickerEmail.toStdString()});
        if (i <= 8)
            members.push_back(FewTeamsEmail.toStdString());
        teams.push_back({{"id", "t" + std::to_string(i)},
                         {"name", "Team " + std::to_string(i)},
                         {"members", members},
                         {"projects", Json::array()}});
    }
    // teams[0] is t1, the team LoadTeamOne loads. In seed order, Alpha comes before Folder A, so
    // the folders-first order the picker tests expect comes from the picker, not from this data.
    // Only Alpha lists prototypes; p-none has no prototypes key at all.
    teams[0]["projects"] = Json::parse(R"([
        {"id": "p-alpha", "name": "Alpha", "prototypes": [
            {"id": "q-screens", "name": "Screens", "type": "sub-axure-app", "state": 0},
            {"id": "q-flows", "name": "Flows", "type": "sub-axure-app", "state": 0}]},
        {"id": "f-a", "name": "Folder A", "isAppSet": true, "children": [
            {"id": "p-inner", "name": "Inner"},
            {"id": "f-b", "name": "Folder B", "isAppSet": true, "children": [
                {"id": "p-deep", "name": "Deep"},
                {"id": "p-abc", "name": "ABC"}]}]},
        {"id": "f-empty", "name": "Empty folder", "isAppSet": true, "children": []},
        {"id": "p-none", "name": "No prototypes"}])");
    return {
        {"accounts",
         {{{"email", PickerEmail.toStdString()}, {"password", "pw1234"}, {"defaultTeam", "t1"}},
          {{"email", FewTeamsEmail.toStdString()}, {"password", "pw1234"}, {"defaultTeam", "t1"}}}},
        {"teams", teams}};
}

// Reads each row's label in list order, so a QCOMPARE against a list checks both the names and
// their order.
QStringList TeamNames(TFrame_SelectTeam *APicker)
{
    QStringList names;
    for (int i = 0; i < APicker->Lst_Team->Count(); ++i)
        names << APicker->Row(i)->Label()->text();
    return names;
}

// The rows of a project list: "<name" for a back row, "[name]" for a folder, "name" else.
QStringList ProjectRows(TLSListBox *AList)
{
    QStringList rows;
    for (int i = 0; i < AList->Count(); ++i) {
        // Rows whose widget is not a TProjectItem become "?" instead of being dereferenced, so an
        // unexpected widget fails the comparison rather than crashing.
        const auto *row = qobject_cast<TProjectItem *>(AList->ItemWidget(i));
        if (!row) {
            rows << QStringLiteral("?");
            continue;
        }
        // The three row kinds fill different labels of the rendered frame: Lab_ParentName for back
        // rows, Lab_Name for folders, Lab_ProjectName for projects.
        const TFrame_ProjectItem *render = row->Render();
        if (row->IsBackToParent())
            rows << QLatin1Char('<') + render->Lab_ParentName->text();
        else if (row->Project()->IsAppSet)
            rows << QLatin1Char('[') + render->Lab_Name->text() + QLatin1Char(']');
        else
            rows << render->Lab_ProjectName->text();
    }
    return rows;
}

// Collects the label text of each prototype row in list order.
QStringList PrototypeRows(TFrame_Document *APicker)
{
    QStringList rows;
    for (int i = 0; i < APicker->Lst_Document->Count(); ++i)
        rows << qobject_cast<TPrototypeItem *>(APicker->Lst_Document->ItemWidget(i))
                    ->Label()
                    ->text();
    return rows;
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    // Created in initTestCase. Its Rect_Background is the parent of every overlay Open creates and
    // of error alerts.
    std::unique_ptr<TForm_Main> FForm;

    // Signs in as AEmail and loads teams and the projects of team t1.
    void LoadTeamOne(const QString &AEmail = PickerEmail)
    {
        GetBrevinModel()->SetToken(FStandin.issueToken(AEmail));
        QVERIFY(ViewTest::LoadTeams());
        QVERIFY(ViewTest::LoadProjects(QStringLiteral("t1")));
    }

    // Parents the view to the window background, so Qt deletes it with the window. PlaceOverlay
    // hands the view to the view manager. Views left open are deleted by cleanup, which matches
    // objectNames starting with "Frame_".
    template <typename TView> TView *Open()
    {
        auto *view = new TView(FForm->Rect_Background);
        GetViewManager()->PlaceOverlay(view);
        return view;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void teamPicker();
    // Each _data slot supplies rows that the test slot of the same name reads with QFETCH; the
    // test slot runs once per row.
    void teamPickerRowMargins_data();
    void teamPickerRowMargins();
    void projectPickerBrowsesFolders();
    void projectPickerNewProjectPath();
    void projectPickerSearch();
    void prototypePicker();
    void newProjectDialog();
    void newProjectFailures();
    void newPrototypeDialog_data();
    void newPrototypeDialog();
    void newPrototypeFailure();
    void createPendingTakesNoSecondCreate_data();
    void createPendingTakesNoSecondCreate();
};

void TestPickers::initTestCase()
{
    QVERIFY(ViewTest::LoadTexts());
    FStandin.setSeed(Seed());
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    GetBrevinModel()->InitServiceURLs(FStandin.baseUrl());
    FForm = std::make_unique<TForm_Main>();
    // Error alerts appear on the same surface as the overlays; the ShownError checks read them
    // through the view manager.
    GetViewManager()->SetAlertParent(FForm->Rect_Background);
    FForm->show();
    // Waiting for exposure makes sizes, visibility checks and synthetic clicks work on a laid-out,
    // visible window.
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void TestPickers::init()
{
    // Drops faults a previous test added. LoadTeamOne then signs in as PickerEmail again, undoing
    // the other account that teamPickerRowMargins may have used.
    FStandin.clearFaults();
    LoadTeamOne();
}

void TestPickers::cleanup()
{
    // Every overlay a test left behind is deleted with the alert surface's children.
    for (QWidget *child :
         FForm->Rect_Background->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->objectName().startsWith(QLatin1String("Frame_")))
            delete child;
    // A busy indicator left showing would make IndicatorShown true at the start of the next test.
    GetViewManager()->HideIndicator();
}

// ---- Team picker ----------------------------------------------------------------------------

void TestPickers::teamPicker()
{
    TBrevinModel *model = GetBrevinModel();
    // Index 2 is t3, so row 2 is the only selected, highlighted row in the checks below.
    model->SetCurrentTeam(model->TeamList().at(2));
    // The QPointer becomes null if the picker is deleted, for example by cleanup.
    QPointer<TFrame_SelectTeam> picker = Open<TFrame_SelectTeam>();
    QList<TTeam> chosen;
    int closed = 0;
    // Both callbacks capture locals by reference; they only live as long as the picker, which is
    // gone by cleanup.
    picker->SetOnSelectTeamProc([&](const TTeam &ATeam) { chosen << ATeam; });
    picker->SetOnCloseProc([&] { ++closed; });

    QCOMPARE(TeamNames(picker), (QStringList{"Team 1", "Team 2", "Team 3", "Team 4", "Team 5",
                                             "Team 6", "Team 7", "Team 8", "Team 9"}));
    // The list has a fixed size and is centred in the picker; a click outside it lands on the
    // mask.
    QCOMPARE(picker->Lst_Team->size(), QSize(248, 260));
    QCOMPARE(picker->Lst_Team->geometry().center(), picker->rect().center());
    QCOMPARE(picker->Rect_Mask->Fill(), QColor::fromRgba(0x22000000));
    for (int i = 0; i < picker->Lst_Team->Count(); ++i) {
        TTeamListItem *row = picker->Row(i);
        // Only the current team's row is selected and gets the grey fill; every other row is
        // white.
        QCOMPARE(row->IsSelected(), i == 2);
        QCOMPARE(row->Background()->Fill(), QColor::fromRgba(i == 2 ? 0xFFF2F2F2 : 0xFFFFFFFF));
        QCOMPARE(row->height(), 30);
        QCOMPARE(row->Label()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF666666));
        QCOMPARE(row->objectName(), QStringLiteral("lixboxitemstyle"));
    }
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("select_team")));

    // Hover highlights a row that is not the current team, and leaving it clears it again.
    TTeamListItem *row = picker->Row(4);
    // Local, scene and global positions are all (5, 5) inside the row; only the enter itself
    // matters for the highlight.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    // QTRY_ polls while running the event loop, so a fill change applied after the event is
    // processed is still seen.
    QTRY_COMPARE(row->Background()->Fill(), QColor::fromRgba(0xFFF2F2F2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QTRY_COMPARE(row->Background()->Fill(), QColor::fromRgba(0xFFFFFFFF));

    // A click on a row reports its team 10 ms later; choosing the current team is allowed.
    ViewTest::Click(picker->Row(4)->Background());
    // The choice is reported after a delay: nothing yet right after the click, then QTRY waits for
    // it.
    QVERIFY(chosen.isEmpty());
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first(), model->TeamList().at(4));
    // Row 2 is the current team t3; picking it again still calls the callback.
    ViewTest::Click(picker->Row(2)->Background());
    QTRY_COMPARE(chosen.size(), 2);
    QCOMPARE(chosen.last().ID, QStringLiteral("t3"));
    // Choosing a team does not call the close callback.
    QCOMPARE(closed, 0);

    // The dimmed area closes the picker; the list itself does not.
    ViewTest::Click(picker->Lst_Team->viewport(), QPoint(120, 258));
    ViewTest::Click(picker->Rect_Mask, QPoint(5, 5));
    QTRY_COMPARE(closed, 1);
    QCOMPARE(chosen.size(), 2);
}

void TestPickers::teamPickerRowMargins_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("teams");
    QTest::addColumn<int>("margin");
    // With nine teams every row has a left margin of 10, and its background starts at x = 10.
    QTest::newRow("nine teams") << PickerEmail << 9 << 10;
    // With eight teams the margin is 0. The loop checks that every row agrees with the expected
    // margin.
    QTest::newRow("eight teams") << FewTeamsEmail << 8 << 0;
}

void TestPickers::teamPickerRowMargins()
{
    QFETCH(QString, email);
    QFETCH(int, teams);
    QFETCH(int, margin);
    // Signs in as this row's account. init restores PickerEmail before the next test.
    LoadTeamOne(email);
    TFrame_SelectTeam *picker = Open<TFrame_SelectTeam>();
    QCOMPARE(picker->Lst_Team->Count(), teams);
    for (int i = 0; i < teams; ++i) {
        QCOMPARE(picker->Row(i)->LeftMargin(), margin);
        QCOMPARE(picker->Row(i)->Background()->x(), margin);
    }
}

// ---- Project picker -------------------------------------------------------------------------

void TestPickers::projectPickerBrowsesFolders()
{
    TBrevinModel *model = GetBrevinModel();
    // p-deep lies in Folder B inside Folder A, so the picker opens on Folder B and not at the top
    // level.
    model->SetCurrentProject(model->FindProject(QStringLiteral("p-deep")));
    QPointer<TFrame_Project> picker = Open<TFrame_Project>();
    QList<TBrevinMpProjectPtr> changed;
    // Records the order of the two callbacks, so the test can check that the change comes before
    // the close.
    QStringList events;
    picker->SetOnChangeProject([&](const TBrevinMpProjectPtr &AProject) {
        changed << AProject;
        events << QStringLiteral("change");
    });
    picker->SetOnClose([&] { events << QStringLiteral("close"); });

    // Opened on the folder of the current project, B inside A.
    QCOMPARE(ProjectRows(picker->Lst_Project), (QStringList{"<Folder B", "Deep", "ABC"}));
    QCOMPARE(picker->CurrentParentProject()->ID, QStringLiteral("f-b"));
    QVERIFY(!picker->Lab_NoProject->isVisible());
    // No row is selected when the picker opens, even though the current project Deep is listed.
    QCOMPARE(picker->Lst_Project->selectedItems().size(), 0);
    const TFrame_ProjectItem *back =
        qobject_cast<TProjectItem *>(picker->Lst_Project->ItemWidget(0))->Render();
    // A back row shows only its back layout; the folder and project layouts stay hidden.
    QVERIFY(back->Lay_Back->isVisible() && !back->Lay_AppSet->isVisible() &&
            !back->Lay_Project->isVisible());
    QCOMPARE(back->Lay_Back->Fill(), QColor::fromRgba(0xFFF2F2F2));
    QCOMPARE(back->Lab_ParentName->palette().color(QPalette::WindowText),
             QColor::fromRgba(0xFF969798));
    // Item 1 is a project row (Deep); project rows are 26 pixels high.
    QCOMPARE(picker->Lst_Project->visualItemRect(picker->Lst_Project->item(1)).height(), 26);
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("project_folder")));

    // Back rows climb one folder at a time, after 100 ms.
    ViewTest::ClickRow(picker->Lst_Project, 0);
    // Right after the click the list has not changed yet; the climb happens after the delay.
    QCOMPARE(ProjectRows(picker->Lst_Project).first(), QStringLiteral("<Folder B"));
    QTRY_COMPARE(ProjectRows(picker->Lst_Project),
                 (QStringList{"<Folder A", "Inner", "[Folder B]"}));
    ViewTest::ClickRow(picker->Lst_Project, 0);
    QTRY_COMPARE(ProjectRows(picker->Lst_Project),
                 (QStringList{"[Folder A]", "[Empty folder]", "Alpha", "No prototypes"}));
    // At the top level there is no parent folder and no back row.
    QVERIFY(!picker->CurrentParentProject());
    QVERIFY(!picker->Lab_NoProject->isVisible());
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("project_top")));

    // An empty folder says so.
    ViewTest::ClickRow(picker->Lst_Project, 1);
    QTRY_COMPARE(ProjectRows(picker->Lst_Project), (QStringList{"<Empty folder"}));
    QVERIFY(picker->Lab_NoProject->isVisible());
    QCOMPARE(picker->Lab_NoProject->text(), MessageStrings[msgNoProject]);
    ViewTest::ClickRow(picker->Lst_Project, 0);
    QTRY_VERIFY(!picker->CurrentParentProject());

    // A project row reports the project, then closes.
    ViewTest::ClickRow(picker->Lst_Project, 2);
    QVERIFY(events.isEmpty());
    QTRY_COMPARE(events, (QStringList{"change", "close"}));
    QCOMPARE(changed.first()->ID, QStringLiteral("p-alpha"));

    // The back image closes the picker; it does not climb.
    ViewTest::ClickRow(picker->Lst_Project, 0);
    QTRY_VERIFY(picker->CurrentParentProject());
    events.clear();
    ViewTest::Click(picker->Img_Back);
    QTRY_COMPARE(events, QStringList{"close"});
    // Img_Back only reports close; the shown folder stays Folder A.
    QCOMPARE(picker->CurrentParentProject()->ID, QStringLiteral("f-a"));

    // Without a current project in a folder, the top level is shown.
    model->SetCurrentProject(nullptr);
    picker->ShowCurrentProjects();
    QVERIFY(!picker->CurrentParentProject());
    QCOMPARE(picker->Lst_Project->Count(), 4);
}

void TestPickers::projectPickerNewProjectPath()
{
    // p-alpha is at the top level, so the first request has an empty parent ID and the path "../",
    // which is recorded as "|../".
    GetBrevinModel()->SetCurrentProject(GetBrevinModel()->FindProject(QStringLiteral("p-alpha")));
    TFrame_Project *picker = Open<TFrame_Project>();
    QStringList calls;
    picker->SetOnNewProject([&](const QString &AParentID, const QString &APath) {
        calls << AParentID + QLatin1Char('|') + APath;
    });

    ViewTest::Click(picker->Img_New);
    QTRY_COMPARE(calls, QStringList{"|../"});

    // At the top level, row 0 is Folder A. Inside it the rows are "<Folder A", "Inner", "[Folder
    // B]", so row 2 opens Folder B.
    ViewTest::ClickRow(picker->Lst_Project, 0); // Folder A
    QTRY_VERIFY(picker->CurrentParentProject());
    ViewTest::ClickRow(picker->Lst_Project, 2); // Folder B
    QTRY_COMPARE(picker->CurrentParentProject()->ID, QStringLiteral("f-b"));
    ViewTest::Click(picker->Img_New);
    QTRY_COMPARE(calls.size(), 2);
    // The path adds each open folder's name to "../" with "/" between them, and the parent ID is
    // the innermost folder, f-b.
    QCOMPARE(calls.last(), QStringLiteral("f-b|../Folder A/Folder B"));
}

void TestPickers::projectPickerSearch()
{
    TBrevinModel *model = GetBrevinModel();
    // p-inner is directly in Folder A, so the project list shows Folder A. That view must come
    // back when the search is closed.
    model->SetCurrentProject(model->FindProject(QStringLiteral("p-inner")));
    QPointer<TFrame_Project> picker = Open<TFrame_Project>();
    QStringList events;
    picker->SetOnChangeProject(
        [&](const TBrevinMpProjectPtr &AProject) { events << AProject->ID; });
    picker->SetOnClose([&] { events << QStringLiteral("close"); });

    // Every project and folder, each folder after its content, folders first.
    QStringList all;
    // AllProject lists folders first, and a nested folder comes before the folder holding it:
    // Folder B, then Folder A, then Empty folder. The order of projects is not fixed, so they are
    // compared as a set.
    for (const TBrevinMpProjectPtr &project : picker->AllProject())
        all << project->Name;
    QCOMPARE(all.mid(0, 3), (QStringList{"Folder B", "Folder A", "Empty folder"}));
    QCOMPARE(QSet<QString>(all.begin() + 3, all.end()),
             (QSet<QString>{"Inner", "Deep", "ABC", "Alpha", "No prototypes"}));

    // Search mode hides the project list and the search and new images, shows the search bar and
    // results, and focuses the edit.
    ViewTest::Click(picker->Img_Search);
    QVERIFY(picker->Searching());
    QVERIFY(picker->Rect_Search->isVisible() && picker->Lst_Search->isVisible());
    QVERIFY(!picker->Lst_Project->isVisible() && !picker->Img_Search->isVisible() &&
            !picker->Img_New->isVisible());
    QTRY_VERIFY(picker->Edt_Search->hasFocus());
    QVERIFY(picker->Lab_SearchPrompt->isVisible());
    QCOMPARE(picker->Lab_SearchPrompt->text(), MessageStrings[msgSearchPlaceholder]);

    struct TCase {
        QString Text;
        QStringList Rows;
        bool NoResult;
    };
    // Each case clears the edit and types. The text is trimmed before matching and the match is
    // case-sensitive. Blank text shows the prompt with no rows and no "no result" label. "abc"
    // finds nothing and shows that label. "older" finds all three folders in AllProject order.
    const QList<TCase> cases{
        {QStringLiteral("   "), {}, false}, // blanks match nothing, quietly
        {QStringLiteral("abc"), {}, true},  // case-sensitive
        {QStringLiteral("ABC"), {"ABC"}, false},
        {QStringLiteral("  Folder "),
         {"[Folder B]", "[Folder A]"},
         false}, // "Empty folder" differs in case
        {QStringLiteral("older"), {"[Folder B]", "[Folder A]", "[Empty folder]"}, false},
    };
    for (const TCase &c : cases) {
        picker->Edt_Search->clear();
        QTest::keyClicks(picker->Edt_Search, c.Text);
        // The prompt is shown exactly when the trimmed text is empty.
        QCOMPARE(picker->Lab_SearchPrompt->isVisible(), c.Text.trimmed().isEmpty());
        QCOMPARE(ProjectRows(picker->Lst_Search), c.Rows);
        QCOMPARE(picker->Lab_NoResult->isVisible(), c.NoResult);
    }
    // setText also updates the results, without typing. "e" matches the three folders and Inner,
    // Deep and No prototypes, but not Alpha or ABC.
    picker->Edt_Search->setText(QStringLiteral("e"));
    const QStringList hits = ProjectRows(picker->Lst_Search);
    QCOMPARE(hits.mid(0, 3), (QStringList{"[Folder B]", "[Folder A]", "[Empty folder]"}));
    QCOMPARE(QSet<QString>(hits.begin() + 3, hits.end()),
             (QSet<QString>{"Inner", "Deep", "No prototypes"}));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("project_search")));

    // A folder hit shows its content under a back row; the back row returns to the hits.
    picker->Edt_Search->setText(QStringLiteral("Folder B"));
    ViewTest::ClickRow(picker->Lst_Search, 0);
    QTRY_COMPARE(ProjectRows(picker->Lst_Search), (QStringList{"<Folder B", "Deep", "ABC"}));
    ViewTest::ClickRow(picker->Lst_Search, 0);
    QTRY_COMPARE(ProjectRows(picker->Lst_Search), QStringList{"[Folder B]"});

    // Closing the search keeps the folder shown before.
    ViewTest::Click(picker->Img_SearchClose);
    // Leaving search empties the edit and the result list and shows Folder A again, the folder
    // shown before the search.
    QVERIFY(!picker->Searching());
    QVERIFY(picker->Edt_Search->text().isEmpty());
    QVERIFY(picker->Lst_Project->isVisible() && picker->Img_Search->isVisible() &&
            picker->Img_New->isVisible());
    QVERIFY(!picker->Rect_Search->isVisible() && !picker->Lst_Search->isVisible());
    QCOMPARE(picker->Lst_Search->Count(), 0);
    QVERIFY(picker->SearchList().isEmpty());
    QCOMPARE(ProjectRows(picker->Lst_Project), (QStringList{"<Folder A", "Inner", "[Folder B]"}));

    // A project hit is chosen: reported, search left, picker closed.
    ViewTest::Click(picker->Img_Search);
    QTest::keyClicks(picker->Edt_Search, QStringLiteral("Deep"));
    // The single hit for "Deep" is the project. It is reported, then the picker closes, then
    // search mode is left.
    ViewTest::ClickRow(picker->Lst_Search, 0);
    QTRY_COMPARE(events, (QStringList{"p-deep", "close"}));
    QVERIFY(!picker->Searching());
}

// ---- Prototype picker -----------------------------------------------------------------------

void TestPickers::prototypePicker()
{
    // Loads p-alpha's prototypes into the model before the picker opens; the picker lists them in
    // seed order.
    QVERIFY(ViewTest::LoadPrototypes(QStringLiteral("p-alpha")));
    QPointer<TFrame_Document> picker = Open<TFrame_Document>();
    QStringList events;
    picker->SetOnChangePrototype(
        [&](const TBrevinPrototypePtr &APrototype) { events << APrototype->ID; });
    picker->SetOnClose([&] { events << QStringLiteral("close"); });
    picker->SetOnNewPrototype([&] { events << QStringLiteral("new"); });

    QCOMPARE(PrototypeRows(picker), (QStringList{"Screens", "Flows"}));
    QVERIFY(!picker->Lab_NoDocument->isVisible());
    QCOMPARE(picker->Lst_Document->selectedItems().size(), 0);
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("prototype_picker")));

    // Row 1 is Flows. The change and the close are reported together, after a delay.
    ViewTest::ClickRow(picker->Lst_Document, 1);
    QVERIFY(events.isEmpty());
    QTRY_COMPARE(events, (QStringList{"q-flows", "close"}));
    events.clear();
    ViewTest::Click(picker->Img_Back);
    QTRY_COMPARE(events, QStringList{"close"});
    events.clear();
    ViewTest::Click(picker->Img_New);
    QTRY_COMPARE(events, QStringList{"new"});
    // Deleting through the QPointer frees the first picker before a second one is opened on the
    // same surface.
    delete picker;

    // A project without prototypes.
    QVERIFY(ViewTest::LoadPrototypes(QStringLiteral("p-none")));
    picker = Open<TFrame_Document>();
    QCOMPARE(picker->Lst_Document->Count(), 0);
    QVERIFY(picker->Lab_NoDocument->isVisible());
    QCOMPARE(picker->Lab_NoDocument->text(), MessageStrings[msgNoDocument]);
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("prototype_picker_empty")));
}

// ---- New project dialog ---------------------------------------------------------------------

void TestPickers::newProjectDialog()
{
    TBrevinModel *model = GetBrevinModel();
    TFrame_NewProject *dialog = Open<TFrame_NewProject>();
    QStringList results;
    dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });
    // The parent folder and the path are given after the dialog is built; Lab_Path shows the path
    // as given.
    dialog->SetParentNode(QStringLiteral("f-b"));
    dialog->SetPath(QStringLiteral("../Folder A/Folder B"));

    QCOMPARE(dialog->Rect_New->size(), QSize(250, 210));
    QCOMPARE(dialog->Rect_New->Radius(), 4.0);
    QCOMPARE(dialog->Lab_Path->text(), QStringLiteral("../Folder A/Folder B"));
    QCOMPARE(dialog->Lab_Ok->text(), MessageStrings[msgOK]);
    QCOMPARE(dialog->Lab_Cancel->text(), MessageStrings[msgCancel]);
    QCOMPARE(dialog->Lab_ProjectName->text(), MessageStrings[msgProjectName]);
    QCOMPARE(dialog->Lab_ProjectPath->text(), MessageStrings[msgProjectPath]);
    QCOMPARE(dialog->Edt_Account->placeholderText(), MessageStrings[msgNewProjectPlaceHolder]);
    // OK is disabled while the name is empty.
    QVERIFY(!dialog->Lab_Ok->isEnabled());
    QTRY_VERIFY(dialog->Edt_Account->hasFocus());

    QTest::keyClicks(dialog->Edt_Account, QStringLiteral("   "));
    // A name of only spaces still keeps OK disabled.
    QVERIFY(!dialog->Lab_Ok->isEnabled());
    QTest::keyClicks(dialog->Edt_Account, QStringLiteral("Fresh "));
    // The text is now "   Fresh ". Its trimmed form is not empty, so OK becomes enabled.
    QVERIFY(dialog->Lab_Ok->isEnabled());
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("new_project")));

    // Clearing the request log means the requests read below come only from this OK click.
    FStandin.clearRequests();
    ViewTest::Click(dialog->Lab_Ok);
    // The busy indicator shows as soon as OK is clicked and is gone once "OK" has been reported.
    QVERIFY(ViewTest::IndicatorShown());
    QTRY_COMPARE(results, QStringList{"OK"});
    QVERIFY(!ViewTest::IndicatorShown());

    // The service got the trimmed name and the folder; the client has it, filed and current.
    const Json request = FStandin.requests().back();
    QCOMPARE(QString::fromStdString(request.at("method").get<std::string>()),
             QStringLiteral("PUT"));
    bool sawName = false, sawFolder = false;
    for (const Json &pair : request.at("form")) {
        sawName |= pair.at(0) == "name" && pair.at(1) == "Fresh";
        sawFolder |= pair.at(0) == "appSetID" && pair.at(1) == "f-b";
    }
    QVERIFY(sawName && sawFolder);
    const TBrevinMpProjectPtr fresh = model->CurrentProject();
    QCOMPARE(fresh->Name, QStringLiteral("Fresh"));
    QVERIFY(!fresh->ID.isEmpty());
    // The new project is saved in the app options. The current prototype has an empty ID because a
    // new project has none.
    QCOMPARE(GetAppOptions()->Project()->ProjectID, fresh->ID);
    QVERIFY(model->CurrentPrototype()->ID.isEmpty());
    const TBrevinMpProjectPtr folderB = fresh->Parent.lock();
    QVERIFY(folderB);
    QCOMPARE(folderB->ID, QStringLiteral("f-b"));
    // The new project is put first in its folder's children, so the picker lists it before Deep
    // and ABC.
    QCOMPARE(folderB->AppSets.first(), fresh);
    delete dialog;

    // The project picker now opens on that folder with the new project first.
    TFrame_Project *picker = Open<TFrame_Project>();
    QCOMPARE(ProjectRows(picker->Lst_Project), (QStringList{"<Folder B", "Fresh", "Deep", "ABC"}));
    delete picker;

    // At top level the project is appended to the client's list.
    dialog = Open<TFrame_NewProject>();
    dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });
    // Without SetParentNode the project is created at the top level. Return submits just like the
    // OK click.
    dialog->SetPath(QStringLiteral("../"));
    QTest::keyClicks(dialog->Edt_Account, QStringLiteral("Top level"));
    QTest::keyClick(dialog->Edt_Account, Qt::Key_Return);
    QTRY_COMPARE(results.size(), 2);
    // A top-level project is added to the end of the model's list, becomes current, and has no
    // parent.
    QCOMPARE(model->ProjectList().last()->Name, QStringLiteral("Top level"));
    QCOMPARE(model->CurrentProject(), model->ProjectList().last());
    QVERIFY(!model->CurrentProject()->Parent.lock());
}

void TestPickers::newProjectFailures()
{
    TFrame_NewProject *dialog = Open<TFrame_NewProject>();
    QStringList results;
    dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });

    // Enter with an empty name is refused with a message.
    QTest::keyClicks(dialog->Edt_Account, QStringLiteral("  "));
    // A name of two spaces trims to empty; Return shows msgEmptyProjectName and sends nothing.
    QTest::keyClick(dialog->Edt_Account, Qt::Key_Return);
    QCOMPARE(ViewTest::ShownError(), MessageStrings[msgEmptyProjectName]);
    // Deleting the error view lets the next ShownError see only a new error.
    delete GetViewManager()->ErrorView();

    // The service's refusal is shown; the dialog stays with the name as typed.
    QVERIFY(FStandin.addFault({{"path", "v1/app/"},
                               {"method", "PUT"},
                               {"code", 403},
                               {"message", "No room for more projects"}}));
    dialog->Edt_Account->setText(QStringLiteral(" Refused "));
    ViewTest::Click(dialog->Lab_Ok);
    QTRY_COMPARE(ViewTest::ShownError(), QStringLiteral("No room for more projects"));
    QVERIFY(!ViewTest::IndicatorShown());
    QVERIFY(results.isEmpty());
    // The edit keeps the text exactly as set, spaces included, so the user can try again.
    QCOMPARE(dialog->Edt_Account->text(), QStringLiteral(" Refused "));
    QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("new_project_refused")));
    delete GetViewManager()->ErrorView();

    // Cancel and the close image answer "None", 10 ms later.
    ViewTest::Click(dialog->Lab_Cancel);
    // Cancel answers "None" after a delay; the dialog still handles the close image afterwards.
    QVERIFY(results.isEmpty());
    QTRY_COMPARE(results, QStringList{"None"});
    ViewTest::Click(dialog->Img_NewClose);
    QTRY_COMPARE(results, (QStringList{"None", "None"}));
}

// ---- New prototype dialog -------------------------------------------------------------------

void TestPickers::newPrototypeDialog_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("isDefaultName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default name")
        << QStringLiteral("Untitled") << true
        << QString(MessageStrings[msgDefaultPrototypeName]).replace("%d", "3");
    // A file name that is not a default name is used as it stands.
    QTest::newRow("file name") << QStringLiteral("Checkout flow") << false
                               << QStringLiteral("Checkout flow");
}

void TestPickers::newPrototypeDialog()
{
    QFETCH(QString, fileName);
    QFETCH(bool, isDefaultName);
    QFETCH(QString, expected);
    TBrevinModel *model = GetBrevinModel();
    model->SetCurrentProject(model->FindProject(QStringLiteral("p-alpha")));
    QVERIFY(ViewTest::LoadPrototypes(QStringLiteral("p-alpha")));
    // The default-name row only checks out if there are exactly two prototypes before the create.
    const qsizetype before = model->PrototypeList().size();
    if (isDefaultName)
        QCOMPARE(before, 2); // the name is made for the third prototype
    TPreviewInfo preview;
    preview.FileName = fileName;
    preview.IsDefaultName = isDefaultName;
    // The preview is set before the dialog opens, and the dialog fills its edit from it.
    model->SetCurrentPreview(preview);

    TFrame_NewPrototype *dialog = Open<TFrame_NewPrototype>();
    QStringList results;
    dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });
    QCOMPARE(dialog->Edt_Prototype->text(), expected);
    // Makes sure the template's "%d" was replaced and not shown raw.
    QVERIFY(!expected.contains(QLatin1String("%d")));
    QVERIFY(dialog->Lab_Ok->isEnabled());
    QCOMPARE(dialog->Rect_New->size(), QSize(240, 148));
    QCOMPARE(dialog->Edt_Prototype->placeholderText(), MessageStrings[msgNewDocumentPlacholder]);
    QTRY_VERIFY(dialog->Edt_Prototype->hasFocus());
    if (isDefaultName)
        QVERIFY(ViewTest::SaveReview(FForm.get(), QStringLiteral("new_prototype")));

    // Clearing the edit disables OK. Two typed spaces plus the inserted text with trailing spaces
    // must trim back to expected.
    dialog->Edt_Prototype->clear();
    QVERIFY(!dialog->Lab_Ok->isEnabled());
    QTest::keyClicks(dialog->Edt_Prototype, QStringLiteral("  "));
    // insert adds text without key events, the way an input method commits text; OK must still
    // follow the change.
    dialog->Edt_Prototype->insert(expected + QStringLiteral("  ")); // typed through an input method
    QVERIFY(dialog->Lab_Ok->isEnabled());
    ViewTest::Click(dialog->Lab_Ok);
    QTRY_COMPARE(results, QStringList{"OK"});
    QVERIFY(!ViewTest::IndicatorShown());

    const TBrevinPrototypePtr created = model->CurrentPrototype();
    QCOMPARE(created->Name, expected);
    QVERIFY(!created->ID.isEmpty());
    QCOMPARE(created->State, 0);
    QCOMPARE(created->PrototypeType, QStringLiteral("sub-axure-app"));
    // The new prototype is added to the end of the list, becomes current, and is recorded in the
    // app options.
    QCOMPARE(model->PrototypeList().size(), before + 1);
    QCOMPARE(model->PrototypeList().last(), created);
    QCOMPARE(GetAppOptions()->Project()->PrototypeID, created->ID);
    // The service has it in the project.
    QVERIFY(ViewTest::LoadPrototypes(QStringLiteral("p-alpha")));
    QVERIFY(model->FindPrototype(created->ID));
}

void TestPickers::newPrototypeFailure()
{
    TBrevinModel *model = GetBrevinModel();
    model->SetCurrentProject(model->FindProject(QStringLiteral("p-alpha")));
    TFrame_NewPrototype *dialog = Open<TFrame_NewPrototype>();
    QStringList results;
    dialog->SetOnCloseProc([&](const QString &AResult) { results << AResult; });
    dialog->Edt_Prototype->setText(QStringLiteral("Rejected"));
    // This fault matches any method on the prototype-create path and answers 500 with the message
    // the dialog shows.
    QVERIFY(FStandin.addFault(
        {{"path", "new-empty-axure"}, {"code", 500}, {"message", "Prototype limit reached"}}));
    ViewTest::Click(dialog->Lab_Ok);
    QTRY_COMPARE(ViewTest::ShownError(), QStringLiteral("Prototype limit reached"));
    QVERIFY(!ViewTest::IndicatorShown());
    QVERIFY(results.isEmpty());
    delete GetViewManager()->ErrorView();

    // After the failure the close image still answers "None", after a delay.
    ViewTest::Click(dialog->Img_NewClose);
    QVERIFY(results.isEmpty());
    QTRY_COMPARE(results, QStringList{"None"});
}

// ---- Both creation dialogs ------------------------------------------------------------------

void TestPickers::createPendingTakesNoSecondCreate_data()
{
    // The same check runs on both creation dialogs, which differ only in their edit and their
    // create path.
    QTest::addColumn<bool>("project");
    QTest::newRow("new project") << true;
    QTest::newRow("new prototype") << false;
}

void TestPickers::createPendingTakesNoSecondCreate()
{
    // While the create call is in flight, further Enters and OK clicks send nothing; a refused
    // create leaves the dialog ready for another try.
    QFETCH(bool, project);
    TBrevinModel *model = GetBrevinModel();
    model->SetCurrentProject(model->FindProject(QStringLiteral("p-alpha")));
    QStringList results;
    // A single callback serves either dialog type, and both record into results.
    const auto onClose = [&results](const QString &AResult) { results << AResult; };
    // A QPointer to QWidget can hold either dialog, and it becomes null if the dialog is deleted.
    QPointer<QWidget> dialog;
    QLineEdit *edit = nullptr;
    TLslabel *ok = nullptr;
    if (project) {
        auto *created = Open<TFrame_NewProject>();
        created->SetOnCloseProc(onClose);
        dialog = created;
        edit = created->Edt_Account;
        ok = created->Lab_Ok;
    } else {
        auto *created = Open<TFrame_NewPrototype>();
        created->SetOnCloseProc(onClose);
        dialog = created;
        edit = created->Edt_Prototype;
        ok = created->Lab_Ok;
    }
    // Used both to match the faults and to count the create requests.
    const std::string path = project ? "v1/app/" : "new-empty-axure";
    // Counts the logged PUT requests whose path contains the create path, since the last
    // clearRequests.
    const auto creates = [&] {
        int count = 0;
        for (const Json &request : FStandin.requests())
            if (request.at("method") == "PUT" &&
                QString::fromStdString(request.at("path").get<std::string>())
                    .contains(QString::fromStdString(path)))
                ++count;
        return count;
    };
    edit->setText(QStringLiteral("Only once"));
    // The log is cleared after setText, so only creates from the keys and clicks below are
    // counted.
    FStandin.clearRequests();

    // count 1 makes the fault refuse just one request. After one Return the error shows and
    // exactly one create was sent.
    QVERIFY(FStandin.addFault(
        {{"path", path}, {"method", "PUT"}, {"code", 403}, {"message", "Not now"}, {"count", 1}}));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(ViewTest::ShownError(), QStringLiteral("Not now"));
    delete GetViewManager()->ErrorView();
    QCOMPARE(creates(), 1);

    // The second fault delays one create by 1500 ms without failing it. The two Returns and the OK
    // click during that time add no request, so the total is 2: the refused create and the delayed
    // one.
    QVERIFY(
        FStandin.addFault({{"path", path}, {"method", "PUT"}, {"delayMs", 1500}, {"count", 1}}));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    ViewTest::Click(ok);
    // Only the delayed create answers, and it closes the dialog with a single "OK".
    QTRY_COMPARE(results, QStringList{"OK"});
    QCOMPARE(creates(), 2);
    delete dialog.data();
}

// QTEST_MAIN builds the application and runs the private slots in order. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPickers)
#include "TestPickers.moc"
