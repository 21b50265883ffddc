/*
 * Lists the prototypes of the model's current project as rows under a top bar that holds a back
 * image and a new image. The constructor builds the controls and calls ShowPrototypes.
 * ShowPrototypes makes one TPrototypeItem per non-null prototype and shows Lab_NoDocument over the
 * list when no rows result. A click on a row, on back or on new is deferred by ActionDelay ms. A
 * chosen row raises FOnChangePrototype and then FOnClose, but skips FOnClose if the first callback
 * destroyed the picker. resizeEvent lays out the background, the top bar and the list from the
 * constants below.
 */
#include "Views/Pickers/Frame_Document.h"

#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace
{
// At 100 ms this is longer than the 10 ms used by the other pickers and dialogs.
constexpr int ActionDelay = 100; // ms before a user action of the picker takes effect
constexpr int TopMargin = 10;
constexpr int TopHeight = 30;
constexpr int SideMargin = 12;
constexpr int IconSize = 16;
// The list starts at 10 + 30 + 8 = 48 px, 8 px below the top bar.
constexpr int ListTop = TopMargin + TopHeight + 8;
} // namespace

// ---- TPrototypeItem -------------------------------------------------------------------------

TPrototypeItem::TPrototypeItem(const TBrevinPrototypePtr &APrototype, QWidget *AOwner)
    : QWidget(AOwner), FPrototype(APrototype)
{
    setObjectName(QStringLiteral("PrototypeItem"));
    // Clicks go to the list box, which reports the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(RowHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(SideMargin, 0, SideMargin, 0);
    FLabel =
        NewDialogLabel(APrototype ? APrototype->Name : QString(), 13, DialogLook::TextDark, this);
    // Plain text, so a name that looks like markup is shown as typed.
    FLabel->setTextFormat(Qt::PlainText);
    // An ignored horizontal policy lets a long name be cut off instead of widening the row.
    FLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(FLabel);
}

QSize TPrototypeItem::sizeHint() const
{
    // Only the height counts; the width of 100 is a nominal hint.
    return QSize(100, RowHeight);
}

// ---- TFrame_Document ------------------------------------------------------------------------

TFrame_Document::TFrame_Document(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_Document"));
    InitDialogIcons();

    Rect_Background = NewDialogRect(0xFFFFFFFF, this);
    Rect_Background->setObjectName(QStringLiteral("Rect_Background"));

    Lay_Top = new QWidget(this);
    Lay_Top->setObjectName(QStringLiteral("Lay_Top"));
    auto *top = new QHBoxLayout(Lay_Top);
    top->setContentsMargins(0, 0, 0, 0);
    Img_Back = NewDialogImage(QStringLiteral("back"), QSize(IconSize, IconSize), Lay_Top);
    Img_Back->setObjectName(QStringLiteral("Img_Back"));
    top->addWidget(Img_Back);
    top->addStretch(1);
    Img_New = NewDialogImage(QStringLiteral("new"), QSize(IconSize, IconSize), Lay_Top);
    Img_New->setObjectName(QStringLiteral("Img_New"));
    top->addWidget(Img_New);

    Lst_Document = new TLSListBox(this);
    Lst_Document->setObjectName(QStringLiteral("Lst_Document"));
    StyleDialogList(Lst_Document, true);
    // A child of the list, so the geometry set in resizeEvent is relative to the list.
    Lab_NoDocument = NewDialogLabel(QString(), 13, 0xFFAAAAAA, Lst_Document);
    Lab_NoDocument->setObjectName(QStringLiteral("Lab_NoDocument"));
    Lab_NoDocument->setAlignment(Qt::AlignCenter);
    Lab_NoDocument->setWordWrap(true);
    // Lets clicks pass through the message to the list under it.
    Lab_NoDocument->setAttribute(Qt::WA_TransparentForMouseEvents);
    Lab_NoDocument->setText(MessageStrings[msgNoDocument]);

    connect(Img_Back, &TLsImage::Clicked, this, &TFrame_Document::Img_BackClick);
    connect(Img_New, &TLsImage::Clicked, this, &TFrame_Document::Img_NewClick);
    connect(Lst_Document, &TLSListBox::ItemClick, this, &TFrame_Document::Lst_DocumentItemClick);
    ShowPrototypes();
}

void TFrame_Document::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        Lab_NoDocument->setText(MessageStrings[msgNoDocument]);
}

void TFrame_Document::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Background->setGeometry(rect());
    Lay_Top->setGeometry(SideMargin, TopMargin, width() - 2 * SideMargin, TopHeight);
    // qMax keeps the height at least 0; a 40 px high picker would otherwise get 40 - 48 - 10 =
    // -18.
    Lst_Document->setGeometry(0, ListTop, width(), qMax(0, height() - ListTop - 10));
    // A 300 px wide list gives the message a 260 × 80 box at (20, 40).
    Lab_NoDocument->setGeometry(20, 40, Lst_Document->width() - 40, 80);
}

void TFrame_Document::ShowPrototypes()
{
    const TBrevinPrototypeList &prototypes = GetBrevinModel()->PrototypeList();
    Lst_Document->BeginUpdate();
    Lst_Document->Clear();
    // Null entries are skipped, so a row's index need not match its prototype's index in the
    // model's list; a click resolves through the row widget for this reason.
    for (const TBrevinPrototypePtr &prototype : prototypes)
        if (prototype)
            Lst_Document->AddItem(new TPrototypeItem(prototype));
    Lst_Document->EndUpdate();
    // Tested on the rows built, so a list holding only null entries also shows the message.
    Lab_NoDocument->setVisible(Lst_Document->Count() == 0);
}

void TFrame_Document::Lst_DocumentItemClick(int AIndex)
{
    const auto *row = qobject_cast<TPrototypeItem *>(Lst_Document->ItemWidget(AIndex));
    // An index with no TPrototypeItem behind it is ignored.
    if (!row)
        return;
    // The shared pointer is copied into the lambda, so the prototype outlives the row.
    const TBrevinPrototypePtr prototype = row->Prototype();
    CallByTimeOut(
        ActionDelay,
        [this, prototype] {
            // FOnChangePrototype may destroy this picker; the guard then skips FOnClose, and the
            // short-circuit avoids reading the member.
            QPointer<TFrame_Document> self(this);
            if (FOnChangePrototype)
                FOnChangePrototype(prototype);
            if (self && FOnClose)
                FOnClose();
        },
        this);
}

void TFrame_Document::Img_BackClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            // Back only closes, with no change of prototype.
            if (FOnClose)
                FOnClose();
        },
        this);
}

void TFrame_Document::Img_NewClick()
{
    CallByTimeOut(
        ActionDelay,
        [this] {
            // New reports only; creating the prototype is left to the callback.
            if (FOnNewPrototype)
                FOnNewPrototype();
        },
        this);
}
