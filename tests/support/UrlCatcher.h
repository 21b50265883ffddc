#pragma once

// Takes the addresses the program opens through the desktop (QDesktopServices::openUrl):
//
//     TUrlCatcher catcher;
//     QDesktopServices::setUrlHandler("http", &catcher, "Open");
//     ... catcher.Urls ...
//     QDesktopServices::unsetUrlHandler("http");

#include <QList>
#include <QObject>
#include <QUrl>

class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &AUrl) { Urls.append(AUrl); }
};
