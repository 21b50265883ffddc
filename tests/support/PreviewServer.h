#pragma once

// Starts brevin-preview (the stand-in of the design tool's preview server) on a free
// loopback port for one test, serving a folder, and stops it in the destructor.
//
//     PreviewServer preview;
//     QVERIFY2(preview.start(siteFolder), qPrintable(preview.errorString()));
//     resolver.SetRootAddress(preview.root());          // "http://127.0.0.1:PORT"
//
// Extra arguments of brevin-preview (see brevin-preview --help) go to start():
//   {"--delay-ms", "200"}                         every answer 200 ms late
//   {"--fail-after", "10", "--fail-mode", "stop"} answers 10 requests, then stops listening
//   {"--fail-mode", "reset"} / {"--fail-mode", "status"}   drops connections / answers 500
//   {"--reset-path", "start.html"}                 drops every request for that path
//   {"--file-name", "Shop.rp"}                     start.html ends with "{ fileName : 'Shop.rp'}"
// The server reads the files at every request, so a test may change the folder between
// crawls. Set BREVIN_PREVIEW_LOG=1 to see one line per request on standard error.

#include <QProcess>
#include <QString>
#include <QStringList>

class PreviewServer
{
public:
    PreviewServer();
    ~PreviewServer();
    PreviewServer(const PreviewServer &) = delete;
    PreviewServer &operator=(const PreviewServer &) = delete;

    // Starts serving AFolder; waits (up to 10 s) until the port is known. A running server
    // is stopped first. False with errorString() when it does not come up.
    bool start(const QString &AFolder, const QStringList &AArguments = {});
    void stop();
    bool isRunning() const;
    QString errorString() const { return FError; }

    int port() const { return FPort; }
    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QString folder() const { return FFolder; }

    static QString program();

private:
    QProcess FProcess;
    int FHostId = 0; // the process started by the test host (under Wine)
    QString FFolder;
    int FPort = 0;
    QString FError;
};

// Runs tools/sitegen/sitegen.py: a synthetic preview site of APages pages in AFolder
// (replaced). AArguments are further options ("--time", "--edit", "--remove", ...). When
// AListing is given it receives the generator's JSON description of the site. False with
// the generator's output in AError when it fails.
bool GenerateSite(const QString &AFolder, int APages, int ASeed, const QStringList &AArguments = {},
                  QByteArray *AListing = nullptr, QString *AError = nullptr);
