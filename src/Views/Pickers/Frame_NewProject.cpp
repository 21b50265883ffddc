/*
 * Asks for a new project's name, shows the display path of the folder it goes into, and creates
 * the project through the model. Before OK, the caller sets the path with SetPath and the folder's
 * identifier with SetParentNode. OK trims the name, refuses an empty one with an error, and calls
 * CreateProject with FCreating blocking repeat submissions. On success the new project is added
 * under its folder or at the top level and made current, the current prototype is cleared, and
 * "OK" is reported. On failure FCreating is reset and the error is shown. Cancel and the close
 * image report "None" after ActionDelay ms.
 */
#include "Views/Pickers/Frame_NewProject.h"

#include "App/AppOptions.h"
#include "Corvane/Http/HttpTypes.h"
#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Window/ViewManager.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace
{
constexpr int ActionDelay = 10; // ms before Cancel and close take effect, and the focus moves
constexpr int Inset = 20;       // left and right margin inside the card
constexpr QRgb OkColor = DialogLook::Accent;
constexpr QRgb CancelColor = 0xFF999999;

// The folder with the identifier AID anywhere in AList (null when there is none).
TBrevinMpProjectPtr FindFolder(const TBrevinMpProjectList &AList, const QString &AID, int ADepth)
{
    // Search deeper than MaxFolderDepth stops, and a folder nested below that depth is reported as
    // none.
    if (ADepth > TBrevinMpProject::MaxFolderDepth)
        return nullptr;
    for (const TBrevinMpProjectPtr &entry : AList) {
        // Only folder entries (IsAppSet) are matched or searched into; null entries are skipped.
        if (!entry || !entry->IsAppSet)
            continue;
        if (entry->ID == AID)
            return entry;
        // Depth-first, so a match nested in an earlier folder wins over a later sibling with the
        // same ID.
        if (TBrevinMpProjectPtr found = FindFolder(entry->AppSets, AID, ADepth + 1))
            return found;
    }
    return nullptr;
}
} // namespace

TFrame_NewProject::TFrame_NewProject(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_NewProject"));
    InitDialogIcons();

    Rect_Mask = NewDialogRect(DialogLook::MaskColor, this);
    Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
    // The card is a child of the mask and is centred in resizeEvent.
    Rect_New = NewDialogRect(0xFFFFFFFF, Rect_Mask, 4);
    Rect_New->setObjectName(QStringLiteral("Rect_New"));
    Rect_New->setFixedSize(CardSize);

    // 250 - 2 × 20 = 210 px, shared by the labels and the edit.
    const int fieldWidth = CardSize.width() - 2 * Inset;
    Lab_ProjectName = NewDialogLabel(QString(), 13, DialogLook::TextDark, Rect_New);
    Lab_ProjectName->setObjectName(QStringLiteral("Lab_ProjectName"));
    Lab_ProjectName->setGeometry(Inset, 22, fieldWidth, 18);

    Edt_Account = new QLineEdit(Rect_New);
    Edt_Account->setObjectName(QStringLiteral("Edt_Account"));
    Edt_Account->setGeometry(Inset, 44, fieldWidth, 30);
    Edt_Account->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid #D9D9D9;border-radius:4px;"
                       "padding:0 6px;font-size:13px;color:#333333;}"
                       "QLineEdit:focus{border-color:%1;}")
            .arg(CssColor(DialogLook::Accent)));

    Lab_ProjectPath = NewDialogLabel(QString(), 13, DialogLook::TextDark, Rect_New);
    Lab_ProjectPath->setObjectName(QStringLiteral("Lab_ProjectPath"));
    Lab_ProjectPath->setGeometry(Inset, 88, fieldWidth, 18);

    Lab_Path = NewDialogLabel(QString(), 13, 0xFF999999, Rect_New);
    Lab_Path->setObjectName(QStringLiteral("Lab_Path"));
    // Plain text, so the folder path is shown literally.
    Lab_Path->setTextFormat(Qt::PlainText);
    Lab_Path->setGeometry(Inset, 110, fieldWidth, 20);

    Lab_Ok = NewDialogLink(QString(), OkColor, Rect_New);
    Lab_Ok->setObjectName(QStringLiteral("Lab_Ok"));
    Lab_Cancel = NewDialogLink(QString(), CancelColor, Rect_New);
    Lab_Cancel->setObjectName(QStringLiteral("Lab_Cancel"));

    Img_NewClose = NewDialogImage(QStringLiteral("close"), QSize(10, 10), Rect_New);
    Img_NewClose->setObjectName(QStringLiteral("Img_NewClose"));
    // The close image sits at x = 250 - 20 = 230, y = 10.
    Img_NewClose->move(CardSize.width() - 20, 10);

    connect(Lab_Ok, &TLslabel::Clicked, this, &TFrame_NewProject::Lab_OkClick);
    connect(Lab_Cancel, &TLslabel::Clicked, this, &TFrame_NewProject::Lab_CancelClick);
    connect(Img_NewClose, &TLsImage::Clicked, this, &TFrame_NewProject::Img_NewCloseClick);
    connect(Edt_Account, &QLineEdit::textChanged, this,
            &TFrame_NewProject::Edt_AccountChangeTracking);
    // Enter in the name acts as OK, also with an empty name (which is refused with a message).
    connect(Edt_Account, &QLineEdit::returnPressed, this, &TFrame_NewProject::Lab_OkClick);

    InitStringResource();
    // Sets the first OK state; the field starts empty, so OK starts disabled.
    Edt_AccountChangeTracking();
    // The focus move is deferred by ActionDelay ms instead of being made inside the constructor.
    CallByTimeOut(
        ActionDelay, [this] { Edt_Account->setFocus(); }, this);
}

