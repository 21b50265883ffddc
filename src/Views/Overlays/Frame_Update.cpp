/*
 * Shows the update view as two full-size pages on a painted background. One is the offer page
 * (Lay_Force) with the update button, the other the download page (Lay_Download) with progress and
 * cancel. A close image stays above both. SetUpdateType picks the page and SetVersion the offer
 * text. The update button or StartDownload runs DoStartDownload, which either opens the address in
 * the browser or downloads the installer into the update folder through a TFileDownloader tracked
 * by a QPointer. A finished file must pass IsInstallerImage before OnDownloadComplete gets its
 * path. The free functions at the end start the installer with /SILENT and decide whether the
 * window closes.
 */
#include "Views/Overlays/Frame_Update.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Http/Downloader.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LsImage.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
constexpr QRgb BackgroundColor = 0xFFFDFDFD;
constexpr int CloseSize = 10;
constexpr int CloseMargin = 10;
constexpr int ButtonWidth = 160;
constexpr int ButtonHeight = 36;
} // namespace

TFrame_Update::TFrame_Update(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_Update"));
    InitDialogIcons();
    BuildComponents();
    // The percentage text starts at "0%" with an empty bar; neither page shows until SetUpdateType
    // calls ShowLayout.
    ShowProgress(0);
    Lay_Download->hide();
    Lay_Force->hide();
}

TFrame_Update::~TFrame_Update()
{
    // The download is tied to the view and cancels itself; forget it here all the same.
    CancelDownload();
}

void TFrame_Update::BuildComponents()
{
    // ---- Lay_Download ----
    Lay_Download = new QWidget(this);
    Lay_Download->setObjectName(QStringLiteral("Lay_Download"));
    auto *download = new QVBoxLayout(Lay_Download);
    download->setContentsMargins(30, 0, 30, 0);
    download->setSpacing(0);
    download->addStretch(1);
    Txt_Progress = NewDialogLabel(QString(), 30, DialogLook::Accent, Lay_Download);
    Txt_Progress->setObjectName(QStringLiteral("Txt_Progress"));
    Txt_Progress->setAlignment(Qt::AlignCenter);
    download->addWidget(Txt_Progress);
    download->addSpacing(14);
    Pb_Download = new QProgressBar(Lay_Download);
    Pb_Download->setObjectName(QStringLiteral("Pb_Download"));
    // The range matches the percentages DownloadProgress clamps to 0..100.
    Pb_Download->setRange(0, 100);
    Pb_Download->setTextVisible(false);
    Pb_Download->setFixedSize(200, 6);
    Pb_Download->setStyleSheet(
        QStringLiteral("QProgressBar{background:#F2F2F2;border:none;border-radius:3px;}"
                       "QProgressBar::chunk{background:%1;border-radius:3px;}")
            .arg(CssColor(DialogLook::Accent)));
    download->addWidget(Pb_Download, 0, Qt::AlignHCenter);
    download->addSpacing(20);
    Txt_Download = NewDialogLabel(DownloadText(), 13, 0xFF999999, Lay_Download);
    Txt_Download->setObjectName(QStringLiteral("Txt_Download"));
    Txt_Download->setAlignment(Qt::AlignCenter);
    download->addWidget(Txt_Download);
    download->addSpacing(28);
    Btn_Cancel = NewDialogButton(CancelText(), false, Lay_Download);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    Btn_Cancel->setFixedSize(ButtonWidth, ButtonHeight);
    download->addWidget(Btn_Cancel, 0, Qt::AlignHCenter);
    download->addStretch(1);

    // ---- Lay_Force ----
    Lay_Force = new QWidget(this);
    Lay_Force->setObjectName(QStringLiteral("Lay_Force"));
    auto *force = new QVBoxLayout(Lay_Force);
    force->setContentsMargins(30, 0, 30, 0);
    force->setSpacing(0);
    force->addStretch(1);
    Img_Update = NewDialogPicture(QStringLiteral("update"), QSize(96, 96), Lay_Force);
    Img_Update->setObjectName(QStringLiteral("Img_Update"));
    force->addWidget(Img_Update, 0, Qt::AlignHCenter);
    force->addSpacing(22);
    Txt_Update = NewDialogLabel(ForceText(), 14, DialogLook::TextDark, Lay_Force);
    Txt_Update->setObjectName(QStringLiteral("Txt_Update"));
    Txt_Update->setAlignment(Qt::AlignCenter);
    force->addWidget(Txt_Update);
    force->addSpacing(28);
    Btn_Update = NewDialogButton(UpdateText(), true, Lay_Force);
    Btn_Update->setObjectName(QStringLiteral("Btn_Update"));
    Btn_Update->setFixedSize(ButtonWidth, ButtonHeight);
    force->addWidget(Btn_Update, 0, Qt::AlignHCenter);
    force->addStretch(1);

    // ---- Img_Close, above both layouts ----
    Img_Close = NewDialogImage(QStringLiteral("close"), QSize(CloseSize, CloseSize), this);
    Img_Close->setObjectName(QStringLiteral("Img_Close"));
    // Both pages were created before the close image; raising it keeps it clickable above them.
    Img_Close->raise();

    connect(Btn_Update, &QPushButton::clicked, this, &TFrame_Update::Btn_UpdateClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFrame_Update::Btn_CancelClick);
    connect(Img_Close, &TLsImage::Clicked, this, &TFrame_Update::Img_CloseClick);
}

