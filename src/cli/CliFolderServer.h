#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Serves one folder read-only over plain HTTP on a private loopback port, for the length of
// one command (publish, fingerprint or package --dir): what a plain static server answers,
// so that the crawl sees the folder as it would see a preview.
//
// - GET and HEAD; any other method answers 405. The query and fragment of a target are
//   ignored; the path is percent-decoded; "/" names start.html.
// - A file answers 200 with its bytes; anything else (a missing file, a folder) 404. A file
//   that is there but cannot be opened or read answers 500; one whose reading fails after
//   its head has gone (or that became shorter meanwhile) ends the connection short of the
//   announced length, so the client never takes a partial file for the whole.
// - Files are sent in chunks as the socket takes them: memory stays bounded (about 1 MB per
//   connection) whatever the size of a file.
// - Nothing outside the folder is ever served: "." and ".." segments are resolved inside the
//   path and cannot climb above the folder (also when percent-encoded), and a file whose
//   real location (links followed) lies outside the folder answers 404.
// - Connections are kept alive between requests.
//
// The server runs on a thread of its own, so the command may block its own thread while
// the crawl downloads. Start, Root and the destructor belong to the thread that made the
// server; the destructor ends the server's thread before it returns.
class TCliFolderServer
{
public:
    explicit TCliFolderServer(const QString &AFolder);
    ~TCliFolderServer(); // stops serving and ends the thread
    TCliFolderServer(const TCliFolderServer &) = delete;
    TCliFolderServer &operator=(const TCliFolderServer &) = delete;

    // Starts listening on 127.0.0.1 on a free port; false with AError otherwise.
    bool Start(QString &AError);
    // "http://127.0.0.1:PORT".
    QString Root() const;

    // Why AFolder cannot be published as a preview ("no start.html", ...), or empty when it
    // can: a folder holding start.html and data/document.js.
    static QString CheckPreviewFolder(const QString &AFolder);

    // The file that the path of a request target names under ACanonicalRoot (a folder path
    // without links, as QFileInfo::canonicalFilePath gives it), or empty when it names
    // nothing there that may be served.
    static QString ResolveTarget(const QString &ACanonicalRoot, const QByteArray &ATarget);

private:
    struct TState;
    std::unique_ptr<TState> F;
};
