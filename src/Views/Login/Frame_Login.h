#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TLsImage;
class TLslabel;
class TRectangle;
class TUserInfo;

// The login view (unit View.Login). It fills the main window's content area while nobody is
// signed in and offers three ways in: account and password, a WeChat QR code scanned with the
// phone (polled every 3 s), and Lark, whose sign-in page opens in the web browser while the
// view polls the service every 3 s. After any successful sign-in it calls FOnLoginStateChange
// once; the receiver may destroy the view at once.
//
// The WeChat and Lark panels lie on Rect_Mask, a dimming layer that moves onto the view
// manager's alert surface while a panel is open, covering the whole window.
class TFrame_Login : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PollInterval = 3000;
    static constexpr int FocusDelay = 10;
    static constexpr int MaxEmailLength = 50;
    static constexpr int MinPasswordLength = 6;
    static constexpr int QRCodeSize = 132;
    static constexpr QRgb MaskColor = 0x26000000;
    static constexpr QRgb LinkColor = 0xFFFE4066;
    static constexpr QRgb BottomLinkColor = 0xFFAAAAAA;
    static constexpr QRgb RowLinkColor = 0xFF666666;

    explicit TFrame_Login(QWidget *AOwner = nullptr);
    ~TFrame_Login() override;

    // The account check: a valid e-mail address of at most 50 characters, or a mobile number
    // (11 digits, the first 1). The text is checked as typed, surrounding blanks included.
    static bool IsValidEmail(const QString &AText);
    static bool IsValidMobile(const QString &AText);
    static bool IsValidAccount(const QString &AText);
    // At least six characters, not trimmed.
    static bool IsValidPassword(const QString &AText);

    // Set by the main window; called once after a successful sign-in.
    void SetOnLoginStateChange(std::function<void()> AValue)
    {
        FOnLoginStateChange = std::move(AValue);
    }

    QString FTicket;                   // ticket of the current WeChat QR code
    bool FIsPrivateDeployment = false; // never set in this program
    bool FIsForce = false;             // the next failed Lark check shows the failure panel
    QString FLarkCode;                 // code of the current Lark sign-in

    // Controls, named as in the form (each also carries its name as objectName).
    TLsImage *Img_Logo;
    TLsImage *Img_LogoHW;
    QLineEdit *Edt_Account;
    QLabel *Txt_AccountPrompt;
    QLineEdit *Edt_Password;
    QLabel *Txt_PasswordPrompt;
    QLabel *Lab_LoginHint;
    QPushButton *Btn_Login;
    TRectangle *Lay_Wechat;
    TLsImage *Img_WeChat;
    TLslabel *Lab_WeChat;
    TRectangle *Lay_Lark;
    TLsImage *Img_Lark;
    TLslabel *Lab_Lark;
    TLslabel *Lab_Register;
    TLslabel *Lab_ForgotPassword;
    TLslabel *Lab_Tutorial;

    TRectangle *Rect_Mask;
    TRectangle *Rect_WeChat;
    TLsImage *Img_QRCode;
    QLabel *Lab_WeChatHint;
    TLsImage *Img_WeChatClose;
    TRectangle *Rect_SSOLogin;
    TLsImage *Img_SSOLogin;
    QLabel *Lab_SSOLoginHint;
    QLabel *Lab_SSOLoginDone;
    TLslabel *Txt_CheckSSOLogin;
    TLsImage *Img_SSOLoginClose;
    TRectangle *Rect_SSOFailed;
    TLsImage *Img_SSOFailed;
    QLabel *Lab_SSOFailedHint;
    TLslabel *Txt_LoginAgain;
    TLsImage *Img_SSOFailedClose;

    QTimer *Timer_Wechat;
    QTimer *Timer_Lark;

    // Fixed texts of the Lark panels.
    static QString SSOLoginHintText();  // "请在浏览器完成登录操作"
    static QString SSOLoginDoneText();  // "    已完成登录？"
    static QString CheckSSOLoginText(); // "请点击这里"
    static QString SSOFailedText();     // "抱歉，登录未能成功"
    static QString LoginAgainText();    // "点击重试"

    // The panel in front on the mask, or null while the form is shown.
    QWidget *VisiblePanel() const;
    // Shows AText in the hint line.
    void ShowHint(const QString &AText);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

    void Btn_LoginClick();
    void Lab_WeChatClick();
    void Lay_WechatClick();
    void Img_WeChatCloseClick();
    void Timer_WechatTimer();
    void Lab_LarkClick();
    void Lay_LarkClick();
    void Timer_LarkTimer();
    void Txt_CheckSSOLoginClick();
    void Img_SSOLoginCloseClick();
    void Img_SSOFailedCloseClick();
    void Txt_LoginAgainClick();
    void Lab_RegisterClick();
    void Lab_ForgotPasswordClick();
    void Lab_TutorialClick();

private:
    std::function<void()> FOnLoginStateChange;
    void BuildComponents();
    void BuildPanels();
    void InitStringResource();
    void SetTexts();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;
    void LayoutControls();
    void UpdatePrompts();
    void DoWeChatLogin();
    void DoLarkLogin();
    void DoCheckLarkLogin();
    void ShowPanel(QWidget *APanel);
    void HidePanels();
    void LoginSucceeded(const TUserInfo *AUser);

    // The mask while it lies on the alert surface (it may die with that surface first).
    QPointer<TRectangle> FMask;
    bool FLoggedIn = false;
};