void TFrame_Update::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(BackgroundColor));
}

void TFrame_Update::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Both pages cover the whole view; ShowLayout keeps only one of them visible.
    Lay_Download->setGeometry(rect());
    Lay_Force->setGeometry(rect());
    // The image goes in the top-right corner: with width 400, x = 400 - 10 - 10 = 380 and y = 13.
    Img_Close->move(width() - CloseSize - CloseMargin, CloseMargin + 3);
}

namespace
{
std::optional<bool> &InstallsDownloadsOverride()
{
    // A single override shared by every view, empty until SetInstallsDownloads sets it.
    static std::optional<bool> value;
    return value;
}
} // namespace

bool TFrame_Update::InstallsDownloads()
{
    // A set override wins either way, so either flow can be taken on any platform.
    if (InstallsDownloadsOverride())
        return *InstallsDownloadsOverride();
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

void TFrame_Update::SetInstallsDownloads(std::optional<bool> AValue)
{
    InstallsDownloadsOverride() = AValue;
}

void TFrame_Update::SetUpdateType(TPluginUpdateType AValue)
{
    FUpdateType = AValue;
    // Forced updates, and platforms that install nothing, get the offer page; the rest get the
    // download page.
    ShowLayout(AValue == utForce || !InstallsDownloads());
    // SetVersion runs again so the offer text matches the new type.
    SetVersion(FVersion);
}

void TFrame_Update::SetVersion(const QString &AValue)
{
    FVersion = AValue;
    // utForce or an installing platform gets ForceText, the rest OfferText; a known version goes
    // in front on its own line, after the program name and ending in CR LF.
    QString text = FUpdateType == utForce || InstallsDownloads() ? ForceText() : OfferText();
    if (!FVersion.isEmpty())
        text = QStringLiteral("Brevin ") + FVersion + QStringLiteral("\r\n") + text;
    Txt_Update->setText(text);
}

void TFrame_Update::ShowLayout(bool AForce)
{
    Lay_Force->setVisible(AForce);
    Lay_Download->setVisible(!AForce);
    // The close image is raised again after the page switch.
    Img_Close->raise();
}

void TFrame_Update::ShowProgress(int APercent)
{
    Txt_Progress->setText(QString::number(APercent) + QLatin1Char('%'));
    Pb_Download->setValue(APercent);
}

void TFrame_Update::DownloadProgress(int APercent)
{
    // Out-of-range values are clamped: -5 shows 0%, 130 shows 100%.
    ShowProgress(qBound(0, APercent, 100));
}

void TFrame_Update::StartDownload()
{
    // Without an installer to start, the offer waits for the user's click.
    if (!InstallsDownloads())
        return;
    // Unlike Btn_UpdateClick, StartDownload on a non-installing platform returns above and never
    // opens the browser.
    DoStartDownload();
}

void TFrame_Update::Btn_UpdateClick()
{
    DoStartDownload();
}

QString TFrame_Update::InstallerPathOf(const QString &AURL)
{
    // The file name is the last segment of the address's path. A query or fragment is not
    // part of it: it would make a file name that some systems refuse.
    QString path = QUrl(AURL).path();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // "." and ".." are refused, so the result can never be the update folder or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return GetUpdateDir() + PathDelim() + name;
}

void TFrame_Update::DoStartDownload()
{
    // With no address set nothing happens, and the page stays as it is.
    if (FURL.isEmpty())
        return;
    if (!InstallsDownloads()) {
        // The user downloads and installs the new version; the program runs nothing.
        TLogger::GetInstance()->Info(QStringLiteral("update offered in the browser: ") + FURL);
        ShellOpen(FURL);
        // A forced update stays open after the browser opens; any other type ends through
        // OnCancel.
        if (FUpdateType != utForce && FOnCancel)
            FOnCancel();
        return;
    }
    ShowLayout(false);
    // Any running download is dropped before a new one starts, so only one is ever tracked.
    CancelDownload();

    FSavePath = InstallerPathOf(FURL);
    // When the address names no file, the error is logged and the download page stays as it is.
    if (FSavePath.isEmpty()) {
        TLogger::GetInstance()->Error(
            QStringLiteral("TFrame_Update.DoStartDownload the address names no file: ") + FURL);
        return;
    }
    // An installer left by an earlier run under the same name is used as it is, unless it is
    // no whole program: then it is downloaded again.
    if (QFileInfo(FSavePath).isFile()) {
        // A valid leftover is reported at once, with no download and no change to the progress
        // display.
        if (IsInstallerImage(FSavePath)) {
            if (FOnDownloadComplete)
                FOnDownloadComplete(FSavePath);
            return;
        }
        // An invalid leftover is deleted so the new download does not collide with it.
        QFile::remove(FSavePath);
    }

    auto *downloader = new TFileDownloader(FURL);
    downloader->SetSavePath(FSavePath);
    downloader->SetAutoRename(true);
    downloader->SetAutoRelease(true);
    downloader->AddFreeNotifySelf(this);
    downloader->SetOnProgressProc([this](int APercent) { DownloadProgress(APercent); });
    downloader->SetOnComplete([this](TDownloader *ASender) {
        // The downloader releases itself after this; the file may carry a numbered name
        // when the planned one could not be replaced.
        FDownloader.clear();
        // The path is read back from the downloader because auto-renaming may have changed it.
        FSavePath = static_cast<TFileDownloader *>(ASender)->SavePath();
        // Qt fails a body shorter than its announced length; what arrived must also be a
        // program, not an error page or a file cut before it began.
        if (!IsInstallerImage(FSavePath)) {
            TLogger::GetInstance()->Error(
                QStringLiteral("TFrame_Update the download is no whole installer: ") + FURL);
            QFile::remove(FSavePath);
            FSavePath.clear();
            ShowProgress(0);
            Txt_Progress->setText(DamagedText());
            return;
        }
        ShowProgress(100);
        if (FOnDownloadComplete)
            FOnDownloadComplete(FSavePath);
    });
    // A failed download leaves the view as it is; the user cancels or closes.
    downloader->SetOnFailed([this](TDownloader *) { FDownloader.clear(); });
    // Stored before Start, so IsDownloading is already true while the download runs.
    FDownloader = downloader;
    downloader->Start();
}

void TFrame_Update::CancelDownload()
{
    if (TFileDownloader *downloader = FDownloader.data()) {
        // The pointer is cleared before Cancel, so IsDownloading reports false as soon as
        // cancelling begins.
        FDownloader.clear();
        downloader->Cancel();
    }
}

void TFrame_Update::Btn_CancelClick()
{
    // Cancelling returns to the offer page with the progress reset; only non-forced updates report
    // it through OnCancel.
    ShowLayout(true);
    CancelDownload();
    ShowProgress(0);
    if (FUpdateType != utForce && FOnCancel)
        FOnCancel();
}

void TFrame_Update::Img_CloseClick()
{
    // On a forced update, closing goes to OnClose; on any other type it goes to OnCancel. An unset
    // callback makes the click do nothing.
    if (FUpdateType == utForce) {
        if (FOnClose)
            FOnClose();
    } else if (FOnCancel) {
        FOnCancel();
    }
}

bool TFrame_Update::IsInstallerImage(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray dos = file.read(64);
    // The file must hold the full 64-byte DOS header and start with "MZ"; a shorter file fails.
    if (dos.size() < 64 || !dos.startsWith("MZ"))
        return false;
    // Bytes 60..63 hold the little-endian 32-bit offset of the PE header, as the PE format
    // defines.
    const quint32 offset = quint32(quint8(dos[60])) | (quint32(quint8(dos[61])) << 8) |
                           (quint32(quint8(dos[62])) << 16) | (quint32(quint8(dos[63])) << 24);
    // The offset must lie past the DOS header and leave 4 bytes inside the file: for a 100-byte
    // file, offset 98 fails because 98 + 4 = 102 > 100.
    if (offset < 64 || qint64(offset) + 4 > file.size() || !file.seek(offset))
        return false;
    // The signature is "PE" followed by two zero bytes.
    return file.read(4) == QByteArray("PE\0\0", 4);
}

// ---- Starting the installer -----------------------------------------------------------------

namespace
{
TInstallerStarter &InstallerStarter()
{
    // A single starter shared by the whole process, empty until SetInstallerStarter sets one.
    static TInstallerStarter starter;
    return starter;
}
} // namespace

void SetInstallerStarter(TInstallerStarter AStarter)
{
    InstallerStarter() = std::move(AStarter);
}

bool StartInstaller(const QString &APath)
{
    // On a non-installing platform nothing is run; the refusal is logged and false returned.
    if (!TFrame_Update::InstallsDownloads()) {
        TLogger::GetInstance()->Error(
            QStringLiteral("StartInstaller no installer is started here: ") + APath);
        return false;
    }
    const QStringList arguments{QStringLiteral("/SILENT")};
    const TInstallerStarter &starter = InstallerStarter();
    const bool started =
        starter ? starter(APath, arguments) : QProcess::startDetached(APath, arguments);
    if (started)
        TLogger::GetInstance()->Info(QStringLiteral("installer started: ") + APath);
    else
        TLogger::GetInstance()->Error(QStringLiteral("StartInstaller cannot start ") + APath);
    return started;
}

bool HandleUpdateClose(TPluginUpdateType AType, const QString &APath)
{
    // An existing installer file is started and true returned, whatever StartInstaller reports.
    // Otherwise only utForce gives true: utForce with an empty path gives true, any other type
    // without a file gives false.
    if (TFrame_Update::InstallsDownloads() && !APath.isEmpty() && QFileInfo(APath).isFile()) {
        StartInstaller(APath);
        return true;
    }
    return AType == utForce;
}
