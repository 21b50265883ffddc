/*
 * Places a fixed-size team list centred on a full-size dimming rectangle, and fills the list from
 * the model's teams with the current team marked. A row click reaches TTeamListItem::RowClicked,
 * which calls TeamSelect. TeamSelect and a click on the mask then call OnSelectTeamProc or
 * OnCloseProc after ActionDelay.
 */
#include "Views/Pickers/Frame_SelectTeam.h"

#include "Corvane/SystemUtils.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace
{
constexpr int ActionDelay = 10; // ms before a choice of the picker takes effect
} // namespace

// ---- TTeamListItem --------------------------------------------------------------------------

TTeamListItem::TTeamListItem(const TTeam &ATeam, bool AIsSelected, QWidget *AOwner)
    : TPickerRow(ATeam.Name, AIsSelected, AOwner), FTeamInfo(ATeam)
{
}

void TTeamListItem::RowClicked()
{
    // A copy: the callback may destroy the row.
    const TSelectProc proc = FOnSelect;
    if (proc)
        proc(FTeamInfo);
}

// ---- TFrame_SelectTeam ----------------------------------------------------------------------

TFrame_SelectTeam::TFrame_SelectTeam(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_SelectTeam"));
    // Created before the list, so the list stacks above the mask.
    Rect_Mask = NewDialogRect(DialogLook::MaskColor, this);
    Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
    Lst_Team = new TLSListBox(this);
    Lst_Team->setObjectName(QStringLiteral("Lst_Team"));
    Lst_Team->setFixedSize(ListSize);
    StyleDialogList(Lst_Team, false, ListIndent);
    connect(Rect_Mask, &TRectangle::Clicked, this, &TFrame_SelectTeam::Rect_MaskClick);
    ShowChangeTeam();
}

void TFrame_SelectTeam::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    // Centres the list: a 600×500 frame puts it at (176, 120).
    Lst_Team->move((width() - ListSize.width()) / 2, (height() - ListSize.height()) / 2);
}

void TFrame_SelectTeam::ShowChangeTeam()
{
    TBrevinModel *model = GetBrevinModel();
    const QList<TTeam> &teams = model->TeamList();
    // The current team is matched by ID alone.
    const QString currentID = model->CurrentTeam().ID;
    Lst_Team->BeginUpdate();
    Lst_Team->Clear();
    for (const TTeam &team : teams) {
        auto *row = new TTeamListItem(team, team.ID == currentID);
        row->SetOnSelect([this](const TTeam &ATeam) { TeamSelect(ATeam); });
        // With 9 or more teams, every row gets the extra RowMargin.
        if (teams.size() >= ManyTeams)
            row->SetLeftMargin(RowMargin);
        Lst_Team->AddItem(row);
    }
    Lst_Team->EndUpdate();
}

TTeamListItem *TFrame_SelectTeam::Row(int AIndex) const
{
    return qobject_cast<TTeamListItem *>(Lst_Team->ItemWidget(AIndex));
}

void TFrame_SelectTeam::TeamSelect(const TTeam &ATeam)
{
    // A copy, so the lambda holds its own value and not a reference into the row that sent it.
    const TTeam team = ATeam;
    CallByTimeOut(
        ActionDelay,
        [this, team] {
            if (FOnSelectTeamProc)
                FOnSelectTeamProc(team);
        },
        this);
}

void TFrame_SelectTeam::Rect_MaskClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            if (FOnCloseProc)
                FOnCloseProc();
        },
        this);
}
