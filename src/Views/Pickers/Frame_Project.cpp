/*
 * Builds the picker's controls, flattens every project and folder from the model into FAllProject,
 * then shows the folder holding the current project. Browsing fills Lst_Project with one folder's
 * content under a back row, and FCurrentParentProject records that folder. Search mode swaps
 * Lay_Top and Lst_Project for Rect_Search and Lst_Search, filtering FAllProject by name, with
 * FSearching marking the mode. Clicks on rows and icons act after ActionDelay through
 * CallByTimeOut, and results go out through the OnChangeProject, OnNewProject and OnClose
 * callbacks.
 */
#include "Views/Pickers/Frame_Project.h"

#include "Corvane/Http/HttpTypes.h"
#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Pickers/Frame_ProjectItem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace
{
// Each click handler passes this delay to CallByTimeOut instead of acting inside the click signal
// itself.
constexpr int ActionDelay = 100; // ms before a user action of the picker takes effect
constexpr int TopMargin = 10;
constexpr int TopHeight = 30;
constexpr int SideMargin = 12;
constexpr int IconSize = 16;
// Lists start 8 px below the top row: 10 + 30 + 8 = 48.
constexpr int ListTop = TopMargin + TopHeight + 8;

// Adds AFolder's content to AList, each child folder's content before that folder, and then
// AFolder itself.
void VisitFolder(const TBrevinMpProjectPtr &AFolder, TBrevinMpProjectList &AList)
{
    // Null children are skipped, so they never reach FAllProject or the search.
    for (const TBrevinMpProjectPtr &child : AFolder->AppSets) {
        if (!child)
            continue;
        // Recursion puts a nested folder's content before that folder. For folder A holding
        // project p and then folder B holding q, the order is p, q, B, A.
        if (child->IsAppSet)
            VisitFolder(child, AList);
        else
            AList.append(child);
    }
    AList.append(AFolder);
}

// The label starts hidden and callers toggle it. It ignores the mouse so that clicks on the list
// under it still land.
QLabel *EmptyStateLabel(QWidget *AParent)
{
    QLabel *label = NewDialogLabel(QString(), 13, 0xFFAAAAAA, AParent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

} // namespace

// ---- TProjectItem ---------------------------------------------------------------------------

TProjectItem::TProjectItem(const TBrevinMpProjectPtr &AProject, bool AIsBackToParent,
                           QWidget *AOwner)
    : QWidget(AOwner), FProject(AProject), FIsBackToParent(AIsBackToParent)
{
    setObjectName(QStringLiteral("ProjectItem"));
    // Clicks go to the list box, which reports the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A fixed height keeps every list row the same height, matching sizeHint.
    setFixedHeight(RowHeight);
    // The child does all the drawing, and resizeEvent keeps it covering the whole row.
    FRender = new TFrame_ProjectItem(this);
    FRender->SetProject(AProject, AIsBackToParent);
}

QSize TProjectItem::sizeHint() const
{
    return QSize(100, RowHeight);
}

void TProjectItem::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    FRender->setGeometry(rect());
}

// ---- TFrame_Project -------------------------------------------------------------------------

TFrame_Project::TFrame_Project(QWidget *AOwner) : QWidget(AOwner)
{
    // InitStringResource needs the labels made by BuildComponents, so the two must run in this
    // order.
    setObjectName(QStringLiteral("Frame_Project"));
    InitDialogIcons();
    BuildComponents();
    InitStringResource();
    BuildAllProject();
    ShowCurrentProjects();
}

TFrame_Project::~TFrame_Project() = default;

void TFrame_Project::BuildComponents()
{
    // Siblings stack in creation order, so the background made first stays under every later
    // control.
    Rect_Background = NewDialogRect(0xFFFFFFFF, this);
    Rect_Background->setObjectName(QStringLiteral("Rect_Background"));

    Lay_Top = new QWidget(this);
    Lay_Top->setObjectName(QStringLiteral("Lay_Top"));
    // The stretch between Img_Back and the other two icons pushes search and new to the right
    // edge.
    auto *top = new QHBoxLayout(Lay_Top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(14);
    Img_Back = NewDialogImage(QStringLiteral("back"), QSize(IconSize, IconSize), Lay_Top);
    Img_Back->setObjectName(QStringLiteral("Img_Back"));
    top->addWidget(Img_Back);
    top->addStretch(1);
    Img_Search = NewDialogImage(QStringLiteral("search"), QSize(IconSize, IconSize), Lay_Top);
    Img_Search->setObjectName(QStringLiteral("Img_Search"));
    top->addWidget(Img_Search);
    Img_New = NewDialogImage(QStringLiteral("new"), QSize(IconSize, IconSize), Lay_Top);
    Img_New->setObjectName(QStringLiteral("Img_New"));
    top->addWidget(Img_New);

    // Rect_Search gets the same rectangle as Lay_Top in resizeEvent. EnterSearch and ExitSearch
    // show one and hide the other.
    Rect_Search = NewDialogRect(DialogLook::RowSelected, this, 4);
    Rect_Search->setObjectName(QStringLiteral("Rect_Search"));
    auto *search = new QHBoxLayout(Rect_Search);
    search->setContentsMargins(10, 0, 10, 0);
    search->setSpacing(8);
    Edt_Search = new QLineEdit(Rect_Search);
    Edt_Search->setObjectName(QStringLiteral("Edt_Search"));
    Edt_Search->setFrame(false);
    Edt_Search->setStyleSheet(QStringLiteral(
        "QLineEdit{background:transparent;border:none;color:#333333;font-size:13px;}"));
    search->addWidget(Edt_Search, 1);
    Img_SearchClose = NewDialogImage(QStringLiteral("close"), QSize(10, 10), Rect_Search);
    Img_SearchClose->setObjectName(QStringLiteral("Img_SearchClose"));
    search->addWidget(Img_SearchClose);
    // A placeholder drawn over the edit. It ignores the mouse so the edit still gets focus, and it
    // is shown only while the trimmed text is empty.
    Lab_SearchPrompt = NewDialogLabel(QString(), 13, 0xFFAAAAAA, Edt_Search);
    Lab_SearchPrompt->setObjectName(QStringLiteral("Lab_SearchPrompt"));
    Lab_SearchPrompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    Rect_Search->hide();

    // Lst_Project and Lst_Search share one rectangle, and only one of them is visible at a time.
    Lst_Project = new TLSListBox(this);
    Lst_Project->setObjectName(QStringLiteral("Lst_Project"));
    StyleDialogList(Lst_Project, true);
    Lab_NoProject = EmptyStateLabel(Lst_Project);
    Lab_NoProject->setObjectName(QStringLiteral("Lab_NoProject"));

    Lst_Search = new TLSListBox(this);
    Lst_Search->setObjectName(QStringLiteral("Lst_Search"));
    StyleDialogList(Lst_Search, true);
    Lab_NoResult = EmptyStateLabel(Lst_Search);
    Lab_NoResult->setObjectName(QStringLiteral("Lab_NoResult"));
    Lst_Search->hide();

    connect(Img_Back, &TLsImage::Clicked, this, &TFrame_Project::Img_BackClick);
    connect(Img_Search, &TLsImage::Clicked, this, &TFrame_Project::Img_SearchClick);
    connect(Img_New, &TLsImage::Clicked, this, &TFrame_Project::Img_NewClick);
    connect(Img_SearchClose, &TLsImage::Clicked, this, &TFrame_Project::Img_SearchCloseClick);
    connect(Edt_Search, &QLineEdit::textChanged, this, &TFrame_Project::Edt_SearchChangeTracking);
    connect(Lst_Project, &TLSListBox::ItemClick, this, &TFrame_Project::Lst_ProjectItemClick);
    connect(Lst_Search, &TLSListBox::ItemClick, this, &TFrame_Project::Lst_SearchItemClick);
}

void TFrame_Project::InitStringResource()
{
    // Also rerun on a language change, so every text the frame shows must be set here.
    Lab_NoProject->setText(MessageStrings[msgNoProject]);
    Lab_SearchPrompt->setText(MessageStrings[msgSearchPlaceholder]);
    Lab_NoResult->setText(MessageStrings[msgSearchNoResult]);
}

void TFrame_Project::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_Project::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Background->setGeometry(rect());
    // For a width of 300 the top row is (12, 10, 276, 30).
    const QRect topRow(SideMargin, TopMargin, width() - 2 * SideMargin, TopHeight);
    Lay_Top->setGeometry(topRow);
    Rect_Search->setGeometry(topRow);
    Lab_SearchPrompt->setGeometry(Edt_Search->rect().adjusted(2, 0, 0, 0));
    // qMax stops a negative height: a 40 px tall frame gives 40 − 48 − 10 = −18, clamped to 0.
    const QRect lists(0, ListTop, width(), qMax(0, height() - ListTop - 10));
    Lst_Project->setGeometry(lists);
    Lst_Search->setGeometry(lists);
    // Coordinates are relative to each label's parent list, with 20 px insets on both sides.
    for (QLabel *label : {Lab_NoProject, Lab_NoResult})
        label->setGeometry(20, 40, lists.width() - 40, 60);
}

// ---- Data -----------------------------------------------------------------------------------

void TFrame_Project::BuildAllProject()
{
    // Runs only from the constructor, so search covers the projects the model held when the frame
    // was made.
    FAllProject.clear();
    for (const TBrevinMpProjectPtr &entry : GetBrevinModel()->ProjectList()) {
        if (!entry)
            continue;
        if (entry->IsAppSet)
            VisitFolder(entry, FAllProject);
        else
            FAllProject.append(entry);
    }
    SortAppSetsFirst(FAllProject);
}

QString TFrame_Project::FolderPath(const TBrevinMpProjectPtr &AFolder)
{
    QStringList names;
    // Walks up the Parent weak pointers until one expires or is null, prepending names. Folder B
    // inside A gives "../A/B", and a null folder gives "../".
    for (TBrevinMpProjectPtr folder = AFolder; folder; folder = folder->Parent.lock())
        names.prepend(folder->Name);
    return QStringLiteral("../") + names.join(QLatin1Char('/'));
}

TProjectItem *TFrame_Project::Row(TLSListBox *AList, int AIndex) const
{
    // Null when ItemWidget gives null or a widget that is not a TProjectItem. Callers check for
    // that.
    return qobject_cast<TProjectItem *>(AList->ItemWidget(AIndex));
}

void TFrame_Project::FillList(TLSListBox *AList, const TBrevinMpProjectPtr &ABackFolder,
                              const TBrevinMpProjectList &AItems)
{
    // A back row, when given, always comes first. Null entries are skipped.
    AList->BeginUpdate();
    AList->Clear();
    if (ABackFolder)
        AList->AddItem(new TProjectItem(ABackFolder, true));
    for (const TBrevinMpProjectPtr &project : AItems)
        if (project)
            AList->AddItem(new TProjectItem(project, false));
    AList->EndUpdate();
}

// ---- Browse mode ----------------------------------------------------------------------------

void TFrame_Project::ShowCurrentProjects()
{
    const TBrevinMpProjectPtr current = GetBrevinModel()->CurrentProject();
    // A project at top level, or no current project, has a null parent, and ShowFolder then falls
    // back to ShowTopLevel.
    ShowFolder(current ? current->Parent.lock() : nullptr);
}

void TFrame_Project::ShowTopLevel()
{
    // Reset so that Img_NewClick reports an empty parent ID and the "../" path.
    FCurrentParentProject.reset();
    const TBrevinMpProjectList &projects = GetBrevinModel()->ProjectList();
    // The top level shows the model's list as is, not the flattened FAllProject, and there is no
    // back row.
    FillList(Lst_Project, nullptr, projects);
    Lab_NoProject->setVisible(projects.isEmpty());
}

void TFrame_Project::ShowFolder(const TBrevinMpProjectPtr &AFolder)
{
    if (!AFolder) {
        ShowTopLevel();
        return;
    }
    // Set before filling, so that a later Img_NewClick targets this folder.
    FCurrentParentProject = AFolder;
    FillList(Lst_Project, AFolder, AFolder->AppSets);
    // An empty folder still shows its back row, with the empty-state label over the list.
    Lab_NoProject->setVisible(AFolder->AppSets.isEmpty());
}

void TFrame_Project::ChooseProject(const TBrevinMpProjectPtr &AProject)
{
    // FOnChangeProject may destroy this frame. The QPointer goes null if it does, and the method
    // then stops before touching any member.
    QPointer<TFrame_Project> self(this);
    if (FOnChangeProject)
        FOnChangeProject(AProject);
    if (!self)
        return;
    // Leaves search mode before reporting the close, so a reused picker reopens in browse mode.
    if (FSearching)
        ExitSearch();
    if (FOnClose)
        FOnClose();
}

void TFrame_Project::Lst_ProjectItemClick(int AIndex)
{
    const TProjectItem *row = Row(Lst_Project, AIndex);
    if (!row)
        return;
    // The lambda keeps its own copies of the project and the flag, not the row, since rows are
    // recreated whenever a list is refilled.
    const TBrevinMpProjectPtr project = row->Project();
    const bool isBack = row->IsBackToParent();
    CallByTimeOut(
        ActionDelay,
        [this, project, isBack] {
            // A back row holds the folder being shown, so its parent is one level up. A null
            // parent leads to the top level.
            if (isBack)
                ShowFolder(project->Parent.lock());
            else if (project->IsAppSet)
                ShowFolder(project);
            else
                ChooseProject(project);
        },
        this);
}

void TFrame_Project::Img_BackClick()
{
    // The back icon closes the picker and does not go up a folder. Going up is done by the back
    // row.
    CallByTimeOut(
        ActionDelay,
        [this] {
            if (FOnClose)
                FOnClose();
        },
        this);
}

void TFrame_Project::Img_NewClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            // At top level this reports an empty ID and the path "../".
            const TBrevinMpProjectPtr folder = FCurrentParentProject;
            if (FOnNewProject)
                FOnNewProject(folder ? folder->ID : QString(), FolderPath(folder));
        },
        this);
}

