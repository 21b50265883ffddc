#pragma once

// The prototype picker: the prototypes of the current project, with a way back and a way to
// create a new prototype.

#include "Model/BrevinTypes.h"

#include <QWidget>

#include <functional>

class QLabel;
class TRectangle;
class TLSListBox;
class TLsImage;

// One row of the prototype picker: the prototype's name.
class TPrototypeItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 26;

    explicit TPrototypeItem(const TBrevinPrototypePtr &APrototype, QWidget *AOwner = nullptr);

    TBrevinPrototypePtr Prototype() const { return FPrototype; }
    QLabel *Label() const { return FLabel; }
    QSize sizeHint() const override;

private:
    TBrevinPrototypePtr FPrototype;
    QLabel *FLabel;
};

class TFrame_Document : public QWidget
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TPrototypeProc = std::function<void(const TBrevinPrototypePtr &APrototype)>;

    // Fills itself from the service client's prototype list.
    explicit TFrame_Document(QWidget *AOwner);

    TPrototypeProc OnChangePrototype() const { return FOnChangePrototype; }
    void SetOnChangePrototype(TPrototypeProc AValue) { FOnChangePrototype = std::move(AValue); }
    TProc OnClose() const { return FOnClose; }
    void SetOnClose(TProc AValue) { FOnClose = std::move(AValue); }
    TProc OnNewPrototype() const { return FOnNewPrototype; }
    void SetOnNewPrototype(TProc AValue) { FOnNewPrototype = std::move(AValue); }

    // Refills the list from the client's prototypes.
    void ShowPrototypes();

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Background;
    QWidget *Lay_Top;
    TLsImage *Img_Back;
    TLsImage *Img_New;
    TLSListBox *Lst_Document;
    QLabel *Lab_NoDocument;

protected:
    void Img_BackClick();
    void Img_NewClick();
    void Lst_DocumentItemClick(int AIndex);

    void resizeEvent(QResizeEvent *AEvent) override;
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

private:
    TProc FOnClose;
    TPrototypeProc FOnChangePrototype;
    TProc FOnNewPrototype;
};
