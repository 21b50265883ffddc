#pragma once

// The main publishing view (unit View.Main). It fills the main window's content area while a
// user is signed in: it shows whether Axure is previewing a prototype, lets the user choose
// the target project and prototype (and team, through the settings menu), publishes the
// preview with a TAxureWorker and shows its progress and result, and carries the version
// label with the update entry.
//
// The main window creates it, connects it to preview detection and the preview listener
// (Port, FileName, SetPreviewFileName, ShowPreviewList, PreviewStateChange, the events
// OnSelectPreview and OnCheckPreview) and reacts to its upload events (pausing the listener)
// and to FOnUpdateClose (starting an installer, closing the program).
//
// Overlays opened by the view (pickers, dialogs, the preview list, the panels, the update
// view) lie on the view manager's alert surface and belong to the view: they are destroyed
// with it.

#include "Axure/Publish/QuietChangeTrigger.h"
#include "Model/BrevinTypes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
#include "Axure/Publish/AxureWorker.h"
#include "Language/MessageID.h"
#include "Views/OverlayHolder.h"
class TFrame_CheckList;
class TFrame_Document;
class TFrame_NewProject;
class TFrame_NewPrototype;
class TFrame_PreviewHelp;
class TFrame_Project;
class TFrame_SelectTeam;
class TFrame_Update;
class TFrame_UploadSuccess;
class TLanguageMenu;
class TLsImage;
class TLslabel;
class TRectangle;

