/*
 * Runs the sign-in view: an account and password form, WeChat and Lark sign-ins, and three links
 * to web pages. Password sign-in validates the fields and hands them to the user manager. WeChat
 * fetches a QR code, shows it on a panel and polls with Timer_Wechat, while Lark opens the browser
 * with a fresh code and polls with Timer_Lark. The panels lie on Rect_Mask, placed over the window
 * by the view manager or, failing that, over this view. Callbacks hold a QPointer and stop once
 * the view is gone, and every success ends in LoginSucceeded, which stops polling, hides the
 * panels and notifies once.
 */
#include "Views/Login/Frame_Login.h"

#include "App/UserManager.h"
#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Window/ViewManager.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace
{
// Geometry of the form (the view fills the window's content area, 280 by 344).
constexpr int SideMargin = 30;
constexpr int LogoTop = 10;
constexpr QSize LogoSize(150, 40);
constexpr int AccountTop = 64;
constexpr int EditHeight = 36;
constexpr int EditGap = 10;
constexpr int PromptLeft = 12;
constexpr int HintHeight = 32; // two lines: a service message may be long
constexpr int ButtonHeight = 36;
// Worked through for a 280 wide view: the edits span 64 to 100 and 110 to 146, the hint starts at
// 148, and the button spans 182 to 218, leaving the sign-in rows at 242.
constexpr int RowTop = 242;
constexpr int RowHeight = 20;
constexpr int RowIconSize = 16;
constexpr int RowSpacing = 6;
// In a 344 high view the bottom links sit at y 316.
constexpr int BottomRowOffset = 28; // the bottom row's top edge above the view's bottom
constexpr int BottomLinkGap = 12;   // the least room between two links of the bottom row

// Panels on the mask.
constexpr int PanelRadius = 6;
constexpr int CloseSize = 10;
constexpr int CloseInset = 10;
constexpr QSize WeChatPanelSize(200, 224);
constexpr QSize SSOPanelSize(220, 170);
constexpr QSize SSOPictureSize(80, 60);

constexpr QRgb TextColor = 0xFF333333;
constexpr QRgb PromptColor = 0xFFBBBBBB;
constexpr QRgb HintColor = 0xFFFE4066;

// The focused edit's border takes the same colour as the login button's background.
const char *const EditStyle =
    "QLineEdit { border: 1px solid #E0E0E0; border-radius: 4px; padding: 0 10px;"
    " background: #FFFFFF; color: #333333; }"
    "QLineEdit:focus { border-color: #FE4066; }";
const char *const ButtonStyle =
    "QPushButton { border: none; border-radius: 4px; background: #FE4066; color: #FFFFFF; }"
    "QPushButton:hover { background: #FF5A7D; }"
    "QPushButton:pressed { background: #E0385A; }";

// QLabel draws its text in the palette's WindowText colour, so this colours a label's text without
// a style sheet.
void SetTextColor(QWidget *AWidget, QRgb AColor)
{
    QPalette pal = AWidget->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(AColor));
    AWidget->setPalette(pal);
}

// Sets the size in pixels so the font matches the pixel geometry of this form.
void SetPixelSize(QWidget *AWidget, int APixels)
{
    QFont f = AWidget->font();
    f.setPixelSize(APixels);
    AWidget->setFont(f);
}

// A link of the form: pink under the mouse, never underlined.
TLslabel *NewLink(QWidget *AParent, const char *AName, QRgb ANormalColor)
{
    auto *link = new TLslabel(AParent);
    link->setObjectName(QLatin1String(AName));
    SetPixelSize(link, 12);
    link->SetIsLink(true);
    link->SetIsUnderLine(false);
    link->SetIsShowLinkColor(true);
    // The hover colour is the shared LinkColor; only the normal colour differs from link to link.
    link->SetLinkColor(QColor::fromRgba(TFrame_Login::LinkColor));
    link->SetFontNormalColor(QColor::fromRgba(ANormalColor));
    return link;
}

QLabel *NewPanelText(QWidget *AParent, const char *AName)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QLatin1String(AName));
    label->setTextFormat(Qt::PlainText);
    SetPixelSize(label, 13);
    SetTextColor(label, TextColor);
    return label;
}

