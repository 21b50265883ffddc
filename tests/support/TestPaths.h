#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// Where the tests find the built programs and the shared preview fixtures.
namespace TestPaths
{
inline QString binDir()
{
    return QStringLiteral(BREVIN_BIN_DIR);
}
inline QString sourceDir()
{
    return QStringLiteral(BREVIN_SOURCE_DIR);
}
inline QString binaryDir()
{
    return QStringLiteral(BREVIN_BINARY_DIR);
}
inline QString fixturesDir()
{
    return QDir::cleanPath(QStringLiteral(BREVIN_FIXTURES_DIR));
}
inline QString fixture(const QString &name)
{
    return fixturesDir() + QLatin1Char('/') + name;
}
inline bool haveFixtures()
{
    return QDir(fixturesDir()).exists();
}
// A program of the build by its name without extension ("brevin-publish").
inline QString program(const QString &name)
{
#ifdef Q_OS_WIN
    return binDir() + QLatin1Char('/') + name + QStringLiteral(".exe");
#else
    return binDir() + QLatin1Char('/') + name;
#endif
}
// The variable that names the folder holding the application-data folder: %APPDATA% on
// Windows, the XDG config home elsewhere.
inline QString configHomeVariable()
{
#ifdef Q_OS_WIN
    return QStringLiteral("APPDATA");
#else
    return QStringLiteral("XDG_CONFIG_HOME");
#endif
}
// The variables that name the temporary folder: TMP and TEMP on Windows, TMPDIR elsewhere.
inline QStringList tempVariables()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("TMP"), QStringLiteral("TEMP")};
#else
    return {QStringLiteral("TMPDIR")};
#endif
}
} // namespace TestPaths

// Skips the current test when the shared fixtures are not next to the checkout.
#define REQUIRE_FIXTURES()                                                                         \
    do {                                                                                           \
        if (!TestPaths::haveFixtures())                                                            \
            QSKIP("preview fixtures not found next to the checkout (../shared/fixtures)");         \
    } while (0)
