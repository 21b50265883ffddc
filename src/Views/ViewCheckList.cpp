/*
 * Shows a centred list of previews over a mask that takes every click, so one preview must be
 * picked. ShowList rebuilds one TCheckListItem per preview and marks the one whose Port equals the
 * model's current preview. A click on a row calls the row's FOnSelectEvent, which reaches
 * PreviewSelect. PreviewSelect stores the preview in the model at once and calls FOnSelectPreview
 * only after ActionDelay through CallByTimeOut. TCheckListItem repeats the row layout and hover
 * animation of the picker rows, keeping the preview it was built from for the click.
 */
#include "Views/ViewCheckList.h"

#include "Corvane/SystemUtils.h"
#include "Language/UMessageID.h"
#include "Model/ModelBrevin.h"
#include "Views/LSControls.h"
#include "Views/MainLook.h"
#include "Views/UViewShapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace
{
constexpr int HoverDuration = 10; // ms of the row's colour change
constexpr int ListIndent = 20;    // the rows' indentation in the list
constexpr QRgb TitleLine = 0xFFEEEEEE;
} // namespace

// ---- TCheckListItem -------------------------------------------------------------------------

TCheckListItem::TCheckListItem(const TPreviewInfo &APreview, bool AIsSelected, QWidget *AOwner)
    : QWidget(AOwner), FPreviewInfo(APreview), FIsSelected(AIsSelected)
{
    setObjectName(QLatin1String(StyleName));
    setFixedHeight(RowHeight);
    FBackground = new TRectangle(QColor::fromRgba(AIsSelected ? SelectedColor : NormalColor), this);
    FBackground->setObjectName(QStringLiteral("Background"));
    FBackground->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(FBackground);
    layout->setContentsMargins(10, 5, 10, 5);
    FLabel = NewMainLabel(QStringLiteral("Label"), 13, LabelColor, FBackground);
    // The row shows the preview's FilaName; the whole TPreviewInfo is kept in FPreviewInfo for the
    // click.
    FLabel->setText(APreview.FilaName);
    FLabel->setWordWrap(false);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(FLabel);

    // Only unselected rows get the hover animation; a selected row keeps SelectedColor and
    // FColorAni stays null.
    if (!AIsSelected) {
        FColorAni = new QVariantAnimation(this);
        FColorAni->setStartValue(QColor::fromRgba(NormalColor));
        FColorAni->setEndValue(QColor::fromRgba(SelectedColor));
        FColorAni->setDuration(HoverDuration);
        connect(FColorAni, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &AValue) { FBackground->SetFill(AValue.value<QColor>()); });
    }
    // The label is transparent for mouse events, so a click anywhere on the background, text
    // included, reaches BackgroundClick.
    connect(FBackground, &TRectangle::Clicked, this, &TCheckListItem::BackgroundClick);
}

QSize TCheckListItem::sizeHint() const
{
    return QSize(100, RowHeight);
}

void TCheckListItem::SetLeftMargin(int AValue)
{
    FLeftMargin = AValue;
    // For a 200-wide row and a margin of 10 the background spans x 10 to 199.
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TCheckListItem::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    FBackground->setGeometry(rect().adjusted(FLeftMargin, 0, 0, 0));
}

void TCheckListItem::enterEvent(QEnterEvent *AEvent)
{
    QWidget::enterEvent(AEvent);
    if (FColorAni) {
        FColorAni->setDirection(QAbstractAnimation::Forward);
        FColorAni->start();
    }
}

void TCheckListItem::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (FColorAni) {
        FColorAni->setDirection(QAbstractAnimation::Backward);
        FColorAni->start();
    }
}

void TCheckListItem::BackgroundClick()
{
    // Calling through a local copy keeps the callable alive even if the call clears FOnSelectEvent
    // or the row goes away; with no handler the click does nothing.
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
    Rect_Block->setFixedSize(BlockSize);
    auto *blockLayout = new QVBoxLayout(Rect_Block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);

    Rect_Title = new TRectangle(Qt::white, Rect_Block);
    Rect_Title->setObjectName(QStringLiteral("Rect_Title"));
    Rect_Title->SetStroke(QColor::fromRgba(TitleLine));
    Rect_Title->setFixedHeight(TitleHeight);
    auto *titleLayout = new QHBoxLayout(Rect_Title);
    // The left margin equals ListIndent, the same as the list's padding-left, so the title lines
    // up with the rows' text.
    titleLayout->setContentsMargins(ListIndent, 0, 10, 0);
    Lab_Title = NewMainLabel(QStringLiteral("Lab_Title"), 14, MainLook::TextDark, Rect_Title);
    Lab_Title->setText(MessageStrings[msgCheckListTitle]);
    titleLayout->addWidget(Lab_Title);
    blockLayout->addWidget(Rect_Title);

    Lst_Check = new TLSListBox(Rect_Block);
    Lst_Check->setObjectName(QStringLiteral("Lst_Check"));
    Lst_Check->setSelectionMode(QAbstractItemView::NoSelection);
    Lst_Check->setFocusPolicy(Qt::NoFocus);
    // padding-left indents every row by ListIndent pixels; selection and focus are off, so a row's
    // look comes only from its own fill.
    Lst_Check->setStyleSheet(QStringLiteral("QListWidget{background:white;border:none;outline:none;"
                                            "padding-left:%1px;}"
                                            "QListWidget::item{border:none;padding:0px;}")
                                 .arg(ListIndent));
    // With stretch 1 the list takes all the block's height left below the title.
    blockLayout->addWidget(Lst_Check, 1);
}

void TFrame_CheckList::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rect_Mask->setGeometry(rect());
    // Centres the block; for a 300×200 block in a 600×400 frame it lands at (150, 100).
    Rect_Block->move((width() - BlockSize.width()) / 2, (height() - BlockSize.height()) / 2);
}

void TFrame_CheckList::ShowList(const QList<TPreviewInfo> &AList)
{
    // The current port is read once; every row whose Port equals it is shown selected, so two
    // previews on one port would both be marked.
    const int currentPort = GetBrevinModel()->CurrentPreview().Port;
    // Clear and the refill run between BeginUpdate and EndUpdate; keep the two calls paired.
    Lst_Check->BeginUpdate();
    Lst_Check->Clear();
    for (const TPreviewInfo &preview : AList) {
        auto *row = new TCheckListItem(preview, preview.Port == currentPort);
        row->SetOnSelectEvent([this](const TPreviewInfo &APreview) { PreviewSelect(APreview); });
        // The test uses the size of the whole list, so either every row gets RowMargin or none
        // does.
        if (AList.size() >= ManyPreviews)
            row->SetLeftMargin(RowMargin);
        Lst_Check->AddItem(row);
    }
    Lst_Check->EndUpdate();
}

TCheckListItem *TFrame_CheckList::Row(int AIndex) const
{
    // qobject_cast gives null when the item widget is missing or is not a TCheckListItem.
    return qobject_cast<TCheckListItem *>(Lst_Check->ItemWidget(AIndex));
}

void TFrame_CheckList::PreviewSelect(const TPreviewInfo &APreview)
{
    GetBrevinModel()->SetCurrentPreview(APreview);
    // The lambda captures its own copy, because APreview refers into a row that may be destroyed
    // before the timer fires.
    const TPreviewInfo preview = APreview;
    CallByTimeOut(
        ActionDelay,
        [this, preview] {
            // A copy: the callback normally destroys this list.
            const TSelectProc proc = FOnSelectPreview;
            if (proc)
                proc(preview);
        },
        this);
}