TLsImage *NewCloseImage(QWidget *APanel, const char *AName)
{
    auto *image =
        new TLsImage(QStringLiteral(":/views/common/close.svg"), QSize(CloseSize, CloseSize),
                     APanel, QStringLiteral(":/views/common/close_hover.svg"));
    image->setObjectName(QLatin1String(AName));
    image->setCursor(Qt::PointingHandCursor);
    // Reads the panel's width, so NewPanel must already have fixed the size: 200 - 10 - 10 puts
    // the image at x 180, y 10 on the WeChat panel.
    image->move(APanel->width() - CloseInset - CloseSize, CloseInset);
    return image;
}

TRectangle *NewPanel(QWidget *AMask, const char *AName, QSize ASize)
{
    auto *panel = new TRectangle(Qt::white, AMask, PanelRadius);
    panel->setObjectName(QLatin1String(AName));
    // The panel swallows every press, release and wheel turn, so none of them reach the mask
    // beneath it.
    panel->SetCatchClicks(true);
    panel->setFixedSize(ASize);
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(0, 0, 0, 46));
    panel->setGraphicsEffect(shadow);
    // Panels start hidden; ShowPanel reveals the one it is given.
    panel->hide();
    return panel;
}

// Centres AWidget horizontally in its parent at ATop.
void CentreAt(QWidget *AWidget, int ATop)
{
    // adjustSize comes first so the width matches the current text: a 120 wide label in the 200
    // wide WeChat panel lands at x 40. The widget must already have a parent.
    AWidget->adjustSize();
    AWidget->move((AWidget->parentWidget()->width() - AWidget->width()) / 2, ATop);
}
} // namespace

TFrame_Login::TFrame_Login(QWidget *AOwner) : QWidget(AOwner)
{
    // Registers the pictures before any TLsImage below loads them.
    InitViewImages();
    setObjectName(QStringLiteral("Frame_Login"));
    // Order matters: every widget must exist before SetTexts fills it, and LayoutControls sizes
    // the controls from those texts.
    BuildComponents();
    BuildPanels();
    InitStringResource();
    LayoutControls();
    // The keyboard focus goes to the account once the view has been placed.
    CallByTimeOut(
        FocusDelay, [this] { Edt_Account->setFocus(); }, this);
}

TFrame_Login::~TFrame_Login()
{
    // Polling stops first, so no tick can fire while the view is taken apart. A mask still
    // parented to this view is deleted along with its children.
    Timer_Wechat->stop();
    Timer_Lark->stop();
    // The mask may lie on the alert surface; it belongs to this view all the same.
    if (FMask && FMask->parentWidget() != this)
        delete FMask.data();
}

// ---- Building -------------------------------------------------------------------------------