class TFrame_Main : public QWidget
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *ASender)>;
    using TProc = std::function<void()>;
    using TUpdateCloseProc = std::function<void(TPluginUpdateType AType, const QString &APath)>;

    static constexpr int ActionDelay = 10;     // ms before a deferred action runs
    static constexpr int AlertHintTime = 1500; // ms the hint bubble stays
    static constexpr QSize BoxSize{220, 32};   // the project and prototype boxes
    static constexpr QSize AlertHintSize{180, 60};
    static QString DefaultPort() { return QStringLiteral("32767"); }
    // The version label.
    static QString VersionText();
    // Shown when the prototype box is clicked before a project was chosen.
    static QString SelectProjectFirstText() { return QStringLiteral("请先选择一个项目。"); }

    // Starts loading teams and projects at once (behind the busy indicator); the boxes fill
    // in when the answers come.
    explicit TFrame_Main(QWidget *AOwner = nullptr);
    ~TFrame_Main() override;

    // ---- Offered to the main window ----

    // Port of the Axure preview server; publishing starts from "http://127.0.0.1:" + Port.
    QString Port() const { return FPort; }
    void SetPort(const QString &AValue) { FPort = AValue; }
    // Pending prototype name: a new prototype of this name is created when Start finds no
    // chosen prototype. Writing it refreshes the prototype box.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AValue);

    TNotifyEvent OnStartUploadEvent() const { return FOnStartUploadEvent; }
    void SetOnStartUploadEvent(TNotifyEvent AValue) { FOnStartUploadEvent = std::move(AValue); }
    TNotifyEvent OnEndUploadEvent() const { return FOnEndUploadEvent; }
    void SetOnEndUploadEvent(TNotifyEvent AValue) { FOnEndUploadEvent = std::move(AValue); }
    // Raised after the user chose a preview in the preview list.
    TProc OnSelectPreview() const { return FOnSelectPreview; }
    void SetOnSelectPreview(TProc AValue) { FOnSelectPreview = std::move(AValue); }
    // Raised when the user asks to detect the previews again.
    TProc OnCheckPreview() const { return FOnCheckPreview; }
    void SetOnCheckPreview(TProc AValue) { FOnCheckPreview = std::move(AValue); }
    // Raised by the update view with the update type and the installer's path (or "").
    void SetOnUpdateClose(TUpdateCloseProc AValue) { FOnUpdateClose = std::move(AValue); }

    // The plug-in update check; its result shows as badges, or opens the forced update.
    void CheckUpdate();
    // Lab_PreviewFileName := PreviewFileName with the client's current preview's file name.
    void SetPreviewFileName();
    // Rect_NoPreview shows exactly when AIsPreview is false, Lay_Upload when it is true.
    void PreviewStateChange(bool AIsPreview);
    // Opens the preview list with these previews.
    void ShowPreviewList(const QList<TPreviewInfo> &AList);

    // ---- Publishing on save ----
    // The settings menu's check item "Publish on save", remembered in the options (off unless
    // turned on). While it is on, every fingerprint of the preview that the listener reports
    // goes through the rule of PublishOnSaveRule (the first one is the base; a change that
    // has stayed the same for the quiet period is published; after a failure, the next change
    // or the back-off); a publish is started only when the view is ready for Start: a
    // preview, a chosen project and prototype, no publish, and no menu, dialog or overlay
    // open.
    bool PublishOnSave() const;
    void SetPublishOnSave(bool AOn);
    // Raised when publishing on save is turned on or off (the main window then has the
    // listener read fingerprints or not).
    std::function<void(bool AOn)> OnPublishOnSaveChange() const { return FOnPublishOnSaveChange; }
    void SetOnPublishOnSaveChange(std::function<void(bool AOn)> AValue)
    {
        FOnPublishOnSaveChange = std::move(AValue);
    }
    // A fingerprint of the selected preview from the listener's probe (empty: the preview
    // cannot be read). Ignored while publishing on save is off.
    void PreviewFingerprint(const QString &AFingerprint);
    TQuietChangeTrigger &PublishOnSaveRule() { return FPublishOnSaveRule; }
    // Milliseconds of a monotonic clock for the rule (tests set their own).
    void SetPublishOnSaveClock(std::function<qint64()> AClock) { FClock = std::move(AClock); }

    // ---- State ----
    TPluginUpdateType UpdateType() const { return FUpdateType; }
    QString DownloadURL() const { return FDownloadURL; }
    int CurrentPollingTime() const { return FCurrentPollingTime; }
    // True from the worker's start event to its end or error event.
    bool IsUploading() const { return FIsUploading; }
    // The worker of the publish in progress (null when none).
    TAxureWorker *Worker() const { return FWorker; }

    // The overlays while they are open (null otherwise).
    TFrame_SelectTeam *TeamPicker() const;
    TFrame_Project *ProjectPicker() const;
    TFrame_NewProject *NewProjectDialog() const;
    TFrame_Document *DocumentPicker() const;
    TFrame_NewPrototype *NewPrototypeDialog() const;
    TFrame_CheckList *CheckList() const;
    TFrame_UploadSuccess *UploadSuccess() const;
    TFrame_PreviewHelp *PreviewHelp() const;
    TFrame_Update *UpdateView() const;

    // ---- Steps of the view ----
    void LoadTeamProjectInfo();
    void ShowCurrentProject();
    void DoLoadPrototypes();
    void ShowCurrentPrototype();
    // After a failed prototype load: no current prototype, the box's hint, Start disabled.
    void ShowNoPrototype();
    void ChangeProject(const TBrevinMpProjectPtr &AProject);
    void ChangePrototype(const TBrevinPrototypePtr &APrototype);
    void ChangeTeam(const TTeam &ATeam);
    void OnUpdateChecked(TPluginUpdateType AType, const QString &AText);
    void ShowUpdateView(bool AStart);
    void ShowAlertHint(const QString &AText);
    void DoStartAxureWorker();
    void UpdateProgress(int APercentage, const QString &AText, const QString &AStage);
    void DoEndUploadEvent(const QString &AResult);

    // The worker's six events (delivered on the user-interface thread).
    void AxureWorkerStart();
    // Raises "UnKnown Error." for a stage key it does not know.
    void AxureWorkerProgress(const QString &AStage, int AValue, const QString &AText);
    void AxureWorkerBaseHash(const QString &AHash);
    void AxureWorkerTaskKey(const QString &ATaskKey, bool AIsPartialUpdate);
    void AxureWorkerEnd(const QString &AResult);
    void AxureWorkerError(const QString &AMessage);

    // ---- Handlers ----
    void Img_RefreshClick();
    void Img_SettingClick();
    void Img_PreviewHelpClick();
    void Rect_ProjectClick();
    void Rect_DocClick();
    void Btn_StartClick();
    void Img_ChangePreviewClick();
    void Lab_VersionClick();
    void Img_UpdateNormalClick();
    void Img_UpdateImportantClick();
    void Lab_ProjectClick();
    void Rect_ChangeTeamClick();
    void Rect_LogoutClick();
    void Rect_TutorialClick();
    void Rect_HomepageClick();
    void Rect_ClearClick();
    void Rect_PublishOnSaveClick();
    // Opens the language menu in the settings menu's place; a language chosen there is loaded
    // and shown at once in every open view.
    void Rect_LanguageClick();

    // True while the prototype box reacts to clicks (a project is chosen).
    bool IsDocBoxClickable() const { return FDocClickable; }

    // ---- Controls, named as in the form (each also carries its name as objectName) ----
    QWidget *Lay_Top;
    TLsImage *Img_Refresh;
    TLsImage *Img_Setting;

    TRectangle *Rect_NoPreview;
    TLsImage *Img_Preview;
    QLabel *Lab_Hint;
    TLsImage *Img_PreviewHelp;

    QWidget *Lay_Upload;
    QLabel *Txt_ProjectTitle;
    TRectangle *Rect_Project;
    QLabel *Lab_CurrentProject;
    TLsImage *Img_CurrentProject;
    QLabel *Txt_DocTitle;
    TRectangle *Rect_Doc;
    QLabel *Lab_CurrentDoc;
    TLsImage *Img_CurrentDoc;
    QPushButton *Btn_Start;
    QWidget *Rect_Upload;
    QProgressBar *Pgb_Upload;
    QLabel *Lab_UploadHint;
    QLabel *Lab_PreviewFileName;
    TLsImage *Img_ChangePreview;

    TLslabel *Lab_Version;
    TLsImage *Img_UpdateNormal;
    TLsImage *Img_UpdateImportant;
    TLslabel *Lab_Project;

    QWidget *Pop_Setting;
    TRectangle *Rect_Menu;
    TRectangle *Rect_ChangeTeam;
    QLabel *Lab_ChangeTeam;
    TRectangle *Rect_Logout;
    QLabel *Lab_Logout;
    TRectangle *Rect_Tutorial;
    QLabel *Lab_Tutorial;
    TRectangle *Rect_Homepage;
    QLabel *Lab_Homepage;
    TRectangle *Rect_Clear;
    QLabel *Lab_Clear;
    TRectangle *Rect_PublishOnSave; // a check item
    QLabel *Lab_PublishOnSave;
    TLsImage *Img_PublishOnSave; // the check box, ticked while it is on
    TRectangle *Rect_Language;
    QLabel *Lab_Language;
    TLanguageMenu *Pop_Language;

    TRectangle *Rect_NoUpload;
    QLabel *Lab_NoUploadHint;

    TRectangle *Lay_Upload_Front;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    // A language change: every text of the view again.
    void changeEvent(QEvent *AEvent) override;

