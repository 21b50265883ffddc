// Switching the window's language from the main view's settings menu: the language menu,
// every visible text of the main view, its overlays and the login view in the new language
// at once, the choice stored, and the way back.

#include "App/AppOptions.h"
#include "Corvane/AppPaths.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Login/Frame_Login.h"
#include "Views/Main/Frame_Main.h"
#include "Views/Main/LanguageMenu.h"
#include "Views/Overlays/Frame_Error.h"
#include "Views/Overlays/Frame_PreviewHelp.h"
#include "Views/Overlays/Frame_UploadSuccess.h"
#include "Views/Pickers/Frame_CheckList.h"
#include "Views/Pickers/Frame_Document.h"
#include "Views/Pickers/Frame_NewProject.h"
#include "Views/Pickers/Frame_NewPrototype.h"
#include "Views/Pickers/Frame_Project.h"
#include "Views/Pickers/Frame_SelectTeam.h"
#include "Views/PublishingSupport.h"
#include "Views/ViewTestHelpers.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/ViewManager.h"
#include "support/StandinServer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QtTest>

#include <memory>

using namespace PublishingSupport;

namespace
{

// One text the user sees, and the control that shows it.
struct TShownText {
    // A QPointer turns null if the control is deleted between the snapshot and the check, so
    // VerifyAllChanged and VerifyAllRestored can report that with QVERIFY2 instead of reading a
    // dangling pointer.
    QPointer<QWidget> Control;
    // The text as captured at snapshot time, compared later with what the control shows then.
    QString Text;
};

// The text a control shows: a label's or a button's text, an empty edit's placeholder.
QString ShownText(QWidget *AControl)
{
    // Any widget that is not a label, button or line edit yields an empty string, which every
    // caller treats as showing no text.
    if (auto *label = qobject_cast<QLabel *>(AControl))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(AControl))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(AControl))
        return edit->text().isEmpty() ? edit->placeholderText() : QString();
    return QString();
}

// Every non-empty text of every visible control of every window, popups included.
QList<TShownText> VisibleTexts()
{
    QList<TShownText> texts;
    // Popups are top-level widgets as well, so an open settings or language menu is captured
    // alongside the main window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QList<QWidget *> controls = window->findChildren<QWidget *>();
        // findChildren returns only descendants, so the window itself is added in front to catch a
        // top-level label or button.
        controls.prepend(window);
        for (QWidget *control : controls) {
            const QString text = ShownText(control);
            // isVisible is true only when every ancestor is shown too, and whitespace-only texts
            // are dropped.
            if (control->isVisible() && !text.trimmed().isEmpty())
                texts.append({control, text});
        }
    }
    return texts;
}

// Numbers, addresses, version and names of the user's data read the same in every language:
// a text without Chinese or Japanese characters.
bool IsLanguageNeutral(const QString &AText)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{F900}-\\x{"
                       "FAFF}\\x{FF01}-\\x{FF60}]"));
    // A single character from these ranges makes the whole text language-specific; "Shop.rp" has
    // none, so VerifyAllChanged accepts it unchanged.
    return !cjk.match(AText).hasMatch();
}

QString Describe(const TShownText &AShown)
{
    // Dereferences Control, so callers pass only texts whose control still exists; used only to
    // build failure messages.
    return AShown.Control->objectName() + QStringLiteral(" (") +
           QString::fromLatin1(AShown.Control->metaObject()->className()) + QStringLiteral("): ") +
           AShown.Text;
}

