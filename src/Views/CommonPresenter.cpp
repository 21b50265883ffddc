/*
 * Runs service sequences shared by the views: teams and then projects loaded behind the busy
 * indicator, the update check with failures folded into utError, and the name a preview suggests.
 * Each call reaches the model and views through GetBrevinModel and GetViewManager.
 */
#include "Views/CommonPresenter.h"

#include "Language/MessageID.h"
#include "Views/Window/ViewManager.h"

void TCommonPresenter::LoadTeamProject(std::function<void()> ASuccess)
{
    TViewManager *views = GetViewManager();
    TBrevinModel *model = GetBrevinModel();
    // Shared by both loads; the indicator is hidden before the error is shown, so a failure at
    // either step does not leave it spinning.
    const auto fail = [](const QString &AMessage) {
        GetViewManager()->HideIndicator();
        GetViewManager()->ShowError(AMessage);
    };

    views->ShowIndicator();
    model->LoadTeams(
        [ASuccess, fail](const QList<TTeam> &) {
            TBrevinModel *model = GetBrevinModel();
            // With no team the indicator is hidden and ASuccess is skipped, as no project list can
            // be loaded.
            if (model->TeamList().isEmpty()) {
                GetViewManager()->HideIndicator();
                return;
            }
            model->LoadProjects(
                model->CurrentTeam().ID,
                [ASuccess](const TBrevinMpProjectList &) {
                    GetViewManager()->HideIndicator();
                    if (ASuccess)
                        ASuccess();
                },
                fail);
        },
        fail);
}

void TCommonPresenter::CheckPluginUpdate(TPluginUpdateProc ASucceed)
{
    GetBrevinModel()->CheckPluginUpdate(
        [ASucceed](TPluginUpdateType AType, const QString &AText) {
            if (ASucceed)
                ASucceed(AType, AText);
        },
        [ASucceed](const QString &AMessage) {
            if (ASucceed)
                ASucceed(utError, AMessage);
        });
}

QString TCommonPresenter::SuggestedPrototypeName(const TPreviewInfo &APreview)
{
    if (!APreview.IsDefaultName)
        return APreview.FileName;
    // Every "%d" in the catalogue text is replaced; with three prototypes already loaded it
    // becomes "4".
    return QString(MessageStrings[msgDefaultPrototypeName])
        .replace(QLatin1String("%d"),
                 QString::number(GetBrevinModel()->PrototypeList().size() + 1));
}
