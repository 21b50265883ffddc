#pragma once

// The new prototype dialog: a name, pre-filled from the preview; creates the prototype in the
// current project and makes it the current one.

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class TRectangle;
class TLsImage;
class TLslabel;

class TFrame_NewPrototype : public QWidget
{
    Q_OBJECT
public:
    // "OK" after a successful creation, "None" on close.
    using TCloseProc = std::function<void(const QString &AResult)>;

    static constexpr QSize CardSize{240, 148};

    explicit TFrame_NewPrototype(QWidget *AOwner);

    TCloseProc OnCloseProc() const { return FCloseProc; }
    void SetOnCloseProc(TCloseProc AValue) { FCloseProc = std::move(AValue); }

    // The name offered for the client's current preview: DefaultPrototypeName with the
    // number of listed prototypes plus one for a preview without a name of its own, else the
    // preview's file name.
    static QString SuggestedName();

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TRectangle *Rect_New;
    QLineEdit *Edt_Prototype;
    TLslabel *Lab_Ok;
    TLsImage *Img_NewClose;

protected:
    void Lab_OkClick();
    void Img_NewCloseClick();
    void Edt_PrototypeChangeTracking();
    void InitStringResource();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TCloseProc FCloseProc;
    // A create call is in flight (or has succeeded): OK and Enter do nothing.
    bool FCreating = false;
};