void TFrame_Login::BuildComponents()
{
    // Both logos share one spot; InitStringResource hides Img_LogoHW and shows Img_Logo.
    Img_Logo = new TLsImage(QStringLiteral(":/views/login/logo.svg"), LogoSize, this);
    Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
    Img_LogoHW = new TLsImage(QStringLiteral(":/views/login/logo_hw.svg"), LogoSize, this);
    Img_LogoHW->setObjectName(QStringLiteral("Img_LogoHW"));

    Edt_Account = new QLineEdit(this);
    Edt_Account->setObjectName(QStringLiteral("Edt_Account"));
    Edt_Password = new QLineEdit(this);
    Edt_Password->setObjectName(QStringLiteral("Edt_Password"));
    Edt_Password->setEchoMode(QLineEdit::Password);
    for (QLineEdit *edit : {Edt_Account, Edt_Password}) {
        edit->setStyleSheet(QLatin1String(EditStyle));
        SetPixelSize(edit, 13);
        edit->setFixedHeight(EditHeight);
    }
    // The placeholders are texts laid inside the edits, shown while an edit is empty.
    Txt_AccountPrompt = new QLabel(Edt_Account);
    Txt_AccountPrompt->setObjectName(QStringLiteral("Txt_AccountPrompt"));
    Txt_PasswordPrompt = new QLabel(Edt_Password);
    Txt_PasswordPrompt->setObjectName(QStringLiteral("Txt_PasswordPrompt"));
    for (QLabel *prompt : {Txt_AccountPrompt, Txt_PasswordPrompt}) {
        // Clicks pass through the prompt to the edit beneath it.
        prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
        prompt->setTextFormat(Qt::PlainText);
        SetPixelSize(prompt, 13);
        SetTextColor(prompt, PromptColor);
    }
    // UpdatePrompts checks both edits, so one slot serves both signals.
    connect(Edt_Account, &QLineEdit::textChanged, this, &TFrame_Login::UpdatePrompts);
    connect(Edt_Password, &QLineEdit::textChanged, this, &TFrame_Login::UpdatePrompts);
    // Lets eventFilter see the password field's key releases.
    Edt_Password->installEventFilter(this);

    Lab_LoginHint = new QLabel(this);
    Lab_LoginHint->setObjectName(QStringLiteral("Lab_LoginHint"));
    // A service message passed to ShowHint is shown literally, never read as rich text.
    Lab_LoginHint->setTextFormat(Qt::PlainText);
    // Word wrap uses the two lines that HintHeight allows; the hint stays hidden until the first
    // ShowHint.
    Lab_LoginHint->setWordWrap(true);
    Lab_LoginHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetPixelSize(Lab_LoginHint, 12);
    SetTextColor(Lab_LoginHint, HintColor);
    Lab_LoginHint->hide();

    Btn_Login = new QPushButton(this);
    Btn_Login->setObjectName(QStringLiteral("Btn_Login"));
    Btn_Login->setStyleSheet(QLatin1String(ButtonStyle));
    Btn_Login->setCursor(Qt::PointingHandCursor);
    // The button never takes focus, so the caret stays in the edits.
    Btn_Login->setFocusPolicy(Qt::NoFocus);
    SetPixelSize(Btn_Login, 14);
    connect(Btn_Login, &QPushButton::clicked, this, &TFrame_Login::Btn_LoginClick);

    // The two sign-in rows: a picture and a link; a click anywhere on a row starts it.
    const auto newRow = [this](const char *ARowName, TLsImage *&AImage, const char *AImageName,
                               const QString &APicture, TLslabel *&ALabel, const char *ALabelName) {
        // The row is transparent, so only its children draw; its Clicked starts the same sign-in
        // as the link inside it.
        auto *row = new TRectangle(Qt::transparent, this);
        row->setObjectName(QLatin1String(ARowName));
        row->setCursor(Qt::PointingHandCursor);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(RowSpacing);
        AImage = new TLsImage(APicture, QSize(RowIconSize, RowIconSize), row);
        AImage->setObjectName(QLatin1String(AImageName));
        // Presses on the picture fall through to the row.
        AImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(AImage, 0, Qt::AlignVCenter);
        ALabel = NewLink(row, ALabelName, RowLinkColor);
        // Row links use 13 pixel text, larger than the 12 that NewLink sets.
        SetPixelSize(ALabel, 13);
        rowLayout->addWidget(ALabel, 0, Qt::AlignVCenter);
        return row;
    };
    Lay_Wechat = newRow("Lay_Wechat", Img_WeChat, "Img_WeChat",
                        QStringLiteral(":/views/login/wechat.svg"), Lab_WeChat, "Lab_WeChat");
    Lay_Lark = newRow("Lay_Lark", Img_Lark, "Img_Lark", QStringLiteral(":/views/login/lark.svg"),
                      Lab_Lark, "Lab_Lark");
    // The row and its link both lead to DoWeChatLogin or DoLarkLogin.
    connect(Lay_Wechat, &TRectangle::Clicked, this, &TFrame_Login::Lay_WechatClick);
    connect(Lab_WeChat, &TLslabel::Clicked, this, &TFrame_Login::Lab_WeChatClick);
    connect(Lay_Lark, &TRectangle::Clicked, this, &TFrame_Login::Lay_LarkClick);
    connect(Lab_Lark, &TLslabel::Clicked, this, &TFrame_Login::Lab_LarkClick);

    Lab_Register = NewLink(this, "Lab_Register", BottomLinkColor);
    Lab_ForgotPassword = NewLink(this, "Lab_ForgotPassword", BottomLinkColor);
    Lab_Tutorial = NewLink(this, "Lab_Tutorial", BottomLinkColor);
    connect(Lab_Register, &TLslabel::Clicked, this, &TFrame_Login::Lab_RegisterClick);
    connect(Lab_ForgotPassword, &TLslabel::Clicked, this, &TFrame_Login::Lab_ForgotPasswordClick);
    connect(Lab_Tutorial, &TLslabel::Clicked, this, &TFrame_Login::Lab_TutorialClick);

    Timer_Wechat = new QTimer(this);
    Timer_Wechat->setObjectName(QStringLiteral("Timer_Wechat"));
    // Both timers repeat at PollInterval and stay idle until a sign-in flow starts them.
    Timer_Wechat->setInterval(PollInterval);
    connect(Timer_Wechat, &QTimer::timeout, this, &TFrame_Login::Timer_WechatTimer);
    Timer_Lark = new QTimer(this);
    Timer_Lark->setObjectName(QStringLiteral("Timer_Lark"));
    Timer_Lark->setInterval(PollInterval);
    connect(Timer_Lark, &QTimer::timeout, this, &TFrame_Login::Timer_LarkTimer);
}

