#pragma once

// Helpers shared by the crawler tests: a reference crawl that reads the site folder from
// disk, a reader of zip central directories that does not use libzip, and folder helpers.

#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>

namespace CrawlTest
{

inline bool WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(AData) == AData.size();
}

// Every file below AFolder, as "/"-separated relative paths.
inline QSet<QString> FilesBelow(const QString &AFolder)
{
    QSet<QString> files;
    QDir root(AFolder);
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(root.relativeFilePath(it.next()));
    return files;
}

inline bool CopyFolder(const QString &AFrom, const QString &ATo)
{
    for (const QString &rel : FilesBelow(AFrom)) {
        const QString target = ATo + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(AFrom + QLatin1Char('/') + rel, target))
            return false;
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

// One entry of a zip's central directory, read straight from the bytes.
struct TZipCentralEntry {
    QByteArray Name;
    quint16 Flags = 0;
    quint16 Method = 0;
};

inline quint16 Le16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}
inline quint32 Le32(const char *p)
{
    return quint32(Le16(p)) | (quint32(Le16(p + 2)) << 16);
}

// The central directory of a zip (no zip64, no archive comment search beyond 64 KiB).
inline QList<TZipCentralEntry> CentralDirectory(const QByteArray &AZip)
{
    QList<TZipCentralEntry> entries;
    const qsizetype eocd = AZip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > AZip.size())
        return entries;
    const char *d = AZip.constData();
    const quint16 count = Le16(d + eocd + 10);
    qsizetype pos = qsizetype(Le32(d + eocd + 16));
    for (int i = 0; i < count && pos + 46 <= AZip.size(); ++i) {
        if (Le32(d + pos) != 0x02014b50)
            break;
        TZipCentralEntry e;
        e.Flags = Le16(d + pos + 8);
        e.Method = Le16(d + pos + 10);
        const quint16 nameLen = Le16(d + pos + 28);
        const quint16 extraLen = Le16(d + pos + 30);
        const quint16 commentLen = Le16(d + pos + 32);
        e.Name = AZip.mid(pos + 46, nameLen);
        entries.append(e);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

// The body the preview stand-in answers for a missing file.
inline QByteArray NotFoundBody()
{
    return QByteArray("<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
                      "<body><h1>Not Found</h1><p>The requested file was not found on this "
                      "server.</p></body></html>");
}

// The file of the folder that the preview server answers for a site-relative name (query
// and fragment dropped, "." and ".." resolved); empty when it leaves the folder.
inline QString FileForName(const QString &AName)
{
    QString path = AName;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    QStringList parts;
    for (const QString &seg : path.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (parts.isEmpty())
                return QString();
            parts.removeLast();
            continue;
        }
        parts.append(seg);
    }
    return parts.isEmpty() ? QStringLiteral("start.html") : parts.join(QLatin1Char('/'));
}

inline bool IsImageName(const QString &AURL)
{
    const QString seg = AURL.mid(AURL.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = seg.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QSet<QString> images{".jpg", ".jpeg", ".png", ".gif", ".svg", ".bmp", ".ico"};
    return images.contains(seg.mid(dot).toLower());
}

// The crawl the described rules make, computed from the folder instead of over HTTP: the
// same seeds, the extractor's links of every non-image resource, only links under the root.
// Returns site-relative name -> the bytes the server answers for it.
inline QMap<QString, QByteArray> ReferenceCrawl(const QString &AFolder, const QString &ARoot)
{
    TAxureResolver resolver(ARoot);
    const QString prefix = ARoot + QLatin1Char('/');
    QStringList queue{prefix + "start.html", prefix + "index.html",
                      prefix + "resources/images/resize.svg",
                      prefix + "resources/images/close_x.svg", prefix + "resources/reload.html"};
    QSet<QString> known(queue.cbegin(), queue.cend());
    QMap<QString, QByteArray> result;
    for (qsizetype next = 0; next < queue.size(); ++next) {
        const QString url = queue[next];
        QString name = url.mid(prefix.size());
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        const QString file = FileForName(name);
        const QString path = AFolder + QLatin1Char('/') + file;
        const QByteArray body =
            (!file.isEmpty() && QFileInfo(path).isFile()) ? ReadFile(path) : NotFoundBody();
        result.insert(name, body);
        if (IsImageName(url))
            continue;
        for (QString link : resolver.ResolveUrls(url, QString::fromUtf8(body))) {
            while (!link.isEmpty() && link.front().unicode() <= 32)
                link.remove(0, 1);
            while (!link.isEmpty() && link.back().unicode() <= 32)
                link.chop(1);
            if (link.startsWith(prefix) && !known.contains(link)) {
                known.insert(link);
                queue.append(link);
            }
        }
    }
    return result;
}

// The quoted ".html" values of a project index, found with a regular expression.
inline QStringList IndexPages(const QString &AIndex)
{
    QStringList pages;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*\\.html)\""));
    for (auto it = quoted.globalMatch(AIndex); it.hasNext();)
        pages.append(it.next().captured(1));
    return pages;
}

