// Switching the window's language from the main view's settings menu: the language menu,
// every visible text of the main view, its overlays and the login view in the new language
// at once, the choice stored, and the way back.

#include "App/UAppOptions.h"
#include "Corvane/AppPaths.h"
#include "Language/ULanguageManager.h"
#include "Language/UMessageID.h"
#include "MainRoadSupport.h"
#include "Model/ModelBrevin.h"
#include "ViewTestHelpers.h"
#include "Views/Form/From_Main.h"
#include "Views/LanguageMenu.h"
#include "Views/LsImage.h"
#include "Views/UViewManager.h"
#include "Views/UViewShapes.h"
#include "Views/ViewLogin.h"
#include "Views/ViewMain.h"
#include "Views/ViewPreviewHelp.h"
#include "Views/ViewProject.h"
#include "support/StandinServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace MainRoad;

namespace
{

// One text the user sees, and the control that shows it.
struct TShownText {
    QPointer<QWidget> Control;
    QString Text;
};

// The text a control shows: a label's or a button's text, an empty edit's placeholder.
QString ShownText(QWidget *AControl)
{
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
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QList<QWidget *> controls = window->findChildren<QWidget *>();
        controls.prepend(window);
        for (QWidget *control : controls) {
            const QString text = ShownText(control);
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
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{F900}-\\x{"
                       "FAFF}\\x{FF01}-\\x{FF60}]"));
    return !cjk.match(AText).hasMatch();
}

QString Describe(const TShownText &AShown)
{
    return AShown.Control->objectName() + QStringLiteral(" (") +
           QString::fromLatin1(AShown.Control->metaObject()->className()) + QStringLiteral("): ") +
           AShown.Text;
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SettingFile()
{
    return GetConfigDir() + QStringLiteral("/language.property");
}

} // namespace

class TestLanguageSwitch : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    std::unique_ptr<TForm_Main> FForm;
    QPointer<TFrame_Main> FView;
    QPointer<TFrame_Login> FLogin;

    // Every text shown in ABefore shows differently now, unless it is language-neutral.
    void VerifyAllChanged(const QList<TShownText> &ABefore)
    {
        QStringList unchanged;
        for (const TShownText &shown : ABefore) {
            QVERIFY2(shown.Control, qPrintable(shown.Text));
            const QString now = ShownText(shown.Control);
            if (now == shown.Text && !IsLanguageNeutral(now))
                unchanged << Describe(shown);
        }
        QVERIFY2(unchanged.isEmpty(), qPrintable(unchanged.join(QStringLiteral("\n"))));
    }

    // Every text shown in ABefore shows exactly so again.
    void VerifyAllRestored(const QList<TShownText> &ABefore)
    {
        for (const TShownText &shown : ABefore) {
            QVERIFY2(shown.Control, qPrintable(shown.Text));
            QCOMPARE(ShownText(shown.Control), shown.Text);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
        ViewHelpers::PointServiceAt(FStandin.baseUrl());
        QVERIFY(ViewHelpers::LoadCatalogue());
        FForm = std::make_unique<TForm_Main>();
        GetViewManager()->SetAlertParent(FForm->Rect_Background);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void init()
    {
        QVERIFY(TViewManager::SwitchLanguage(QStringLiteral("zh-CN")));
        QCOMPARE(MessageStrings[msgOK], QStringLiteral("确定"));
        TAppOptions *options = GetAppOptions();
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
        FView->PreviewStateChange(true);
        TPreviewInfo preview;
        preview.Port = 32767;
        preview.FilaName = QStringLiteral("Shop.rp");
        GetBrevinModel()->SetCurrentPreview(preview);
        FView->SetPreviewFileName();
        FView->ChangeProject(GetBrevinModel()->FindProject(QStringLiteral("proj-demo")));
        QVERIFY(WaitSettled());
        FView->SetFileName(QString());
        GetBrevinModel()->SetCurrentPrototype(nullptr);
        FView->ShowCurrentPrototype(); // the prototype box with its prompt
        Click(FView->Rect_Project);
        QVERIFY(WaitSettled());
        QVERIFY(FView->ProjectPicker());
        FView->Img_PreviewHelpClick();
        QVERIFY(FView->PreviewHelp());
        GetViewManager()->ShowError(QStringLiteral("Shop.rp"));
        Click(FView->Img_Setting);
        QVERIFY(FView->Pop_Setting->isVisible());
        QCOMPARE(FView->Lab_Language->text(), QStringLiteral("语言"));

        const QList<TShownText> before = VisibleTexts();
        QVERIFY2(before.size() >= 20, qPrintable(QString::number(before.size())));

        // The language menu lists the four languages by their own names, the current marked.
        Click(FView->Rect_Language);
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
        QVERIFY(menu->EntryLabel("zh-CN")->palette().color(QPalette::WindowText) !=
                menu->EntryLabel(key)->palette().color(QPalette::WindowText));
        QVERIFY(ViewHelpers::SaveReview(menu, QStringLiteral("language_menu")));

        Click(menu->Entry(key));
        QVERIFY(!menu->isVisible());
        QCOMPARE(GetLanguageManager()->CurrentLanguageID().LangKey, key);
        QCOMPARE(ReadAll(SettingFile()), setting);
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
        QVERIFY2(before.size() >= 8, qPrintable(QString::number(before.size())));

        QVERIFY(TViewManager::SwitchLanguage(key));
        VerifyAllChanged(before);
        QVERIFY(ViewHelpers::SaveReview(FForm.get(), "login_" + key));

        delete FLogin.data();
        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        QCOMPARE(FLogin->Btn_Login->text(), MessageStrings[msgLogin]);
    }

    // A language that cannot be loaded leaves every text and the stored choice as they are.
    void unknownLanguageChangesNothing()
    {
        FLogin = new TFrame_Login(FForm.get());
        FForm->PlaceView(FLogin);
        const QList<TShownText> before = VisibleTexts();
        const QByteArray setting = ReadAll(SettingFile());
        QVERIFY(!TViewManager::SwitchLanguage(QStringLiteral("xx-XX")));
        VerifyAllRestored(before);
        QCOMPARE(ReadAll(SettingFile()), setting);
    }
};

QTEST_MAIN(TestLanguageSwitch)
#include "TestLanguageSwitch.moc"