private:
    TUpdateCloseProc FOnUpdateClose;
    void BuildComponents();
    void BuildSettingMenu();
    void InitStringResource();
    void LayoutControls();
    // Puts an overlay onto the alert surface, in front, and keeps it for destruction.
    void OpenOverlay(QWidget *AOverlay);
    void OnNewProject(const QString &AParentID, const QString &APath);
    void OnNewPrototype();
    // Shows AText in a box label, elided to the box, in AColor.
    void SetBoxText(QLabel *ALabel, const QString &AText, QRgb AColor);
    // Shows the catalogue text AID in a box label as its prompt (again after a language
    // change).
    void SetBoxPrompt(QLabel *ALabel, TVarnMessageID AID);
    // The suggested name of a preview: DefaultPrototypeName for a preview without a name of
    // its own, else its file name.
    void ReleaseWorker();
    void RaiseEndUpload();
    // Whether a publish on save may start now (the view is ready for Start and nothing else
    // is open).
    bool CanPublishOnSave() const;
    // Tells the rule how the publish that just ended went.
    void PublishOnSaveEnded(bool ASucceeded);
    void ShowPublishOnSave();

    QString FPort;
    QString FFileName;
    TNotifyEvent FOnStartUploadEvent;
    TNotifyEvent FOnEndUploadEvent;
    TProc FOnSelectPreview;
    TProc FOnCheckPreview;
    TPluginUpdateType FUpdateType = utNone;
    QString FDownloadURL;
    int FCurrentPollingTime = 0;

    bool FDocClickable = false;
    bool FIsUploading = false;
    int FAlertHintTag = 0; // the bubble shown last; older hide timers leave it alone
    QPointer<TAxureWorker> FWorker;
    TOverlayHolder<TFrame_SelectTeam> FTeamPicker;
    TOverlayHolder<TFrame_Project> FProjectPicker;
    TOverlayHolder<TFrame_NewProject> FNewProject;
    TOverlayHolder<TFrame_Document> FDocumentPicker;
    TOverlayHolder<TFrame_NewPrototype> FNewPrototype;
    TOverlayHolder<TFrame_CheckList> FCheckList;
    TOverlayHolder<TFrame_UploadSuccess> FUploadSuccess;
    TOverlayHolder<TFrame_PreviewHelp> FPreviewHelp;
    TOverlayHolder<TFrame_Update> FUpdateView;

    TQuietChangeTrigger FPublishOnSaveRule{false};
    std::function<void(bool AOn)> FOnPublishOnSaveChange;
    std::function<qint64()> FClock;
    QString FPublishOnSaveTarget; // preview and prototype the rule has seen
    bool FSavePublishing = false; // the publish under way was started by a save
};
