/*
 * This is the signed-in view: the user picks a team, project and prototype, then publishes the
 * running preview to the service through a worker whose progress the view shows. The constructor
 * builds the controls and the settings menu, sets texts and layout, then loads team and project
 * data; ShowCurrentProject leads to DoLoadPrototypes and ShowCurrentPrototype, which decide
 * whether Start is enabled. Start may first create the prototype, then DoStartAxureWorker runs one
 * worker whose events end in AxureWorkerEnd or AxureWorkerError, which report the result, free the
 * worker and raise the end event. Pickers and dialogs are overlays held in handles, placed by the
 * view manager and dismissed with Close(). Asynchronous callbacks check a QPointer to the view,
 * because the view may be destroyed before they run.
 */
#include "Views/Main/Frame_Main.h"

#include "App/AppOptions.h"
#include "App/UserManager.h"
#include "Axure/Publish/AxureWorker.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/CommonPresenter.h"
#include "Views/Controls/HintManager.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Main/LanguageMenu.h"
#include "Views/Main/MainLook.h"
#include "Views/Overlays/Frame_PreviewHelp.h"
#include "Views/Overlays/Frame_Update.h"
#include "Views/Overlays/Frame_UploadSuccess.h"
#include "Views/Pickers/Frame_CheckList.h"
#include "Views/Pickers/Frame_Document.h"
#include "Views/Pickers/Frame_NewProject.h"
#include "Views/Pickers/Frame_NewPrototype.h"
#include "Views/Pickers/Frame_Project.h"
#include "Views/Pickers/Frame_SelectTeam.h"
#include "Views/Window/ViewManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// Geometry of the view (it fills the window's content area, 280 by 344).
constexpr int TopRowHeight = 24;
constexpr int TopIconSize = 16;
constexpr int TopIconRight = 14; // the settings image's right edge from the view's
constexpr int TopIconGap = 12;
// The centre area starts right below the top row; with the 344-high view it spans 24 to 304, which
// leaves 40 pixels for the bottom row.
constexpr int CentreTop = TopRowHeight;
constexpr int CentreHeight = 280;
constexpr int ProjectTitleTop = 12;
constexpr int ProjectBoxTop = 32;
constexpr int DocTitleTop = 80;
constexpr int DocBoxTop = 100;
// Start and the upload area share this band: AxureWorkerStart hides Start and shows the upload
// area, and DoEndUploadEvent swaps them back.
constexpr int StartTop = 156;
constexpr int StartHeight = 36;
constexpr int UploadTop = 150;
constexpr int UploadHeight = 50;
constexpr int FileNameTop = 216;
constexpr int ChangeSize = 16;
constexpr int BoxInset = 10; // the box's label and image from its edges
constexpr int BoxArrowSize = 12;
constexpr int BottomInset = 14; // the bottom row from the view's left, right and bottom
constexpr int BadgeGap = 4;
// Both update badges have this size and sit at the same place; OnUpdateChecked shows at most one
// of them.
constexpr QSize BadgeSize(28, 14);
constexpr QSize PreviewPictureSize(140, 100);
constexpr int PreviewPictureTop = 44;
// The hint's top inside the no-preview area, below the 100-high picture that starts at 44.
constexpr int HintTop = 166;
constexpr int HelpSize = 14;
constexpr int AlertHintGap = 5; // the bubble below the top row

// The settings menu.
constexpr int MenuMargin = 6; // the popup's inner margin around the card (room for the shadow)
// Entries are at least this wide; a wider label in another language makes the whole card wider.
constexpr int MenuWidth = 128;
constexpr int MenuEntryHeight = 30;
constexpr int MenuPadding = 4; // above the first and below the last entry
// Fill of a menu entry under the mouse; eventFilter switches between this and white.
constexpr QRgb MenuHover = 0xFFF2F2F2;

// The disabled colour shows while ShowCurrentPrototype keeps Start off, that is, until a project
// is current and there is a prototype or a pending name.
const char *const StartButtonStyle =
    "QPushButton { border: none; border-radius: 4px; background: #FE4066; color: #FFFFFF; }"
    "QPushButton:hover { background: #FF5A7D; }"
    "QPushButton:pressed { background: #E0385A; }"
    "QPushButton:disabled { background: #FBC2CE; }";
// The chunk takes the same colour and radius as the Start button it replaces during an upload.
const char *const ProgressStyle =
    "QProgressBar { border: none; border-radius: 2px; background: #F2F2F2; }"
    "QProgressBar::chunk { border-radius: 2px; background: #FE4066; }";

// The widget's own font is copied and only its pixel size is changed, so family and weight stay as
// they were.
void SetPixelSize(QWidget *AWidget, int APixelSize)
{
    QFont font = AWidget->font();
    font.setPixelSize(APixelSize);
    AWidget->setFont(font);
}

// A catalogue text with its "%s" or "%d" replaced.
QString FormatText(const QString &AFormat, const QString &AArg)
{
    // Both placeholders are replaced by the same argument, and a format with neither comes back
    // unchanged. For example, "%s" with "a.rp" gives "a.rp".
    QString text = AFormat;
    text.replace(QLatin1String("%s"), AArg);
    text.replace(QLatin1String("%d"), AArg);
    return text;
}

// A null pointer and an empty ID both count as no project. ChangeProject depends on this: the
// empty prototype it installs counts as none.
bool HasID(const TBrevinMpProjectPtr &AProject)
{
    return AProject && !AProject->ID.isEmpty();
}

bool HasID(const TBrevinPrototypePtr &APrototype)
{
    return APrototype && !APrototype->ID.isEmpty();
}
} // namespace

// ---- Construction ---------------------------------------------------------------------------

QString TFrame_Main::VersionText()
{
    // The prefix and the plugin version are joined with no separator.
    return QStringLiteral("Brevin") + QLatin1String(BrevinClient::PluginVersion);
}

// The order matters: the menu entries need the view's controls, the prompts set PromptID before
// InitStringResource reads it, and the layout needs the texts' sizes. The team and project load
// starts last, because its callback fills the boxes.
TFrame_Main::TFrame_Main(QWidget *AOwner) : QWidget(AOwner), FPort(DefaultPort())
{
    InitMainViewImages();
    setObjectName(QStringLiteral("Frame_Main"));
    BuildComponents();
    BuildSettingMenu();
    SetBoxPrompt(Lab_CurrentProject, msgSelectProject);
    SetBoxPrompt(Lab_CurrentDoc, msgSelectDocument);
    InitStringResource();
    LayoutControls();
    // Times for the publish-on-save rule come through this one function, in milliseconds of the
    // monotonic clock.
    FClock = [] { return QDeadlineTimer::current().deadline(); };
    ShowPublishOnSave();
    LoadTeamProjectInfo();
}

TFrame_Main::~TFrame_Main()
{
    // The worker is deleted before the base destructor deletes the children; when no worker is
    // running, deleting null does nothing.
    delete FWorker.data();
    // The hints of the view's images are deleted with them (the hint manager forgets destroyed
    // controls by itself).
}