// Where the text of a visible label or button lies in AView, and whether the control is large
// enough for it; a fault is described in AFaults.
QRect TextRect(QWidget *AControl, QWidget *AView, QStringList &AFaults)
{
    const QString text = ShownText(AControl);
    const QFontMetrics metrics = AControl->fontMetrics();
    // contentsRect leaves out the frame and margins, so the text is measured against the space it
    // can really use.
    QRect area = AControl->contentsRect();
    QSize needed;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    auto *label = qobject_cast<QLabel *>(AControl);
    // A wrapped label takes the full available width and only its height can grow, so only the
    // height check below can fail for it.
    if (label && label->wordWrap()) {
        needed = QSize(area.width(), label->heightForWidth(area.width()));
        alignment = label->alignment();
    } else {
        int width = 0;
        // Carriage returns are removed first, so "a\r\nb" is measured as two lines "a" and "b",
        // the widest one setting the width.
        const QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            width = qMax(width, metrics.horizontalAdvance(line));
        // Two lines at a font height of 17 need 34 pixels, though height is checked only for
        // wrapped labels.
        needed = QSize(width, metrics.height() * int(lines.size()));
        if (label)
            alignment = label->alignment();
        else
            alignment = Qt::AlignCenter;
        if (qobject_cast<QAbstractButton *>(AControl))
            area = area.adjusted(4, 0, -4, 0); // a button's text keeps off its edges
    }
    const QString name = Describe({AControl, text});
    // Reported as, for example, "cut (120 > 92 wide): " followed by the control's name, class and
    // text.
    if (needed.width() > area.width())
        AFaults << QStringLiteral("cut (%1 > %2 wide): ").arg(needed.width()).arg(area.width()) +
                       name;
    if (label && label->wordWrap() && needed.height() > area.height())
        AFaults << QStringLiteral("cut (%1 > %2 high): ").arg(needed.height()).arg(area.height()) +
                       name;
    // Part of the control outside its parent is not drawn.
    QWidget *parent = AControl->parentWidget();
    // Geometry is in parent coordinates; the view itself and controls inside a scroll area's
    // viewport are exempt, since scrolled content lies outside its viewport.
    if (parent && AControl != AView && !parent->rect().contains(AControl->geometry()) &&
        !qobject_cast<QAbstractScrollArea *>(parent->parentWidget()))
        AFaults << QStringLiteral("outside its parent: ") + name;
    // The needed size is clipped to the area so the overlap test uses only drawn space; an area
    // 100 by 20 with 60 by 17 needed and centred gives a rect offset 20 across and 1 down.
    const QRect local =
        QStyle::alignedRect(Qt::LeftToRight, alignment, needed.boundedTo(area.size()), area);
    // Mapped into AView's coordinates so rects of controls under different parents can be compared
    // with each other.
    return QRect(AControl->mapTo(AView, local.topLeft()), local.size());
}

// Every visible text of AView fits its control, and no two texts overlap.
QStringList LayoutFaults(QWidget *AView)
{
    QStringList faults;
    QList<QPair<QWidget *, QRect>> texts;
    QList<QWidget *> controls = AView->findChildren<QWidget *>();
    controls.prepend(AView);
    for (QWidget *control : controls) {
        // isVisibleTo judges visibility relative to AView, and line edits are left out of the
        // layout check entirely.
        if (!control->isVisibleTo(AView) || ShownText(control).trimmed().isEmpty() ||
            qobject_cast<QLineEdit *>(control))
            continue;
        texts.append({control, TextRect(control, AView, faults)});
    }
    // Every pair is compared once, j starting after i.
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j) {
            QWidget *a = texts[i].first;
            QWidget *b = texts[j].first;
            // A control and one inside it (a label inside a button) always overlap by design, so
            // such pairs are skipped.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // QRect::intersects needs a non-empty common area, so rects that merely sit side by
            // side do not count.
            if (texts[i].second.intersects(texts[j].second))
                faults << QStringLiteral("overlap: ") + Describe({a, ShownText(a)}) +
                              QStringLiteral(" / ") + Describe({b, ShownText(b)});
        }
    }
    return faults;
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    // A missing or unreadable file reads as an empty array, so a test comparing bytes fails rather
    // than stops.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SettingFile()
{
    // The file where the chosen language is stored, compared byte for byte after each switch.
    return GetConfigDir() + QStringLiteral("/language.property");
}

} // namespace

