// The views' own controls (link label, hover image, list box) and the hint manager: its
// timing, placement rules and registrations.
#include "Language/MessageID.h"
#include "Views/Controls/HintManager.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/OverlayHolder.h"
#include "Views/ViewTestHelpers.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace
{

// Sends a synthetic enter event at the widget's centre, with local, window and global positions,
// so hover handling runs without moving the real cursor.
void Enter(QWidget *AWidget)
{
    const QPointF local(AWidget->width() / 2.0, AWidget->height() / 2.0);
    QEnterEvent event(local, AWidget->mapTo(AWidget->window(), local), AWidget->mapToGlobal(local));
    QApplication::sendEvent(AWidget, &event);
}

// A plain Leave event carries no position; it undoes what Enter set.
void Leave(QWidget *AWidget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(AWidget, &event);
}

// Gives the widget's rectangle in its top-level window's coordinates, the frame the callout is
// placed in since its parent is the host.
QRect InForm(const QWidget *AWidget)
{
    return QRect(AWidget->mapTo(AWidget->window(), QPoint(0, 0)), AWidget->size());
}

// A form of 304 by 404 (the main window's size) with a white background.
class THost : public QWidget
{
public:
    THost()
    {
        resize(304, 404);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
};

} // namespace

// FHints is created fresh in init and deleted in cleanup, so registrations and times set by one
// test never reach another.
class TestControls : public QObject
{
    Q_OBJECT

    THintManager *FHints = nullptr;

private slots:
    void initTestCase()
    {
        // The message catalogue is loaded once for all tests; hintTiming reads MessageStrings from
        // it.
        QVERIFY(ViewHelpers::LoadCatalogue());
        InitViewImages();
    }

    void init() { FHints = new THintManager(); }
    void cleanup()
    {
        delete FHints;
        FHints = nullptr;
    }

    // ---- TLslabel -------------------------------------------------------------------------

    void linkLook_data()
    {
        QTest::addColumn<bool>("isLink");
        QTest::addColumn<bool>("underLine");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("showLinkColor");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("expectUnderline");
        QTest::addColumn<bool>("expectLinkColor");

        // In every row a non-link changes nothing; for a link, colour follows only hover and
        // showLinkColor, while underline needs underLine and either hover or always, e.g. "link,
        // always underlined" is underlined at rest yet keeps the normal colour.
        QTest::newRow("plain label, hovered")
            << false << true << true << true << true << false << false;
        QTest::newRow("link, not hovered")
            << true << true << false << true << false << false << false;
        QTest::newRow("link, hovered") << true << true << false << true << true << true << true;
        QTest::newRow("link, always underlined")
            << true << true << true << true << false << true << false;
        QTest::newRow("link, no underline")
            << true << false << true << true << true << false << true;
        QTest::newRow("link, no link colour")
            << true << true << false << false << true << true << false;
    }

    void linkLook()
    {
        QFETCH(bool, isLink);
        QFETCH(bool, underLine);
        QFETCH(bool, always);
        QFETCH(bool, showLinkColor);
        QFETCH(bool, hovered);
        QFETCH(bool, expectUnderline);
        QFETCH(bool, expectLinkColor);

        THost host;
        auto *label = new TLslabel(QStringLiteral("链接"), &host);
        const QColor normal = label->FontNormalColor();
        // The default link colour is checked before any setter runs.
        QCOMPARE(label->LinkColor(), QColor::fromRgba(0xFFEB6840));
        label->SetIsLink(isLink);
        label->SetIsUnderLine(underLine);
        label->SetIsUnderLineAlways(always);
        label->SetIsShowLinkColor(showLinkColor);
        host.show();
        // Non-hovered rows check the resting look, since no enter event is sent.
        if (hovered)
            Enter(label);

        QCOMPARE(label->font().underline(), expectUnderline);
        QCOMPARE(label->TextColor(), expectLinkColor ? label->LinkColor() : normal);
        // The pointing hand appears only over a hovered link.
        QCOMPARE(label->cursor().shape(),
                 isLink && hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);

        // Leaving always restores the normal look.
        Leave(label);
        // After leaving, underline remains only when all three of isLink, always and underLine
        // hold, e.g. "link, no underline" has always set but stays plain.
        QCOMPARE(label->font().underline(), isLink && always && underLine);
        QCOMPARE(label->TextColor(), normal);
    }

    // The login view's link settings: pink under the mouse, never underlined; a new normal
    // colour applies at once, a new link colour on the next hover; a click raises Clicked.
    void loginLinkSettings()
    {
        THost host;
        auto *label = new TLslabel(QStringLiteral("立即注册"), &host);
        label->SetIsLink(true);
        label->SetIsUnderLine(false);
        label->SetLinkColor(QColor::fromRgba(0xFFFE4066));
        label->SetFontNormalColor(QColor::fromRgba(0xFFAAAAAA));
        QCOMPARE(label->TextColor(), QColor::fromRgba(0xFFAAAAAA));
        host.show();
        // Waiting for exposure makes the later clicks reach a shown widget.
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        Enter(label);
        QCOMPARE(label->TextColor(), QColor::fromRgba(0xFFFE4066));
        QVERIFY(!label->font().underline());
        label->SetLinkColor(Qt::blue);
        // A new link colour set during hover does not touch the colour already shown.
        QCOMPARE(label->TextColor(), QColor::fromRgba(0xFFFE4066));
        Leave(label);
        Enter(label);
        QCOMPARE(label->TextColor(), QColor(Qt::blue));

        QSignalSpy clicks(label, &TLslabel::Clicked);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        // Only the left button counts as a click; the right one leaves the count at 1.
        QTest::mouseClick(label, Qt::RightButton);
        QCOMPARE(clicks.count(), 1);
    }

    // ---- TLsImage -------------------------------------------------------------------------

    void hoverImage()
    {
        THost host;
        const QIcon normal(QStringLiteral(":/views/common/close.svg"));
        const QIcon hover(QStringLiteral(":/views/common/close_hover.svg"));
        auto *image = new TLsImage(&host);
        image->SetDefaultMultiResBitmap(normal);
        // cacheKey compares icon identity, so this proves the same icon is shown, not just an
        // equal image.
        QCOMPARE(image->Bitmap().cacheKey(), normal.cacheKey());
        image->SetHoverMultiResBitmap(hover);
        QCOMPARE(image->Bitmap().cacheKey(), normal.cacheKey()); // only copied

        Enter(image);
        QCOMPARE(image->Bitmap().cacheKey(), hover.cacheKey());
        Leave(image);
        QCOMPARE(image->Bitmap().cacheKey(), normal.cacheKey());
    }

    // ---- TLSListBox -----------------------------------------------------------------------

    void listBox()
    {
        THost host;
        auto *list = new TLSListBox(&host);
        list->setGeometry(0, 0, 200, 200);
        list->BeginUpdate();
        // Updates are nested: the two BeginUpdate calls need two EndUpdate calls before updates
        // are enabled again.
        list->BeginUpdate();
        for (int i = 0; i < 3; ++i) {
            auto *row = new QLabel(QStringLiteral("row %1").arg(i));
            row->setFixedHeight(30);
            list->AddItem(row);
        }
        list->EndUpdate();
        // After one EndUpdate of two, updates must still be off.
        QVERIFY(!list->updatesEnabled());
        list->EndUpdate();
        QVERIFY(list->updatesEnabled());
        QCOMPARE(list->Count(), 3);
        // ItemWidget returns the widget given to AddItem, so row 2 is the third label.
        QCOMPARE(qobject_cast<QLabel *>(list->ItemWidget(2))->text(), QStringLiteral("row 2"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QSignalSpy clicks(list, &TLSListBox::ItemClick);
        const QRect second = list->visualItemRect(list->item(1));
        // The click goes to the viewport at the centre of row 1's rectangle; ItemClick's first
        // argument is that row's index, 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 1);

        list->Clear();
        QCOMPARE(list->Count(), 0);
    }

    // ---- THintManager ---------------------------------------------------------------------

    // A hint appears 400 ms after the mouse enters, just below the control with the arrow
    // pointing at it, stays 5 s and hides.
    void hintTiming()
    {
        THost host;
        // A 16 by 16 icon at (60, 80) gives the control rectangle used in the placement checks
        // below.
        auto *icon = new TLsImage(QStringLiteral(":/views/login/wechat.svg"), QSize(16, 16), &host);
        icon->move(60, 80);
        FHints->SetHint(icon, MessageStrings[msgRefresh]);
        // After SetHint the stay time is 5000 ms.
        QCOMPARE(FHints->TimeShow(), 5000);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QElapsedTimer clock;
        clock.start();
        QTest::mouseMove(icon, QPoint(8, 8));
        // The control under the mouse is recorded at once, before the delay runs out.
        QCOMPARE(FHints->CalloutControl(), icon);
        // The long timeout only guards slow machines; the delay itself is checked as a lower bound
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);
        const qint64 shownAfter = clock.elapsed();
        QVERIFY2(shownAfter >= 400, qPrintable(QString::number(shownAfter)));

        TCalloutRect *callout = FHints->CallHint();
        QCOMPARE(callout->parentWidget(), &host);
        QCOMPARE(FHints->Text()->text(), MessageStrings[msgRefresh]);
        QCOMPARE(callout->ArrowSide(), TCalloutRect::asTop);
        const QRect r = InForm(icon);
        // Arrow on top means the callout sits 2 pixels under the control: 80 + 16 + 2 = 98.
        QCOMPARE(callout->y(), r.y() + r.height() + 2);
        // A 16-pixel icon is narrower than offset + half arrow: the arrow points at its centre.
        QCOMPARE(callout->ArrowOffset(), 12);
        // Worked: r is (60, 80, 16, 16) and QRect::center().x() is (60 + 75) / 2 = 67, so 68 is
        // the icon's true middle; x + 18 = 68 puts the callout at x = 50.
        QCOMPARE(callout->x() + 12 + 6, r.center().x() + 1);
        // The callout adds 12 pixels to the text's width and 10 to its height.
        QCOMPARE(callout->width(), FHints->Text()->width() + 12);
        QCOMPARE(callout->height(), FHints->Text()->height() + 10);
        QVERIFY(ViewHelpers::SaveReview(&host, QStringLiteral("hint_below")));

        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!FHints->IsHintVisible(), 60000);
        const qint64 stayed = clock.elapsed();
        // Lower bounds only (a slow machine makes things later, never earlier); a coarse
        // timer may fire up to 5 % early.
        QVERIFY2(stayed >= 4700, qPrintable(QString::number(stayed)));
        // Once hidden, the callout is detached from the host.
        QVERIFY(!callout->parentWidget());
    }

    // Moving away before the delay shows nothing; a press hides a shown callout at once.
    void hintCancelledByLeaveAndPress()
    {
        THost host;
        auto *button = new QPushButton(QStringLiteral("按钮"), &host);
        button->setGeometry(40, 40, 80, 24);
        auto *other = new QLabel(QStringLiteral("other"), &host);
        other->setGeometry(40, 200, 80, 24);
        FHints->SetHint(button, QStringLiteral("提示"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QTest::mouseMove(button, QPoint(10, 10));
        // 200 ms is shorter than the default 400 ms delay, so nothing is shown yet.
        QTest::qWait(200);
        QTest::mouseMove(other, QPoint(10, 10));
        // Waiting past the original 400 ms shows the pending hint was cancelled, not just delayed.
        QTest::qWait(500);
        QVERIFY(!FHints->IsHintVisible());

        QTest::mouseMove(button, QPoint(10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
        // Checked with no wait: the press hides the callout at once.
        QVERIFY(!FHints->IsHintVisible());
        QCOMPARE(clicked.count(), 1); // the button's own handling still runs
    }

    // Placement near the form's edges and the width cap.
    void hintPlacement_data()
    {
        QTest::addColumn<QRect>("control");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("above");

        // Columns: the control's rectangle in the 304 by 404 host, the text length in 'W'
        // characters, and whether the callout is expected above the control.
        QTest::newRow("right edge") << QRect(280, 60, 16, 16) << 20 << false;
        QTest::newRow("bottom edge") << QRect(100, 380, 16, 16) << 10 << true;
        QTest::newRow("bottom right corner") << QRect(284, 384, 16, 16) << 10 << true;
        QTest::newRow("narrow control at the left") << QRect(4, 60, 6, 16) << 10 << false;
        // 200 'W' characters are wider than 600 pixels, so the width cap applies.
        QTest::newRow("text wider than 600") << QRect(10, 60, 16, 16) << 200 << false;
    }

    void hintPlacement()
    {
        QFETCH(QRect, control);
        QFETCH(int, textLength);
        QFETCH(bool, above);

        THost host;
        auto *icon = new TLsImage(QStringLiteral(":/views/login/lark.svg"), control.size(), &host);
        icon->move(control.topLeft());
        const QString text = QString(textLength, QLatin1Char('W'));
        // The fourth argument is the control's own delay, kept as its HintBeforeTime property, as
        // hintRegistrations shows.
        FHints->SetHint(icon, text, QString(), 50);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseMove(icon, QPoint(2, 2));
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);

        TCalloutRect *callout = FHints->CallHint();
        const QFontMetricsF metrics(FHints->Text()->font());
        // The expected text width is the measured width rounded, capped at 600.
        const int textWidth = qMin(int(std::lround(metrics.horizontalAdvance(text))), 600);
        QCOMPARE(callout->width(), textWidth + 12);
        const QRect r = control;
        const int right = r.x() + r.width();
        const int bottom = r.y() + r.height();

        // The callout starts at the control's left; if it would cross the host's right edge it is
        // moved left to leave 5 pixels; the arrow offset is the distance to the control's left, at
        // least 12; if the arrow's centre (offset + 6) would pass the control's right edge, the
        // callout is moved so the arrow points at the control's middle.
        int x = r.x();
        if (x + callout->width() > host.width())
            x = host.width() - callout->width() - 5;
        const int offset = qMax(r.x() - x, 12);
        if (x + offset + 6 > right)
            x = int(std::lround((r.x() + right) / 2.0 - 6 - offset));
        QCOMPARE(callout->x(), x);
        QCOMPARE(callout->ArrowOffset(), offset);
        // The arrow points into the control.
        const int arrowCentre = callout->x() + callout->ArrowOffset() + 6;
        QVERIFY2(arrowCentre >= r.x() && arrowCentre <= right,
                 qPrintable(QString::number(arrowCentre)));

        if (above) {
            QCOMPARE(callout->ArrowSide(), TCalloutRect::asBottom);
            // Above the control the callout rises by its height plus 25 from the point 2 pixels
            // under the control's bottom.
            QCOMPARE(callout->y(), bottom + 2 - callout->height() - 25);
            // The text sits 6 pixels higher when the arrow is at the bottom than when it takes
            // room at the top.
            QCOMPARE(FHints->Text()->y(), 2);
        } else {
            QCOMPARE(callout->ArrowSide(), TCalloutRect::asTop);
            QCOMPARE(callout->y(), bottom + 2);
            QCOMPARE(FHints->Text()->y(), 8);
        }
        // Only the corner row saves a review image.
        if (QByteArray(QTest::currentDataTag()) == "bottom right corner")
            QVERIFY(ViewHelpers::SaveReview(&host, QStringLiteral("hint_above_right")));
    }

    // SetHint twice keeps one registration; CancelHint leaves the control's own hover
    // handling as it was; a destroyed control is forgotten and takes its callout away.
    void hintRegistrations()
    {
        THost host;
        auto *link = new TLslabel(QStringLiteral("link"), &host);
        link->move(20, 20);
        link->SetIsLink(true);
        FHints->SetHint(link, QStringLiteral("first"));
        // A second SetHint for the same control replaces the text and delay instead of adding a
        // registration.
        FHints->SetHint(link, QStringLiteral("second"), QString(), 30);
        QCOMPARE(FHints->HintCount(), 1);
        // The hint and its delay are stored as properties on the control.
        QCOMPARE(link->property("Hint").toString(), QStringLiteral("second"));
        QCOMPARE(link->property("HintBeforeTime").toInt(), 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // With the hint, the label's own hover look still applies.
        QTest::mouseMove(link, QPoint(3, 3));
        // The hint does not take over the label's hover handling.
        QVERIFY(link->IsHovered());
        QCOMPARE(link->TextColor(), link->LinkColor());
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);
        QCOMPARE(FHints->Text()->text(), QStringLiteral("second"));
        QTest::mouseMove(&host, QPoint(200, 300));
        QVERIFY(!link->IsHovered());

        FHints->CancelHint(link);
        QCOMPARE(FHints->HintCount(), 0);
        QTest::mouseMove(link, QPoint(3, 3));
        QVERIFY(link->IsHovered());
        // 200 ms is well past the registered 30 ms delay, so a hint would have shown had the
        // registration remained.
        QTest::qWait(200);
        QVERIFY(!FHints->IsHintVisible());
        QTest::mouseMove(&host, QPoint(200, 300));

        // Destroyed while its callout is shown.
        auto *icon = new TLsImage(QStringLiteral(":/views/login/lark.svg"), QSize(16, 16), &host);
        icon->move(100, 100);
        icon->show();
        FHints->SetHint(icon, QStringLiteral("gone soon"), QString(), 20);
        QTest::mouseMove(icon, QPoint(3, 3));
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);
        // Deleting the control while its callout is shown must unregister it, hide the callout and
        // clear the control under the mouse.
        delete icon;
        QCOMPARE(FHints->HintCount(), 0);
        QVERIFY(!FHints->IsHintVisible());
        QVERIFY(!FHints->CalloutControl());

        // ClearHint removes every registration.
        auto *a = new QLabel(QStringLiteral("a"), &host);
        auto *b = new QLabel(QStringLiteral("b"), &host);
        FHints->SetHint(a, QStringLiteral("a"));
        FHints->SetHint(b, QStringLiteral("b"));
        QCOMPARE(FHints->HintCount(), 2);
        FHints->ClearHint();
        QCOMPARE(FHints->HintCount(), 0);
        // HasHint is false for both labels after ClearHint.
        QVERIFY(!FHints->HasHint(a) && !FHints->HasHint(b));
    }

    // Init: positive times replace the defaults, the rest are kept; the flag and colours are
    // always replaced. With the dynamic flag the stay time grows by 45 ms per character.
    void hintInit()
    {
        // Zero and −5 are not positive, so the delay stays 400 and the stay time 2000.
        FHints->Init(0, -5, true, Qt::yellow, Qt::red, Qt::blue);
        QCOMPARE(FHints->CommonTimeBefore(), 400);
        QCOMPARE(FHints->TimeShow(), 2000);
        QVERIFY(FHints->DynamicTime());
        FHints->Init(100, 300, true, Qt::yellow, Qt::red, Qt::blue);
        QCOMPARE(FHints->CommonTimeBefore(), 100);
        QCOMPARE(FHints->TimeShow(), 300);

        THost host;
        auto *label = new QLabel(QStringLiteral("x"), &host);
        label->setGeometry(10, 10, 40, 20);
        // Ten characters: 300 + 450 ms. SetHint itself makes the stay time 5000 again.
        FHints->SetHint(label, QStringLiteral("0123456789"));
        QCOMPARE(FHints->TimeShow(), 5000);
        // −1 keeps the 100 ms delay while the stay time goes back to 300 with the dynamic flag on.
        FHints->Init(-1, 300, true, Qt::yellow, Qt::red, Qt::blue);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::mouseMove(label, QPoint(3, 3));
        QTRY_VERIFY_WITH_TIMEOUT(FHints->IsHintVisible(), 30000);
        // The first two colours become the callout's fill and stroke.
        QCOMPARE(FHints->CallHint()->FillColor(), QColor(Qt::yellow));
        QCOMPARE(FHints->CallHint()->StrokeColor(), QColor(Qt::red));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!FHints->IsHintVisible(), 30000);
        // The lower bound of 700 leaves room for a coarse timer firing a little early.
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
    }

    // An overlay closed from inside its own handler: the holder is empty at once, the
    // overlay hides at once and is deleted by the event loop; reopening closes the old one;
    // the holder's end deletes what it holds.
    void overlayHolder()
    {
        QWidget surface;
        // Holding the holder in a unique_ptr lets reset() end it at a chosen point below.
        auto holder = std::make_unique<TOverlayHolder<QPushButton>>();
        *holder = new QPushButton(&surface);
        QPointer<QPushButton> first = holder->get();
        first->show();
        bool handlerRan = false;
        // The checks run inside the clicked handler, while the button is still sending its signal.
        connect(first, &QPushButton::clicked, [&] {
            holder->Close();
            handlerRan = !holder->get() && first && !first->isVisible();
        });
        first->click();
        QVERIFY(handlerRan);
        QVERIFY(first); // still alive until control is back in the event loop
        // QTRY_VERIFY runs the event loop until the deferred deletion has happened.
        QTRY_VERIFY(!first);

        *holder = new QPushButton(&surface);
        QPointer<QPushButton> second = holder->get();
        *holder = new QPushButton(&surface);
        QPointer<QPushButton> third = holder->get();
        QVERIFY(second && !second->isVisible());
        QTRY_VERIFY(!second);
        QVERIFY(third);
        // Ending the holder deletes the held button at once, without the event loop.
        holder.reset();
        QVERIFY(!third);
    }
};

QTEST_MAIN(TestControls)
#include "TestControls.moc"