void TFrame_Main::BuildComponents()
{
    // Top row: refresh and settings.
    Lay_Top = new QWidget(this);
    Lay_Top->setObjectName(QStringLiteral("Lay_Top"));
    // The refresh and settings images are children of the top row, so their positions in
    // LayoutControls are relative to it.
    Img_Refresh =
        NewMainImage(QStringLiteral("refresh"), QSize(TopIconSize, TopIconSize), true, Lay_Top);
    Img_Refresh->setObjectName(QStringLiteral("Img_Refresh"));
    Img_Setting =
        NewMainImage(QStringLiteral("setting"), QSize(TopIconSize, TopIconSize), true, Lay_Top);
    Img_Setting->setObjectName(QStringLiteral("Img_Setting"));
    connect(Img_Refresh, &TLsImage::Clicked, this, &TFrame_Main::Img_RefreshClick);
    connect(Img_Setting, &TLsImage::Clicked, this, &TFrame_Main::Img_SettingClick);

    // No preview: a picture, the hint and its help image.
    Rect_NoPreview = new TRectangle(Qt::transparent, this);
    Rect_NoPreview->setObjectName(QStringLiteral("Rect_NoPreview"));
    Img_Preview =
        new TLsImage(MainIcon(QStringLiteral("nopreview.svg")), PreviewPictureSize, Rect_NoPreview);
    Img_Preview->setObjectName(QStringLiteral("Img_Preview"));
    Lab_Hint = NewMainLabel(QStringLiteral("Lab_Hint"), 13, MainLook::TextGrey, Rect_NoPreview);
    Img_PreviewHelp =
        NewMainImage(QStringLiteral("help"), QSize(HelpSize, HelpSize), true, Rect_NoPreview);
    Img_PreviewHelp->setObjectName(QStringLiteral("Img_PreviewHelp"));
    connect(Img_PreviewHelp, &TLsImage::Clicked, this, &TFrame_Main::Img_PreviewHelpClick);

    // Previewing: the boxes, the Start button or the progress, the previewed file.
    Lay_Upload = new QWidget(this);
    Lay_Upload->setObjectName(QStringLiteral("Lay_Upload"));
    // The view starts in the no-preview state; PreviewStateChange shows exactly one of the two
    // areas.
    Lay_Upload->hide();

    // Builds one titled box and stores its title, box, label and arrow through the pointer
    // references passed in. The label and the arrow let mouse events through, so a click anywhere
    // on the box reaches the box's Clicked signal.
    const auto newBox = [this](const QString &ATitleName, QLabel *&ATitle, const QString &ABoxName,
                               TRectangle *&ABox, const QString &ALabelName, QLabel *&ALabel,
                               const QString &AImageName, TLsImage *&AImage) {
        ATitle = NewMainLabel(ATitleName, 12, MainLook::TextGrey, Lay_Upload);
        ABox = new TRectangle(QColor::fromRgba(MainLook::BoxColor), Lay_Upload, 2);
        ABox->setObjectName(ABoxName);
        ABox->setCursor(Qt::PointingHandCursor);
        ALabel = NewMainLabel(ALabelName, 13, MainLook::TextPrompt, ABox);
        ALabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label ends 4 pixels before the arrow: the box width, less both insets, the 12-pixel
        // arrow and that gap.
        ALabel->setGeometry(BoxInset, 0, BoxSize.width() - 2 * BoxInset - BoxArrowSize - 4,
                            BoxSize.height());
        AImage = new TLsImage(MainIcon(QStringLiteral("arrow.svg")),
                              QSize(BoxArrowSize, BoxArrowSize), ABox);
        AImage->setObjectName(AImageName);
        AImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        AImage->move(BoxSize.width() - BoxInset - BoxArrowSize,
                     (BoxSize.height() - BoxArrowSize) / 2);
        // The arrow stays hidden until the box holds a real project or prototype
        // (ShowCurrentProject and ShowCurrentPrototype).
        AImage->hide();
    };
    newBox(QStringLiteral("Txt_ProjectTitle"), Txt_ProjectTitle, QStringLiteral("Rect_Project"),
           Rect_Project, QStringLiteral("Lab_CurrentProject"), Lab_CurrentProject,
           QStringLiteral("Img_CurrentProject"), Img_CurrentProject);
    newBox(QStringLiteral("Txt_DocTitle"), Txt_DocTitle, QStringLiteral("Rect_Doc"), Rect_Doc,
           QStringLiteral("Lab_CurrentDoc"), Lab_CurrentDoc, QStringLiteral("Img_CurrentDoc"),
           Img_CurrentDoc);
    // The document box shows no hand cursor until a project is current; ShowCurrentProject changes
    // it, and Rect_DocClick also ignores clicks until then.
    Rect_Doc->setCursor(Qt::ArrowCursor);
    connect(Rect_Project, &TRectangle::Clicked, this, &TFrame_Main::Rect_ProjectClick);
    connect(Rect_Doc, &TRectangle::Clicked, this, &TFrame_Main::Rect_DocClick);

    Btn_Start = new QPushButton(Lay_Upload);
    Btn_Start->setObjectName(QStringLiteral("Btn_Start"));
    Btn_Start->setStyleSheet(QLatin1String(StartButtonStyle));
    Btn_Start->setCursor(Qt::PointingHandCursor);
    Btn_Start->setFocusPolicy(Qt::NoFocus);
    SetPixelSize(Btn_Start, 14);
    // Start stays off until ShowCurrentPrototype finds something to publish.
    Btn_Start->setEnabled(false);
    connect(Btn_Start, &QPushButton::clicked, this, &TFrame_Main::Btn_StartClick);

    Rect_Upload = new QWidget(Lay_Upload);
    Rect_Upload->setObjectName(QStringLiteral("Rect_Upload"));
    Rect_Upload->hide();
    Pgb_Upload = new QProgressBar(Rect_Upload);
    Pgb_Upload->setObjectName(QStringLiteral("Pgb_Upload"));
    // The range matches AxureWorkerProgress, whose percentages run from 0 to 99.
    Pgb_Upload->setRange(0, 100);
    Pgb_Upload->setValue(0);
    Pgb_Upload->setTextVisible(false);
    Pgb_Upload->setStyleSheet(QLatin1String(ProgressStyle));
    Lab_UploadHint =
        NewMainLabel(QStringLiteral("Lab_UploadHint"), 12, MainLook::TextGrey, Rect_Upload);
    Lab_UploadHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Lab_UploadHint->setWordWrap(true);

    Lab_PreviewFileName =
        NewMainLabel(QStringLiteral("Lab_PreviewFileName"), 12, MainLook::TextLight, Lay_Upload);
    Img_ChangePreview =
        NewMainImage(QStringLiteral("change"), QSize(ChangeSize, ChangeSize), true, Lay_Upload);
    Img_ChangePreview->setObjectName(QStringLiteral("Img_ChangePreview"));
    connect(Img_ChangePreview, &TLsImage::Clicked, this, &TFrame_Main::Img_ChangePreviewClick);

    // Bottom row: the version with the update badges, and "My project".
    Lab_Version = NewMainLink(QStringLiteral("Lab_Version"), 12, MainLook::TextLight, true, this);
    // Both badges stay hidden until an update check reports a normal or an important update.
    Img_UpdateNormal = NewMainImage(QStringLiteral("update_normal"), BadgeSize, false, this);
    Img_UpdateNormal->setObjectName(QStringLiteral("Img_UpdateNormal"));
    Img_UpdateNormal->hide();
    Img_UpdateImportant = NewMainImage(QStringLiteral("update_important"), BadgeSize, false, this);
    Img_UpdateImportant->setObjectName(QStringLiteral("Img_UpdateImportant"));
    Img_UpdateImportant->hide();
    Lab_Project = NewMainLink(QStringLiteral("Lab_Project"), 12, MainLook::TextGrey, true, this);
    connect(Lab_Version, &TLslabel::Clicked, this, &TFrame_Main::Lab_VersionClick);
    connect(Img_UpdateNormal, &TLsImage::Clicked, this, &TFrame_Main::Img_UpdateNormalClick);
    connect(Img_UpdateImportant, &TLsImage::Clicked, this, &TFrame_Main::Img_UpdateImportantClick);
    connect(Lab_Project, &TLslabel::Clicked, this, &TFrame_Main::Lab_ProjectClick);

    // The hint bubble.
    Rect_NoUpload = new TRectangle(Qt::white, this, 4);
    Rect_NoUpload->setObjectName(QStringLiteral("Rect_NoUpload"));
    // The size is fixed; the label inside is inset by 8 pixels at the sides and 4 at the top and
    // bottom, and wraps within that space.
    Rect_NoUpload->setFixedSize(AlertHintSize);
    auto *bubbleShadow = new QGraphicsDropShadowEffect(Rect_NoUpload);
    bubbleShadow->setOffset(0, 2);
    bubbleShadow->setBlurRadius(14);
    bubbleShadow->setColor(QColor(0, 0, 0, 50));
    Rect_NoUpload->setGraphicsEffect(bubbleShadow);
    Lab_NoUploadHint =
        NewMainLabel(QStringLiteral("Lab_NoUploadHint"), 13, MainLook::TextDark, Rect_NoUpload);
    Lab_NoUploadHint->setAlignment(Qt::AlignCenter);
    Lab_NoUploadHint->setWordWrap(true);
    Lab_NoUploadHint->setGeometry(8, 4, AlertHintSize.width() - 16, AlertHintSize.height() - 8);
    // The bubble stays hidden until ShowAlertHint shows it for a set time.
    Rect_NoUpload->hide();

    // The layer that blocks the view during an upload.
    Lay_Upload_Front = new TRectangle(Qt::transparent, this);
    Lay_Upload_Front->setObjectName(QStringLiteral("Lay_Upload_Front"));
    Lay_Upload_Front->SetCatchClicks(true);
    Lay_Upload_Front->hide();
}

