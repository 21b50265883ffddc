#pragma once

// The team picker: a dimmed layer with the list of the user's teams, the current one marked.

#include "Model/UBrevinTypes.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;
class TRectangle;
class TLSListBox;

// One row of the team picker: the team's name on a white background that turns grey while
// the mouse is over it, or stays grey when the row is the current team.
class TTeamListItem : public QWidget
{
    Q_OBJECT
public:
    using TSelectProc = std::function<void(const TTeam &ATeam)>;

    static constexpr int RowHeight = 30;
    static constexpr QRgb NormalColor = 0xFFFFFFFF;
    static constexpr QRgb SelectedColor = 0xFFF2F2F2;
    static constexpr QRgb LabelColor = 0xFF666666;
    // The style name of the rows.
    static constexpr const char *StyleName = "lixboxitemstyle";

    TTeamListItem(const TTeam &ATeam, bool AIsSelected, QWidget *AOwner = nullptr);

    TTeam TeamInfo() const { return FTeamInfo; }
    bool IsSelected() const { return FIsSelected; }
    TSelectProc OnSelect() const { return FOnSelect; }
    void SetOnSelect(TSelectProc AValue) { FOnSelect = std::move(AValue); }
    // Space left free on the left of the row.
    int LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(int AValue);

    TRectangle *Background() const { return FBackground; }
    QLabel *Label() const { return FLabel; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void BackgroundClick();

    TTeam FTeamInfo;
    TRectangle *FBackground;
    QLabel *FLabel;
    bool FIsSelected;
    QVariantAnimation *FColorAni = nullptr; // only on rows that are not selected
    TSelectProc FOnSelect;
    int FLeftMargin = 0;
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
