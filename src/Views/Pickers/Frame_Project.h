#pragma once

// The project picker: browses the current team's projects through their folders (a back
// row leads up one folder), searches every project and folder by name, and offers to create
// a project in the folder shown.

#include "Model/BrevinTypes.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class TRectangle;
class TFrame_ProjectItem;
class TLSListBox;
class TLsImage;

// One row of the project picker: a project, a folder, or the back row naming a folder.
class TProjectItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 26;

    TProjectItem(const TBrevinMpProjectPtr &AProject, bool AIsBackToParent,
                 QWidget *AOwner = nullptr);

    TBrevinMpProjectPtr Project() const { return FProject; }
    bool IsBackToParent() const { return FIsBackToParent; }
    TFrame_ProjectItem *Render() const { return FRender; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TBrevinMpProjectPtr FProject;
    bool FIsBackToParent;
    TFrame_ProjectItem *FRender;
};

class TFrame_Project : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TProjectProc = std::function<void(const TBrevinMpProjectPtr &AProject)>;
    // The identifier of the folder shown (empty at top level) and its display path.
    using TNewProjectProc = std::function<void(const QString &AParentID, const QString &APath)>;

    // Fills itself from the service client: the folder of the current project is shown.
    explicit TFrame_Project(QWidget *AOwner);
    ~TFrame_Project() override;

    TProc OnClose() const { return FOnClose; }
    void SetOnClose(TProc AValue) { FOnClose = std::move(AValue); }
    TProjectProc OnChangeProject() const { return FOnChangeProject; }
    void SetOnChangeProject(TProjectProc AValue) { FOnChangeProject = std::move(AValue); }
    TNewProjectProc OnNewProject() const { return FOnNewProject; }
    void SetOnNewProject(TNewProjectProc AValue) { FOnNewProject = std::move(AValue); }

    // Shows the folder that holds the client's current project (top level without one).
    void ShowCurrentProjects();
    void ShowTopLevel();
    // Shows the content of AFolder under a back row naming it; null shows the top level.
    void ShowFolder(const TBrevinMpProjectPtr &AFolder);
    void EnterSearch();
    void ExitSearch();
    void DoSearch();

    // The folder shown in Lst_Project (null at top level).
    TBrevinMpProjectPtr CurrentParentProject() const { return FCurrentParentProject; }
    bool Searching() const { return FSearching; }
    // Every project and folder of the team, each folder after its content, folders first.
    const TBrevinMpProjectList &AllProject() const { return FAllProject; }
    const TBrevinMpProjectList &SearchList() const { return FSearchList; }
    // The display path of a new project in AFolder: "../" and the folder names from the top.
    static QString FolderPath(const TBrevinMpProjectPtr &AFolder);

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Background;
    QWidget *Lay_Top;
    TLsImage *Img_Back;
    TLsImage *Img_Search;
    TLsImage *Img_New;
    TRectangle *Rect_Search;
    QLineEdit *Edt_Search;
    QLabel *Lab_SearchPrompt;
    TLsImage *Img_SearchClose;
    TLSListBox *Lst_Project;
    QLabel *Lab_NoProject;
    TLSListBox *Lst_Search;
    QLabel *Lab_NoResult;

protected:
    void Img_BackClick();
    void Img_SearchClick();
    void Img_NewClick();
    void Img_SearchCloseClick();
    void Edt_SearchChangeTracking();
    void Lst_ProjectItemClick(int AIndex);
    void Lst_SearchItemClick(int AIndex);

    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void BuildComponents();
    void InitStringResource();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;
    void BuildAllProject();
    void FillList(TLSListBox *AList, const TBrevinMpProjectPtr &ABackFolder,
                  const TBrevinMpProjectList &AItems);
    void ShowSearchFolder(const TBrevinMpProjectPtr &AFolder);
    void ChooseProject(const TBrevinMpProjectPtr &AProject);
    TProjectItem *Row(TLSListBox *AList, int AIndex) const;

    TProc FOnClose;
    TProjectProc FOnChangeProject;
    TNewProjectProc FOnNewProject;
    TBrevinMpProjectPtr FCurrentParentProject;
    bool FSearching = false;
    TBrevinMpProjectList FAllProject;
    TBrevinMpProjectList FSearchList;
};