void TFrame_Main::BuildSettingMenu()
{
    // As a popup it closes when the user clicks outside it. The translucent background and the
    // layout margin leave room for the card's shadow.
    Pop_Setting =
        new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Pop_Setting->setObjectName(QStringLiteral("Pop_Setting"));
    Pop_Setting->setAttribute(Qt::WA_TranslucentBackground);
    auto *popLayout = new QVBoxLayout(Pop_Setting);
    popLayout->setContentsMargins(MenuMargin, MenuMargin, MenuMargin, MenuMargin);

    Rect_Menu = new TRectangle(Qt::white, Pop_Setting, 4);
    Rect_Menu->setObjectName(QStringLiteral("Rect_Menu"));
    Rect_Menu->SetCatchClicks(true);
    auto *menuShadow = new QGraphicsDropShadowEffect(Rect_Menu);
    menuShadow->setOffset(0, 1);
    // The blur radius is twice the popup margin, matching the room the margin leaves for the
    // shadow.
    menuShadow->setBlurRadius(MenuMargin * 2);
    menuShadow->setColor(QColor(0, 0, 0, 50));
    Rect_Menu->setGraphicsEffect(menuShadow);
    popLayout->addWidget(Rect_Menu);
    auto *menuLayout = new QVBoxLayout(Rect_Menu);
    menuLayout->setContentsMargins(0, MenuPadding, 0, MenuPadding);
    menuLayout->setSpacing(0);

    // Builds one menu entry (icon and label in a row), adds it to the card and connects its click
    // to the given member handler. The icon and the label let mouse events through, so the entry
    // receives the click.
    const auto newEntry = [this, menuLayout](const QString &ARectName, TRectangle *&ARect,
                                             const QString &ALabelName, QLabel *&ALabel,
                                             const QString &AIcon, void (TFrame_Main::*AClick)()) {
        ARect = new TRectangle(Qt::white, Rect_Menu);
        ARect->setObjectName(ARectName);
        ARect->setCursor(Qt::PointingHandCursor);
        // As wide as the widest entry's text needs, never narrower than MenuWidth.
        ARect->setMinimumWidth(MenuWidth);
        ARect->setFixedHeight(MenuEntryHeight);
        // This filter is what gives the entry its hover fill; see eventFilter.
        ARect->installEventFilter(this);
        auto *entryLayout = new QHBoxLayout(ARect);
        entryLayout->setContentsMargins(14, 0, 10, 0);
        entryLayout->setSpacing(8);
        auto *icon = new TLsImage(MainIcon(AIcon), QSize(14, 14), ARect);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        entryLayout->addWidget(icon);
        ALabel = NewMainLabel(ALabelName, 13, MainLook::TextDark, ARect);
        ALabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        entryLayout->addWidget(ALabel, 1);
        menuLayout->addWidget(ARect);
        connect(ARect, &TRectangle::Clicked, this, AClick);
    };
    newEntry(QStringLiteral("Rect_ChangeTeam"), Rect_ChangeTeam, QStringLiteral("Lab_ChangeTeam"),
             Lab_ChangeTeam, QStringLiteral("menu_team.svg"), &TFrame_Main::Rect_ChangeTeamClick);
    newEntry(QStringLiteral("Rect_Logout"), Rect_Logout, QStringLiteral("Lab_Logout"), Lab_Logout,
             QStringLiteral("menu_logout.svg"), &TFrame_Main::Rect_LogoutClick);
    newEntry(QStringLiteral("Rect_Tutorial"), Rect_Tutorial, QStringLiteral("Lab_Tutorial"),
             Lab_Tutorial, QStringLiteral("menu_tutorial.svg"), &TFrame_Main::Rect_TutorialClick);
    newEntry(QStringLiteral("Rect_Homepage"), Rect_Homepage, QStringLiteral("Lab_Homepage"),
             Lab_Homepage, QStringLiteral("menu_homepage.svg"), &TFrame_Main::Rect_HomepageClick);
    newEntry(QStringLiteral("Rect_Language"), Rect_Language, QStringLiteral("Lab_Language"),
             Lab_Language, QStringLiteral("menu_language.svg"), &TFrame_Main::Rect_LanguageClick);
    newEntry(QStringLiteral("Rect_Clear"), Rect_Clear, QStringLiteral("Lab_Clear"), Lab_Clear,
             QStringLiteral("menu_clear.svg"), &TFrame_Main::Rect_ClearClick);
    // A check item: its image is the check box.
    newEntry(QStringLiteral("Rect_PublishOnSave"), Rect_PublishOnSave,
             QStringLiteral("Lab_PublishOnSave"), Lab_PublishOnSave,
             QStringLiteral("menu_check_off.svg"), &TFrame_Main::Rect_PublishOnSaveClick);
    // The entry's only image is the icon that newEntry created, so the first TLsImage child is
    // that icon; ShowPublishOnSave swaps its picture to show the check state.
    Img_PublishOnSave = Rect_PublishOnSave->findChild<TLsImage *>();
    Img_PublishOnSave->setObjectName(QStringLiteral("Img_PublishOnSave"));
    // The popup is sized to its entries and stays hidden until Img_SettingClick positions it.
    Pop_Setting->adjustSize();
    Pop_Setting->hide();

    // The chosen language key goes to the view manager; the new texts come back through
    // changeEvent.
    Pop_Language = new TLanguageMenu(this);
    Pop_Language->SetOnChoose(
        [](const QString &ALangKey) { TViewManager::SwitchLanguage(ALangKey); });
}

// Sets every catalogue text. It runs at construction and on each language change, and resizes the
// labels and the popup because the text widths change.
void TFrame_Main::InitStringResource()
{
    Lab_Hint->setText(MessageStrings[msgNoAxurePreview]);
    Lab_Hint->adjustSize();
    Txt_ProjectTitle->setText(MessageStrings[msgProject]);
    Txt_ProjectTitle->adjustSize();
    Txt_DocTitle->setText(MessageStrings[msgDocument]);
    Txt_DocTitle->adjustSize();
    Btn_Start->setText(MessageStrings[msgStartUpload]);
    Lab_Project->SetText(MessageStrings[msgMyProjectLabel]);
    Lab_Version->SetText(VersionText());
    Lab_ChangeTeam->setText(MessageStrings[msgSwitchTeam]);
    Lab_Logout->setText(MessageStrings[msgSwitchAccount]);
    Lab_Tutorial->setText(MessageStrings[msgLoginViewTutorial]);
    Lab_Homepage->setText(MessageStrings[msgHomepage]);
    Lab_Clear->setText(MessageStrings[msgClearCache]);
    Lab_PublishOnSave->setText(MessageStrings[msgPublishOnSave]);
    Lab_Language->setText(MessageStrings[msgLanguage]);
    Pop_Setting->adjustSize();
    // A box showing its prompt shows it in the new language; a name stays.
    for (QLabel *box : {Lab_CurrentProject, Lab_CurrentDoc}) {
        bool isPrompt = false;
        const int id = box->property("PromptID").toInt(&isPrompt);
        if (isPrompt && id >= 0)
            SetBoxPrompt(box, static_cast<TVarnMessageID>(id));
    }
    // The file-name line comes from a catalogue format, so it is rebuilt, but only if a name has
    // already been shown.
    if (!Lab_PreviewFileName->property("FullText").toString().isEmpty())
        SetPreviewFileName();

    THintManager *hints = GetHintManager();
    hints->SetHint(Img_Refresh, MessageStrings[msgRefresh]);
    hints->SetHint(Img_Setting, MessageStrings[msgSettings]);
    hints->SetHint(Img_ChangePreview, MessageStrings[msgCheckPreview]);
}