void TFrame_Login::BuildPanels()
{
    // The mask catches clicks, so while a panel is shown nothing under it can be used; the mask's
    // own Clicked is left unconnected.
    Rect_Mask = new TRectangle(QColor::fromRgba(MaskColor), this);
    Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
    Rect_Mask->SetCatchClicks(true);
    Rect_Mask->hide();
    // FMask is what the destructor and the panel methods test before they touch the mask, which
    // ShowPanel or the view manager may give another parent.
    FMask = Rect_Mask;
    // All three panels share cell 0,0, each centred; only the one ShowPanel picks is visible.
    auto *maskLayout = new QGridLayout(Rect_Mask);
    maskLayout->setContentsMargins(0, 0, 0, 0);

    // WeChat: the QR code with the scan hint under it.
    Rect_WeChat = NewPanel(Rect_Mask, "Rect_WeChat", WeChatPanelSize);
    Img_QRCode = new TLsImage(Rect_WeChat);
    Img_QRCode->setObjectName(QStringLiteral("Img_QRCode"));
    Img_QRCode->setFixedSize(QRCodeSize, QRCodeSize);
    // Centred across the 200 wide panel at top 32; LayoutControls puts the scan hint 16 below the
    // code.
    Img_QRCode->move((WeChatPanelSize.width() - QRCodeSize) / 2, 32);
    Lab_WeChatHint = NewPanelText(Rect_WeChat, "Lab_WeChatHint");
    Img_WeChatClose = NewCloseImage(Rect_WeChat, "Img_WeChatClose");
    connect(Img_WeChatClose, &TLsImage::Clicked, this, &TFrame_Login::Img_WeChatCloseClick);

    // Lark, waiting for the browser.
    Rect_SSOLogin = NewPanel(Rect_Mask, "Rect_SSOLogin", SSOPanelSize);
    Img_SSOLogin = new TLsImage(QStringLiteral(":/views/login/sso_waiting.svg"), SSOPictureSize,
                                Rect_SSOLogin);
    Img_SSOLogin->setObjectName(QStringLiteral("Img_SSOLogin"));
    // (220 - 80) / 2 centres the picture at x 70.
    Img_SSOLogin->move((SSOPanelSize.width() - SSOPictureSize.width()) / 2, 22);
    Lab_SSOLoginHint = NewPanelText(Rect_SSOLogin, "Lab_SSOLoginHint");
    Lab_SSOLoginDone = NewPanelText(Rect_SSOLogin, "Lab_SSOLoginDone");
    Txt_CheckSSOLogin = NewLink(Rect_SSOLogin, "Txt_CheckSSOLogin", LinkColor);
    SetPixelSize(Txt_CheckSSOLogin, 13);
    // Unlike the form's links, this one is underlined.
    Txt_CheckSSOLogin->SetIsUnderLine(true);
    Img_SSOLoginClose = NewCloseImage(Rect_SSOLogin, "Img_SSOLoginClose");
    connect(Txt_CheckSSOLogin, &TLslabel::Clicked, this, &TFrame_Login::Txt_CheckSSOLoginClick);
    connect(Img_SSOLoginClose, &TLsImage::Clicked, this, &TFrame_Login::Img_SSOLoginCloseClick);

    // Lark, failed.
    Rect_SSOFailed = NewPanel(Rect_Mask, "Rect_SSOFailed", SSOPanelSize);
    Img_SSOFailed = new TLsImage(QStringLiteral(":/views/login/sso_failed.svg"), SSOPictureSize,
                                 Rect_SSOFailed);
    Img_SSOFailed->setObjectName(QStringLiteral("Img_SSOFailed"));
    Img_SSOFailed->move((SSOPanelSize.width() - SSOPictureSize.width()) / 2, 22);
    Lab_SSOFailedHint = NewPanelText(Rect_SSOFailed, "Lab_SSOFailedHint");
    Txt_LoginAgain = NewLink(Rect_SSOFailed, "Txt_LoginAgain", LinkColor);
    SetPixelSize(Txt_LoginAgain, 13);
    Txt_LoginAgain->SetIsUnderLine(true);
    Img_SSOFailedClose = NewCloseImage(Rect_SSOFailed, "Img_SSOFailedClose");
    connect(Txt_LoginAgain, &TLslabel::Clicked, this, &TFrame_Login::Txt_LoginAgainClick);
    connect(Img_SSOFailedClose, &TLsImage::Clicked, this, &TFrame_Login::Img_SSOFailedCloseClick);

    for (QWidget *panel :
         {static_cast<QWidget *>(Rect_WeChat), static_cast<QWidget *>(Rect_SSOLogin),
          static_cast<QWidget *>(Rect_SSOFailed)})
        maskLayout->addWidget(panel, 0, 0, Qt::AlignCenter);
}

