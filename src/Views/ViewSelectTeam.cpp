/*
 * Shows a picker of the model's teams on a full-frame mask, with the list box centred at a fixed
 * size. ShowChangeTeam rebuilds one TTeamListItem per team and marks the row whose ID matches the
 * model's current team. A click on a row goes through its FOnSelect to TeamSelect. A click on the
 * mask goes to Rect_MaskClick. Each of the two calls its frame callback only after ActionDelay
 * through CallByTimeOut, reading the callback when the timer fires.
 */
#include "Views/ViewSelectTeam.h"

#include "Corvane/SystemUtils.h"
#include "Model/ModelBrevin.h"
#include "Views/DialogParts.h"
#include "Views/LSControls.h"
#include "Views/LsImage.h"
#include "Views/UViewShapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>

namespace
{
constexpr int ActionDelay = 10;   // ms before a choice of the picker takes effect
constexpr int HoverDuration = 10; // ms of the row's colour change
} // namespace

// ---- TTeamListItem --------------------------------------------------------------------------

TTeamListItem::TTeamListItem(const TTeam &ATeam, bool AIsSelected, QWidget *AOwner)
    : QWidget(AOwner), FTeamInfo(ATeam), FIsSelected(AIsSelected)
{
    setObjectName(QLatin1String(StyleName));
    setFixedHeight(RowHeight);
    FBackground = NewDialogRect(AIsSelected ? SelectedColor : NormalColor, this);
    FBackground->setObjectName(QStringLiteral("Background"));
    FBackground->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(FBackground);
    layout->setContentsMargins(10, 5, 10, 5);
    FLabel = NewDialogLabel(ATeam.Name, 13, LabelColor, FBackground);
    FLabel->setObjectName(QStringLiteral("Label"));
    // PlainText makes a team name that looks like markup show as written.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setWordWrap(false);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(FLabel);

    // Only unselected rows animate; the current team's row keeps SelectedColor.
    if (!AIsSelected) {
        FColorAni = new QVariantAnimation(this);
        FColorAni->setStartValue(QColor::fromRgba(NormalColor));
        FColorAni->setEndValue(QColor::fromRgba(SelectedColor));
        FColorAni->setDuration(HoverDuration);
        connect(FColorAni, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &AValue) { FBackground->SetFill(AValue.value<QColor>()); });
    }
    connect(FBackground, &TRectangle::Clicked, this, &TTeamListItem::BackgroundClick);
}

QSize TTeamListItem::sizeHint() const
{
    return QSize(100, RowHeight);
}

void TTeamListItem::SetLeftMargin(int AValue)
{
    FLeftMargin = AValue;
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TTeamListItem::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TTeamListItem::enterEvent(QEnterEvent *AEvent)
{
    QWidget::enterEvent(AEvent);
    if (FColorAni) {
        FColorAni->setDirection(QAbstractAnimation::Forward);
        FColorAni->start();
    }
}

void TTeamListItem::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (FColorAni) {
        FColorAni->setDirection(QAbstractAnimation::Backward);
        FColorAni->start();
    }
}

void TTeamListItem::BackgroundClick()
{
    // With no handler set, a click does nothing.
    if (FOnSelect)
        FOnSelect(FTeamInfo);
}

// ---- TFrame_SelectTeam ----------------------------------------------------------------------

TFrame_SelectTeam::TFrame_SelectTeam(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_SelectTeam"));
    // The mask is resized to the whole frame in resizeEvent, so a click anywhere outside the list
    // lands on it and closes the picker.
    Rect_Mask = NewDialogRect(DialogLook::MaskColor, this);
    Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
    Lst_Team = new TLSListBox(this);
    Lst_Team->setObjectName(QStringLiteral("Lst_Team"));
    Lst_Team->setFixedSize(ListSize);
    StyleDialogList(Lst_Team, false, ListIndent);
    connect(Rect_Mask, &TRectangle::Clicked, this, &TFrame_SelectTeam::Rect_MaskClick);
    // The list is filled as soon as the frame is built; a later ShowChangeTeam clears it and fills
    // it again.
    ShowChangeTeam();
}

void TFrame_SelectTeam::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    // With ListSize 248×260 in a 648×460 frame, the list lands at (200, 100).
    Lst_Team->move((width() - ListSize.width()) / 2, (height() - ListSize.height()) / 2);
}

void TFrame_SelectTeam::ShowChangeTeam()
{
    TBrevinModel *model = GetBrevinModel();
    const QList<TTeam> &teams = model->TeamList();
    // The ID is copied once; an empty team list leaves the list box empty.
    const QString currentID = model->CurrentTeam().ID;
    Lst_Team->BeginUpdate();
    Lst_Team->Clear();
    for (const TTeam &team : teams) {
        auto *row = new TTeamListItem(team, team.ID == currentID);
        row->SetOnSelect([this](const TTeam &ATeam) { TeamSelect(ATeam); });
        // With ManyTeams 9, a list of 9 teams shifts every row right by 10 pixels, and a list of 8
        // shifts none.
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
    // A copy is captured because ATeam refers into a row that may be gone when the timer fires.
    const TTeam team = ATeam;
    CallByTimeOut(
        ActionDelay,
        [this, team] {
            // The callback is read when the timer fires, so one that was set or cleared during the
            // delay is the one that counts.
            if (FOnSelectTeamProc)
                FOnSelectTeamProc(team);
        },
        this);
}

void TFrame_SelectTeam::Rect_MaskClick()
{
    // Closing waits the same ActionDelay as a choice.
    CallByTimeOut(
        ActionDelay,
        [this] {
            if (FOnCloseProc)
                FOnCloseProc();
        },
        this);
}
