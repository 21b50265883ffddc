#include "cli/CliFolderServer.h"

#include "Corvane/Logger.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// The largest request head taken; a longer one ends the connection.
constexpr qsizetype kMaxHead = 64 * 1024;
// A file goes out in reads of kChunk bytes, and the next read waits until the socket holds
// less than kWriteAhead bytes not yet sent: a connection never holds more than about
// kChunk + kWriteAhead bytes of a file, whatever its size.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kWriteAhead = 1024 * 1024;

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

QByteArray Head(int AStatus, const QByteArray &AReason, const QByteArray &AType, qint64 ALength,
                bool AClose)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + AReason + "\r\n";
    head += "Content-Type: " + AType + "\r\n";
    head += "Content-Length: " + QByteArray::number(ALength) + "\r\n";
    head += AClose ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

QByteArray Answer(int AStatus, const QByteArray &AReason, const QByteArray &AType,
                  const QByteArray &ABody, bool AHead, bool AClose)
{
    const QByteArray head = Head(AStatus, AReason, AType, ABody.size(), AClose);
    return AHead ? head : head + ABody;
}

// One connection: requests are read and answered one after the other. A file is sent in
// chunks as the socket takes them; the next request waits until it has gone.
class TConnection : public QObject
{
public:
    TConnection(QTcpSocket *ASocket, const QString &ARoot)
        : QObject(ASocket), FSocket(ASocket), FRoot(ARoot)
    {
        // Unread requests stay with the system while a file goes out (a client that sends
        // without reading cannot fill this process's memory).
        ASocket->setReadBufferSize(kMaxHead);
        connect(ASocket, &QTcpSocket::readyRead, this, [this] { Serve(); });
        connect(ASocket, &QTcpSocket::bytesWritten, this, [this] { Serve(); });
        connect(ASocket, &QTcpSocket::disconnected, ASocket, &QObject::deleteLater);
    }

private:
    void Serve()
    {
        while (!FEnded) {
            if (FFile) {
                if (!SendFile())
                    return; // the socket asks for more with bytesWritten
                continue;
            }
            FBuffer += FSocket->readAll();
            const qsizetype end = FBuffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (FBuffer.size() > kMaxHead)
                    End(true);
                return;
            }
            const QByteArray head = FBuffer.left(end);
            FBuffer.remove(0, end + 4);
            Answer(head);
        }
    }

    // Ends the connection: at once (abort), or once what is written has gone.
    void End(bool AAbort)
    {
        FEnded = true;
        FFile.reset();
        if (AAbort) {
            FSocket->abort();
            FSocket->deleteLater();
        } else {
            FSocket->disconnectFromHost();
        }
    }

    // Answers one request head: writes the answer, or its head and starts sending the file.
    void Answer(const QByteArray &AHead)
    {
        const QList<QByteArray> lines = AHead.split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
            FSocket->write(
                ::Answer(400, "Bad Request", "text/plain", "bad request\n", false, true));
            End(false);
            return;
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
            End(false);
            return;
        }
        const QString file = TCliFolderServer::ResolveTarget(FRoot, words[1]);
        if (file.isEmpty()) {
            FSocket->write(
                ::Answer(404, "Not Found", "text/html; charset=utf-8", kNotFound, head, close));
            if (close)
                End(false);
            return;
        }
        auto content = std::make_unique<QFile>(file);
        // The first chunk is read before the head goes, so that a file that cannot be read
        // at all is answered with an error status rather than a broken answer.
        QByteArray first;
        const bool opened = content->open(QIODevice::ReadOnly);
        const qint64 size = opened ? content->size() : 0;
        if (opened && !head && size > 0)
            first = content->read(qMin(size, kChunk));
        if (!opened || (!head && size > 0 && first.isEmpty())) {
            TLogger::GetInstance()->Error(QStringLiteral("folder server: cannot read %1: %2")
                                              .arg(file, content->errorString()));
            FSocket->write(::Answer(500, "Internal Server Error", "text/plain",
                                    "cannot read the file\n", head, close));
            if (close)
                End(false);
            return;
        }
        FSocket->write(Head(200, "OK", ContentType(file), size, close));
        if (head || size == 0) {
            if (close)
                End(false);
            return;
        }
        FSocket->write(first);
        FLeft = size - first.size();
        FClose = close;
        FFile = std::move(content);
    }

    // Sends what the socket takes of the file under way; true when the file has gone.
    bool SendFile()
    {
        while (FLeft > 0) {
            if (FSocket->bytesToWrite() >= kWriteAhead)
                return false;
            const QByteArray chunk = FFile->read(qMin(FLeft, kChunk));
            if (chunk.isEmpty()) {
                // A failed read, or a file that became shorter than its announced length:
                // the answer cannot be completed, and a cut connection says so to the client.
                TLogger::GetInstance()->Error(
                    QStringLiteral("folder server: cannot read %1 (%2 bytes left): %3")
                        .arg(FFile->fileName())
                        .arg(FLeft)
                        .arg(FFile->atEnd() ? QStringLiteral("the file became shorter")
                                            : FFile->errorString()));
                End(true);
                return false;
            }
            FSocket->write(chunk);
            FLeft -= chunk.size();
        }
        FFile.reset();
        if (FClose) {
            End(false);
            return false;
        }
        return true;
    }

    QTcpSocket *FSocket;
    QString FRoot;
    QByteArray FBuffer;
    std::unique_ptr<QFile> FFile; // the file being sent
    qint64 FLeft = 0;             // its bytes not yet read
    bool FClose = false;          // the connection ends after it
    bool FEnded = false;
};

} // namespace

