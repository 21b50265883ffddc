#pragma once

// An HTTPS server for tests, with certificates the test makes itself: a certificate
// authority of its own and a server certificate for 127.0.0.1 signed by it (Botan), served
// by cpp-httplib on a free loopback port on a thread of its own. Every request is answered
// with the given status and JSON body; the destructor stops the server.
//
//     TLocalTlsServer server;
//     QVERIFY2(server.Start(R"({"code": 0, ...})"), qPrintable(server.ErrorString()));
//     ... --service server.Origin() --ca-file server.CaFile() ...
//
// Available where cpp-httplib is built with OpenSSL (Supported()).

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

class TLocalTlsServer
{
public:
    TLocalTlsServer();
    ~TLocalTlsServer();
    TLocalTlsServer(const TLocalTlsServer &) = delete;
    TLocalTlsServer &operator=(const TLocalTlsServer &) = delete;

    static bool Supported();

    // Makes the certificates and starts serving; false with ErrorString() otherwise.
    bool Start(const std::string &AJsonBody, int AStatus = 200);
    void Stop();

    QString ErrorString() const { return FError; }
    int Port() const { return FPort; }
    QString Origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(FPort); }
    // The authority's certificate (PEM): what a client must trust.
    QString CaFile() const { return FFolder.filePath(QStringLiteral("ca.pem")); }
    // Requests that got through the handshake and were answered.
    int RequestCount() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
    QTemporaryDir FFolder;
    QString FError;
    int FPort = 0;
};
