/*
 * Asks for a new prototype's name and fills the field in advance with a name suggested from the
 * model's current preview. OK creates the prototype in the model's current project, with FCreating
 * blocking repeat submissions. On success the prototype is appended to the model's list and made
 * current, its identifier is stored in the options, and "OK" is reported. On failure FCreating is
 * reset and the error is shown. Enter acts only while OK is enabled, an empty name is ignored
 * without a message, and the close image reports "None" after ActionDelay ms.
 */
#include "Views/Pickers/Frame_NewPrototype.h"

#include "App/AppOptions.h"
#include "Corvane/Http/HttpTypes.h"
#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinAnswers.h"
#include "Model/BrevinModel.h"
#include "Views/CommonPresenter.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Window/ViewManager.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>

namespace
{
constexpr int ActionDelay = 10; // ms before close takes effect, and the focus moves
constexpr int Inset = 20;
constexpr QRgb OkColor = DialogLook::Accent;

} // namespace

TFrame_NewPrototype::TFrame_NewPrototype(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_NewPrototype"));
    InitDialogIcons();

    Rect_Mask = NewDialogRect(DialogLook::MaskColor, this);
    Rect_Mask->setObjectName(QStringLiteral("Rect_Mask"));
    Rect_New = NewDialogRect(0xFFFFFFFF, Rect_Mask, 4);
    Rect_New->setObjectName(QStringLiteral("Rect_New"));
    Rect_New->setFixedSize(CardSize);

    Edt_Prototype = new QLineEdit(Rect_New);
    Edt_Prototype->setObjectName(QStringLiteral("Edt_Prototype"));
    // At 20 px from the left, with the card's width less 40 px.
    Edt_Prototype->setGeometry(Inset, 40, CardSize.width() - 2 * Inset, 30);
    Edt_Prototype->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid #D9D9D9;border-radius:4px;"
                       "padding:0 6px;font-size:13px;color:#333333;}"
                       "QLineEdit:focus{border-color:%1;}")
            .arg(CssColor(DialogLook::Accent)));

    Lab_Ok = NewDialogLink(QString(), OkColor, Rect_New);
    Lab_Ok->setObjectName(QStringLiteral("Lab_Ok"));

    Img_NewClose = NewDialogImage(QStringLiteral("close"), QSize(10, 10), Rect_New);
    Img_NewClose->setObjectName(QStringLiteral("Img_NewClose"));
    // 20 px in from the card's right edge, 10 px from its top.
    Img_NewClose->move(CardSize.width() - 20, 10);

    connect(Lab_Ok, &TLslabel::Clicked, this, &TFrame_NewPrototype::Lab_OkClick);
    connect(Img_NewClose, &TLsImage::Clicked, this, &TFrame_NewPrototype::Img_NewCloseClick);
    connect(Edt_Prototype, &QLineEdit::textChanged, this,
            &TFrame_NewPrototype::Edt_PrototypeChangeTracking);
    connect(Edt_Prototype, &QLineEdit::returnPressed, this, [this] {
        // Enter follows the OK link's state, so a blank name does nothing.
        if (Lab_Ok->isEnabled())
            Lab_OkClick();
    });

    InitStringResource();
    // Sets the OK state before the pre-fill below is applied.
    Edt_PrototypeChangeTracking();
    // The pre-fill counts as a change of the name.
    Edt_Prototype->setText(SuggestedName());
    CallByTimeOut(
        ActionDelay, [this] { Edt_Prototype->setFocus(); }, this);
}

void TFrame_NewPrototype::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        InitStringResource();
}

void TFrame_NewPrototype::InitStringResource()
{
    Edt_Prototype->setPlaceholderText(MessageStrings[msgNewDocumentPlacholder]);
    Lab_Ok->SetText(MessageStrings[msgOK]);
    // The link's vertical centre sits 22 px above the card's bottom, right-aligned at the 20 px
    // inset.
    Lab_Ok->move(CardSize.width() - Inset - Lab_Ok->width(),
                 CardSize.height() - 22 - Lab_Ok->height() / 2);
}

QString TFrame_NewPrototype::SuggestedName()
{
    // Derived by the presenter from the model's current preview.
    return TCommonPresenter::SuggestedPrototypeName(GetBrevinModel()->CurrentPreview());
}

void TFrame_NewPrototype::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    Rect_New->move((width() - CardSize.width()) / 2, (height() - CardSize.height()) / 2);
}

void TFrame_NewPrototype::Edt_PrototypeChangeTracking()
{
    SetDialogLinkEnabled(Lab_Ok, !TrimControl(Edt_Prototype->text()).isEmpty(), OkColor);
}

void TFrame_NewPrototype::Lab_OkClick()
{
    if (FCreating)
        return; // one create per dialog at a time: a second Enter must not send another
    const QString name = TrimControl(Edt_Prototype->text());
    // Ignored without a message, unlike the project dialog, which shows an error.
    if (name.isEmpty())
        return;
    TBrevinModel *model = GetBrevinModel();
    QPointer<TFrame_NewPrototype> self(this);
    FCreating = true;
    GetViewManager()->ShowIndicator();
    // CurrentProject() is dereferenced here, so a current project must be set before OK.
    model->CreatePrototype(
        name, model->CurrentProject()->ID,
        [self, model, name](const QString &ANewID) {
            TBrevinPrototypePtr prototype = TBrevinPrototype::Create();
            prototype->ID = ANewID;
            prototype->Name = name;
            // The local record gets state 0 and the Axure type without asking the service again.
            prototype->State = 0;
            prototype->PrototypeType = QString::fromLatin1(BrevinAnswers::AxurePrototypeType);
            // The new identifier is stored in the application options.
            GetAppOptions()->Project()->PrototypeID = ANewID;
            model->PrototypeList().append(prototype);
            model->SetCurrentPrototype(prototype);
            GetViewManager()->HideIndicator();
            // The dialog may be gone by the time the service answers.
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

void TFrame_NewPrototype::Img_NewCloseClick()
{
    // Closing is deferred by ActionDelay ms and reports "None".
    CallByTimeOut(
        ActionDelay,
        [this] {
            if (FCloseProc)
                FCloseProc(QStringLiteral("None"));
        },
        this);
}
