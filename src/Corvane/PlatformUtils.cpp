/*
 * Supplies platform facts: Qt resources opened as streams, the build's platform name, the mouse
 * position and a multi-line operating system report.
 */
#include "Corvane/PlatformUtils.h"

#include "Corvane/Error.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QSysInfo>
#include <QVersionNumber>

std::unique_ptr<QIODevice> GetResourceStream(const QString &AName)
{
    // Names are looked up under the Qt resource root ":/". An empty name is refused even though
    // the file object already exists, and any failure to open throws EResNotFound.
    auto file = std::make_unique<QFile>(QStringLiteral(":/") + AName);
    if (AName.isEmpty() || !file->open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(AName));
    return file;
}

QString GetPlatformName()
{
    // Tells the service which build runs (the app header, the update check), so that it never
    // offers a Windows installer to another system.
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    // Every system other than Windows and macOS reports as linux.
    return QStringLiteral("linux");
#endif
}

QPoint GetMousePosition()
{
    // QCursor needs a GUI application, so this throws under a plain QCoreApplication or with no
    // application at all.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EException(QStringLiteral("Can not support the MouseService."));
    return QCursor::pos();
}

QString GetOSInfo()
{
    const QString crlf = QStringLiteral("\r\n");
    const QString arch = QSysInfo::currentCpuArchitecture();
    // Only x86_64 and i386 get names; every other architecture, ARM included, reports as unknown.
    QString archName = QStringLiteral("UNKNOWN OS architecture");
    if (arch == QLatin1String("x86_64"))
        archName = QStringLiteral("IntelX64");
    else if (arch == QLatin1String("i386"))
        archName = QStringLiteral("IntelX86");
    QString platform = QStringLiteral("UNKNOWN OS Platform");
#if defined(Q_OS_WIN)
    platform = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    platform = QStringLiteral("MacOS");
#endif
    // Parses the kernel version text, so "10.0.19045" gives Major 10, Minor 0 and Build 19045;
    // missing parts read as 0.
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::kernelVersion());
    QString text = QSysInfo::prettyProductName() + crlf;
    text += QStringLiteral("Architecture: ") + archName + crlf;
    text += QStringLiteral("Platform: ") + platform + crlf;
    text += QStringLiteral("Build: ") + QString::number(version.microVersion()) + crlf;
    text += QStringLiteral("Major: ") + QString::number(version.majorVersion()) + crlf;
    text += QStringLiteral("Minor: ") + QString::number(version.minorVersion()) + crlf;
    text += QStringLiteral("Name: ") + QSysInfo::productType() + crlf;
    // The service pack lines are always 0, and every line, the last one included, ends with CRLF.
    text += QStringLiteral("Service Pack - Major: 0") + crlf;
    text += QStringLiteral("Service Pack - Minor: 0") + crlf;
    return text;
}
