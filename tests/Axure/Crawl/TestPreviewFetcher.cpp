#include "Axure/Crawl/PreviewFetcher.h"
#include "Corvane/Error.h"
#include "support/LocalHttpServer.h"
#include "support/PreviewServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace
{

// How the dropping server ends the request it drops.
enum TDrop { dpCloseBeforeAnswer, dpCloseAfterHeaders, dpResetBeforeAnswer, dpResetAfterHeaders };

// A loopback server driven by the test thread's event loop (the fetcher's local loop runs
// it): keeps connections alive, answers every request with its path, and drops request
// number ADropped (counted from 1) as ADrop says. Records the connection of every request.
class TDroppingServer : public QObject
{
public:
    struct TRequest {
        int Connection;
        QByteArray Path;
    };

    TDroppingServer(TDrop ADrop, int ADropped) : FDrop(ADrop), FDropped(ADropped)
    {
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection())
                Accept(socket);
        });
    }
    bool Listen() { return FServer.listen(QHostAddress::LocalHost); }
    QString Url(const QString &APath) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(APath);
    }
    QList<TRequest> Requests;

private:
    void Accept(QTcpSocket *ASocket)
    {
        const int connection = ++FConnections;
        auto pending = std::make_shared<QByteArray>();
        connect(ASocket, &QTcpSocket::readyRead, this, [this, ASocket, connection, pending] {
            *pending += ASocket->readAll();
            while (ASocket->state() == QAbstractSocket::ConnectedState &&
                   pending->contains("\r\n\r\n")) {
                const QByteArray head = pending->left(pending->indexOf("\r\n\r\n"));
                pending->remove(0, head.size() + 4);
                const QByteArray path = head.split(' ').value(1);
                Requests.append({connection, path});
                if (Requests.size() == FDropped) {
                    Drop(ASocket);
                    return;
                }
                ASocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                               QByteArray::number(path.size()) + "\r\n\r\n" + path);
            }
        });
    }

    void Drop(QTcpSocket *ASocket)
    {
        if (FDrop == dpCloseAfterHeaders || FDrop == dpResetAfterHeaders) {
            ASocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                           "1000\r\n\r\npartial");
            ASocket->flush();
        }
        if (FDrop == dpCloseAfterHeaders || FDrop == dpCloseBeforeAnswer) {
            ASocket->disconnectFromHost();
            return;
        }
        // No lingering: closing the socket sends a reset instead of the orderly end.
        const linger option{1, 0};
#ifdef Q_OS_WIN
        setsockopt(SOCKET(ASocket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char *>(&option), sizeof option);
#else
        setsockopt(int(ASocket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
#endif
        ASocket->abort();
    }

    QTcpServer FServer;
    TDrop FDrop;
    int FDropped;
    int FConnections = 0;
};

} // namespace

class TestPreviewFetcher : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void keepsTheConnectionAcrossDownloads();
    void closesItsConnectionsWhenDestroyed();
    void connectionFailuresRaise();
    void stalledServerTimesOut();
    void secondRequest_data();
    void secondRequest();
    void droppedConnectionIsAskedAgain_data();
    void droppedConnectionIsAskedAgain();
    void normalizeURL_data();
    void normalizeURL();
};

void TestPreviewFetcher::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("acceptErrorStatus");
    QTest::addColumn<QByteArray>("body"); // expected body, when no error
    QTest::addColumn<QString>("error");   // expected message, when it raises
    QTest::newRow("ok") << "/ok" << true << QByteArray("fine") << QString();
    QTest::newRow("redirect followed") << "/moved" << true << QByteArray("fine") << QString();
    QTest::newRow("404 stores the error page")
        << "/missing" << true << QByteArray("<h1>not here</h1>") << QString();
    // A server error is no page of the site: storing it would publish the error as content.
    QTest::newRow("500 raises even when error pages are accepted")
        << "/broken" << true << QByteArray() << "http response code = 500";
    QTest::newRow("400 stores the error page") << "/bad" << true << QByteArray("bad") << QString();
    QTest::newRow("error status refused on request")
        << "/missing" << false << QByteArray() << "http response code = 404";
}

