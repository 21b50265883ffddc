#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Views/Overlays/Frame_Error.h"
#include "Views/Overlays/Frame_Indicator.h"

// The view manager (unit UViewManager): owns the alert surface, the window's whole
// background panel onto which every overlay is laid, and the two overlays of its own: the
// busy indicator and the error view. At most one of each exists at a time.
//
// Busy discipline of the views: ShowIndicator just before a service call, HideIndicator in
// both continuations, then ShowError(message) on a failure. ShowError does not hide the
// indicator.
class TViewManager : public QObject
{
    Q_OBJECT
public:
    explicit TViewManager(QObject *AParent = nullptr);
    ~TViewManager() override;

    // The alert surface; the main window sets it once, before any view is shown. Without
    // one the overlays cannot be shown (logged, and nothing appears).
    QWidget *AlertParent() const { return FAlertParent; }
    void SetAlertParent(QWidget *Value) { FAlertParent = Value; }

    // Creates the busy indicator over the whole alert surface when there is none; in every
    // case brings it to the front.
    void ShowIndicator();
    // Destroys the busy indicator, however many ShowIndicator calls came before.
    void HideIndicator();
    // Replaces any error view by a new one over the whole alert surface, showing AMessage.
    // Its OK link and close image destroy it (10 ms after the click).
    void ShowError(const QString &AMessage);

    // Puts an overlay of the caller's onto the alert surface, filling it and in front. False
    // (and the view left as it is) when there is no alert surface.
    bool PlaceOverlay(QWidget *AView);
    // True while any overlay placed on the alert surface is showing (a picker, a dialog, a
    // panel, the busy indicator, the error view), whichever view opened it.
    bool HasOpenOverlay() const;

    // Loads the language ALangKey (the language manager's SwitchLanguage, which also stores
    // the choice) and lets every open window and view show its texts in it at once. False,
    // with the texts left as they are, when it cannot be loaded.
    static bool SwitchLanguage(const QString &ALangKey);
    // Sends a language change to every window, which passes it on to each of its widgets.
    static void RetranslateViews();

    TFrame_Indicator *Indicator() const { return FIndicator; }
    TFrame_Error *ErrorView() const { return FErrorView; }

private:
    QPointer<QWidget> FAlertParent;
    QPointer<TFrame_Indicator> FIndicator;
    QPointer<TFrame_Error> FErrorView;
};

// The process's view manager, created on first use (user-interface thread).
TViewManager *GetViewManager();
// Frees the view manager and the overlays it shows (tests; the process keeps it otherwise).
void FinalizeViewManager();