// Places every control from the view's current size. Example for 280 wide: the settings image sits
// at x 250, y 4, and refresh at 222.
void TFrame_Main::LayoutControls()
{
    const int w = width();
    const int h = height();
    Lay_Top->setGeometry(0, 0, w, TopRowHeight);
    Img_Setting->move(w - TopIconRight - TopIconSize, (TopRowHeight - TopIconSize) / 2);
    Img_Refresh->move(Img_Setting->x() - TopIconGap - TopIconSize, Img_Setting->y());

    Rect_NoPreview->setGeometry(0, CentreTop, w, CentreHeight);
    // The 140-wide picture is centred: (280 - 140) / 2 = 70.
    Img_Preview->move((w - PreviewPictureSize.width()) / 2, PreviewPictureTop);
    // One line when it fits (the Chinese hint does), else wrapped beside the help image.
    const int hintLimit = w - 2 * BottomInset - 4 - HelpSize;
    // Wrapping is switched off first so that adjustSize measures the text's natural one-line
    // width, even if an earlier layout wrapped it.
    Lab_Hint->setWordWrap(false);
    Lab_Hint->adjustSize();
    if (hintLimit > 0 && Lab_Hint->width() > hintLimit) {
        Lab_Hint->setWordWrap(true);
        Lab_Hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // As wide as its longest line, so that the help image stays beside the text.
        const int lines =
            Lab_Hint->fontMetrics()
                .boundingRect(QRect(0, 0, hintLimit, 1000), Qt::TextWordWrap, Lab_Hint->text())
                .width();
        Lab_Hint->resize(lines + 1, Lab_Hint->heightForWidth(lines + 1));
    }
    // The label, the gap and the help image are centred as one row.
    const int hintRow = Lab_Hint->width() + 4 + HelpSize;
    Lab_Hint->move((w - hintRow) / 2, HintTop);
    // The help image is centred vertically on the label, whether it holds one line or several.
    Img_PreviewHelp->move(Lab_Hint->x() + Lab_Hint->width() + 4,
                          HintTop + (Lab_Hint->height() - HelpSize) / 2);

    Lay_Upload->setGeometry(0, CentreTop, w, CentreHeight);
    // Both boxes, Start, the upload area and the file name share this left edge, centred in the
    // view.
    const int boxLeft = (w - BoxSize.width()) / 2;
    Txt_ProjectTitle->move(boxLeft, ProjectTitleTop);
    Rect_Project->setGeometry(boxLeft, ProjectBoxTop, BoxSize.width(), BoxSize.height());
    Txt_DocTitle->move(boxLeft, DocTitleTop);
    Rect_Doc->setGeometry(boxLeft, DocBoxTop, BoxSize.width(), BoxSize.height());
    Btn_Start->setGeometry(boxLeft, StartTop, BoxSize.width(), StartHeight);
    Rect_Upload->setGeometry(boxLeft, UploadTop, BoxSize.width(), UploadHeight);
    // A 4-pixel bar near the top of the upload area; the hint text fills the space from 16 down to
    // its 50-pixel bottom.
    Pgb_Upload->setGeometry(0, 6, BoxSize.width(), 4);
    Lab_UploadHint->setGeometry(0, 16, BoxSize.width(), UploadHeight - 16);
    // The name leaves room for the 16-pixel change image and an 8-pixel gap.
    Lab_PreviewFileName->setGeometry(boxLeft, FileNameTop, BoxSize.width() - ChangeSize - 8, 18);
    Img_ChangePreview->move(boxLeft + BoxSize.width() - ChangeSize, FileNameTop + 1);

    // The bottom row rests 14 pixels above the view's bottom (330 for a 344-high view). Both
    // labels align their bottoms to it.
    const int bottom = h - BottomInset;
    Lab_Version->move(BottomInset, bottom - Lab_Version->height());
    const int badgeLeft = Lab_Version->x() + Lab_Version->width() + BadgeGap;
    // The badges start 4 pixels right of the version text and are centred vertically on it.
    const int badgeTop = Lab_Version->y() + (Lab_Version->height() - BadgeSize.height()) / 2;
    Img_UpdateNormal->move(badgeLeft, badgeTop);
    Img_UpdateImportant->move(badgeLeft, badgeTop);
    Lab_Project->move(w - BottomInset - Lab_Project->width(), bottom - Lab_Project->height());

    // The blocking layer covers the whole view, the top and bottom rows included.
    Lay_Upload_Front->setGeometry(rect());
}

void TFrame_Main::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutControls();
}

void TFrame_Main::changeEvent(QEvent *AEvent)
{
    // The base class handles the event first.
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange) {
        InitStringResource();
        // New texts have new widths, so the layout is redone after them.
        LayoutControls();
    }
}

