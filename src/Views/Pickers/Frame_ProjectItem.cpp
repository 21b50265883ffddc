/*
 * Draws one picker row using three overlapping layouts: a folder with its picture and name, a
 * project with its name, and a grey back band with a back picture and the folder's name. All three
 * are sized to the full row. SetProject shows just one of them and fills only its label. The
 * widget ignores the mouse so clicks pass through to the list.
 */
#include "Views/Pickers/Frame_ProjectItem.h"

#include "Views/Controls/DialogParts.h"
#include "Views/Controls/LsImage.h"
#include "Views/Controls/Rectangle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace
{
constexpr int TextSize = 13;
constexpr int SideMargin = 12;

// Every layout gets the same 12 px side margins and 8 px spacing, so names line up across row
// kinds.
QHBoxLayout *RowLayout(QWidget *AParent)
{
    auto *layout = new QHBoxLayout(AParent);
    layout->setContentsMargins(SideMargin, 0, SideMargin, 0);
    layout->setSpacing(8);
    return layout;
}

// Plain text makes names show literally. The Ignored horizontal policy lets a long name be cut off
// instead of widening the row.
QLabel *RowLabel(QRgb AColor, QWidget *AParent)
{
    QLabel *label = NewDialogLabel(QString(), TextSize, AColor, AParent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}
} // namespace

TFrame_ProjectItem::TFrame_ProjectItem(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Frame_ProjectItem"));
    setAttribute(Qt::WA_TransparentForMouseEvents);

    Lay_AppSet = new QWidget(this);
    Lay_AppSet->setObjectName(QStringLiteral("Lay_AppSet"));
    QHBoxLayout *appSet = RowLayout(Lay_AppSet);
    Img_Folder = NewDialogPicture(QStringLiteral("folder"), QSize(16, 16), Lay_AppSet);
    Img_Folder->setObjectName(QStringLiteral("Img_Folder"));
    appSet->addWidget(Img_Folder);
    Lab_Name = RowLabel(DialogLook::TextDark, Lay_AppSet);
    Lab_Name->setObjectName(QStringLiteral("Lab_Name"));
    appSet->addWidget(Lab_Name, 1);

    Lay_Project = new QWidget(this);
    Lay_Project->setObjectName(QStringLiteral("Lay_Project"));
    QHBoxLayout *project = RowLayout(Lay_Project);
    Lab_ProjectName = RowLabel(DialogLook::TextDark, Lay_Project);
    Lab_ProjectName->setObjectName(QStringLiteral("Lab_ProjectName"));
    project->addWidget(Lab_ProjectName, 1);

    Lay_Back = NewDialogRect(BackBandColor, this);
    Lay_Back->setObjectName(QStringLiteral("Lay_Back"));
    QHBoxLayout *back = RowLayout(Lay_Back);
    Img_Back = NewDialogPicture(QStringLiteral("back_row"), QSize(12, 12), Lay_Back);
    Img_Back->setObjectName(QStringLiteral("Img_Back"));
    back->addWidget(Img_Back);
    Lab_ParentName = RowLabel(ParentNameColor, Lay_Back);
    Lab_ParentName->setObjectName(QStringLiteral("Lab_ParentName"));
    back->addWidget(Lab_ParentName, 1);

    // Until SetProject runs, only the project layout is visible.
    Lay_AppSet->hide();
    Lay_Back->hide();
}

void TFrame_ProjectItem::SetProject(const TBrevinMpProjectPtr &AProject, bool AIsBack)
{
    FProject = AProject;
    FIsBack = AIsBack;
    // A null project gives an empty name and is treated as a project row, not a folder.
    const QString name = AProject ? AProject->Name : QString();
    const bool isFolder = AProject && AProject->IsAppSet;
    // Exactly one layout shows: back when AIsBack, otherwise folder when IsAppSet, otherwise
    // project. The labels of hidden layouts are cleared.
    Lay_Back->setVisible(AIsBack);
    Lay_AppSet->setVisible(!AIsBack && isFolder);
    Lay_Project->setVisible(!AIsBack && !isFolder);
    Lab_ParentName->setText(AIsBack ? name : QString());
    Lab_Name->setText(!AIsBack && isFolder ? name : QString());
    Lab_ProjectName->setText(!AIsBack && !isFolder ? name : QString());
}

void TFrame_ProjectItem::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The casts give the initializer list one QWidget* type. Only visibility tells the three
    // layouts apart.
    for (QWidget *layout :
         {static_cast<QWidget *>(Lay_AppSet), Lay_Project, static_cast<QWidget *>(Lay_Back)})
        layout->setGeometry(rect());
}
