#pragma once
// The language menu of the main view's settings: a popup listing the languages that can be
// chosen, each under its own name, the current one marked. Choosing one closes the menu and
// reports the language's key.

#include "Language/LanguageTypes.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class TRectangle;

class TLanguageMenu : public QWidget
{
    Q_OBJECT
public:
    using TChooseProc = std::function<void(const QString &ALangKey)>;

    static constexpr int EntryHeight = 30;
    static constexpr int MinimumWidth = 128;

    explicit TLanguageMenu(QWidget *AOwner);

    // Lists ALanguages, marks the one with ACurrentKey and shows the menu with its card's
    // top-right corner at ATopRight (global coordinates).
    void Popup(const TVarnLanguageList &ALanguages, const QString &ACurrentKey,
               const QPoint &ATopRight);

    // The entry of a language (null when it is not listed).
    TRectangle *Entry(const QString &ALangKey) const;
    QLabel *EntryLabel(const QString &ALangKey) const;

    // Raised with the chosen language's key, after the menu has closed.
    void SetOnChoose(TChooseProc AValue) { FOnChoose = std::move(AValue); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TChooseProc FOnChoose;
    void Choose(const QString &ALangKey);

    TRectangle *FCard;
    QList<TRectangle *> FEntries;
};
