#pragma once

// The client of tests/support/TestHost.py: when the tests run under Wine, the Linux test
// servers (brevin-standin, brevin-preview) and the site generator are started natively by
// that host, whose address ./dev windows-test hands over in BREVIN_TEST_HOST. StandinServer,
// PreviewServer and GenerateSite use it whenever that variable is set.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TTestHost
{
public:
    // Whether BREVIN_TEST_HOST names a host.
    static bool Enabled();
    // Whether the program runs under Wine (its ntdll exports wine_get_version).
    static bool UnderWine();

    // Starts AProgram ("brevin-standin", "brevin-preview") with AArguments; the id of the
    // process (0 on failure, with AError) and the first line it printed.
    static int Start(const QString &AProgram, const QStringList &AArguments, QString *AFirstLine,
                     QString *AError);
    static void Stop(int AId);
    static bool IsRunning(int AId);
    // Runs AProgram ("python3") to its end; its exit code (-1 when it could not be run) and
    // its merged output.
    static int Run(const QString &AProgram, const QStringList &AArguments, int ATimeoutMSec,
                   QByteArray *AOutput);
};
