#pragma once

// The drawing of one row of the project picker: a project folder (picture and name), a
// project (name), or the back row naming the folder being shown (grey band, back picture).

#include "Model/BrevinTypes.h"

#include <QWidget>

class QLabel;
class TRectangle;
class TLsImage;

class TFrame_ProjectItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb BackBandColor = 0xFFF2F2F2;
    static constexpr QRgb ParentNameColor = 0xFF969798;

    explicit TFrame_ProjectItem(QWidget *AOwner);

    // Shows AProject as a folder or project row, or, with AIsBack, as the back row naming it.
    void SetProject(const TBrevinMpProjectPtr &AProject, bool AIsBack);
    TBrevinMpProjectPtr Project() const { return FProject; }
    bool IsBack() const { return FIsBack; }

    // Controls, named as in the form (each also carries its name as objectName).
    QWidget *Lay_AppSet;
    TLsImage *Img_Folder;
    QLabel *Lab_Name;
    QWidget *Lay_Project;
    QLabel *Lab_ProjectName;
    TRectangle *Lay_Back;
    TLsImage *Img_Back;
    QLabel *Lab_ParentName;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TBrevinMpProjectPtr FProject;
    bool FIsBack = false;
};
