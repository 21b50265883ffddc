#pragma once

#include <QDir>
#include <QString>

// Where the tests find the built programs and the shared preview fixtures.
namespace TestPaths {
inline QString binDir() { return QStringLiteral(BREVIN_BIN_DIR); }
inline QString sourceDir() { return QStringLiteral(BREVIN_SOURCE_DIR); }
inline QString binaryDir() { return QStringLiteral(BREVIN_BINARY_DIR); }
inline QString fixturesDir() { return QDir::cleanPath(QStringLiteral(BREVIN_FIXTURES_DIR)); }
inline QString fixture(const QString &name) { return fixturesDir() + QLatin1Char('/') + name; }
inline bool haveFixtures() { return QDir(fixturesDir()).exists(); }
} // namespace TestPaths

// Skips the current test when the shared fixtures are not next to the checkout.
#define REQUIRE_FIXTURES()                                                                         \
    do {                                                                                           \
        if (!TestPaths::haveFixtures())                                                            \
            QSKIP("preview fixtures not found next to the checkout (../shared/fixtures)");       \
    } while (0)
