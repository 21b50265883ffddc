// The main window's frame: size, layout, title images, dragging, content area.
#include "Views/Window/Form_Main.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Delivers the event synchronously with sendEvent, so the form's drag state can be checked on the
// very next line; button is the one that changed, buttons are those still held after the event.
void SendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The global position comes from the target's own mapping, so events sent to a child and to
    // the form agree on screen position.
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Maps the child's origin into form coordinates, so a widget nested at any depth is compared
// against form-absolute rectangles.
QRect GeometryInForm(const TForm_Main &form, const QWidget *child)
{
    return QRect(child->mapTo(&form, QPoint(0, 0)), child->size());
}

} // namespace

class TestForm_MainLayout : public QObject
{
    Q_OBJECT
private slots:
    void frame()
    {
        TForm_Main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The 280x380 card sits 12 pixels in from every edge: 12 + 280 + 12 = 304 and 12 + 380 +
        // 12 = 404, and that margin holds the shadow.
        QCOMPARE(form.size(), QSize(304, 404));
        QCOMPARE(form.windowTitle(), QStringLiteral("Brevin"));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(form.testAttribute(Qt::WA_TranslucentBackground));

        QCOMPARE(GeometryInForm(form, form.Rect_Shadow), QRect(0, 0, 304, 404));
        QCOMPARE(GeometryInForm(form, form.Rect_Background), QRect(12, 12, 280, 380));
        QCOMPARE(GeometryInForm(form, form.Lay_Title), QRect(12, 22, 280, 16));
        // The close image ends at x 282, 10 pixels inside the card's right edge at 292; the
        // minimise image sits 20 pixels to its left.
        QCOMPARE(GeometryInForm(form, form.Img_Close), QRect(272, 25, 10, 10));
        QCOMPARE(GeometryInForm(form, form.Img_Min), QRect(252, 25, 10, 10));
        // Content starts where the title strip ends (22 + 16 = 38) and runs to the card's bottom
        // (38 + 354 = 392 = 12 + 380).
        QCOMPARE(GeometryInForm(form, form.Lay_Content), QRect(12, 38, 280, 354));
        QCOMPARE(form.Img_Close->cursor().shape(), Qt::PointingHandCursor);

        // Every component carries its name.
        for (const char *name :
             {"Rect_Shadow", "Rect_Background", "Lay_Title", "Img_Close", "Img_Min", "Lay_Content"})
            QVERIFY2(form.findChild<QWidget *>(name), name);

        QCOMPARE(form.ShadowEffect1->offset(), QPointF(0, 3));
        // An alpha of 51 out of 255 is a 20 percent black shadow, shifted 3 pixels down.
        QCOMPARE(form.ShadowEffect1->color(), QColor(0, 0, 0, 51));
    }

    // Views fill the content area below its top padding; the latest one is in front.
    void placeView()
    {
        TForm_Main form;
        // The labels start without a parent; after PlaceView they are children of Lay_Content, so
        // the form deletes second while first is deleted by hand below.
        auto *first = new QLabel(QStringLiteral("first"));
        auto *second = new QLabel(QStringLiteral("second"));
        form.PlaceView(first);
        form.PlaceView(second);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(first->parentWidget(), form.Lay_Content);
        // 344 is the content height 354 less the 10-pixel top padding.
        QCOMPARE(first->geometry(), QRect(0, 10, 280, 344));
        QCOMPARE(second->geometry(), QRect(0, 10, 280, 344));
        QVERIFY(first->isVisible() && second->isVisible());
        // Both views overlap fully, so childAt reports whichever one is on top.
        QCOMPARE(form.Lay_Content->childAt(100, 100), second);

        // Placing a view that is already placed brings it back to the front.
        form.PlaceView(first);
        QCOMPARE(form.Lay_Content->childAt(100, 100), first);
        delete first;
        // Deleting the front view leaves the one behind it as the topmost child.
        QCOMPARE(form.Lay_Content->childAt(100, 100), second);
    }

