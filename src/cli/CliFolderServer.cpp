#include "cli/CliFolderServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace
{

// The largest request head taken; a longer one ends the connection.
constexpr qsizetype kMaxHead = 64 * 1024;

const QByteArray kNotFound =
    "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1><p>The requested file was not found on this server.</p></body></html>";

QByteArray ContentType(const QString &AFile)
{
    static const std::pair<const char *, const char *> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"css", "text/css"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
        {"xml", "text/xml"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"mp4", "video/mp4"},
    };
    const QString suffix = QFileInfo(AFile).suffix().toLower();
    for (const auto &[extension, type] : table) {
        if (suffix == QLatin1String(extension))
            return type;
    }
    return "application/octet-stream";
}

QByteArray Answer(int AStatus, const QByteArray &AReason, const QByteArray &AType,
                  const QByteArray &ABody, bool AHead, bool AClose)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + AReason + "\r\n";
    head += "Content-Type: " + AType + "\r\n";
    head += "Content-Length: " + QByteArray::number(ABody.size()) + "\r\n";
    head += AClose ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return AHead ? head : head + ABody;
}

// One connection: requests are read and answered one after the other.
class TConnection : public QObject
{
public:
    TConnection(QTcpSocket *ASocket, const QString &ARoot)
        : QObject(ASocket), FSocket(ASocket), FRoot(ARoot)
    {
        connect(ASocket, &QTcpSocket::readyRead, this, [this] { Serve(); });
        connect(ASocket, &QTcpSocket::disconnected, ASocket, &QObject::deleteLater);
    }

private:
    void Serve()
    {
        FBuffer += FSocket->readAll();
        for (;;) {
            const qsizetype end = FBuffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (FBuffer.size() > kMaxHead)
                    FSocket->abort();
                return;
            }
            const QByteArray head = FBuffer.left(end);
            FBuffer.remove(0, end + 4);
            if (!Answer(head))
                return;
        }
    }

    // Answers one request head; false when the connection is to end.
    bool Answer(const QByteArray &AHead)
    {
        const QList<QByteArray> lines = AHead.split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
            FSocket->write(
                ::Answer(400, "Bad Request", "text/plain", "bad request\n", false, true));
            FSocket->disconnectFromHost();
            return false;
        }
        bool close = words[2] == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed().toLower();
            if (line.startsWith("connection:"))
                close = line.contains("close") || (close && !line.contains("keep-alive"));
            if (line.startsWith("content-length:") || line.startsWith("transfer-encoding:")) {
                // No method served here carries a body.
                close = true;
            }
        }
        const QByteArray method = words[0];
        const bool head = method == "HEAD";
        if (method != "GET" && !head) {
            FSocket->write(
                ::Answer(405, "Method Not Allowed", "text/plain", "GET or HEAD\n", false, true));
            FSocket->disconnectFromHost();
            return false;
        }
        const QString file = TCliFolderServer::ResolveTarget(FRoot, words[1]);
        QFile content(file);
        if (!file.isEmpty() && content.open(QIODevice::ReadOnly)) {
            FSocket->write(::Answer(200, "OK", ContentType(file), content.readAll(), head, close));
        } else {
            FSocket->write(
                ::Answer(404, "Not Found", "text/html; charset=utf-8", kNotFound, head, close));
        }
        if (close) {
            FSocket->disconnectFromHost();
            return false;
        }
        return true;
    }

    QTcpSocket *FSocket;
    QString FRoot;
    QByteArray FBuffer;
};

} // namespace

struct TCliFolderServer::TState {
    QString Folder;
    QThread *Thread = nullptr;
    QPointer<QTcpServer> Server; // lives on the thread
    quint16 Port = 0;
};

TCliFolderServer::TCliFolderServer(const QString &AFolder) : F(std::make_unique<TState>())
{
    F->Folder = AFolder;
}

TCliFolderServer::~TCliFolderServer()
{
    if (F->Thread) {
        F->Thread->quit();
        F->Thread->wait();
        delete F->Thread;
    }
}

bool TCliFolderServer::Start(QString &AError)
{
    const QString root = QFileInfo(F->Folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        AError = QStringLiteral("%1 is not a folder").arg(F->Folder);
        return false;
    }
    QSemaphore ready;
    QString error;
    F->Thread = QThread::create([this, root, &ready, &error] {
        QTcpServer server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, root] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                new TConnection(socket, root);
        });
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            error = server.errorString();
            ready.release();
            return;
        }
        F->Port = server.serverPort();
        ready.release();
        QEventLoop loop; // left by QThread::quit, also when that came first
        loop.exec();
        server.close();
        // The connections are children of their sockets, which are the server's children.
    });
    F->Thread->start();
    ready.acquire();
    if (!error.isEmpty()) {
        AError = QStringLiteral("cannot listen on the loopback address: ") + error;
        return false;
    }
    return true;
}

QString TCliFolderServer::Root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(F->Port);
}

QString TCliFolderServer::CheckPreviewFolder(const QString &AFolder)
{
    const QFileInfo folder(AFolder);
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(AFolder);
    const QDir dir(folder.absoluteFilePath());
    if (!QFileInfo(dir.filePath(QStringLiteral("start.html"))).isFile())
        return QStringLiteral("%1 is not an Axure preview: it has no start.html").arg(AFolder);
    if (!QFileInfo(dir.filePath(QStringLiteral("data/document.js"))).isFile())
        return QStringLiteral("%1 is not an Axure preview: it has no data/document.js")
            .arg(AFolder);
    return QString();
}

QString TCliFolderServer::ResolveTarget(const QString &ACanonicalRoot, const QByteArray &ATarget)
{
    QByteArray path = ATarget;
    // An absolute form ("http://host/path") is taken by its path.
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const qsizetype slash = path.indexOf('/', path.indexOf("//") + 2);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    if (!path.startsWith('/'))
        return QString();
    for (const char end : {'?', '#'}) {
        const qsizetype at = path.indexOf(end);
        if (at >= 0)
            path.truncate(at);
    }
    const QString decoded = QUrl::fromPercentEncoding(path);
    if (decoded.contains(QChar(0)) || decoded.contains(QLatin1Char('\\')))
        return QString();

    QStringList parts;
    for (const QString &segment : decoded.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (parts.isEmpty())
                return QString(); // above the folder
            parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    if (parts.isEmpty())
        parts.append(QStringLiteral("start.html"));

    const QFileInfo file(ACanonicalRoot + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    if (!file.isFile())
        return QString();
    // Links are followed only while they stay inside the folder.
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(ACanonicalRoot + QLatin1Char('/')))
        return QString();
    return real;
}
