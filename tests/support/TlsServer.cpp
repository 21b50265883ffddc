#include "TlsServer.h"

#include <httplib.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

// Without OpenSSL in cpp-httplib (the Windows build) there is no server, and the Botan build
// there has no certificate modules either: none of this is compiled.
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs10.h>
#include <botan/pkcs8.h>
#include <botan/x509_ca.h>
#include <botan/x509self.h>

namespace
{

// Truncate keeps a second Start from leaving old bytes after shorter PEM text. It returns true
// only when every byte was written.
bool WriteText(const QString &APath, const std::string &AText)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(AText.data(), qint64(AText.size())) == qint64(AText.size());
}

} // namespace
#endif

// Server exists only in the OpenSSL build, while the thread and counter exist in both, so
// RequestCount stays 0 where there is no server.
struct TLocalTlsServer::TState {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    std::unique_ptr<httplib::SSLServer> Server;
#endif
    std::thread Thread;
    std::atomic<int> Requests{0};
};

TLocalTlsServer::TLocalTlsServer() : F(std::make_unique<TState>()) {}

TLocalTlsServer::~TLocalTlsServer()
{
    Stop();
}

bool TLocalTlsServer::Supported()
{
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    return true;
#else
    return false;
#endif
}

int TLocalTlsServer::RequestCount() const
{
    return F->Requests.load();
}

bool TLocalTlsServer::Start(const std::string &AJsonBody, int AStatus)
{
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (!FFolder.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return false;
    }
    const QString certFile = FFolder.filePath(QStringLiteral("server.pem"));
    const QString keyFile = FFolder.filePath(QStringLiteral("server.key"));
    try {
        Botan::AutoSeeded_RNG rng;
        const Botan::EC_Group group("secp256r1");
        const Botan::ECDSA_PrivateKey caKey(rng, group);
        Botan::X509_Cert_Options caOptions("Brevin test authority/ZZ/Brevin tests/Tests");
        // Marks the certificate as an authority; a client would not accept a server certificate
        // signed by a certificate that is not one.
        caOptions.CA_key();
        const Botan::X509_Certificate caCert =
            Botan::X509::create_self_signed_cert(caOptions, caKey, "SHA-256", rng);

        const Botan::ECDSA_PrivateKey serverKey(rng, group);
        Botan::X509_Cert_Options serverOptions("127.0.0.1/ZZ/Brevin tests/Tests");
        // Subject alternative names: a client checking the host against the IP address or against
        // localhost both match.
        serverOptions.ip = "127.0.0.1";
        serverOptions.dns = "localhost";
        serverOptions.add_ex_constraint("PKIX.ServerAuth");
        const Botan::PKCS10_Request request =
            Botan::X509::create_cert_req(serverOptions, serverKey, "SHA-256", rng);
        const Botan::X509_CA ca(caCert, caKey, "SHA-256", rng);
        const auto now = std::chrono::system_clock::now();
        // Validity starts an hour back, so a small clock difference does not make the certificate
        // not yet valid. It lasts one day from now.
        const Botan::X509_Certificate serverCert =
            ca.sign_request(request, rng, Botan::X509_Time(now - std::chrono::hours(1)),
                            Botan::X509_Time(now + std::chrono::hours(24)));

        // The authority goes to CaFile() for the client to trust, and the server reads its
        // certificate and key from the other two files.
        if (!WriteText(CaFile(), caCert.PEM_encode()) ||
            !WriteText(certFile, serverCert.PEM_encode()) ||
            !WriteText(keyFile, Botan::PKCS8::PEM_encode(serverKey))) {
            FError = QStringLiteral("cannot write the certificates");
            return false;
        }
    } catch (const std::exception &e) {
        FError = QStringLiteral("cannot make the certificates: ") + QString::fromUtf8(e.what());
        return false;
    }

    F->Server = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                     keyFile.toLocal8Bit().constData());
    if (!F->Server->is_valid()) {
        FError = QStringLiteral("the TLS server does not take the certificate");
        return false;
    }
    // The lambda captures the body and status by value and counts each request before filling the
    // response. Only GET, POST and PUT are routed, on any path.
    const auto answer = [this, AJsonBody, AStatus](const httplib::Request &,
                                                   httplib::Response &res) {
        ++F->Requests;
        res.status = AStatus;
        res.set_content(AJsonBody, "application/json");
    };
    F->Server->Get(".*", answer);
    F->Server->Post(".*", answer);
    F->Server->Put(".*", answer);
    // Binding before the thread starts gives the port at once, and listen_after_bind then serves
    // on that socket.
    FPort = F->Server->bind_to_any_port("127.0.0.1");
    if (FPort <= 0) {
        FError = QStringLiteral("cannot bind a loopback port");
        return false;
    }
    F->Thread = std::thread([this] { F->Server->listen_after_bind(); });
    // Waits up to about one second (500 rounds of 2 ms) for the server to run, and returns true
    // whether or not it runs by then.
    for (int i = 0; i < 500 && !F->Server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
#else
    (void)AJsonBody;
    (void)AStatus;
    FError = QStringLiteral("cpp-httplib is built without OpenSSL");
    return false;
#endif
}

void TLocalTlsServer::Stop()
{
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // The thread is joinable only once Start has started it, so Stop before Start, or a second
    // Stop, does nothing.
    if (F->Thread.joinable()) {
        F->Server->stop();
        F->Thread.join();
    }
#endif
}
