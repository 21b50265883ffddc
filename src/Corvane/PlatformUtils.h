#pragma once

#include <QPoint>
#include <QString>

#include <memory>

class QIODevice;

// Queries about the platform the program runs on.

// A read-only stream over the embedded (Qt) resource of that name: the name is looked up
// as ":/<AName>". Throws EResNotFound when there is no such resource.
std::unique_ptr<QIODevice> GetResourceStream(const QString &AName);

// The platform name sent to the service's update check: always "windows" (the service
// knows no other).
QString GetPlatformName();

// The mouse position in screen coordinates. Throws EException
// "Can not support the MouseService." without a GUI application.
QPoint GetMousePosition();

// A multi-line description of the operating system, each line ending with CR LF.
QString GetOSInfo();