// These panel texts are fixed strings rather than MessageStrings entries, so a language change
// sets them again unchanged.
QString TFrame_Login::SSOLoginHintText()
{
    return QStringLiteral("请在浏览器完成登录操作");
}

QString TFrame_Login::SSOLoginDoneText()
{
    // The leading spaces are part of the text and so count in the width that LayoutControls
    // centres together with the link.
    return QStringLiteral("    已完成登录？");
}

QString TFrame_Login::CheckSSOLoginText()
{
    return QStringLiteral("请点击这里");
}

QString TFrame_Login::SSOFailedText()
{
    return QStringLiteral("抱歉，登录未能成功");
}

QString TFrame_Login::LoginAgainText()
{
    return QStringLiteral("点击重试");
}

void TFrame_Login::InitStringResource()
{
    SetTexts();
    Img_LogoHW->hide();
    Img_Logo->show();
}

void TFrame_Login::SetTexts()
{
    // The other texts come from MessageStrings by message ID, so they follow the current language.
    Txt_AccountPrompt->setText(MessageStrings[msgLoginAccountPromt]);
    Txt_PasswordPrompt->setText(MessageStrings[msgPassword]);
    Btn_Login->setText(MessageStrings[msgLogin]);
    Lab_WeChat->SetText(MessageStrings[msgLoginWeChat]);
    Lab_Lark->SetText(MessageStrings[msgLoginLark]);
    Lab_Register->SetText(MessageStrings[msgLoginRegister]);
    Lab_ForgotPassword->SetText(MessageStrings[msgLoginForgotPassword]);
    Lab_Tutorial->SetText(MessageStrings[msgLoginViewTutorial]);
    Lab_WeChatHint->setText(MessageStrings[msgLoginWeChatScan]);
    Lab_SSOLoginHint->setText(SSOLoginHintText());
    Lab_SSOLoginDone->setText(SSOLoginDoneText());
    Txt_CheckSSOLogin->SetText(CheckSSOLoginText());
    Lab_SSOFailedHint->setText(SSOFailedText());
    Txt_LoginAgain->SetText(LoginAgainText());
    // Keeps the prompts' visibility in step with the edits whenever the texts are set.
    UpdatePrompts();
}

void TFrame_Login::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // A new language brings new text widths, so the layout is redone after the texts.
    if (AEvent->type() == QEvent::LanguageChange) {
        SetTexts();
        LayoutControls();
    }
}

void TFrame_Login::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Every position depends on the view's width and height.
    LayoutControls();
}