// ---- Search mode ----------------------------------------------------------------------------

void TFrame_Project::Img_SearchClick()
{
    EnterSearch();
}

void TFrame_Project::Img_SearchCloseClick()
{
    ExitSearch();
}

void TFrame_Project::EnterSearch()
{
    // Existing text is kept, so the prompt's visibility is worked out again here.
    FSearching = true;
    Lay_Top->hide();
    Lst_Project->hide();
    Rect_Search->show();
    Lst_Search->show();
    Lab_SearchPrompt->setVisible(TrimControl(Edt_Search->text()).isEmpty());
    Edt_Search->setFocus();
}

void TFrame_Project::ExitSearch()
{
    // Clearing the edit can emit textChanged and rerun DoSearch. The clears of Lst_Search and
    // FSearchList below discard whatever that fills.
    FSearching = false;
    Edt_Search->clear();
    Lst_Project->show();
    Lay_Top->show();
    Rect_Search->hide();
    Lst_Search->hide();
    Lst_Search->Clear();
    FSearchList.clear();
    Lab_NoResult->hide();
}

void TFrame_Project::Edt_SearchChangeTracking()
{
    Lab_SearchPrompt->setVisible(TrimControl(Edt_Search->text()).isEmpty());
    DoSearch();
}

void TFrame_Project::DoSearch()
{
    // Matching is a case-sensitive substring test over projects and folders alike: "app" matches
    // "myapp" but not "App". Empty text gives no results.
    const QString text = TrimControl(Edt_Search->text());
    FSearchList.clear();
    if (!text.isEmpty())
        for (const TBrevinMpProjectPtr &project : FAllProject)
            if (project->Name.contains(text, Qt::CaseSensitive))
                FSearchList.append(project);
    SortAppSetsFirst(FSearchList);
    // The no-result label appears only for a non-empty query that matched nothing.
    Lab_NoResult->setVisible(FSearchList.isEmpty() && !text.isEmpty());
    FillList(Lst_Search, nullptr, FSearchList);
}

void TFrame_Project::ShowSearchFolder(const TBrevinMpProjectPtr &AFolder)
{
    // Search mode does not record which folder is open, so the back row cannot lead to its parent.
    FillList(Lst_Search, AFolder, AFolder->AppSets);
}

void TFrame_Project::Lst_SearchItemClick(int AIndex)
{
    const TProjectItem *row = Row(Lst_Search, AIndex);
    if (!row)
        return;
    const TBrevinMpProjectPtr project = row->Project();
    const bool isBack = row->IsBackToParent();
    CallByTimeOut(
        ActionDelay,
        [this, project, isBack] {
            // The back row in search mode returns to the full result list, whatever depth of
            // folder was opened.
            if (isBack)
                FillList(Lst_Search, nullptr, FSearchList);
            else if (project->IsAppSet)
                ShowSearchFolder(project);
            else
                ChooseProject(project);
        },
        this);
}