class TestLanguageSwitch : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    // Owned for the whole test case and destroyed in cleanupTestCase before the view manager and
    // language module are finalized.
    std::unique_ptr<TForm_Main> FForm;
    // QPointer lets cleanup delete FView and FLogin blindly: a view a test already deleted reads
    // as null, and deleting null does nothing.
    QPointer<TFrame_Main> FView;
    QPointer<TFrame_Login> FLogin;

    // Every text shown in ABefore shows differently now, unless it is language-neutral.
    void VerifyAllChanged(const QList<TShownText> &ABefore)
    {
        QStringList unchanged;
        for (const TShownText &shown : ABefore) {
            // A control deleted since the snapshot fails here, with its old text as the message.
            QVERIFY2(shown.Control, qPrintable(shown.Text));
            const QString now = ShownText(shown.Control);
            // A text is only reported when it is equal to before and still contains Chinese or
            // Japanese characters; equal neutral texts pass.
            if (now == shown.Text && !IsLanguageNeutral(now))
                unchanged << Describe(shown);
        }
        // All unchanged texts are collected first so one failure lists every one of them.
        QVERIFY2(unchanged.isEmpty(), qPrintable(unchanged.join(QStringLiteral("\n"))));
    }

    // Every text shown in ABefore shows exactly so again.
    void VerifyAllRestored(const QList<TShownText> &ABefore)
    {
        for (const TShownText &shown : ABefore) {
            QVERIFY2(shown.Control, qPrintable(shown.Text));
            // QCOMPARE stops at the first text that differs.
            QCOMPARE(ShownText(shown.Control), shown.Text);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
        ViewHelpers::PointServiceAt(FStandin.baseUrl());
        // A language of "language.xml" besides the built-in four, its catalogue incomplete.
        QDir().mkpath(GetLanguageDir());
        // The list file adds one language, fr-FR, with the display name the menu should show.
        QFile list(GetLanguageDir() + QStringLiteral("/language.xml"));
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("<languages><language langKey=\"fr-FR\" langDisplay=\"Français\"/></languages>");
        list.close();
        QFile french(GetLanguageDir() + QStringLiteral("/fr-FR.property"));
        QVERIFY(french.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The French catalogue holds only OK and StartUpload, so every other key is missing from
        // it.
        french.write("OK=D'accord\r\nStartUpload=Publier\r\n");
        french.close();
        QVERIFY(ViewHelpers::LoadCatalogue());
        FForm = std::make_unique<TForm_Main>();
        // Overlays such as the error view and indicator are placed on the card's background
        // rectangle.
        GetViewManager()->SetAlertParent(FForm->Rect_Background);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void init()
    {
        // Every test starts in Simplified Chinese, confirmed through the OK text.
        QVERIFY(TViewManager::SwitchLanguage(QStringLiteral("zh-CN")));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        TAppOptions *options = GetAppOptions();
        // Stored IDs and the model's current project and prototype are cleared so a choice made in
        // one test does not carry into the next.
        options->Team()->TeamID.clear();
        options->Project()->ProjectID.clear();
        options->Project()->PrototypeID.clear();
        GetBrevinModel()->SetCurrentProject(nullptr);
        GetBrevinModel()->SetCurrentPrototype(nullptr);
        GetBrevinModel()->SetToken(FStandin.issueToken(StandinServer::demoEmail()));
    }

    void cleanup()
    {
        delete FView.data();
        delete FLogin.data();
        GetViewManager()->HideIndicator();
        // Tests leave an error view up through ShowError; it is deleted here along with the
        // indicator.
        delete GetViewManager()->ErrorView();
    }

    void cleanupTestCase()
    {
        FForm.reset();
        FinalizeViewManager();
        FinalizeLanguageModule();
    }

    // The main view previewing, a project chosen, the settings menu, the project picker, the
    // preview help and the error view open: the language is chosen in the language menu.
    void mainViewAndOverlays_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("setting");
        // The setting file holds langKey and langDisplay as CRLF lines, the display name written
        // in the language itself.
        QTest::newRow("en-US") << "en-US" << QByteArray("langKey=en-US\r\nlangDisplay=English\r\n");
        QTest::newRow("ja-JP") << "ja-JP" << QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n");
    }
    void mainViewAndOverlays()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, setting);

        FView = new TFrame_Main(FForm.get());
        FForm->PlaceView(FView);
        QVERIFY(WaitIdle());
        // A preview with a port and file name makes the preview label show its formatted text.
        FView->PreviewStateChange(true);
        TPreviewInfo preview;
        preview.Port = 32767;
        preview.FileName = QStringLiteral("Shop.rp");
        GetBrevinModel()->SetCurrentPreview(preview);
        FView->SetPreviewFileName();
        FView->ChangeProject(GetBrevinModel()->FindProject(QStringLiteral("proj-demo")));
        QVERIFY(WaitSettled());
        // The file name is cleared and the prototype unset so the prototype box shows its prompt.
        FView->SetFileName(QString());
        GetBrevinModel()->SetCurrentPrototype(nullptr);
        FView->ShowCurrentPrototype(); // the prototype box with its prompt
        Click(FView->Rect_Project);
        QVERIFY(WaitSettled());
        QVERIFY(FView->ProjectPicker());
        FView->Img_PreviewHelpClick();
        QVERIFY(FView->PreviewHelp());
        // The error view's message is a file name, language-neutral, so it may stay unchanged.
        GetViewManager()->ShowError(QStringLiteral("Shop.rp"));
        Click(FView->Img_Setting);
        QVERIFY(FView->Pop_Setting->isVisible());
        // The settings menu is still in Simplified Chinese before the switch.
        QCOMPARE(FView->Lab_Language->text(), QStringLiteral("语言"));

        // Taken with the settings menu open, so its entries are part of the snapshot and must
        // change too.
        const QList<TShownText> before = VisibleTexts();
        // At least 20 texts, so a snapshot that captured almost nothing cannot pass
        // VerifyAllChanged trivially.
        QVERIFY2(before.size() >= 20, qPrintable(QString::number(before.size())));

        // The language menu lists the four languages by their own names, the current marked.
        Click(FView->Rect_Language);
        // Opening the language menu closes the settings menu.
        QVERIFY(!FView->Pop_Setting->isVisible());
        TLanguageMenu *menu = FView->Pop_Language;
        QVERIFY(menu->isVisible());
        const QStringList names{QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                                QStringLiteral("English"), QStringLiteral("日本語")};
        const QStringList keys{"zh-CN", "zh-TW", "en-US", "ja-JP"};
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY(menu->EntryLabel(keys[i]));
            QCOMPARE(menu->EntryLabel(keys[i])->text(), names[i]);
        }
        // The current entry's text colour differs from the target's, showing which one is marked.
        QVERIFY(menu->EntryLabel("zh-CN")->palette().color(QPalette::WindowText) !=
                menu->EntryLabel(key)->palette().color(QPalette::WindowText));
        QVERIFY(ViewHelpers::SaveReview(menu, QStringLiteral("language_menu")));

        Click(menu->Entry(key));
        QVERIFY(!menu->isVisible());
        // The switch takes effect at once, and the choice is written to the setting file
        // immediately.
        QCOMPARE(GetLanguageManager()->CurrentLanguageID().LangKey, key);
        QCOMPARE(ReadAll(SettingFile()), setting);
        // No missing-string report for a built-in language.
        QVERIFY(!GetLanguageManager()->LastErrorInfo().size());

        // Everything that was on screen speaks the new language (the menu opened again).
        Click(FView->Img_Setting);
        VerifyAllChanged(before);
        QCOMPARE(FView->Lab_Language->text(), MessageStrings[msgLanguage]);
        QCOMPARE(FView->Img_Setting->property("Hint").toString(), MessageStrings[msgSettings]);
        // A chosen project keeps its name; the prototype box its prompt.
        QCOMPARE(FView->Lab_CurrentProject->text(), QStringLiteral("Demo project"));
        QCOMPARE(FView->Lab_CurrentDoc->property("FullText").toString(),
                 MessageStrings[msgSelectDocument]);
        QCOMPARE(FView->Lab_PreviewFileName->property("FullText").toString(),
                 QString(MessageStrings[msgPreviewFileName]).replace("%s", "Shop.rp"));
        // The settings menu grows for longer texts: no entry text is cut.
        for (QLabel *label : FView->Rect_Menu->findChildren<QLabel *>())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        QVERIFY(ViewHelpers::SaveReview(FView->Pop_Setting, "settings_menu_" + key));
        FView->Pop_Setting->hide();
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), "main_overlays_" + key));

        // And back: every text as it was.
        QVERIFY(TViewManager::SwitchLanguage(QStringLiteral("zh-CN")));
        Click(FView->Img_Setting);
        VerifyAllRestored(before);
        QCOMPARE(ReadAll(SettingFile()), QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n"));
    }

    // A language of "language.xml" is listed too; its missing texts come from Simplified
    // Chinese and the missing-strings window lists them once.
    void fileLanguageFromTheMenu()
    {
        QStringList reports;
        // Reports are captured in a list instead of a window; the callback is removed right after
        // the click, before any check can return early and leave it bound to this local.
        GetLanguageManager()->SetStringErrorWindow(
            [&reports](const QString &AText) { reports << AText; });
        FView = new TFrame_Main(FForm.get());
        FForm->PlaceView(FView);
        QVERIFY(WaitIdle());
        FView->PreviewStateChange(true);
        Click(FView->Img_Setting);
        Click(FView->Rect_Language);
        QLabel *entry = FView->Pop_Language->EntryLabel(QStringLiteral("fr-FR"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Français"));
        Click(FView->Pop_Language->Entry(QStringLiteral("fr-FR")));
        GetLanguageManager()->SetStringErrorWindow(nullptr);

        // One report for the switch, naming a missing key such as Cancel but not StartUpload,
        // which the catalogue has.
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().contains(QStringLiteral(" Cancel ")));
        QVERIFY(!reports.first().contains(QStringLiteral(" StartUpload ")));
        QCOMPARE(FView->Btn_Start->text(), QStringLiteral("Publier"));
        // A key missing from the French catalogue falls back to the Simplified Chinese text.
        QCOMPARE(FView->Txt_ProjectTitle->text(), QStringLiteral("项目"));
        QCOMPARE(ReadAll(SettingFile()), QByteArray("langKey=fr-FR\r\nlangDisplay=Français\r\n"));
    }

    // The login view follows a switch as well, and a view made afterwards starts in it.
    void loginView_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("en-US") << "en-US";
        QTest::newRow("ja-JP") << "ja-JP";
    }
    void loginView()
    {
        QFETCH(QString, key);
        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        const QList<TShownText> before = VisibleTexts();
        // At least 8 texts on the login view before switching.
        QVERIFY2(before.size() >= 8, qPrintable(QString::number(before.size())));

        // Switching without the menu still updates an open login view.
        QVERIFY(TViewManager::SwitchLanguage(key));
        VerifyAllChanged(before);
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), "login_" + key));

        delete FLogin.data();
        // A login view constructed after the switch must start in the new language.
        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        QCOMPARE(FLogin->Btn_Login->text(), MessageStrings[msgLogin]);
    }

    // Review pictures of the views in each language, each checked for texts that are cut or
    // overlap: the layouts were made for Chinese.
    void reviewPictures_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("zh-CN") << "zh-CN";
        QTest::newRow("en-US") << "en-US";
        QTest::newRow("ja-JP") << "ja-JP";
    }
    void reviewPictures()
    {
        QFETCH(QString, key);
        QVERIFY(TViewManager::SwitchLanguage(key));
        QStringList faults;
        // Events are processed before measuring so layouts reflect the new language; faults
        // accumulate so the final check lists all of them.
        const auto review = [&](QWidget *AView, QWidget *APicture, const QString &AName) {
            QCoreApplication::processEvents();
            for (const QString &fault : LayoutFaults(AView))
                faults << AName + QStringLiteral(": ") + fault;
            // Inside the lambda, a failed QVERIFY returns from the lambda only, and the test goes
            // on to the next view.
            QVERIFY(
                ViewHelpers::SaveReview(APicture, QStringLiteral("lang_%1_%2").arg(key, AName)));
        };

        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        review(FLogin, FForm.get(), QStringLiteral("login"));
        // The login view is removed before the main view takes its place.
        delete FLogin.data();

        FView = new TFrame_Main(FForm.get());
        FForm->PlaceView(FView);
        QVERIFY(WaitIdle());
        review(FView, FForm.get(), QStringLiteral("main_no_preview"));
        FView->PreviewStateChange(true);
        TPreviewInfo preview;
        preview.Port = 32767;
        preview.FileName = QStringLiteral("Shop.rp");
        GetBrevinModel()->SetCurrentPreview(preview);
        FView->SetPreviewFileName();
        review(FView, FForm.get(), QStringLiteral("main_no_project"));
        FView->ChangeProject(GetBrevinModel()->FindProject(QStringLiteral("proj-demo")));
        QVERIFY(WaitSettled());
        review(FView, FForm.get(), QStringLiteral("main"));
        Click(FView->Img_Setting);
        // A popup is both the view checked and the picture saved.
        review(FView->Pop_Setting, FView->Pop_Setting, QStringLiteral("settings_menu"));
        FView->Pop_Setting->hide();
        // Called directly because the settings menu that holds the entry has just been hidden.
        FView->Rect_LanguageClick();
        review(FView->Pop_Language, FView->Pop_Language, QStringLiteral("language_menu"));
        FView->Pop_Language->hide();

        // Each overlay is placed, reviewed and deleted before the next, so no two overlays are
        // measured together.
        const auto overlay = [&](QWidget *AOverlay, const QString &AName) {
            QVERIFY(GetViewManager()->PlaceOverlay(AOverlay));
            QVERIFY(WaitSettled());
            review(AOverlay, FForm.get(), AName);
            delete AOverlay;
        };
        overlay(new TFrame_Project(FView), QStringLiteral("project_picker"));
        auto *emptyProjects = new TFrame_Project(FView);
        // The filter "zzzz" matches no project, showing the picker's empty-search state.
        emptyProjects->findChild<QLineEdit *>()->setText(QStringLiteral("zzzz")); // no result
        overlay(emptyProjects, QStringLiteral("project_search_empty"));
        overlay(new TFrame_Document(FView), QStringLiteral("prototype_picker"));
        overlay(new TFrame_SelectTeam(FView), QStringLiteral("team_picker"));
        auto *newProject = new TFrame_NewProject(FView);
        newProject->SetPath(QStringLiteral("Demo folder"));
        overlay(newProject, QStringLiteral("new_project"));
        overlay(new TFrame_NewPrototype(FView), QStringLiteral("new_prototype"));
        auto *checkList = new TFrame_CheckList(FView);
        TPreviewInfo other = preview;
        other.Port = 32768;
        other.FileName = QStringLiteral("Booking.rp");
        // Two previews with different ports and files fill the list.
        checkList->ShowList({preview, other});
        overlay(checkList, QStringLiteral("preview_list"));
        overlay(new TFrame_UploadSuccess(FView), QStringLiteral("upload_success"));
        overlay(new TFrame_PreviewHelp(FView), QStringLiteral("preview_help"));
        // Shown through the view manager; cleanup deletes it afterwards.
        GetViewManager()->ShowError(MessageStrings[msgNoSelectedProject]);
        review(GetViewManager()->ErrorView(), FForm.get(), QStringLiteral("error"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // A language that cannot be loaded leaves every text and the stored choice as they are.
    void unknownLanguageChangesNothing()
    {
        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        const QList<TShownText> before = VisibleTexts();
        // The stored choice is read before the attempt so it can be compared byte for byte
        // afterwards.
        const QByteArray setting = ReadAll(SettingFile());
        // xx-XX is neither built in nor listed in language.xml, so SwitchLanguage returns false.
        QVERIFY(!TViewManager::SwitchLanguage(QStringLiteral("xx-XX")));
        VerifyAllRestored(before);
        QCOMPARE(ReadAll(SettingFile()), setting);
    }
};

QTEST_MAIN(TestLanguageSwitch)
#include "TestLanguageSwitch.moc"
