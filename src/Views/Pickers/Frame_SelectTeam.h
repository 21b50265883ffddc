#pragma once

// The team picker: a dimmed layer with the list of the user's teams, the current one marked.

#include "Model/BrevinTypes.h"
#include "Views/Pickers/PickerRow.h"

#include <QWidget>

#include <functional>

class TLSListBox;
class TRectangle;

// One row of the team picker: the team's name; grey while the mouse is over it, or for good
// when the row is the current team.
class TTeamListItem : public TPickerRow
{
    Q_OBJECT
public:
    using TSelectProc = std::function<void(const TTeam &ATeam)>;

    TTeamListItem(const TTeam &ATeam, bool AIsSelected, QWidget *AOwner = nullptr);

    TTeam TeamInfo() const { return FTeamInfo; }
    TSelectProc OnSelect() const { return FOnSelect; }
    void SetOnSelect(TSelectProc AValue) { FOnSelect = std::move(AValue); }

protected:
    void RowClicked() override;

private:
    TTeam FTeamInfo;
    TSelectProc FOnSelect;
};

class TFrame_SelectTeam : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TTeamProc = std::function<void(const TTeam &ATeam)>;

    static constexpr QSize ListSize{248, 260};
    // Indentation of the list's rows.
    static constexpr int ListIndent = 20;
    // From this many teams on, every row is moved right by RowMargin.
    static constexpr int ManyTeams = 9;
    static constexpr int RowMargin = 10;

    // Fills itself from the service client's teams.
    explicit TFrame_SelectTeam(QWidget *AOwner);

    TTeamProc OnSelectTeamProc() const { return FOnSelectTeamProc; }
    void SetOnSelectTeamProc(TTeamProc AValue) { FOnSelectTeamProc = std::move(AValue); }
    TProc OnCloseProc() const { return FOnCloseProc; }
    void SetOnCloseProc(TProc AValue) { FOnCloseProc = std::move(AValue); }

    // Refills the list from the client's teams.
    void ShowChangeTeam();
    // The row of AIndex (null when out of range).
    TTeamListItem *Row(int AIndex) const;

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TLSListBox *Lst_Team;

protected:
    void Rect_MaskClick();
    void TeamSelect(const TTeam &ATeam);

    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TTeamProc FOnSelectTeamProc;
    TProc FOnCloseProc;
};