    // Only presses left of the title images in the top 50 rows drag the window.
    void dragArea_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("drags");
        // x 239 and y 49 are the last pixels inside the drag area; x 240 is 12 pixels left of the
        // minimise image at 252.
        QTest::newRow("239,49") << QPoint(239, 49) << true;
        QTest::newRow("0,0 (shadow)") << QPoint(0, 0) << true;
        QTest::newRow("title strip") << QPoint(100, 30) << true;
        QTest::newRow("240,49") << QPoint(240, 49) << false;
        QTest::newRow("239,50") << QPoint(239, 50) << false;
        // x 265 falls in the gap between the minimise image (252 to 262) and the close image (272
        // to 282).
        QTest::newRow("between images") << QPoint(265, 30) << false;
        QTest::newRow("content") << QPoint(100, 200) << false;
    }
    void dragArea()
    {
        QFETCH(QPoint, press);
        QFETCH(bool, drags);
        TForm_Main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy finished(&form, &TForm_Main::WindowDragFinished);
        const QPoint start = form.pos();

        // The press goes to the widget under the pointer and travels up to the form.
        QWidget *target = form.childAt(press);
        // childAt returns null where no child covers the point, for example the shadow margin, so
        // the press goes to the form itself.
        if (!target)
            target = &form;
        SendMouse(target, QEvent::MouseButtonPress, target->mapFrom(&form, press), Qt::LeftButton,
                  Qt::LeftButton);
        QCOMPARE(form.IsDraggingWindow(), drags);

        // The move and the release go straight to the form, 30 pixels right and 20 down from the
        // press.
        SendMouse(&form, QEvent::MouseMove, press + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        SendMouse(&form, QEvent::MouseButtonRelease, press + QPoint(30, 20), Qt::LeftButton,
                  Qt::NoButton);
        QVERIFY(!form.IsDraggingWindow());
        if (drags) {
            QCOMPARE(form.pos(), start + QPoint(30, 20));
            QCOMPARE(finished.size(), 1);
            // The signal's first argument is the window position after the drag.
            QCOMPARE(finished.first().first().toPoint(), form.pos());
        } else {
            QCOMPARE(form.pos(), start);
            QCOMPARE(finished.size(), 0);
        }
    }

    void rightButtonDoesNotDrag()
    {
        TForm_Main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // This point lies inside the title strip, which a left press would drag.
        SendMouse(&form, QEvent::MouseButtonPress, QPoint(100, 30), Qt::RightButton,
                  Qt::RightButton);
        QVERIFY(!form.IsDraggingWindow());
    }

    void titleImages()
    {
        TForm_Main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.Img_Min, Qt::LeftButton);
        QVERIFY(form.isMinimized());

        // The window is restored first so that the click on the close image reaches a visible
        // widget.
        form.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.Img_Close, Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    // The frame as drawn: a white card on a transparent window with a shadow below it.
    // The picture is kept under the build folder for review.
    void picture()
    {
        TForm_Main form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Converting to ARGB32 keeps the alpha channel, which the transparency checks read.
        const QImage image = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(304, 404));

        QCOMPARE(image.pixelColor(152, 200), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QVERIFY(image.pixelColor(152, 394).alpha() > 0); // shadow below the card
        // y 394 is 2 pixels below the card and y 9 is 3 pixels above it; the 3-pixel downward
        // offset makes the lower shadow the stronger one.
        QVERIFY(image.pixelColor(152, 394).alpha() > image.pixelColor(152, 9).alpha());
        // The title images are drawn in grey on the card.
        const QColor cross = image.pixelColor(277, 30);
        QVERIFY(cross.red() < 200 && cross.red() == cross.green());

        const QString dir = TestPaths::binaryDir() + QStringLiteral("/review");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(image.save(dir + QStringLiteral("/main_window_frame.png")));
    }
};

QTEST_MAIN(TestForm_MainLayout)
#include "TestForm_MainLayout.moc"
