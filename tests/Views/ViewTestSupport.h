#pragma once

// Shared by the widget tests of the views: the program's one service client pointed at a
// brevin-standin of the test, the main window as the alert surface, clicks, and review
// pictures under <build>/review/.

#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Overlays/Frame_Error.h"
#include "Views/WidgetClicks.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/ViewManager.h"
#include "support/StandinServer.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QtTest>

namespace ViewTest
{

using namespace WidgetClicks;

// Loads the built-in catalogue once.
inline bool LoadTexts()
{
    InitLanguageModule();
    return GetLanguageManager()->LoadDefaultLanguage();
}

// Points the service client at the stand-in and signs it in as AEmail.
inline void UseStandin(StandinServer &AStandin, const QString &AEmail = StandinServer::demoEmail())
{
    GetBrevinModel()->InitServiceURLs(AStandin.baseUrl());
    GetBrevinModel()->SetToken(AStandin.issueToken(AEmail));
}

// Runs one service operation of the client and waits for its outcome; false on failure.
template <typename TStart> bool Await(TStart AStart)
{
    int done = 0;
    bool ok = false;
    AStart(
        [&] {
            ok = true;
            ++done;
        },
        [&] { ++done; });
    return QTest::qWaitFor([&] { return done > 0; }, 10000) && ok;
}

inline bool LoadTeams()
{
    return Await([](auto AOk, auto AFail) {
        GetBrevinModel()->LoadTeams([AOk](const QList<TTeam> &) { AOk(); },
                                    [AFail](const QString &) { AFail(); });
    });
}

inline bool LoadProjects(const QString &ATeamID)
{
    return Await([&](auto AOk, auto AFail) {
        GetBrevinModel()->LoadProjects(
            ATeamID, [AOk](const TBrevinMpProjectList &) { AOk(); },
            [AFail](const QString &) { AFail(); });
    });
}

inline bool LoadPrototypes(const QString &AProjectID)
{
    return Await([&](auto AOk, auto AFail) {
        GetBrevinModel()->LoadPrototypes(
            AProjectID, [AOk](const TBrevinPrototypeList &) { AOk(); },
            [AFail](const QString &) { AFail(); });
    });
}

// Writes a picture of the whole window to <build>/review/<AName>.png.
inline bool SaveReview(QWidget *AWindow, const QString &AName)
{
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/review");
    QDir().mkpath(dir);
    const QImage image = AWindow->grab().toImage();
    return image.save(dir + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

// The error view's message, or an empty text when none is shown.
inline QString ShownError()
{
    TFrame_Error *error = GetViewManager()->ErrorView();
    return error ? error->ErrorMessage() : QString();
}

// True while the busy indicator is up.
inline bool IndicatorShown()
{
    return GetViewManager()->Indicator() != nullptr;
}

} // namespace ViewTest