// Redirects are followed, an error status gives its page (or raises when asked to), and
// every request carries the browser's user agent.
void TestPreviewFetcher::answers()
{
    QFETCH(QString, path);
    QFETCH(bool, acceptErrorStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    TLocalHttpServer server;
    server.Server.Get("/ok", server.Recorded([](const httplib::Request &, httplib::Response &res) {
        res.set_content("fine", "text/plain");
    }));
    server.Server.Get("/moved",
                      server.Recorded([](const httplib::Request &, httplib::Response &res) {
                          res.set_redirect("/ok");
                      }));
    server.Server.Get("/missing",
                      server.Recorded([](const httplib::Request &, httplib::Response &res) {
                          res.status = 404;
                          res.set_content("<h1>not here</h1>", "text/html");
                      }));
    server.Server.Get("/broken",
                      server.Recorded([](const httplib::Request &, httplib::Response &res) {
                          res.status = 500;
                          res.set_content("oops", "text/plain");
                      }));
    server.Server.Get("/bad", server.Recorded([](const httplib::Request &, httplib::Response &res) {
        res.status = 400;
        res.set_content("bad", "text/plain");
    }));
    const int port = server.Start();
    QVERIFY(port > 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    try {
        const QByteArray got = FetchURL(url, acceptErrorStatus);
        QVERIFY2(error.isEmpty(), "no exception");
        QCOMPARE(got, body);
    } catch (const EPreviewFetchError &e) {
        QCOMPARE(e.Cause(), error);
        QCOMPARE(e.Message(), QStringLiteral("cannot fetch %1: %2").arg(url, error));
    }
    const auto requests = server.Requests();
    QVERIFY(!requests.empty());
    for (const auto &r : requests)
        QCOMPARE(QString::fromStdString(r.Header("User-Agent")), TPreviewFetcher::UserAgent());

    // The stream form writes the body into a device, replacing what was there.
    QByteArray target("stale contents that are longer");
    QBuffer buffer(&target);
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(5);
    if (error.isEmpty()) {
        FetchURL(url, &buffer);
        QCOMPARE(target, body);
    }
}

void TestPreviewFetcher::keepsTheConnectionAcrossDownloads()
{
    TLocalHttpServer server;
    std::mutex lock;
    std::set<int> clientPorts;
    server.Server.set_keep_alive_max_count(100); // the library closes after 5 by default
    server.Server.Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard<std::mutex> guard(lock);
            clientPorts.insert(req.remote_port);
        }
        res.set_content(std::string(2000, 'x'), "text/plain");
    });
    const int port = server.Start();
    QVERIFY(port > 0);
    TPreviewFetcher fetcher;
    for (int i = 0; i < 8; ++i)
        QCOMPARE(
            fetcher.Fetch(QStringLiteral("http://127.0.0.1:%1/r%2.js").arg(port).arg(i)).size(),
            2000);
    const std::lock_guard<std::mutex> guard(lock); // the server's threads wrote under it
    QCOMPARE(clientPorts.size(), size_t(1));
}

