#pragma once

// The update view: offers a newer version of the program, downloads its installer into the
// update folder with progress, and hands the installer's path back to its owner, which
// starts it (StartInstaller) and closes. A forced update cannot be declined: closing the
// forced view closes the program. Elsewhere than on Windows nothing is downloaded or started:
// the view offers the version and opens its download address in the browser.

#include "Model/BrevinTypes.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class TFileDownloader;
class TLsImage;
class TLsImage;

class TFrame_Update : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TPathProc = std::function<void(const QString &APath)>;

    // The texts of the view; fixed, not from the catalogue.
    static QString DownloadText() { return QStringLiteral("正在下载\r\n完成后将自动安装"); }
    static QString CancelText() { return QStringLiteral("取消"); }
    static QString ForceText() { return QStringLiteral("请安装最新版本插件后\r\n再继续使用"); }
    static QString UpdateText() { return QStringLiteral("立即更新"); }
    // "A new version is available for download" (the offer of an update that is not forced,
    // where the installer is not started by the program).
    static QString OfferText() { return QStringLiteral("新版本可供下载"); }
    // "The installer did not download whole, please try again": a download that is no whole
    // program is never started.
    static QString DamagedText() { return QStringLiteral("安装程序下载不完整，请重试"); }

    // Whether APath holds a Windows program (a PE image): the "MZ" header and, at the offset
    // it names, inside the file, the "PE" signature. A download cut short before its
    // headers, or an error page, is none.
    static bool IsInstallerImage(const QString &APath);

    explicit TFrame_Update(QWidget *AOwner);
    ~TFrame_Update() override;

    // utForce shows the offer (Lay_Force); every other type the download (Lay_Download).
    TPluginUpdateType UpdateType() const { return FUpdateType; }
    void SetUpdateType(TPluginUpdateType AValue);
    // Download address of the installer.
    QString URL() const { return FURL; }
    void SetURL(const QString &AValue) { FURL = AValue; }
    // The offered version, shown in the offer when known.
    QString Version() const { return FVersion; }
    void SetVersion(const QString &AValue);
    // Whether this platform downloads and starts the installer (Windows). Elsewhere no
    // downloaded file is ever executed: every update shows the offer, and its button opens
    // the download address in the browser (a forced update keeps the window locked).
    static bool InstallsDownloads();
    // Tests take either flow on any platform: true or false overrides the platform's answer,
    // std::nullopt restores it.
    static void SetInstallsDownloads(std::optional<bool> AValue);
    // The user gave up the update.
    TProc OnCancel() const { return FOnCancel; }
    void SetOnCancel(TProc AValue) { FOnCancel = std::move(AValue); }
    // The user closed a forced update.
    TProc OnClose() const { return FOnClose; }
    void SetOnClose(TProc AValue) { FOnClose = std::move(AValue); }
    // The installer is on disk at the given path.
    TPathProc OnDownloadComplete() const { return FOnDownloadComplete; }
    void SetOnDownloadComplete(TPathProc AValue) { FOnDownloadComplete = std::move(AValue); }

    // Where the installer of URL goes: the update folder + the file name of the address.
    QString SavePath() const { return FSavePath; }
    // True while a download of this view runs.
    bool IsDownloading() const { return !FDownloader.isNull(); }

    // Starts the download (the same as the update button).
    void StartDownload();
    // The download's progress handler: the bar and the percentage text show APercent.
    void DownloadProgress(int APercent);

    // The installer file of an address: the update folder and the last segment of the
    // address's path (query and fragment left out); empty when the address names no file.
    static QString InstallerPathOf(const QString &AURL);

    // Controls, named as in the form (each also carries its name as objectName).
    TLsImage *Img_Close;
    QWidget *Lay_Download;
    QLabel *Txt_Progress;
    QProgressBar *Pb_Download;
    QLabel *Txt_Download;
    QPushButton *Btn_Cancel;
    QWidget *Lay_Force;
    TLsImage *Img_Update;
    QLabel *Txt_Update;
    QPushButton *Btn_Update;

protected:
    void Btn_UpdateClick();
    void Btn_CancelClick();
    void Img_CloseClick();
    void DoStartDownload();

    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void BuildComponents();
    void ShowLayout(bool AForce);
    void ShowProgress(int APercent);
    void CancelDownload();

    QPointer<TFileDownloader> FDownloader;
    QString FSavePath;
    TPluginUpdateType FUpdateType = utNone;
    QString FURL;
    QString FVersion;
    TProc FOnCancel;
    TProc FOnClose;
    TPathProc FOnDownloadComplete;
};

// ---- Starting the installer -----------------------------------------------------------------

// Starts a program detached; true when it started. Tests replace it (SetInstallerStarter).
using TInstallerStarter =
    std::function<bool(const QString &AProgram, const QStringList &AArguments)>;

// Replaces the starter; an empty function restores QProcess::startDetached.
void SetInstallerStarter(TInstallerStarter AStarter);

// Starts the installer at APath with the single argument "/SILENT"; false when it could not
// be started (logged).
bool StartInstaller(const QString &APath);

// What the main window does when the update view reports its end: an installer file at
// APath is started; the result tells whether the window must now close (an installer was
// found, or a forced update has none).
bool HandleUpdateClose(TPluginUpdateType AType, const QString &APath);