void TFrame_Login::LayoutControls()
{
    const int w = width();
    const int editWidth = w - 2 * SideMargin;
    // For a 280 wide view the edits are 220 wide and the 150 wide logo sits at x 65.
    Img_Logo->move((w - LogoSize.width()) / 2, LogoTop);
    Img_LogoHW->move(Img_Logo->pos());

    Edt_Account->setGeometry(SideMargin, AccountTop, editWidth, EditHeight);
    Edt_Password->setGeometry(SideMargin, AccountTop + EditHeight + EditGap, editWidth, EditHeight);
    for (QLabel *prompt : {Txt_AccountPrompt, Txt_PasswordPrompt}) {
        prompt->adjustSize();
        // The prompts are children of the edits, so this centres them vertically inside each edit:
        // a 16 high prompt lands at y 10.
        prompt->move(PromptLeft, (EditHeight - prompt->height()) / 2);
    }
    const int hintTop = Edt_Password->geometry().bottom() + 1 + 2;
    Lab_LoginHint->setGeometry(SideMargin, hintTop, editWidth, HintHeight);
    Btn_Login->setGeometry(SideMargin, hintTop + HintHeight + 2, editWidth, ButtonHeight);

    // The two sign-in rows share one line, each centred in its half.
    for (TRectangle *row : {Lay_Wechat, Lay_Lark}) {
        row->adjustSize();
        // The width follows the row's picture and link; the height is fixed at 20.
        row->resize(row->width(), RowHeight);
    }
    // Each row is centred on a point pulled in by half the side margin: in a 280 wide view the
    // WeChat row centres at 85 and the Lark row at 195, symmetric about the middle at 140.
    Lay_Wechat->move(w / 4 + SideMargin / 2 - Lay_Wechat->width() / 2, RowTop);
    Lay_Lark->move(3 * w / 4 - SideMargin / 2 - Lay_Lark->width() / 2, RowTop);

    const int bottomTop = height() - BottomRowOffset;
    Lab_Register->move(SideMargin, bottomTop);
    Lab_Tutorial->move(w - SideMargin - Lab_Tutorial->width(), bottomTop);
    // The three widths plus two 12 pixel gaps are compared with the edit width: with 220
    // available, links of 60, 80 and 50 need 214 and fit on one line, while wider ones push the
    // middle link up.
    const int rowWidth = Lab_Register->width() + Lab_ForgotPassword->width() +
                         Lab_Tutorial->width() + 2 * BottomLinkGap;
    if (rowWidth <= editWidth) {
        Lab_ForgotPassword->move((w - Lab_ForgotPassword->width()) / 2, bottomTop);
    } else {
        // Texts too long for one line (some languages): the middle link on a line of its own
        // above the other two.
        Lab_ForgotPassword->move((w - Lab_ForgotPassword->width()) / 2,
                                 bottomTop - Lab_ForgotPassword->height() - BottomLinkGap / 2);
    }

    // Panels.
    CentreAt(Lab_WeChatHint, 32 + QRCodeSize + 16);
    // Panel coordinates: each panel text is placed within its own panel.
    CentreAt(Lab_SSOLoginHint, 96);
    Lab_SSOLoginDone->adjustSize();
    // The label and link are centred as one pair: with widths 100 and 60 on the 220 wide panel
    // they start at x 30.
    const int doneWidth = Lab_SSOLoginDone->width() + Txt_CheckSSOLogin->width();
    const int doneLeft = (SSOPanelSize.width() - doneWidth) / 2;
    const int doneTop = 124;
    Lab_SSOLoginDone->move(doneLeft, doneTop);
    // The link is centred vertically on the label, whose height may differ from its own.
    Txt_CheckSSOLogin->move(doneLeft + Lab_SSOLoginDone->width(),
                            doneTop +
                                (Lab_SSOLoginDone->height() - Txt_CheckSSOLogin->height()) / 2);
    CentreAt(Lab_SSOFailedHint, 96);
    // The retry link takes the same line as the pair in the waiting panel.
    Txt_LoginAgain->move((SSOPanelSize.width() - Txt_LoginAgain->width()) / 2, doneTop);
}

void TFrame_Login::UpdatePrompts()
{
    Txt_AccountPrompt->setVisible(Edt_Account->text().isEmpty());
    Txt_PasswordPrompt->setVisible(Edt_Password->text().isEmpty());
}

