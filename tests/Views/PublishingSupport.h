#pragma once

// Shared by the tests of the main publishing view and of the main window: clicks, a synthetic
// preview site served by the preview stand-in, and waiting for the busy indicator.

#include "Views/WidgetClicks.h"
#include "Views/Window/ViewManager.h"
#include "support/PreviewServer.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QtTest>

namespace PublishingSupport
{

using namespace WidgetClicks;

inline bool IndicatorShown()
{
    return GetViewManager()->Indicator() != nullptr;
}

// Waits until the busy indicator has gone (every service call of the step has answered).
inline bool WaitIdle(int ATimeout = 60000)
{
    return QTest::qWaitFor([] { return !IndicatorShown(); }, ATimeout);
}

// Waits until the busy indicator has stayed away for AQuietMs: steps that chain service
// calls may show it again right after hiding it.
inline bool WaitSettled(int AQuietMs = 300, int ATimeout = 60000)
{
    QElapsedTimer quiet;
    quiet.start();
    return QTest::qWaitFor(
        [&] {
            if (IndicatorShown())
                quiet.restart();
            return quiet.elapsed() >= AQuietMs;
        },
        ATimeout);
}

inline QString ShownError()
{
    TFrame_Error *error = GetViewManager()->ErrorView();
    return error ? error->ErrorMessage() : QString();
}

// A synthetic preview site of APages pages, served by brevin-preview on a free port.
class TPreviewSite
{
public:
    bool Start(int APages = 4, int ASeed = 7, const QStringList &AServerArguments = {})
    {
        QString error;
        if (!FDir.isValid() || !GenerateSite(FDir.path() + QStringLiteral("/site"), APages, ASeed,
                                             {}, nullptr, &error)) {
            FError = error.isEmpty() ? QStringLiteral("no temporary folder") : error;
            return false;
        }
        if (!FServer.start(FDir.path() + QStringLiteral("/site"), AServerArguments)) {
            FError = FServer.errorString();
            return false;
        }
        return true;
    }
    PreviewServer &Server() { return FServer; }
    int Port() const { return FServer.port(); }
    QString Folder() const { return FDir.path() + QStringLiteral("/site"); }
    QString ErrorString() const { return FError; }

private:
    QTemporaryDir FDir;
    PreviewServer FServer;
    QString FError;
};

} // namespace PublishingSupport
