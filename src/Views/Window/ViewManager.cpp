/*
 * Manages the overlays laid over the alert surface and the language switch of the open windows.
 * The indicator and error view are held through QPointer, so a field becomes null as soon as its
 * widget is deleted elsewhere. Every widget that PlaceOverlay puts on the surface carries a
 * dynamic property, which lets HasOpenOverlay tell overlays apart from other children of the
 * surface. One process-wide instance lives behind a function-local static pointer. GetViewManager
 * creates it lazily, and FinalizeViewManager deletes it and resets the pointer, so a later
 * GetViewManager starts afresh.
 */
#include "Views/Window/ViewManager.h"

#include "Corvane/Logger.h"
#include "Language/LanguageManager.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Overlays/Frame_Error.h"
#include "Views/Overlays/Frame_Indicator.h"

#include <QApplication>
#include <QEvent>

namespace
{
// Marks the widgets that PlaceOverlay has put onto the alert surface.
constexpr char OverlayProperty[] = "BrevinOverlay";
} // namespace

TViewManager::TViewManager(QObject *AParent) : QObject(AParent) {}

bool TViewManager::SwitchLanguage(const QString &ALangKey)
{
    if (!GetLanguageManager()->SwitchLanguage(ALangKey))
        return false;
    RetranslateViews();
    return true;
}

void TViewManager::RetranslateViews()
{
    // QWidget passes a language change on to all its children; popups and other windows are
    // top-level widgets of their own and get it here as well.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // A fresh stack event per window; sendEvent delivers it synchronously and does not take
        // ownership.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

TViewManager::~TViewManager()
{
    // Deleting through data() is harmless when the overlay is already gone, since deleting a null
    // pointer does nothing.
    delete FIndicator.data();
    delete FErrorView.data();
}

bool TViewManager::PlaceOverlay(QWidget *AView)
{
    if (!AView)
        return false;
    if (!FAlertParent) {
        TLogger::GetInstance()->Error(
            QStringLiteral("TViewManager.PlaceOverlay no alert surface for ") +
            AView->objectName());
        return false;
    }
    // Reparenting is skipped when the parent is already right, because QWidget::setParent hides
    // the widget.
    if (AView->parentWidget() != FAlertParent)
        AView->setParent(FAlertParent);
    AView->setProperty(OverlayProperty, true);
    AlignClient(AView);
    AView->show();
    AView->raise();
    return true;
}

bool TViewManager::HasOpenOverlay() const
{
    if (!FAlertParent)
        return false;
    // Only direct children are checked, and isHidden is true only for explicitly hidden widgets.
    // An overlay therefore still counts as open while the surface itself is not visible.
    const QList<QWidget *> children =
        FAlertParent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children)
        if (!child->isHidden() && child->property(OverlayProperty).toBool())
            return true;
    return false;
}

void TViewManager::ShowIndicator()
{
    if (!FIndicator) {
        if (!FAlertParent) {
            TLogger::GetInstance()->Error(
                QStringLiteral("TViewManager.ShowIndicator no alert surface"));
            return;
        }
        FIndicator = new TFrame_Indicator(FAlertParent);
    }
    // An existing indicator is only raised again; no count is kept, which is why one HideIndicator
    // removes it.
    PlaceOverlay(FIndicator);
}

void TViewManager::HideIndicator()
{
    delete FIndicator.data();
}

void TViewManager::ShowError(const QString &AMessage)
{
    // The old error view goes before the alert-surface check, so even a failed call leaves no
    // stale message showing.
    delete FErrorView.data();
    if (!FAlertParent) {
        TLogger::GetInstance()->Error(QStringLiteral("TViewManager.ShowError no alert surface: ") +
                                      AMessage);
        return;
    }
    auto *view = new TFrame_Error(FAlertParent);
    FErrorView = view;
    PlaceOverlay(view);
    view->SetErrorMessage(AMessage);
    // The guard nulls itself if the view is deleted first, by a later ShowError or the destructor.
    // The close callback then deletes nothing. The comparison clears FErrorView only when it still
    // points at this view, never at a newer one.
    QPointer<TFrame_Error> guard(view);
    view->SetOnCloseProc([this, guard] {
        if (FErrorView == guard)
            FErrorView = nullptr;
        delete guard.data();
    });
}

namespace
{
TViewManager *&ViewManagerInstance()
{
    static TViewManager *instance = nullptr;
    return instance;
}
} // namespace

TViewManager *GetViewManager()
{
    TViewManager *&instance = ViewManagerInstance();
    if (!instance)
        instance = new TViewManager();
    return instance;
}

void FinalizeViewManager()
{
    TViewManager *&instance = ViewManagerInstance();
    delete instance;
    instance = nullptr;
}
