/*
 * Builds a frameless popup whose shadowed white card holds one clickable row per language, and
 * rebuilds those rows on every Popup call. Popup deletes the old rows and creates one row per list
 * item, storing the item's key in a dynamic property. It then places the popup so the card's
 * top-right corner meets the given point. The menu filters its own rows' events to paint a hover
 * fill. A row's click goes through Choose, which hides the menu before passing the row's key to
 * the stored callback, and Entry and EntryLabel find rows by that same property.
 */
#include "Views/Main/LanguageMenu.h"

#include "Views/Controls/Rectangle.h"
#include "Views/Main/MainLook.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr int Margin = 6;  // room for the card's shadow, as in the settings menu
constexpr int Padding = 4; // above the first and below the last entry
// Fill of a row under the mouse; the same value as MainLook::BoxColor.
constexpr QRgb Hover = 0xFFF2F2F2;
// Name of the dynamic property in which each row keeps its language key; Entry matches rows on it.
const char *const KeyProperty = "LangKey";
} // namespace

// Qt::Popup makes this a top-level window that Qt closes on a click outside it; the window's own
// shadow is turned off because the card draws one.
TLanguageMenu::TLanguageMenu(QWidget *AOwner)
    : QWidget(AOwner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("Pop_Language"));
    // The Margin strip around the card stays see-through, so only the card and its shadow show.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);

    FCard = new TRectangle(Qt::white, this, 4);
    FCard->setObjectName(QStringLiteral("Rect_LanguageMenu"));
    FCard->SetCatchClicks(true);
    auto *shadow = new QGraphicsDropShadowEffect(FCard);
    shadow->setOffset(0, 1);
    // The blur is 2 × Margin = 12 px, which is why the outer layout keeps a 6 px margin around the
    // card.
    shadow->setBlurRadius(Margin * 2);
    shadow->setColor(QColor(0, 0, 0, 50));
    FCard->setGraphicsEffect(shadow);
    layout->addWidget(FCard);
    // Popup reads this layout back through FCard->layout() and casts it, so it has to stay a
    // QVBoxLayout.
    auto *entries = new QVBoxLayout(FCard);
    entries->setContentsMargins(0, Padding, 0, Padding);
    entries->setSpacing(0);
    hide();
}

void TLanguageMenu::Popup(const TVarnLanguageList &ALanguages, const QString &ACurrentKey,
                          const QPoint &ATopRight)
{
    // Rows from the previous call are deleted first, so repeated Popup calls never pile up
    // entries; a deleted widget also leaves the card's layout.
    qDeleteAll(FEntries);
    FEntries.clear();
    auto *entries = static_cast<QVBoxLayout *>(FCard->layout());
    for (const TVarnLanguageID &language : ALanguages) {
        auto *entry = new TRectangle(Qt::white, FCard);
        entry->setObjectName(QStringLiteral("Rect_Language_") + language.LangKey);
        entry->setProperty(KeyProperty, language.LangKey);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setMinimumWidth(MinimumWidth);
        entry->setFixedHeight(EntryHeight);
        // The menu watches each row for Enter, Leave and Hide to switch its fill; see eventFilter.
        entry->installEventFilter(this);
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(14, 0, 14, 0);
        const bool current = language.LangKey == ACurrentKey;
        // A list entry without a name of its own shows its key.
        const QString name =
            language.LangDisplay.isEmpty() ? language.LangKey : language.LangDisplay;
        QLabel *label = NewMainLabel(QStringLiteral("Lab_Language_") + language.LangKey, 13,
                                     current ? MainLook::Accent : MainLook::TextDark, entry);
        label->setText(name);
        // Mouse events pass through the label, so the row under it still gets the hover and the
        // click.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1);
        entries->addWidget(entry);
        // The key is captured by value, so the slot does not depend on ALanguages after Popup
        // returns.
        connect(entry, &TRectangle::Clicked, this, [this, key = language.LangKey] { Choose(key); });
        FEntries.append(entry);
    }
    // Example: fitted width 140, right margin 6 and ATopRight.x 500 give x = 366. The widget's
    // right edge is then 506 and the card's is 500. The y shift by the top margin likewise puts
    // the card's top at ATopRight.y.
    adjustSize();
    const QMargins inner = layout()->contentsMargins();
    move(ATopRight.x() - width() + inner.right(), ATopRight.y() - inner.top());
    show();
    raise();
}

TRectangle *TLanguageMenu::Entry(const QString &ALangKey) const
{
    // Linear search; if two rows share a key, the first one wins.
    for (TRectangle *entry : FEntries) {
        if (entry->property(KeyProperty).toString() == ALangKey)
            return entry;
    }
    return nullptr;
}

QLabel *TLanguageMenu::EntryLabel(const QString &ALangKey) const
{
    TRectangle *entry = Entry(ALangKey);
    // A row holds exactly one QLabel, the one made in Popup, so findChild returns that label.
    return entry ? entry->findChild<QLabel *>() : nullptr;
}

bool TLanguageMenu::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (auto *entry = qobject_cast<TRectangle *>(AWatched)) {
        // Hide also restores white, so a row hidden while under the mouse does not keep the hover
        // fill.
        if (AEvent->type() == QEvent::Enter)
            entry->SetFill(QColor::fromRgba(Hover));
        else if (AEvent->type() == QEvent::Leave || AEvent->type() == QEvent::Hide)
            entry->SetFill(Qt::white);
    }
    // No event is consumed; each one still reaches the row.
    return QWidget::eventFilter(AWatched, AEvent);
}

void TLanguageMenu::Choose(const QString &ALangKey)
{
    // Choose hides the menu first and works on a copy of the callback. The callback may therefore
    // replace FOnChoose or delete the menu without the running function being destroyed.
    hide();
    const TChooseProc proc = FOnChoose;
    if (proc)
        proc(ALangKey);
}