void TFrame_NewProject::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_NewProject::InitStringResource()
{
    Lab_ProjectName->setText(MessageStrings[msgProjectName]);
    Lab_ProjectPath->setText(MessageStrings[msgProjectPath]);
    Edt_Account->setPlaceholderText(MessageStrings[msgNewProjectPlaceHolder]);
    Lab_Ok->SetText(MessageStrings[msgOK]);
    Lab_Cancel->SetText(MessageStrings[msgCancel]);
    // Places the links' vertical centre 22 px above the card's bottom; a 20 px high link gets y =
    // 210 - 22 - 10 = 178.
    const int bottom = CardSize.height() - 22 - Lab_Ok->height() / 2;
    Lab_Ok->move(CardSize.width() - Inset - Lab_Ok->width(), bottom);
    // Cancel sits 24 px left of OK; both move on every language change because their widths follow
    // their texts.
    Lab_Cancel->move(Lab_Ok->x() - 24 - Lab_Cancel->width(), bottom);
}

void TFrame_NewProject::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    Rect_New->move((width() - CardSize.width()) / 2, (height() - CardSize.height()) / 2);
}

void TFrame_NewProject::SetPath(const QString &AValue)
{
    FPath = AValue;
    Lab_Path->setText(AValue);
}

void TFrame_NewProject::Edt_AccountChangeTracking()
{
    // A name of only whitespace, or only what TrimControl strips, leaves OK disabled.
    SetDialogLinkEnabled(Lab_Ok, !TrimControl(Edt_Account->text()).isEmpty(), OkColor);
}

void TFrame_NewProject::Lab_OkClick()
{
    if (FCreating)
        return; // one create per dialog at a time: a second Enter must not send another
    const QString name = TrimControl(Edt_Account->text());
    // Reached with an empty name by Enter, which is connected straight to this method and does not
    // go through the disabled link.
    if (name.isEmpty()) {
        GetViewManager()->ShowError(MessageStrings[msgEmptyProjectName]);
        return;
    }
    TBrevinModel *model = GetBrevinModel();
    // The folder is fixed at click time, so a later SetParentNode does not affect the pending
    // create.
    const QString parent = FParent;
    // Lets both handlers tell whether the dialog still exists when the service answers.
    QPointer<TFrame_NewProject> self(this);
    // Reset only on failure, so after a success OK and Enter stay blocked.
    FCreating = true;
    GetViewManager()->ShowIndicator();
    model->CreateProject(
        name, QStringLiteral("web"), model->CurrentTeam().ID, QStringLiteral("internal"), parent,
        [self, model, name, parent](const QString &ANewID) {
            TBrevinMpProjectPtr project = TBrevinMpProject::Create();
            project->ID = ANewID;
            project->Name = name;
            // The new project's identifier is stored in the application options.
            GetAppOptions()->Project()->ProjectID = ANewID;
            if (!parent.isEmpty()) {
                // The project knows its folder, so that the picker opens there next time.
                project->Parent = FindFolder(model->ProjectList(), parent, 0);
                // Registered in the model under the folder's identifier, and not at the top level.
                model->AddAppSetProject(project, parent);
            } else {
                model->ProjectList().append(project);
            }
            model->SetCurrentProject(project);
            // A new project has no prototypes, so the current prototype is cleared.
            model->SetCurrentPrototype(nullptr);
            // The indicator is hidden before the close callback runs.
            GetViewManager()->HideIndicator();
            if (self && self->FCloseProc)
                self->FCloseProc(QStringLiteral("OK"));
        },
        [self](const QString &AMessage) {
            // Clearing the flag lets the user retry after an error.
            if (self)
                self->FCreating = false;
            GetViewManager()->HideIndicator();
            GetViewManager()->ShowError(AMessage);
        });
}

void TFrame_NewProject::DoClose(const QString &AResult)
{
    // AResult is copied into the lambda, which runs ActionDelay ms later.
    CallByTimeOut(
        ActionDelay,
        [this, AResult] {
            if (FCloseProc)
                FCloseProc(AResult);
        },
        this);
}

void TFrame_NewProject::Lab_CancelClick()
{
    // Cancel and the close image report the same result.
    DoClose(QStringLiteral("None"));
}

void TFrame_NewProject::Img_NewCloseClick()
{
    DoClose(QStringLiteral("None"));
}
