// Small helpers shared by the fuzz targets that need files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace FuzzSupport
{

// Stops the run with a message: libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const char *AWhat)
{
    std::fprintf(stderr, "%s\n", AWhat);
    std::abort();
}

inline void Check(bool ACondition, const char *AWhat)
{
    if (!ACondition)
        Fail(AWhat);
}

// A fresh folder that becomes the XDG config home (and so the application-data folder and
// the log folder) for the whole run; removed at a normal exit. It lies in /dev/shm when that
// memory file system is there (the targets write a file per input), else in TMPDIR or /tmp.
inline QString UseTemporaryHome()
{
    static QString home;
    if (!home.isEmpty())
        return home;
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (access("/dev/shm", W_OK | X_OK) == 0)
        base = "/dev/shm";
    std::string pattern = base + "/brevin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Fail("cannot create a temporary folder");
    home = QString::fromStdString(pattern);
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    std::atexit([] { QDir(home).removeRecursively(); });
    return home;
}

inline void WriteFile(const QString &APath, const QByteArray &ABytes)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(ABytes) != ABytes.size())
        Fail("cannot write a file of the fuzz input");
}

} // namespace FuzzSupport