// The server thread and its caller share this state; FLock orders every access to the
// members marked "guarded" (std::mutex, so that thread sanitizers see the order too).
struct TCliFolderServer::TState {
    QString Folder;
    QString Root; // set by Start on the caller's thread
    std::thread Thread;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Started = false;       // guarded: the thread is listening, or failed to
    bool Listening = false;     // guarded
    quint16 Port = 0;           // guarded
    QString Error;              // guarded
    QEventLoop *Loop = nullptr; // guarded: the thread's loop while it may run
    bool Stopping = false;      // guarded
};

TCliFolderServer::TCliFolderServer(const QString &AFolder) : F(std::make_unique<TState>())
{
    F->Folder = AFolder;
}

TCliFolderServer::~TCliFolderServer()
{
    if (!F->Thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(F->Lock);
        F->Stopping = true;
        // Queued: taken by the loop once it runs, also when it has not started yet.
        if (F->Loop)
            QMetaObject::invokeMethod(F->Loop, "quit", Qt::QueuedConnection);
    }
    // The thread touches nothing of F after it has ended.
    F->Thread.join();
}

bool TCliFolderServer::Start(QString &AError)
{
    const QString root = QFileInfo(F->Folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        AError = QStringLiteral("%1 is not a folder").arg(F->Folder);
        return false;
    }
    TState *state = F.get();
    F->Thread = std::thread([state, root] {
        QEventLoop loop; // first: it gives this thread the event dispatcher the sockets need
        QTcpServer server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, root] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                new TConnection(socket, root);
        });
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        bool stopping = false;
        {
            const std::lock_guard<std::mutex> lock(state->Lock);
            state->Started = true;
            state->Listening = listening;
            if (listening) {
                state->Port = server.serverPort();
                state->Loop = &loop;
            } else {
                state->Error = server.errorString();
            }
            stopping = state->Stopping;
        }
        state->Changed.notify_all();
        if (!listening)
            return;
        if (!stopping)
            loop.exec();
        {
            const std::lock_guard<std::mutex> lock(state->Lock);
            state->Loop = nullptr;
        }
        server.close();
        // The connections are children of their sockets, which are the server's children.
    });
    std::unique_lock<std::mutex> lock(F->Lock);
    F->Changed.wait(lock, [this] { return F->Started; });
    if (!F->Listening) {
        AError = QStringLiteral("cannot listen on the loopback address: ") + F->Error;
        return false;
    }
    F->Root = QStringLiteral("http://127.0.0.1:%1").arg(F->Port);
    return true;
}

QString TCliFolderServer::Root() const
{
    return F->Root;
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
