#pragma once

// The preview list (unit View.CheckList): shown when several Axure previews run at once. A
// dimming layer over the window with, in its centre, a title bar and the list of previews;
// the preview in use is marked. Choosing a row is the only way out.

#include "Model/BrevinTypes.h"
#include "Views/Pickers/PickerRow.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class TLSListBox;
class TRectangle;

// One row of the preview list: the preview's file name; grey while the mouse is over it, or
// for good when the row is the preview in use.
class TCheckListItem : public TPickerRow
{
    Q_OBJECT
public:
    using TSelectProc = std::function<void(const TPreviewInfo &APreview)>;

    TCheckListItem(const TPreviewInfo &APreview, bool AIsSelected, QWidget *AOwner = nullptr);

    TPreviewInfo PreviewInfo() const { return FPreviewInfo; }
    // Raised at once by a click on the row.
    TSelectProc OnSelectEvent() const { return FOnSelectEvent; }
    void SetOnSelectEvent(TSelectProc AValue) { FOnSelectEvent = std::move(AValue); }

protected:
    void RowClicked() override;

private:
    TPreviewInfo FPreviewInfo;
    TSelectProc FOnSelectEvent;
};

class TFrame_CheckList : public QWidget
{
    Q_OBJECT
public:
    using TSelectProc = std::function<void(const TPreviewInfo &APreview)>;

    static constexpr QSize BlockSize{248, 260};
    static constexpr int TitleHeight = 40;
    // From this many previews on, every row gets a left margin of RowMargin.
    static constexpr int ManyPreviews = 9;
    static constexpr int RowMargin = 10;
    static constexpr int ActionDelay = 10; // ms between the choice and FOnSelectPreview

    explicit TFrame_CheckList(QWidget *AOwner = nullptr);

    // Refills the list with one row per preview, in list order. A row is selected when its
    // preview's port is the port of the service client's current preview.
    void ShowList(const QList<TPreviewInfo> &AList);
    // The row of AIndex (null when out of range).
    TCheckListItem *Row(int AIndex) const;

    // Raised 10 ms after a row was chosen; by then the row's preview is already the service
    // client's current preview.
    void SetOnSelectPreview(TSelectProc AValue) { FOnSelectPreview = std::move(AValue); }

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TRectangle *Rect_Block;
    TRectangle *Rect_Title;
    QLabel *Lab_Title;
    TLSListBox *Lst_Check;

protected:
    void PreviewSelect(const TPreviewInfo &APreview);

    void resizeEvent(QResizeEvent *AEvent) override;
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

private:
    TSelectProc FOnSelectPreview;
};
