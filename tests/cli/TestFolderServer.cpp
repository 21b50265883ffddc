// The folder server behind "--dir": what a plain static server answers, and nothing from
// outside the folder, whatever the request path says.
#include "cli/CliFolderServer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace
{

void WriteFile(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(APath));
    file.write(ABytes);
}

// Reads one answer (head and a body of Content-Length bytes) from ASocket.
bool ReadAnswer(QTcpSocket &ASocket, QByteArray &AHead, QByteArray &ABody, bool AHeadOnly)
{
    QByteArray data;
    qsizetype end = -1;
    while ((end = data.indexOf("\r\n\r\n")) < 0) {
        if (!ASocket.waitForReadyRead(10000))
            return false;
        data += ASocket.readAll();
    }
    AHead = data.left(end);
    data.remove(0, end + 4);
    qsizetype length = 0;
    for (const QByteArray &line : AHead.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (AHeadOnly)
        length = 0;
    while (data.size() < length) {
        if (!ASocket.waitForReadyRead(10000))
            return false;
        data += ASocket.readAll();
    }
    ABody = data.left(length);
    return true;
}

// The Content-Length of an answer head.
qint64 ContentLength(const QByteArray &AHead)
{
    for (const QByteArray &line : AHead.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            return line.mid(15).trimmed().toLongLong();
    }
    return -1;
}

// The head of an answer that keeps the connection.
QByteArray Head(int AStatus, const QByteArray &AType, qint64 ALength)
{
    return "HTTP/1.1 " + QByteArray::number(AStatus) + " OK\r\nContent-Type: " + AType +
           "\r\nContent-Length: " + QByteArray::number(ALength) +
           "\r\nConnection: keep-alive\r\n\r\n";
}

// Reads an answer's head from ASocket; what came after it is left in ARest.
bool ReadHead(QTcpSocket &ASocket, QByteArray &AHead, QByteArray &ARest)
{
    QByteArray data;
    qsizetype end = -1;
    while ((end = data.indexOf("\r\n\r\n")) < 0) {
        if (!ASocket.waitForReadyRead(10000))
            return false;
        data += ASocket.readAll();
    }
    AHead = data.left(end);
    ARest = data.mid(end + 4);
    return true;
}

} // namespace

class TestFolderServer : public QObject
{
    Q_OBJECT

    QTemporaryDir FTemp;
    QString FSite;
    std::unique_ptr<TCliFolderServer> FServer;
    int FPort = 0;

    // Sends a raw request (the target exactly as given) on a new connection.
    int Status(const QByteArray &ATarget, QByteArray *ABody = nullptr,
               const QByteArray &AMethod = "GET")
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        if (!socket.waitForConnected(10000))
            return -1;
        socket.write(AMethod + ' ' + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray head;
        QByteArray body;
        if (!ReadAnswer(socket, head, body, AMethod == "HEAD"))
            return -1;
        if (ABody)
            *ABody = body;
        return head.split(' ').value(1).toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FTemp.isValid());
        FSite = FTemp.filePath(QStringLiteral("site"));
        WriteFile(FSite + QStringLiteral("/start.html"), "start page");
        WriteFile(FSite + QStringLiteral("/data/document.js"), "document");
        WriteFile(FSite + QStringLiteral("/files/page one/data.js"), "page one");
        WriteFile(FTemp.filePath(QStringLiteral("secret.txt")), "secret");
        WriteFile(FTemp.filePath(QStringLiteral("site-other/x.txt")), "beside");
        QVERIFY(QFile::link(FSite + QStringLiteral("/data/document.js"),
                            FSite + QStringLiteral("/inner-link.js")));
        QVERIFY(QFile::link(FTemp.filePath(QStringLiteral("secret.txt")),
                            FSite + QStringLiteral("/out-link.txt")));
        QVERIFY(QFile::link(FTemp.path(), FSite + QStringLiteral("/up")));
        QVERIFY(QFile::link(FTemp.filePath(QStringLiteral("site-other")),
                            FSite + QStringLiteral("/beside")));