bool TFrame_Login::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Releasing Enter in the password field signs in (pressing it does nothing).
    if (AWatched == Edt_Password && AEvent->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Auto-repeated releases are skipped, so holding the key down signs in only once;
        // returning true keeps the edit from handling the release.
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            Btn_LoginClick();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---- Account and password -------------------------------------------------------------------

bool TFrame_Login::IsValidEmail(const QString &AText)
{
    // Built once for all calls; the account is matched as typed, with no trimming.
    static const QRegularExpression email(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(^(([^<>()[\]\\.,;:\s@"]+(\.[^<>()[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)")));
    // The length limit is checked before the match.
    return AText.size() <= MaxEmailLength && email.match(AText).hasMatch();
}

bool TFrame_Login::IsValidMobile(const QString &AText)
{
    static const QRegularExpression mobile(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(^1\d{10}$)")));
    // Accepts exactly 11 digits starting with 1: 12345678901 passes, while 1234567890 or a number
    // with spaces fails.
    return mobile.match(AText).hasMatch();
}

bool TFrame_Login::IsValidAccount(const QString &AText)
{
    return IsValidEmail(AText) || IsValidMobile(AText);
}

bool TFrame_Login::IsValidPassword(const QString &AText)
{
    // Only the length is checked.
    return AText.size() >= MinPasswordLength;
}

void TFrame_Login::ShowHint(const QString &AText)
{
    Lab_LoginHint->setText(AText);
    Lab_LoginHint->show();
}

void TFrame_Login::Btn_LoginClick()
{
    const QString account = Edt_Account->text();
    const QString password = Edt_Password->text();
    // Either check failing shows the same hint and sends nothing.
    if (!IsValidAccount(account) || !IsValidPassword(password)) {
        ShowHint(MessageStrings[msgLoginAccountInValidateHint]);
        return;
    }
    // Whichever callback answers hides the indicator again.
    GetViewManager()->ShowIndicator();
    // The callbacks may arrive after the view is gone; self is null then, and they do nothing.
    QPointer<TFrame_Login> self(this);
    GetUserManager()->Login(
        account.trimmed(), password,
        [self] {
            if (!self)
                return;
            GetViewManager()->HideIndicator();
            // No user is passed here, so SetCurrentUser is not called on this path.
            self->LoginSucceeded(nullptr);
        },
        [self](const QString &AText) {
            if (!self)
                return;
            GetViewManager()->HideIndicator();
            self->ShowHint(AText);
        });
}

void TFrame_Login::LoginSucceeded(const TUserInfo *AUser)
{
    // A check already in flight may succeed a second time: the view reports once.
    if (FLoggedIn)
        return;
    // Set before anything else, so a second success or a later Lark failure check sees the login
    // as done.
    FLoggedIn = true;
    Timer_Wechat->stop();
    Timer_Lark->stop();
    HidePanels();
    if (AUser)
        GetUserManager()->SetCurrentUser(AUser);
    // The receiver may destroy this view: nothing of it is touched afterwards.
    if (FOnLoginStateChange) {
        // A copy, so the function object stays alive even if the call destroys this view and its
        // member.
        const std::function<void()> notify = FOnLoginStateChange;
        notify();
    }
}

// ---- Panels ---------------------------------------------------------------------------------

QWidget *TFrame_Login::VisiblePanel() const
{
    // No mask or a hidden one means no panel; otherwise the result is the first shown panel, in
    // the order WeChat, SSO login, SSO failed.
    if (!FMask || FMask->isHidden())
        return nullptr;
    for (QWidget *panel :
         {static_cast<QWidget *>(Rect_WeChat), static_cast<QWidget *>(Rect_SSOLogin),
          static_cast<QWidget *>(Rect_SSOFailed)})
        if (!panel->isHidden())
            return panel;
    return nullptr;
}

void TFrame_Login::ShowPanel(QWidget *APanel)
{
    // Without the mask there is nothing to show.
    if (!FMask)
        return;
    // Only APanel stays visible; nullptr would hide all three.
    for (QWidget *panel :
         {static_cast<QWidget *>(Rect_WeChat), static_cast<QWidget *>(Rect_SSOLogin),
          static_cast<QWidget *>(Rect_SSOFailed)})
        panel->setVisible(panel == APanel);
    // The mask covers the whole window, title row included; without an alert surface it
    // covers this view.
    if (!GetViewManager()->PlaceOverlay(Rect_Mask)) {
        // setParent hides the widget, hence the show afterwards; AlignClient makes the mask fill
        // this view and follow its resizes.
        Rect_Mask->setParent(this);
        AlignClient(Rect_Mask);
        Rect_Mask->show();
        Rect_Mask->raise();
    }
}

void TFrame_Login::HidePanels()
{
    if (!FMask)
        return;
    Rect_Mask->hide();
    Rect_WeChat->hide();
    Rect_SSOLogin->hide();
    Rect_SSOFailed->hide();
}

// ---- WeChat ---------------------------------------------------------------------------------

void TFrame_Login::Lab_WeChatClick()
{
    DoWeChatLogin();
}

void TFrame_Login::Lay_WechatClick()
{
    DoWeChatLogin();
}

void TFrame_Login::DoWeChatLogin()
{
    // Clears the previous code so an old picture never shows while the new one loads.
    Img_QRCode->SetDefaultMultiResBitmap(QIcon());
    ShowPanel(Rect_WeChat);
    // Hidden again by whichever callback ends the request chain.
    GetViewManager()->ShowIndicator();
    QPointer<TFrame_Login> self(this);
    // One failure handler serves both the code request and the download; it touches the indicator
    // only while the view exists.
    const auto hideIndicator = [self] {
        if (self)
            GetViewManager()->HideIndicator();
    };
    GetBrevinModel()->GetQRCode(
        [self, hideIndicator](const QString &ATicket, const QString &AQRCodeURL) {
            if (!self)
                return;
            // The ticket is what each poll from Timer_WechatTimer sends.
            self->FTicket = ATicket;
            GetBrevinModel()->DownloadQRCode(
                AQRCodeURL,
                [self](const QByteArray &APicture) {
                    if (!self)
                        return;
                    QPixmap picture;
                    const bool decoded = picture.loadFromData(APicture);
                    // Hidden whether or not decoding worked; a picture that cannot be decoded
                    // leaves an empty panel and no polling.
                    GetViewManager()->HideIndicator();
                    if (!decoded)
                        return;
                    self->Img_QRCode->SetDefaultMultiResBitmap(QIcon(picture));
                    // Polling begins only once a code is shown.
                    self->Timer_Wechat->start();
                },
                hideIndicator);
        },
        hideIndicator);
}

void TFrame_Login::Timer_WechatTimer()
{
    QPointer<TFrame_Login> self(this);
    // Until the code is scanned and confirmed the check calls nothing; a failure is silent
    // and the next tick asks again.
    GetBrevinModel()->CheckWeChatLogin(FTicket, [self](const TUserInfo &AUser) {
        if (self)
            self->LoginSucceeded(&AUser);
    });
}

void TFrame_Login::Img_WeChatCloseClick()
{
    // Closing the panel also ends polling, so an unscanned code is dropped.
    HidePanels();
    Timer_Wechat->stop();
}

// ---- Lark -----------------------------------------------------------------------------------

void TFrame_Login::Lab_LarkClick()
{
    DoLarkLogin();
}

void TFrame_Login::Lay_LarkClick()
{
    DoLarkLogin();
}

void TFrame_Login::DoLarkLogin()
{
    // A new code for each attempt; it is appended to the Lark address and then polled for.
    FLarkCode = NewGuidString();
    // Timer checks run unforced, so a failure reply to them is ignored.
    FIsForce = false;
    ShellOpen(GetBrevinModel()->LarkURL() + FLarkCode);
    ShowPanel(Rect_SSOLogin);
    Timer_Lark->start();
}

void TFrame_Login::Timer_LarkTimer()
{
    DoCheckLarkLogin();
}

void TFrame_Login::Txt_CheckSSOLoginClick()
{
    // A forced check shows the failed panel if the answer is a failure.
    FIsForce = true;
    DoCheckLarkLogin();
}

void TFrame_Login::DoCheckLarkLogin()
{
    QPointer<TFrame_Login> self(this);
    GetBrevinModel()->CheckLarkLogin(
        FLarkCode,
        [self](const TUserInfo &AUser) {
            if (self)
                self->LoginSucceeded(&AUser);
        },
        [self] {
            // A failure counts only for a check the user asked for, and never once the login is
            // done.
            if (!self || !self->FIsForce || self->FLoggedIn)
                return;
            self->Timer_Lark->stop();
            self->ShowPanel(self->Rect_SSOFailed);
            // Reset so that later checks start unforced.
            self->FIsForce = false;
        });
}

void TFrame_Login::Img_SSOLoginCloseClick()
{
    HidePanels();
    Timer_Lark->stop();
}

void TFrame_Login::Img_SSOFailedCloseClick()
{
    HidePanels();
    Timer_Lark->stop();
}

void TFrame_Login::Txt_LoginAgainClick()
{
    // Hides the failed panel and stops polling, then starts a fresh attempt with a new code.
    Img_SSOFailedCloseClick();
    DoLarkLogin();
}

// ---- Links ----------------------------------------------------------------------------------

void TFrame_Login::Lab_RegisterClick()
{
    // Each link opens its page with ShellOpen and leaves the view as it is.
    ShellOpen(GetBrevinModel()->RegisterURL());
}

void TFrame_Login::Lab_ForgotPasswordClick()
{
    ShellOpen(GetBrevinModel()->ForgotPasswordURL());
}

void TFrame_Login::Lab_TutorialClick()
{
    ShellOpen(GetBrevinModel()->TutorialURL());
}
