#pragma once

#include "Model/BrevinModel.h"

#include <functional>

// Service call sequences shared by the views (unit Presenter.Common). No state.
class TCommonPresenter
{
public:
    // Loads the user's teams and then the projects of the current team (which the service
    // client chooses while loading the teams), behind the busy indicator. A failure shows the
    // service's message in the error view. ASuccess (when set) runs once both lists are
    // loaded; it does not run when the user has no team.
    static void LoadTeamProject(std::function<void()> ASuccess);

    // Asks the service whether a newer version of the program exists. ASucceed receives the
    // update type and the download address (the service's message for utNone); a failed
    // check arrives as utError with the failure text. No indicator is shown.
    static void CheckPluginUpdate(TPluginUpdateProc ASucceed);

    // The prototype name a preview suggests: its file name, or for a file that was never
    // saved, the catalogue's default name numbered one past the prototypes of the project.
    static QString SuggestedPrototypeName(const TPreviewInfo &APreview);
};