        FServer = std::make_unique<TCliFolderServer>(FSite);
        QString error;
        QVERIFY2(FServer->Start(error), qPrintable(error));
        FPort = QUrl(FServer->Root()).port();
        QVERIFY(FPort > 0);
    }

    void cleanupTestCase() { FServer.reset(); }

    void targets_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("start page") << QByteArray("/start.html") << 200 << QByteArray("start page");
        QTest::newRow("root") << QByteArray("/") << 200 << QByteArray("start page");
        QTest::newRow("query and fragment")
            << QByteArray("/data/document.js?v=3#top") << 200 << QByteArray("document");
        QTest::newRow("percent-encoded name")
            << QByteArray("/files/page%20one/data.js") << 200 << QByteArray("page one");
        QTest::newRow("dot segments") << QByteArray("/files/./page%20one/../../start.html") << 200
                                      << QByteArray("start page");
        QTest::newRow("link inside")
            << QByteArray("/inner-link.js") << 200 << QByteArray("document");
        QTest::newRow("missing file") << QByteArray("/nothing.html") << 404 << QByteArray();
        QTest::newRow("folder") << QByteArray("/files") << 404 << QByteArray();
        QTest::newRow("parent") << QByteArray("/../secret.txt") << 404 << QByteArray();
        QTest::newRow("deeper parents")
            << QByteArray("/files/../../secret.txt") << 404 << QByteArray();
        QTest::newRow("encoded parent") << QByteArray("/%2e%2e/secret.txt") << 404 << QByteArray();
        QTest::newRow("encoded parent and slash")
            << QByteArray("/%2E%2E%2Fsecret.txt") << 404 << QByteArray();
        QTest::newRow("link to a folder beside, same prefix")
            << QByteArray("/beside/x.txt") << 404 << QByteArray();
        QTest::newRow("backslash") << QByteArray("/..%5csecret.txt") << 404 << QByteArray();
        QTest::newRow("NUL") << QByteArray("/start.html%00.txt") << 404 << QByteArray();
        QTest::newRow("link to a file outside")
            << QByteArray("/out-link.txt") << 404 << QByteArray();
        QTest::newRow("link to a folder outside")
            << QByteArray("/up/secret.txt") << 404 << QByteArray();
        QTest::newRow("absolute form")
            << QByteArray("http://127.0.0.1/../secret.txt") << 404 << QByteArray();
        QTest::newRow("not a path") << QByteArray("secret.txt") << 404 << QByteArray();
    }
    void targets()
    {
#ifdef Q_OS_WIN
        // QFile::link makes a shortcut (a ".lnk" file) on Windows, an ordinary file to the
        // server: the rules for symbolic links are not what these rows would test there.
        if (QByteArray(QTest::currentDataTag()).startsWith("link "))
            QSKIP("QFile::link makes a shortcut file on Windows, not a symbolic link");
#endif
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QByteArray answer;
        QCOMPARE(Status(target, &answer), status);
        if (status == 200)
            QCOMPARE(answer, body);
        else
            QVERIFY(!answer.contains("secret"));
    }

    void methods()
    {
        QByteArray body;
        QCOMPARE(Status("/start.html", &body, "HEAD"), 200);
        QVERIFY(body.isEmpty());
        QCOMPARE(Status("/start.html", &body, "POST"), 405);
        QCOMPARE(Status("/start.html", &body, "DELETE"), 405);
    }

    // Two requests on one connection, as the crawl's downloads come.
    void keepAlive()
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        QVERIFY(socket.waitForConnected(10000));
        QByteArray head;
        QByteArray body;
        socket.write("GET /start.html HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(ReadAnswer(socket, head, body, false));
        QCOMPARE(body, QByteArray("start page"));
        socket.write("GET /data/document.js HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(ReadAnswer(socket, head, body, false));
        QCOMPARE(body, QByteArray("document"));
    }

    // Requests sent together are answered in order: the second waits until the first file,
    // larger than what is sent ahead, has gone.
    void pipelinedRequestsAfterALargeFile()
    {
        QByteArray large;
        for (int i = 0; large.size() < 5 * 1024 * 1024; ++i)
            large += QByteArray::number(i) + ' ';
        const QString path = FSite + QStringLiteral("/images/counted.txt");
        WriteFile(path, large);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        QVERIFY(socket.waitForConnected(10000));
        socket.write("GET /images/counted.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                     "HEAD /start.html HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /data/document.js HTTP/1.1\r\nHost: x\r\n\r\n");
        // The three answers, one after the other on the connection.
        const QByteArray firstHead = Head(200, "text/plain", large.size());
        const QByteArray secondHead = Head(200, "text/html; charset=utf-8", 10);
        const QByteArray thirdHead = Head(200, "application/javascript", 8);
        const QByteArray expected =
            firstHead + large + secondHead + thirdHead + QByteArray("document");
        QByteArray data;
        while (data.size() < expected.size() && socket.waitForReadyRead(10000))
            data += socket.readAll();
        QCOMPARE(data.size(), expected.size());
        QVERIFY(data == expected);
        QFile::remove(path);
    }

    // A file that becomes shorter while it goes out cannot be answered whole: the connection
    // ends short of the announced length instead of passing a partial file off as whole.
    void fileCutShortEndsTheConnection()
    {
        const qint64 size = 64LL * 1024 * 1024;
        const QString path = FSite + QStringLiteral("/images/shrinking.bin");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QVERIFY(file.resize(size));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        QVERIFY(socket.waitForConnected(10000));
        socket.write("GET /images/shrinking.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray head;
        QByteArray data;
        QVERIFY(ReadHead(socket, head, data));
        QCOMPARE(ContentLength(head), size);
        // The server holds at most a few MB ahead of this reader (its own and the system's
        // socket buffers): the rest of the file is gone before it is read.
        QVERIFY(file.resize(0));
        qint64 received = data.size();
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
            received += socket.readAll().size();
        received += socket.readAll().size();
        QVERIFY2(received < size, qPrintable(QString::number(received)));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        file.close();
        QFile::remove(path);
        // The server goes on serving.
        QCOMPARE(Status("/start.html"), 200);
    }

    // A file that is there but cannot be read is no missing file: an error status, so that
    // a publish fails rather than taking it for absent.
    void unreadableFileIsAnError()
    {
#ifdef Q_OS_UNIX
        if (geteuid() == 0)
            QSKIP("the superuser reads every file");
        const QString path = FSite + QStringLiteral("/locked.js");
        WriteFile(path, "locked");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QCOMPARE(Status("/locked.js"), 500);
        QCOMPARE(Status("/locked.js", nullptr, "HEAD"), 500);
        QFile::remove(path);
#else
        QSKIP("file permissions are POSIX ones here");
#endif
    }

    void previewFolder()
    {
        QVERIFY(TCliFolderServer::CheckPreviewFolder(FSite).isEmpty());
        QVERIFY(TCliFolderServer::CheckPreviewFolder(FTemp.filePath(QStringLiteral("none")))
                    .contains(QLatin1String("not a folder")));
        QVERIFY(TCliFolderServer::CheckPreviewFolder(FTemp.filePath(QStringLiteral("site-other")))
                    .contains(QLatin1String("no start.html")));
        WriteFile(FTemp.filePath(QStringLiteral("half/start.html")), "start");
        QVERIFY(TCliFolderServer::CheckPreviewFolder(FTemp.filePath(QStringLiteral("half")))
                    .contains(QLatin1String("no data/document.js")));
    }
};

QTEST_GUILESS_MAIN(TestFolderServer)
#include "TestFolderServer.moc"
