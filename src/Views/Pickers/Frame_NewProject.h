#pragma once

// The new project dialog: a name and the folder it goes into; creates the project on the
// service and makes it the current one.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class TRectangle;
class TLsImage;
class TLslabel;

class TFrame_NewProject : public QWidget
{
    Q_OBJECT
public:
    // "OK" after a successful creation, "None" on Cancel or close.
    using TCloseProc = std::function<void(const QString &AResult)>;

    static constexpr QSize CardSize{250, 210};

    explicit TFrame_NewProject(QWidget *AOwner);

    TCloseProc OnCloseProc() const { return FCloseProc; }
    void SetOnCloseProc(TCloseProc AValue) { FCloseProc = std::move(AValue); }
    // The display path of the folder; shown in Lab_Path.
    QString Path() const { return FPath; }
    void SetPath(const QString &AValue);
    // The identifier of the folder the project goes into (empty: top level).
    QString ParentNode() const { return FParent; }
    void SetParentNode(const QString &AValue) { FParent = AValue; }

    // Controls, named as in the form (each also carries its name as objectName).
    TRectangle *Rect_Mask;
    TRectangle *Rect_New;
    QLabel *Lab_ProjectName;
    QLineEdit *Edt_Account;
    QLabel *Lab_ProjectPath;
    QLabel *Lab_Path;
    TLslabel *Lab_Ok;
    TLslabel *Lab_Cancel;
    TLsImage *Img_NewClose;

protected:
    void Lab_OkClick();
    void Lab_CancelClick();
    void Img_NewCloseClick();
    void Edt_AccountChangeTracking();
    void InitStringResource();
    // A language change: the texts again.
    void changeEvent(QEvent *AEvent) override;

    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void DoClose(const QString &AResult);

    TCloseProc FCloseProc;
    QString FPath;
    QString FParent;
    // A create call is in flight (or has succeeded): OK and Enter do nothing.
    bool FCreating = false;
};