struct TProgress {
    QString Stage;
    int Percent;
    QString Message;
};

// A crawler wired to a preview root, a cache manager of its own and a progress recorder.
struct TCrawlRig {
    TAxureResolver Resolver;
    TAxureCacheManager Cache;
    TAxureCrawler Crawler;
    QList<TProgress> Progress;
    QStringList BaseHashes;

    TCrawlRig(const QString &ARoot, const QString &APrototypeID, const QString &AConfigFile)
        : Resolver(ARoot), Cache(AConfigFile), Crawler(&Resolver, &Cache)
    {
        Crawler.SetPrototypeID(APrototypeID);
        Crawler.SetOnProgressEvent([this](const QString &s, int p, const QString &m) {
            Progress.append({s, p, m});
        });
        Crawler.SetOnBaseHashEvent([this](const QString &h) { BaseHashes.append(h); });
    }

    // A full package as the service confirmed it: the base of the next patch, and its
    // digest the confirmed base hash.
    QString BuildConfirmedFullPackage()
    {
        const QString path = Crawler.BuildFullPackage();
        TAxureCacheManager::ConfirmBaseManifest(Crawler.PrototypeID(), Crawler.Manifest(),
                                                BaseHashes.last());
        Crawler.SetBaseHash(BaseHashes.last());
        return path;
    }

    // The fingerprint step of a check: empties the manifest, sets its prototype, hashes.
    QString Check()
    {
        Cache.TempProject()->Clear();
        Cache.TempProject()->SetProjectID(Crawler.PrototypeID());
        return Crawler.ComputePageClientHash();
    }
};

inline QStringList EntryNames(const QString &AZipFile)
{
    return TZipPackage::ReadEntryNames(ReadFile(AZipFile));
}

inline QByteArray Entry(const QString &AZipFile, const QString &AName)
{
    return TZipPackage::ReadEntry(ReadFile(AZipFile), AName).value_or(QByteArray("<missing>"));
}

// Rewrites the "new Date(<ms>)" of every files/<page>/data.js of a site folder.
inline int ShiftTimeStamps(const QString &AFolder, qint64 ADelta)
{
    int changed = 0;
    static const QRegularExpression stamp(QStringLiteral("new Date\\((\\d+)"));
    for (const QString &rel : FilesBelow(AFolder)) {
        if (!rel.startsWith(QLatin1String("files/")) || !rel.endsWith(QLatin1String("/data.js")))
            continue;
        const QString path = AFolder + QLatin1Char('/') + rel;
        QByteArray bytes = ReadFile(path); // bytes, so that a byte-order mark stays
        const auto m = stamp.match(QString::fromLatin1(bytes));
        if (!m.hasMatch())
            continue;
        bytes.replace(m.capturedStart(1), m.capturedLength(1),
                      QByteArray::number(m.captured(1).toLongLong() + ADelta));
        WriteFile(path, bytes);
        ++changed;
    }
    return changed;
}

inline QString ConfigFile(const QTemporaryDir &ADir)
{
    return ADir.filePath(QStringLiteral("prototype.xml"));
}

} // namespace CrawlTest