// Each TRectangle that was given this filter gets the hover fill; in this view, newEntry gives it
// to the menu entries. Hide also resets the fill, so an entry does not stay highlighted when the
// popup closes under the mouse. Events are always passed on and never consumed.
bool TFrame_Main::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The menu entries highlight under the mouse.
    if (auto *entry = qobject_cast<TRectangle *>(AWatched)) {
        if (AEvent->type() == QEvent::Enter)
            entry->SetFill(QColor::fromRgba(MenuHover));
        else if (AEvent->type() == QEvent::Leave || AEvent->type() == QEvent::Hide)
            entry->SetFill(Qt::white);
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TFrame_Main::SetBoxText(QLabel *ALabel, const QString &AText, QRgb AColor)
{
    // Elided to the label's current width. The tooltip carries the full text only when something
    // was cut.
    const QString elided = ALabel->fontMetrics().elidedText(AText, Qt::ElideRight, ALabel->width());
    ALabel->setText(elided);
    ALabel->setToolTip(elided == AText ? QString() : AText);
    ALabel->setProperty("FullText", AText);
    // -1 marks the box as showing a name, so a language change leaves it alone.
    ALabel->setProperty("PromptID", -1);
    SetMainTextColor(ALabel, AColor);
}

void TFrame_Main::SetBoxPrompt(QLabel *ALabel, TVarnMessageID AID)
{
    // SetBoxText resets PromptID to -1, so the ID must be stored after it, as the next line does.
    SetBoxText(ALabel, MessageStrings[AID], MainLook::TextPrompt);
    ALabel->setProperty("PromptID", int(AID));
}

void TFrame_Main::OpenOverlay(QWidget *AOverlay)
{
    // Every picker, dialog and panel of this view goes through here, so the view manager decides
    // where it lies.
    GetViewManager()->PlaceOverlay(AOverlay);
}

// ---- Overlays ------------------------------------------------------------------------------

TFrame_SelectTeam *TFrame_Main::TeamPicker() const
{
    // These accessors return what each overlay handle holds; the callbacks set in this file
    // dismiss an overlay with the handle's Close().
    return FTeamPicker;
}

TFrame_Project *TFrame_Main::ProjectPicker() const
{
    return FProjectPicker;
}

TFrame_NewProject *TFrame_Main::NewProjectDialog() const
{
    return FNewProject;
}

TFrame_Document *TFrame_Main::DocumentPicker() const
{
    return FDocumentPicker;
}

TFrame_NewPrototype *TFrame_Main::NewPrototypeDialog() const
{
    return FNewPrototype;
}

TFrame_CheckList *TFrame_Main::CheckList() const
{
    return FCheckList;
}

TFrame_UploadSuccess *TFrame_Main::UploadSuccess() const
{
    return FUploadSuccess;
}

TFrame_PreviewHelp *TFrame_Main::PreviewHelp() const
{
    return FPreviewHelp;
}

TFrame_Update *TFrame_Main::UpdateView() const
{
    return FUpdateView;
}

// ---- Offered to the main window -------------------------------------------------------------

void TFrame_Main::SetFileName(const QString &AValue)
{
    // A pending name for a prototype that does not exist yet. The box shows it in prompt colour
    // while no prototype with an ID is current, and Start creates the prototype under it.
    FFileName = AValue;
    ShowCurrentPrototype();
}

void TFrame_Main::SetPreviewFileName()
{
    // Filled from the current preview each time, so it follows the model rather than a stored
    // name.
    const QString text =
        FormatText(MessageStrings[msgPreviewFileName], GetBrevinModel()->CurrentPreview().FileName);
    // Eliding in the middle keeps the start and the file extension visible; the tooltip always has
    // the whole text.
    Lab_PreviewFileName->setText(Lab_PreviewFileName->fontMetrics().elidedText(
        text, Qt::ElideMiddle, Lab_PreviewFileName->width()));
    Lab_PreviewFileName->setToolTip(text);
    Lab_PreviewFileName->setProperty("FullText", text);
}

// CanPublishOnSave uses the hidden no-preview area to tell that a preview is showing.
void TFrame_Main::PreviewStateChange(bool AIsPreview)
{
    Rect_NoPreview->setVisible(!AIsPreview);
    Lay_Upload->setVisible(AIsPreview);
}

// Each call builds a new check list. Choosing a preview closes it, then sets the port and the
// suggested name before the hook runs, so the hook sees the new preview.
void TFrame_Main::ShowPreviewList(const QList<TPreviewInfo> &AList)
{
    FCheckList = new TFrame_CheckList(this);
    FCheckList->SetOnSelectPreview([this](const TPreviewInfo &APreview) {
        FCheckList.Close();
        SetPort(QString::number(APreview.Port));
        SetFileName(TCommonPresenter::SuggestedPrototypeName(APreview));
        // The handler is copied before the call, so the call goes on even if the handler replaces
        // FOnSelectPreview.
        const TProc proc = FOnSelectPreview;
        if (proc)
            proc();
    });
    OpenOverlay(FCheckList);
    // The list is filled after the overlay is placed.
    FCheckList->ShowList(AList);
}

// ---- Teams, projects, prototypes ------------------------------------------------------------

void TFrame_Main::LoadTeamProjectInfo()
{
    // The load may finish after a logout has destroyed the view, so the callback checks the
    // pointer first.
    QPointer<TFrame_Main> self(this);
    TCommonPresenter::LoadTeamProject([self] {
        if (self)
            self->ShowCurrentProject();
    });
}

// With a real project: its name in black, the arrow, and the document box becomes clickable before
// its prototypes load. Without one, both boxes go back to their prompts and Start is disabled.
void TFrame_Main::ShowCurrentProject()
{
    const TBrevinMpProjectPtr project = GetBrevinModel()->CurrentProject();
    if (HasID(project)) {
        SetBoxText(Lab_CurrentProject, project->Name, MainLook::TextBlack);
        Img_CurrentProject->show();
        FDocClickable = true;
        Rect_Doc->setCursor(Qt::PointingHandCursor);
        DoLoadPrototypes();
        return;
    }
    Img_CurrentProject->hide();
    Img_CurrentDoc->hide();
    SetBoxPrompt(Lab_CurrentProject, msgSelectProject);
    SetBoxPrompt(Lab_CurrentDoc, msgSelectDocument);
    FDocClickable = false;
    Rect_Doc->setCursor(Qt::ArrowCursor);
    Btn_Start->setEnabled(false);
}

// Starts the asynchronous load of the current project's prototypes, with the busy indicator shown.
// Both callbacks hide the indicator before checking the view, so it never stays up after the view
// is gone.
void TFrame_Main::DoLoadPrototypes()
{
    TBrevinModel *model = GetBrevinModel();
    const TBrevinMpProjectPtr project = model->CurrentProject();
    if (!HasID(project)) {
        ShowCurrentPrototype();
        return;
    }
    QPointer<TFrame_Main> self(this);
    GetViewManager()->ShowIndicator();
    model->LoadPrototypes(
        project->ID,
        [self](const TBrevinPrototypeList &) {
            GetViewManager()->HideIndicator();
            if (self)
                self->ShowCurrentPrototype();
        },
        [self](const QString &AMessage) {
            GetViewManager()->HideIndicator();
            if (!self)
                return;
            // The box is cleared before the error appears, so nothing stale stays behind the
            // message.
            self->ShowNoPrototype();
            GetViewManager()->ShowError(AMessage);
        });
}

void TFrame_Main::ShowNoPrototype()
{
    // The project's prototypes are unknown: what the box showed may belong to another
    // project, and a pending name could duplicate a prototype that is there. No prototype
    // is current, the box shows its hint and Start waits for a load that succeeds.
    GetBrevinModel()->SetCurrentPrototype(nullptr);
    // The prompt also resets PromptID, so a language change redraws the prompt.
    SetBoxPrompt(Lab_CurrentDoc, msgSelectDocument);
    Img_CurrentDoc->hide();
    Btn_Start->setEnabled(false);
}

// Three cases. A prototype with an ID shows its name and enables Start. Otherwise a pending name
// shows in grey and enables Start, and with no name the prompt shows and Start is off. Either way,
// without a project Start is off. Example: project set, no prototype, pending name "demo": the box
// shows "demo" in grey and Start is on.
void TFrame_Main::ShowCurrentPrototype()
{
    TBrevinModel *model = GetBrevinModel();
    const TBrevinPrototypePtr prototype = model->CurrentPrototype();
    if (HasID(prototype)) {
        SetBoxText(Lab_CurrentDoc, prototype->Name, MainLook::TextBlack);
        Img_CurrentDoc->show();
        Btn_Start->setEnabled(true);
        return;
    }
    if (FFileName.isEmpty()) {
        SetBoxPrompt(Lab_CurrentDoc, msgSelectDocument);
        Btn_Start->setEnabled(false);
    } else {
        SetBoxText(Lab_CurrentDoc, FFileName, MainLook::TextPrompt);
        Btn_Start->setEnabled(true);
    }
    if (!HasID(model->CurrentProject()))
        Btn_Start->setEnabled(false);
    Img_CurrentDoc->hide();
    SetMainTextColor(Lab_CurrentDoc, MainLook::TextPrompt);
}

// AProject must not be null: its ID is read back through the model. The new prototype has no ID,
// so the box falls back to the pending name or the prompt until the user picks one. The choice is
// stored in the options.
void TFrame_Main::ChangeProject(const TBrevinMpProjectPtr &AProject)
{
    TBrevinModel *model = GetBrevinModel();
    model->SetCurrentProject(AProject);
    model->SetCurrentPrototype(TBrevinPrototype::Create());
    GetAppOptions()->Project()->ProjectID = model->CurrentProject()->ID;
    ShowCurrentProject();
}

// APrototype must not be null, for the same reason. Its ID is stored in the options before the box
// is redrawn.
void TFrame_Main::ChangePrototype(const TBrevinPrototypePtr &APrototype)
{
    TBrevinModel *model = GetBrevinModel();
    model->SetCurrentPrototype(APrototype);
    GetAppOptions()->Project()->PrototypeID = model->CurrentPrototype()->ID;
    ShowCurrentPrototype();
}

void TFrame_Main::ChangeTeam(const TTeam &ATeam)
{
    // Closing the picker may take ATeam's storage with it, so the team is copied before the close.
    const TTeam team = ATeam; // ATeam may belong to the picker
    FTeamPicker.Close();
    TBrevinModel *model = GetBrevinModel();
    GetViewManager()->ShowIndicator();
    model->SetCurrentTeam(team);
    GetAppOptions()->Team()->TeamID = team.ID;
    QPointer<TFrame_Main> self(this);
    // The projects are reloaded for the new team; on success ShowCurrentProject decides what the
    // boxes show. Errors are shown only while the view still exists.
    model->LoadProjects(
        team.ID,
        [self](const TBrevinMpProjectList &) {
            GetViewManager()->HideIndicator();
            if (self)
                self->ShowCurrentProject();
        },
        [self](const QString &AMessage) {
            GetViewManager()->HideIndicator();
            if (self)
                GetViewManager()->ShowError(AMessage);
        });
}

void TFrame_Main::Rect_ProjectClick()
{
    // A new picker on each click. Choosing a project closes the picker before ChangeProject runs;
    // asking for a new project hands over to OnNewProject.
    FProjectPicker = new TFrame_Project(this);
    FProjectPicker->SetOnChangeProject([this](const TBrevinMpProjectPtr &AProject) {
        FProjectPicker.Close();
        ChangeProject(AProject);
    });
    FProjectPicker->SetOnClose([this] { FProjectPicker.Close(); });
    FProjectPicker->SetOnNewProject(
        [this](const QString &AParentID, const QString &APath) { OnNewProject(AParentID, APath); });
    OpenOverlay(FProjectPicker);
}

void TFrame_Main::OnNewProject(const QString &AParentID, const QString &APath)
{
    // The dialog creates the project under the node and path given by the picker. On "OK" the
    // boxes are redrawn, and the success hint appears after ActionDelay.
    FNewProject = new TFrame_NewProject(this);
    FNewProject->SetParentNode(AParentID);
    FNewProject->SetPath(APath);
    FNewProject->SetOnCloseProc([this](const QString &AResult) {
        FNewProject.Close();
        if (AResult == QLatin1String("OK")) {
            ShowCurrentProject();
            CallByTimeOut(
                ActionDelay, [this] { ShowAlertHint(MessageStrings[msgCreateProjectSuccess]); },
                this);
        }
    });
    OpenOverlay(FNewProject);
    // The picker closes only after the dialog has been placed.
    FProjectPicker.Close();
}

void TFrame_Main::Rect_DocClick()
{
    // No project is current yet; see ShowCurrentProject.
    if (!FDocClickable)
        return;
    if (!HasID(GetBrevinModel()->CurrentProject())) {
        GetViewManager()->ShowError(SelectProjectFirstText());
        return;
    }
    // Same pattern as the project picker: choosing closes the picker before ChangePrototype, and
    // "new" hands over to OnNewPrototype.
    FDocumentPicker = new TFrame_Document(this);
    FDocumentPicker->SetOnChangePrototype([this](const TBrevinPrototypePtr &APrototype) {
        FDocumentPicker.Close();
        ChangePrototype(APrototype);
    });
    FDocumentPicker->SetOnClose([this] { FDocumentPicker.Close(); });
    FDocumentPicker->SetOnNewPrototype([this] { OnNewPrototype(); });
    OpenOverlay(FDocumentPicker);
}

void TFrame_Main::OnNewPrototype()
{
    FNewPrototype = new TFrame_NewPrototype(this);
    // On "OK" the document box is redrawn from the model, and the success hint follows after
    // ActionDelay.
    FNewPrototype->SetOnCloseProc([this](const QString &AResult) {
        FNewPrototype.Close();
        if (AResult == QLatin1String("OK")) {
            ShowCurrentPrototype();
            CallByTimeOut(
                ActionDelay, [this] { ShowAlertHint(MessageStrings[msgCreateProjectSuccess]); },
                this);
        }
    });
    OpenOverlay(FNewPrototype);
    // The document picker closes after the dialog is on screen.
    FDocumentPicker.Close();
}

// ---- Top row and settings menu --------------------------------------------------------------

void TFrame_Main::Img_RefreshClick()
{
    // Reloads the team and project data as at construction, which also redraws both boxes.
    LoadTeamProjectInfo();
}

void TFrame_Main::Img_SettingClick()
{
    // Resized first, because the entries may have changed width after a language change.
    Pop_Setting->adjustSize();
    const QMargins inner = Pop_Setting->layout()->contentsMargins();
    // The card's right edge lines up with the icon's right edge, and its top sits 10 pixels below
    // the icon. Example: icon 16, popup 140 wide, margin 6: x offset 16 - 140 + 6 = -118, so the
    // card's right edge is -118 + 6 + 128 = 16.
    const QPoint offset(Img_Setting->width() - Pop_Setting->width() + inner.right(),
                        Img_Setting->height() + 10 - inner.top());
    Pop_Setting->move(Img_Setting->mapToGlobal(offset));
    Pop_Setting->show();
    Pop_Setting->raise();
}

void TFrame_Main::Rect_ChangeTeamClick()
{
    // Each menu action hides the popup first, so the menu does not stay over an overlay or the
    // browser.
    Pop_Setting->hide();
    FTeamPicker = new TFrame_SelectTeam(this);
    // ChangeTeam closes the picker itself after copying the team.
    FTeamPicker->SetOnSelectTeamProc([this](const TTeam &ATeam) { ChangeTeam(ATeam); });
    FTeamPicker->SetOnCloseProc([this] { FTeamPicker.Close(); });
    OpenOverlay(FTeamPicker);
}

void TFrame_Main::Rect_LogoutClick()
{
    Pop_Setting->hide();
    // The main window destroys this view when the user manager reports the logout.
    CallByTimeOut(
        ActionDelay, [] { GetUserManager()->Logout(); }, this);
}

void TFrame_Main::Rect_TutorialClick()
{
    Pop_Setting->hide();
    // The tutorial address comes from the model and opens outside the program.
    ShellOpen(GetBrevinModel()->TutorialURL());
}

void TFrame_Main::Rect_HomepageClick()
{
    Pop_Setting->hide();
    ShellOpen(GetBrevinModel()->Homepage());
}

void TFrame_Main::Rect_LanguageClick()
{
    // The language menu opens where the settings menu was, right edges aligned.
    const QPoint topRight = Rect_Menu->mapToGlobal(QPoint(Rect_Menu->width(), 0));
    Pop_Setting->hide();
    TLanguageManager *languages = GetLanguageManager();
    // The menu gets the list of languages and the current key, so it can mark the active one.
    Pop_Language->Popup(languages->GetLanguages(), languages->CurrentLanguageID().LangKey,
                        topRight);
}

void TFrame_Main::Rect_ClearClick()
{
    Pop_Setting->hide();
    TBrevinModel *model = GetBrevinModel();
    const TBrevinPrototypePtr prototype = model->CurrentPrototype();
    // Only the cached upload and patch archives of the current prototype are removed, and only
    // when a project and a prototype with IDs are current.
    if (HasID(model->CurrentProject()) && HasID(prototype)) {
        for (const QString &file :
             {GetUploadZipFile(prototype->ID), GetPatchZipFile(prototype->ID)}) {
            try {
                if (QFileInfo::exists(file))
                    DeleteFileIfExists(file, false);
            } catch (const std::exception &e) {
                // Clearing the cache never reports a failure; the log keeps it.
                TLogger::GetInstance()->Error(QStringLiteral("TFrame_Main.Rect_ClearClick ") +
                                              ExceptionMessage(e));
            }
        }
    }
    // The success hint shows in every case, even when there was nothing to delete or a deletion
    // failed.
    ShowAlertHint(MessageStrings[msgClearCacheSucceed]);
}

// ---- Publishing on save ---------------------------------------------------------------------

bool TFrame_Main::PublishOnSave() const
{
    // The setting lives in the options' context, so it is kept with the other options.
    return GetAppOptions()->Context()->PublishOnSave;
}

void TFrame_Main::SetPublishOnSave(bool AOn)
{
    GetAppOptions()->Context()->PublishOnSave = AOn;
    // What the preview shows when it is turned on is the base of the changes to come.
    FPublishOnSaveRule.Reset();
    FPublishOnSaveTarget.clear();
    ShowPublishOnSave();
    // Copied before the call, as with the other hooks.
    const auto event = FOnPublishOnSaveChange;
    if (event)
        event(AOn);
}

void TFrame_Main::ShowPublishOnSave()
{
    Img_PublishOnSave->SetDefaultMultiResBitmap(
        QIcon(MainIcon(PublishOnSave() ? QStringLiteral("menu_check_on.svg")
                                       : QStringLiteral("menu_check_off.svg"))));
    // The entry also carries the state as a "checked" property, beside the check image.
    Rect_PublishOnSave->setProperty("checked", PublishOnSave());
}

void TFrame_Main::Rect_PublishOnSaveClick()
{
    Pop_Setting->hide();
    SetPublishOnSave(!PublishOnSave());
}

// Publishing on save needs an idle view with a preview showing and a team, a project and a
// prototype with IDs. No worker may run, the upload must be finished, and nothing the user has
// opened may be up.
bool TFrame_Main::CanPublishOnSave() const
{
    TBrevinModel *model = GetBrevinModel();
    if (FWorker || FIsUploading || !Rect_NoPreview->isHidden())
        return false;
    if (model->CurrentTeam().ID.isEmpty() || !HasID(model->CurrentProject()) ||
        !HasID(model->CurrentPrototype()))
        return false;
    // Whatever the user has open holds it back: any menu (the settings menu, the language
    // menu), a modal dialog, and any overlay on the alert surface (pickers, dialogs, panels,
    // the busy indicator, the error view).
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    return !GetViewManager()->HasOpenOverlay();
}

// Every fingerprint of the preview goes to the rule. A publish starts only when the rule says one
// is due and CanPublishOnSave agrees. FSavePublishing tells PublishOnSaveEnded that this publish
// came from a save.
void TFrame_Main::PreviewFingerprint(const QString &AFingerprint)
{
    if (!PublishOnSave())
        return;
    TBrevinModel *model = GetBrevinModel();
    const TBrevinPrototypePtr prototype = model->CurrentPrototype();
    // Another preview or prototype: its first fingerprint is a new base.
    const QString target = FPort + QLatin1Char('|') + (prototype ? prototype->ID : QString());
    if (target != FPublishOnSaveTarget && !FPublishOnSaveRule.IsPublishing()) {
        FPublishOnSaveTarget = target;
        FPublishOnSaveRule.Reset();
    }
    const qint64 now = FClock();
    FPublishOnSaveRule.Observe(now, AFingerprint);
    if (!FPublishOnSaveRule.Due(now) || !CanPublishOnSave())
        return;
    // CanPublishOnSave required a prototype with an ID, so the pointer is not null here.
    TLogger::GetInstance()->Info(QStringLiteral("TFrame_Main publish on save into ") +
                                 prototype->ID);
    FPublishOnSaveRule.PublishStarted(now);
    FSavePublishing = true;
    // A new publish starts its polling dots from one dot.
    FCurrentPollingTime = 0;
    DoStartAxureWorker();
}

void TFrame_Main::PublishOnSaveEnded(bool ASucceeded)
{
    // The flag is read and cleared first, so it is reset even when the feature is off.
    const bool bySave = FSavePublishing;
    FSavePublishing = false;
    if (!PublishOnSave())
        return;
    const qint64 now = FClock();
    if (!bySave) {
        // A publish started with Start: what it put on the service is the new base.
        if (!ASucceeded)
            return;
        // A publish started with Start is treated as started and finished now. A failed one
        // changes nothing.
        FPublishOnSaveRule.PublishStarted(now);
    }
    if (ASucceeded)
        FPublishOnSaveRule.PublishSucceeded(now, FWorker ? FWorker->ProjectMD5() : QString());
    else
        FPublishOnSaveRule.PublishFailed(now);
}

void TFrame_Main::Lab_ProjectClick()
{
    TBrevinModel *model = GetBrevinModel();
    const TBrevinMpProjectPtr project = model->CurrentProject();
    const TBrevinPrototypePtr prototype = model->CurrentPrototype();
    // Opens the prototype's page when both IDs are known, for example site/app/P1/prototype/D2,
    // else the site's app page.
    if (HasID(project) && HasID(prototype))
        ShellOpen(QStringLiteral("%1/app/%2/prototype/%3")
                      .arg(model->WebSite(), project->ID, prototype->ID));
    else
        ShellOpen(QStringLiteral("%1/app/").arg(model->WebSite()));
}

void TFrame_Main::ShowAlertHint(const QString &AText)
{
    // With the top row at x 0 and no margins, this centres the bubble over the top row.
    const int left = (Lay_Top->x() + Lay_Top->width() + Lay_Top->contentsMargins().left() -
                      AlertHintSize.width()) /
                     2;
    Rect_NoUpload->move(left, Lay_Top->y() + Lay_Top->height() + AlertHintGap);
    Lab_NoUploadHint->setText(AText);
    Rect_NoUpload->show();
    Rect_NoUpload->raise();
    // Each call takes a new tag, and only the timer of the latest call hides the bubble. Example:
    // hint A gets tag 1 and hint B tag 2 a second later; A's timer sees 1 != 2 and leaves B on
    // screen.
    const int tag = ++FAlertHintTag;
    CallByTimeOut(
        AlertHintTime,
        [this, tag] {
            if (tag == FAlertHintTag)
                Rect_NoUpload->hide();
        },
        this);
}

// ---- Preview hooks --------------------------------------------------------------------------

void TFrame_Main::Img_ChangePreviewClick()
{
    // The change-preview action belongs to the hook's owner; the hook is copied before it is
    // called.
    const TProc proc = FOnCheckPreview;
    if (proc)
        proc();
}

void TFrame_Main::Img_PreviewHelpClick()
{
    // A new help overlay on each click; its close callback dismisses it.
    FPreviewHelp = new TFrame_PreviewHelp(this);
    FPreviewHelp->SetOnCloseProc([this] { FPreviewHelp.Close(); });
    OpenOverlay(FPreviewHelp);
}

// ---- Publishing -----------------------------------------------------------------------------

void TFrame_Main::Btn_StartClick()
{
    // Each publish starts its polling dots from one dot.
    FCurrentPollingTime = 0;
    TBrevinModel *model = GetBrevinModel();
    if (model->CurrentTeam().ID.isEmpty()) {
        GetViewManager()->ShowError(MessageStrings[msgNoSelectedTeam]);
        return;
    }
    const TBrevinMpProjectPtr project = model->CurrentProject();
    if (!HasID(project)) {
        // The message depends on whether the team has any projects at all.
        GetViewManager()->ShowError(model->ProjectList().isEmpty()
                                        ? MessageStrings[msgNoProject]
                                        : MessageStrings[msgNoSelectedProject]);
        return;
    }
    if (HasID(model->CurrentPrototype())) {
        DoStartAxureWorker();
        return;
    }
    // Nothing to publish into and no name to create a prototype with; ShowCurrentPrototype
    // normally keeps Start disabled in this case.
    if (FFileName.isEmpty())
        return;

    // Create the prototype first, under the pending name.
    const QString name = FFileName;
    QPointer<TFrame_Main> self(this);
    GetViewManager()->ShowIndicator();
    model->CreatePrototype(
        name, project->ID,
        [self, name](const QString &AID) {
            TBrevinModel *client = GetBrevinModel();
            TBrevinPrototypePtr prototype = TBrevinPrototype::Create();
            prototype->ID = AID;
            prototype->Name = name;
            prototype->State = 0;
            prototype->PrototypeType = QStringLiteral("sub-axure-app");
            GetAppOptions()->Project()->PrototypeID = AID;
            client->PrototypeList().append(prototype);
            client->SetCurrentPrototype(prototype);
            GetViewManager()->HideIndicator();
            if (self)
                self->DoStartAxureWorker();
        },
        [self](const QString &AMessage) {
            GetViewManager()->HideIndicator();
            if (self)
                GetViewManager()->ShowError(AMessage);
        });
}

void TFrame_Main::DoStartAxureWorker()
{
    // The worker handle doubles as the busy flag; it is cleared when ReleaseWorker deletes the
    // worker.
    if (FWorker) // one publish at a time
        return;
    auto *worker = new TAxureWorker(this);
    FWorker = worker;
    // The worker's events are forwarded to members, so the worker must not outlive the view; it is
    // a child of the view.
    worker->SetOnStartEvent([this] { AxureWorkerStart(); });
    worker->SetOnProgressEvent([this](const QString &AStage, int AValue, const QString &AText) {
        AxureWorkerProgress(AStage, AValue, AText);
    });
    worker->SetOnBaseHashEvent([this](const QString &AHash) { AxureWorkerBaseHash(AHash); });
    worker->SetOnTaskKeyEvent([this](const QString &ATaskKey, bool AIsPartial) {
        AxureWorkerTaskKey(ATaskKey, AIsPartial);
    });
    worker->SetOnEndEvent([this](const QString &AResult) { AxureWorkerEnd(AResult); });
    worker->SetOnErrorEvent([this](const QString &AMessage) { AxureWorkerError(AMessage); });
    worker->StartWorker(QStringLiteral("http://127.0.0.1:") + FPort);
}

void TFrame_Main::AxureWorkerStart()
{
    FIsUploading = true;
    // Start and the progress area swap places, and the blocking layer goes on top of everything in
    // the view.
    Btn_Start->hide();
    Rect_Upload->show();
    Lay_Upload_Front->show();
    Lay_Upload_Front->raise();
    const TNotifyEvent event = FOnStartUploadEvent;
    if (event)
        event(this);
}

// Maps each stage's 0 to 100 onto one bar: checking gives 0 to 30, resources 30 to 69, upload 70
// to 99, and polling stays at 99.
void TFrame_Main::AxureWorkerProgress(const QString &AStage, int AValue, const QString &AText)
{
    // A tiny allowance keeps products such as 100 * 0.29 from falling below their value.
    const auto share = [AValue](double AFactor) {
        // Example: 100 * 0.29 gives 28.999999999999996 in doubles, and truncation would make it
        // 28; the allowance makes it 29, so the upload stage ends at 99.
        return int(std::trunc(AValue * AFactor + 1e-9));
    };
    QString stageText;
    int percentage = 0;
    if (AStage == TAxureWorker::StageChecking()) {
        stageText = MessageStrings[msgCheckingNeedUpdate];
        percentage = share(0.3);
    } else if (AStage == TAxureWorker::StageResource()) {
        stageText = MessageStrings[msgGettingFiles];
        percentage = share(0.39) + 30;
    } else if (AStage == TAxureWorker::StageUpload()) {
        stageText = MessageStrings[msgUploading];
        percentage = share(0.29) + 70;
    } else if (AStage == TAxureWorker::StagePolling()) {
        // The dots cycle as the counter grows: 0 gives one dot, 1 two, 2 three, and 3 one again.
        stageText =
            MessageStrings[msgPollingHint] + QString(FCurrentPollingTime % 3 + 1, QLatin1Char('.'));
        ++FCurrentPollingTime;
        percentage = 99;
    } else {
        RaiseUnknownError();
    }
    // Text sent by the worker takes the place of the stage's own text.
    UpdateProgress(percentage, AText.isEmpty() ? stageText : AText, AStage);
}

void TFrame_Main::UpdateProgress(int APercentage, const QString &AText, const QString &AStage)
{
    // The resource stage shows only its text. The bar is hidden and its value is kept, so the
    // upload stage goes on from the earlier value.
    if (AStage == TAxureWorker::StageResource()) {
        Pgb_Upload->hide();
        Lab_UploadHint->setText(AText);
        return;
    }
    Pgb_Upload->show();
    // The bar never moves back: a lower percentage than the one shown is dropped, text included.
    // DoEndUploadEvent sets the bar back to 0.
    if (APercentage < Pgb_Upload->value())
        return;
    Pgb_Upload->setValue(APercentage);
    Lab_UploadHint->setText(AText + QStringLiteral("\r\n") + QString::number(APercentage) +
                            QLatin1Char('%'));
}

void TFrame_Main::AxureWorkerBaseHash(const QString &AHash)
{
    // The current prototype must exist here; the hash is stored on it for the service's later use.
    GetBrevinModel()->CurrentPrototype()->BaseHash = AHash;
}

void TFrame_Main::AxureWorkerTaskKey(const QString &ATaskKey, bool AIsPartialUpdate)
{
    const TBrevinPrototypePtr prototype = GetBrevinModel()->CurrentPrototype();
    // Both values belong to the current prototype, which must not be null.
    prototype->TaskKey = ATaskKey;
    prototype->IsPartialUpdate = AIsPartialUpdate;
}

void TFrame_Main::AxureWorkerEnd(const QString &AResult)
{
    // This runs before ReleaseWorker, because it reads the worker's hash.
    PublishOnSaveEnded(true);
    // Start created the prototype: the box still shows the pending name in grey.
    if (Img_CurrentDoc->isHidden())
        ShowCurrentPrototype();
    // The end event runs last, after the worker is freed, so its handlers find the view idle.
    DoEndUploadEvent(AResult);
    ReleaseWorker();
    RaiseEndUpload();
}

void TFrame_Main::AxureWorkerError(const QString &AMessage)
{
    // Same order as AxureWorkerEnd; the message goes to DoEndUploadEvent, which shows anything
    // other than the two known keys as an error.
    PublishOnSaveEnded(false);
    DoEndUploadEvent(AMessage);
    ReleaseWorker();
    RaiseEndUpload();
}

void TFrame_Main::ReleaseWorker()
{
    // The worker allows being freed from inside its final event.
    delete FWorker.data();
}

void TFrame_Main::RaiseEndUpload()
{
    // Copied before the call, as with the other hooks.
    const TNotifyEvent event = FOnEndUploadEvent;
    if (event)
        event(this);
}

void TFrame_Main::DoEndUploadEvent(const QString &AResult)
{
    // "Nothing changed" shows only the hint. Success opens the success overlay, whose view action
    // opens the prototype's page. Any other text is shown as an error.
    if (AResult == TAxureWorker::KeyNoneUpdate()) {
        ShowAlertHint(MessageStrings[msgNoNeedUpload]);
    } else if (AResult == TAxureWorker::KeyUploadSuccess()) {
        FUploadSuccess = new TFrame_UploadSuccess(this);
        FUploadSuccess->SetOnViewProjectProc([this] {
            FUploadSuccess.Close();
            TBrevinModel *model = GetBrevinModel();
            ShellOpen(QStringLiteral("%1/app/%2/prototype/%3")
                          .arg(model->WebSite(), model->CurrentProject()->ID,
                               model->CurrentPrototype()->ID));
        });
        FUploadSuccess->SetOnCloseProc([this] { FUploadSuccess.Close(); });
        OpenOverlay(FUploadSuccess);
    } else {
        GetViewManager()->ShowError(AResult);
    }
    // Whatever the result, the view returns to its idle state and the bar to 0 for the next
    // publish.
    FIsUploading = false;
    Btn_Start->show();
    Rect_Upload->hide();
    Lay_Upload_Front->hide();
    Pgb_Upload->setValue(0);
}

// ---- Update entry ---------------------------------------------------------------------------

void TFrame_Main::CheckUpdate()
{
    QPointer<TFrame_Main> self(this);
    // The check answers asynchronously, so the callback checks the pointer first.
    TCommonPresenter::CheckPluginUpdate([self](TPluginUpdateType AType, const QString &AText) {
        if (self)
            self->OnUpdateChecked(AType, AText);
    });
}

void TFrame_Main::OnUpdateChecked(TPluginUpdateType AType, const QString &AText)
{
    FUpdateType = AType;
    FDownloadURL = AText;
    // A forced update opens the update view at once, without starting the download. An important
    // or a normal update shows its badge. No update and a failed check hide both.
    switch (AType) {
    case utForce:
        Img_UpdateNormal->hide();
        Img_UpdateImportant->hide();
        ShowUpdateView(false);
        break;
    case utImportant:
        Img_UpdateImportant->show();
        Img_UpdateNormal->hide();
        break;
    case utNormal:
        Img_UpdateNormal->show();
        Img_UpdateImportant->hide();
        break;
    case utNone:
    case utError:
        Img_UpdateNormal->hide();
        Img_UpdateImportant->hide();
        break;
    }
}

void TFrame_Main::Lab_VersionClick()
{
    // With an update pending, the version opens the update view and starts the download; otherwise
    // it checks for an update again.
    if (FUpdateType == utNormal || FUpdateType == utImportant)
        ShowUpdateView(true);
    else
        CheckUpdate();
}

void TFrame_Main::Img_UpdateNormalClick()
{
    ShowUpdateView(true);
}

void TFrame_Main::Img_UpdateImportantClick()
{
    ShowUpdateView(true);
}

void TFrame_Main::ShowUpdateView(bool AStart)
{
    // A new view on each call, set up with the recorded type, address and offered version.
    FUpdateView = new TFrame_Update(this);
    FUpdateView->SetUpdateType(FUpdateType);
    FUpdateView->SetURL(FDownloadURL);
    FUpdateView->SetVersion(GetBrevinModel()->OfferedVersion());
    FUpdateView->SetOnCancel([this] {
        // Cancelling closes the view after ActionDelay, but only if it still exists and is still
        // the current one, so a newer update view is not closed by mistake.
        QPointer<TFrame_Update> view = FUpdateView.get();
        CallByTimeOut(
            ActionDelay,
            [this, view] {
                if (view && FUpdateView.get() == view)
                    FUpdateView.Close();
            },
            this);
    });
    // Closing reports the update type with an empty path; a finished download reports its file
    // path instead.
    FUpdateView->SetOnClose([this] {
        const TUpdateCloseProc proc = FOnUpdateClose;
        if (proc)
            proc(FUpdateType, QString());
    });
    FUpdateView->SetOnDownloadComplete([this](const QString &APath) {
        const TUpdateCloseProc proc = FOnUpdateClose;
        if (proc)
            proc(FUpdateType, APath);
    });
    OpenOverlay(FUpdateView);
    // The download starts only after the view is placed.
    if (AStart)
        FUpdateView->StartDownload();
}
