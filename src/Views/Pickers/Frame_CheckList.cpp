/*
 * Shows a list of previews that the user must pick from: a mask that covers the window, with a
 * white block centred on it holding a title bar and the list. ShowList rebuilds the rows and marks
 * each one whose Port equals the model's current preview's Port. A click on a row reaches
 * PreviewSelect through the row's select callback. PreviewSelect first makes that preview the
 * model's current one, and only after ActionDelay ms hands it to FOnSelectPreview. resizeEvent
 * keeps the mask full-size and the block centred, and a language change resets the title.
 */
#include "Views/Pickers/Frame_CheckList.h"

#include "Corvane/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "Views/Controls/LSListBox.h"
#include "Views/Controls/Lslabel.h"
#include "Views/Controls/Rectangle.h"
#include "Views/Main/MainLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
// Used both as the title bar's left margin and as the list's left padding, so the title lines up
// with the row texts.
constexpr int ListIndent = 20; // the rows' indentation in the list
constexpr QRgb TitleLine = 0xFFEEEEEE;
} // namespace

// ---- TCheckListItem -------------------------------------------------------------------------

TCheckListItem::TCheckListItem(const TPreviewInfo &APreview, bool AIsSelected, QWidget *AOwner)
    : TPickerRow(APreview.FileName, AIsSelected, AOwner), FPreviewInfo(APreview)
{
}

void TCheckListItem::RowClicked()
{
    // The row calls a local copy of its callback, so the call does not run on the member itself.
    const TSelectProc proc = FOnSelectEvent;
    if (proc)
        proc(FPreviewInfo);
}

// ---- TFrame_CheckList -----------------------------------------------------------------------

TFrame_CheckList::TFrame_CheckList(QWidget *AOwner) : QWidget(AOwner)
{
    InitMainViewImages();
    setObjectName(QStringLiteral("Frame_CheckList"));

    // The layer takes every click and does nothing with it: a preview must be chosen.
    Rect_Mask = NewMainMask(QStringLiteral("Rect_Mask"), this);

    Rect_Block = new TRectangle(Qt::white, Rect_Mask);
    Rect_Block->setObjectName(QStringLiteral("Rect_Block"));
    Rect_Block->SetCatchClicks(true);
    // The size is fixed so that the centring in resizeEvent, which uses BlockSize, matches the
    // block's real size.
    Rect_Block->setFixedSize(BlockSize);
    auto *blockLayout = new QVBoxLayout(Rect_Block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);

    Rect_Title = new TRectangle(Qt::white, Rect_Block);
    Rect_Title->setObjectName(QStringLiteral("Rect_Title"));
    Rect_Title->SetStroke(QColor::fromRgba(TitleLine));
    Rect_Title->setFixedHeight(TitleHeight);
    auto *titleLayout = new QHBoxLayout(Rect_Title);
    titleLayout->setContentsMargins(ListIndent, 0, 10, 0);
    Lab_Title = NewMainLabel(QStringLiteral("Lab_Title"), 14, MainLook::TextDark, Rect_Title);
    Lab_Title->setText(MessageStrings[msgCheckListTitle]);
    titleLayout->addWidget(Lab_Title);
    blockLayout->addWidget(Rect_Title);

    Lst_Check = new TLSListBox(Rect_Block);
    Lst_Check->setObjectName(QStringLiteral("Lst_Check"));
    // The list's own selection and focus are off; which row is marked comes only from the
    // AIsSelected flag given in ShowList.
    Lst_Check->setSelectionMode(QAbstractItemView::NoSelection);
    Lst_Check->setFocusPolicy(Qt::NoFocus);
    Lst_Check->setStyleSheet(QStringLiteral("QListWidget{background:white;border:none;outline:none;"
                                            "padding-left:%1px;}"
                                            "QListWidget::item{border:none;padding:0px;}")
                                 .arg(ListIndent));
    // Stretch 1 gives the list all of the block below the title, 260 - 40 = 220 px.
    blockLayout->addWidget(Lst_Check, 1);
}

void TFrame_CheckList::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        Lab_Title->setText(MessageStrings[msgCheckListTitle]);
}

void TFrame_CheckList::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    // Centres the block; a 600 × 400 window puts it at ((600 - 248) / 2, (400 - 260) / 2) = (176,
    // 70).
    Rect_Block->move((width() - BlockSize.width()) / 2, (height() - BlockSize.height()) / 2);
}

void TFrame_CheckList::ShowList(const QList<TPreviewInfo> &AList)
{
    // Read once before the loop; rows are matched by Port alone, so every preview sharing that
    // port is marked.
    const int currentPort = GetBrevinModel()->CurrentPreview().Port;
    // The clear and all additions happen between BeginUpdate and EndUpdate.
    Lst_Check->BeginUpdate();
    Lst_Check->Clear();
    for (const TPreviewInfo &preview : AList) {
        auto *row = new TCheckListItem(preview, preview.Port == currentPort);
        // Every row reports back to this list's PreviewSelect.
        row->SetOnSelectEvent([this](const TPreviewInfo &APreview) { PreviewSelect(APreview); });
        // The test is on the whole list's size: 9 or more previews give every row a 10 px margin,
        // and 8 give none.
        if (AList.size() >= ManyPreviews)
            row->SetLeftMargin(RowMargin);
        Lst_Check->AddItem(row);
    }
    Lst_Check->EndUpdate();
}

TCheckListItem *TFrame_CheckList::Row(int AIndex) const
{
    // qobject_cast yields null when the widget at AIndex is missing or is not a TCheckListItem.
    return qobject_cast<TCheckListItem *>(Lst_Check->ItemWidget(AIndex));
}

void TFrame_CheckList::PreviewSelect(const TPreviewInfo &APreview)
{
    // The model changes at once, before the delay, so the current preview is already set when
    // FOnSelectPreview runs.
    GetBrevinModel()->SetCurrentPreview(APreview);
    // A value copy for the lambda, since APreview is a reference that need not still be valid when
    // the timer fires.
    const TPreviewInfo preview = APreview;
    CallByTimeOut(
        ActionDelay,
        [this, preview] {
            // A copy: the callback normally destroys this list.
            const TSelectProc proc = FOnSelectPreview;
            // With no callback set, the choice only changes the model's current preview.
            if (proc)
                proc(preview);
        },
        this);
}