// A fetcher gone leaves no idle connection holding a worker of the preview server.
void TestPreviewFetcher::closesItsConnectionsWhenDestroyed()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> sockets;
    int open = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            sockets.append(socket);
            ++open;
            connect(socket, &QTcpSocket::disconnected, this, [&] { --open; });
            connect(socket, &QTcpSocket::readyRead, this, [socket] {
                static QHash<QTcpSocket *, QByteArray> pending;
                QByteArray &buffer = pending[socket];
                buffer += socket->readAll();
                while (buffer.contains("\r\n\r\n")) {
                    buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                  "2\r\n\r\nok");
                }
            });
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/x.js").arg(server.serverPort());
    {
        TPreviewFetcher fetcher;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fetcher.Fetch(url), QByteArray("ok"));
        // Kept alive (one connection here; Qt under Wine may open a second one): every
        // connection it opened is still open while the fetcher lives.
        QVERIFY(!sockets.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(open, int(sockets.size()), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(open, 0, 30000);
}

void TestPreviewFetcher::connectionFailuresRaise()
{
    // A port nobody listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QVERIFY_THROWS_EXCEPTION(EPreviewGoneError,
                             FetchURL(QStringLiteral("http://127.0.0.1:%1/start.html").arg(port)));
    QVERIFY_THROWS_EXCEPTION(ECorvaneError, FetchURL(QStringLiteral("not a url")));
    QVERIFY_THROWS_EXCEPTION(ECorvaneError, FetchURL(QStringLiteral("ftp://127.0.0.1/x")));

    // A connection dropped after the headers: an error, never a truncated body.
    QTemporaryDir site;
    QFile page(site.filePath(QStringLiteral("start.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    PreviewServer preview;
    QVERIFY2(preview.start(site.path(), {QStringLiteral("--reset-path"), QStringLiteral("start")}),
             qPrintable(preview.errorString()));
    QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                             FetchURL(preview.root() + QStringLiteral("/start.html")));
    // ... while other files come through, including a 404 page.
    QVERIFY(FetchURL(preview.root() + QStringLiteral("/nothing.js")).contains("Not Found"));
}

void TestPreviewFetcher::stalledServerTimesOut()
{
    TLocalHttpServer server;
    std::atomic<bool> release{false};
    server.Server.Get("/slow", [&](const httplib::Request &, httplib::Response &res) {
        // Silent until the test ends (at most two minutes): only the time-out ends the fetch.
        for (int i = 0; i < 2400 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("late", "text/plain");
    });
    const int port = server.Start();
    QVERIFY(port > 0);
    TPreviewFetcher fetcher;
    fetcher.SetTimeoutMSec(300);
    QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                             fetcher.Fetch(QStringLiteral("http://127.0.0.1:%1/slow").arg(port)));
    release = true;
}

// A failure (a server error, no progress, a connection dropped mid-answer) is followed by one
// more request; a second failure is not.
void TestPreviewFetcher::secondRequest_data()
{
    QTest::addColumn<QString>("first");  // how the first request fails
    QTest::addColumn<QString>("second"); // how the second one ends ("ok" answers)
    QTest::addColumn<int>("requests");   // requests the server sees
    QTest::addColumn<QString>("cause");  // of the error raised, or empty
    QTest::newRow("500, then the resource") << "500"
                                            << "ok" << 2 << QString();
    QTest::newRow("no progress, then the resource") << "stall"
                                                    << "ok" << 2 << QString();
    QTest::newRow("500 twice") << "500"
                               << "500" << 2 << "http response code = 500";
    QTest::newRow("no progress twice") << "stall"
                                       << "stall" << 2 << "Read timed out";
    QTest::newRow("dropped, then the resource") << "reset"
                                                << "ok" << 2 << QString();
    QTest::newRow("dropped twice") << "reset"
                                   << "reset" << 2 << "";
}

void TestPreviewFetcher::secondRequest()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, requests);
    QFETCH(QString, cause);
    TLocalHttpServer server;
    std::atomic<int> seen{0};
    std::atomic<bool> release{false};
    server.Server.Get("/r.js", [&](const httplib::Request &, httplib::Response &res) {
        const QString how = ++seen == 1 ? first : second;
        if (how == QLatin1String("stall")) {
            for (int i = 0; i < 200 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (how == QLatin1String("500")) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        } else if (how == QLatin1String("reset")) {
            // Headers, then the connection ends without the promised body.
            res.set_content_provider(1024, "text/plain",
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
        } else {
            res.set_content("resource", "text/plain");
        }
    });
    const int port = server.Start();
    QVERIFY(port > 0);
    TPreviewFetcher fetcher;
    fetcher.SetTimeoutMSec(400);
    const QString url = QStringLiteral("http://127.0.0.1:%1/r.js").arg(port);
    QString raised;
    try {
        QCOMPARE(fetcher.Fetch(url), QByteArray("resource"));
    } catch (const EPreviewFetchError &e) {
        raised = e.Message();
        QCOMPARE(e.URL(), url);
    }
    release = true;
    QCOMPARE(seen.load(), requests);
    if (cause.isNull())
        QVERIFY2(raised.isEmpty(), qPrintable(raised));
    else
        QVERIFY2(raised.startsWith(QStringLiteral("cannot fetch ") + url + QStringLiteral(": ")) &&
                     raised.contains(cause),
                 qPrintable(raised));
}

// A connection closed or reset by the server, before the answer or in the middle of it, on a
// fresh connection or on one kept alive across earlier downloads: the resource is asked for
// once more, on a new connection, and the crawl goes on over it.
void TestPreviewFetcher::droppedConnectionIsAskedAgain_data()
{
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("dropped"); // the request that is dropped, counted from 1
    const std::pair<const char *, TDrop> drops[] = {
        {"closed before the answer", dpCloseBeforeAnswer},
        {"closed after the headers", dpCloseAfterHeaders},
        {"reset before the answer", dpResetBeforeAnswer},
        {"reset after the headers", dpResetAfterHeaders}};
    for (const auto &[name, drop] : drops)
        for (const int dropped : {1, 6, 40})
            QTest::addRow("%s, request %d", name, dropped) << int(drop) << dropped;
}

void TestPreviewFetcher::droppedConnectionIsAskedAgain()
{
    QFETCH(int, drop);
    QFETCH(int, dropped);
    TDroppingServer server(TDrop(drop), dropped);
    QVERIFY(server.Listen());
    TPreviewFetcher fetcher;
    // Bounds the wait where a reset is never reported (Wine): the time-out ends the request.
    fetcher.SetTimeoutMSec(3000);
    const int downloads = dropped + 2;
    for (int i = 1; i <= downloads; ++i) {
        const QString path = QStringLiteral("/r%1.js").arg(i);
        try {
            QCOMPARE(fetcher.Fetch(server.Url(path)), path.toUtf8());
        } catch (const ECorvaneError &e) {
            QFAIL(qPrintable(e.Message()));
        }
    }
    const QList<TDroppingServer::TRequest> &requests = server.Requests;
    QCOMPARE(requests.size(), downloads + 1);
    const TDroppingServer::TRequest &lost = requests.at(dropped - 1);
    const TDroppingServer::TRequest &again = requests.at(dropped);
    QCOMPARE(again.Path, lost.Path);
    QVERIFY(again.Connection != lost.Connection);
}

void TestPreviewFetcher::normalizeURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("normal");
    QTest::newRow("blanks trimmed") << "  http://127.0.0.1:32767/start.html \r\n"
                                    << "http://127.0.0.1:32767/start.html";
    QTest::newRow("default port dropped") << "http://127.0.0.1:80/a.js"
                                          << "http://127.0.0.1/a.js";
    QTest::newRow("other port kept") << "http://127.0.0.1:8080/a.js"
                                     << "http://127.0.0.1:8080/a.js";
    QTest::newRow("path kept") << QStringLiteral(u"http://127.0.0.1:1/files/首页/./data.js")
                               << QStringLiteral(u"http://127.0.0.1:1/files/首页/./data.js");
}

void TestPreviewFetcher::normalizeURL()
{
    QFETCH(QString, url);
    QFETCH(QString, normal);
    QCOMPARE(TPreviewFetcher::NormalizeURL(url), normal);
}

QTEST_GUILESS_MAIN(TestPreviewFetcher)
#include "TestPreviewFetcher.moc"
